/*
 * Checks address parsing, path segments and query handling against fixed expected texts. Several
 * path checks write the stored segments out and split them again, because sending and signing
 * depend on that round trip. One test turns on the process-wide switch for empty segments and has
 * to turn it off again, since the other tests in this process expect it off.
 */
#include "sdk/core/http/uri.h"

#include <gtest/gtest.h>

namespace {

using Zuro::Http::Scheme;
using Zuro::Http::URI;

// Host, port, path and query as Python's urllib.parse.urlsplit reads the same addresses (a missing port
// is the scheme's default here).
TEST(URI, ParsesAddresses) {
    // "svc/p:80" keeps its colon as part of the path, an unknown scheme such as ftp is read as
    // HTTPS, and a colon without digits gives port 0 instead of the default.
    const struct {
        const char* text;
        Scheme scheme;
        const char* host;
        uint16_t port;
        const char* path;
        const char* query;
    } cases[] = {
        {"https://svc", Scheme::HTTPS, "svc", 443, "/", ""},
        {"https://svc:8443/a/b/?x=1", Scheme::HTTPS, "svc", 8443, "/a/b/", "?x=1"},
        {"http://[::1]:8080/p", Scheme::HTTP, "::1", 8080, "/p", ""},
        {"svc/p:80", Scheme::HTTP, "svc", 80, "/p:80", ""},
        {"ftp://svc", Scheme::HTTPS, "svc", 443, "/", ""},
        {"http://svc:/p", Scheme::HTTP, "svc", 0, "/p", ""},
        {"https://svc/a%20b", Scheme::HTTPS, "svc", 443, "/a%20b", ""},
    };
    for (const auto& c : cases) {
        const URI uri(c.text);
        EXPECT_EQ(uri.GetScheme(), c.scheme) << c.text;
        EXPECT_EQ(uri.GetHostWithoutBrackets(), c.host) << c.text;
        EXPECT_EQ(uri.GetPort(), c.port) << c.text;
        EXPECT_EQ(uri.GetPath(), c.path) << c.text;
        EXPECT_EQ(uri.GetQueryString(), c.query) << c.text;
    }
    EXPECT_EQ(URI("https://svc").GetURIString(), "https://svc");
    EXPECT_EQ(URI("https://svc:8443/a/b/?x=1").GetURIString(), "https://svc:8443/a/b/?x=1");
    // Port 0 differs from the scheme's default of 80, so it is written out.
    EXPECT_EQ(URI("http://svc:/p").GetURIString(), "http://svc:0/p");
    EXPECT_EQ(URI("http://[::1]:8080/p").GetAuthority(), "[::1]");
    EXPECT_EQ(URI("https://svc/a%20b").GetURLEncodedPath(), "/a%2520b");
}

TEST(URI, SegmentEncodingMatchesQuoteWithTheServiceSafeSet) {
    URI uri("https://svc");
    uri.AddPathSegment("a b+c");
    uri.AddPathSegment("x=y@z");
    // The outer slashes go and the inner two become %2F, so the whole name stays one segment.
    uri.AddPathSegment("//key/with/slashes//");
    EXPECT_EQ(uri.GetURLEncodedPathRFC3986(), "/a%20b%2Bc/x=y@z/key%2Fwith%2Fslashes");
    uri.SetFullEncoding(true);
    // Full encoding changes only '=' and '@' here; the space, '+' and inner slashes were escaped
    // before.
    EXPECT_EQ(uri.GetURLEncodedPathRFC3986(), "/a%20b%2Bc/x%3Dy%40z/key%2Fwith%2Fslashes");
    EXPECT_EQ(URI::URLEncodePathRFC3986("a b/c/"), "a%20b/c/");
    EXPECT_EQ(URI::URLEncodePathRFC3986(""), "");
}

TEST(URI, EmptySegmentsFollowTheProcessSetting) {
    URI plain;
    plain.AddPathSegments("/a//b/");
    EXPECT_EQ(plain.GetPathSegments(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(plain.HasTrailingSlash());
    Zuro::Http::SetKeepEmptyPathSegments(true);
    URI kept;
    kept.AddPathSegments("/a//b/");
    // The segments were fixed when the path was split, so the switch can go back before they are
    // checked.
    Zuro::Http::SetKeepEmptyPathSegments(false);
    EXPECT_EQ(kept.GetPathSegments(), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(kept.GetURLEncodedPathRFC3986(), "/a//b/");
}

// An address that keeps its empty segments does so through the re-encoding that sending and signing do, and
// in its copies; the same path on an ordinary address, or added before the process setting, collapses.
TEST(URI, AnAddressCanKeepItsEmptySegmentsOnItsOwn) {
    URI object("https://store:9000/results");
    object.SetKeepEmptySegments(true);
    // The last empty piece ends the path in a slash: the text "/results/a//b.csv/" is split again
    // into results, a, empty and b.csv with the trailing mark set.
    for (const char* piece : {"a", "", "b.csv", ""}) object.AddPathSegment(piece);
    const URI copy = object;
    for (URI uri : {object, copy}) {
        uri.SetPath(uri.GetURLEncodedPathRFC3986());
        EXPECT_EQ(uri.GetPath(), "/results/a//b.csv/");
        EXPECT_EQ(uri.GetURIString(), "https://store:9000/results/a//b.csv/");
    }
    URI ordinary("https://store:9000/results");
    for (const char* piece : {"a", "", "b.csv"}) ordinary.AddPathSegment(piece);
    // Splitting again without the switch loses the empty segment: "/results/a//b.csv" becomes
    // "/results/a/b.csv".
    ordinary.SetPath(ordinary.GetURLEncodedPathRFC3986());
    EXPECT_EQ(ordinary.GetPath(), "/results/a/b.csv");
    URI root("https://store:9000/");
    root.SetKeepEmptySegments(true);
    root.SetPath(root.GetURLEncodedPathRFC3986());
    EXPECT_EQ(root.GetPath(), "/");
    EXPECT_EQ(root.GetURIString(), URI("https://store:9000/").GetURIString());
}

TEST(URI, QueryParameters) {
    URI uri("https://svc/p?b=2&a=3&a=1&c");
    uri.CanonicalizeQueryString();
    EXPECT_EQ(uri.GetQueryString(), "?a=1&a=3&b=2&c=");
    URI acl("https://svc/p?acl");
    // There is no '=' in this query, so it must not gain one.
    acl.CanonicalizeQueryString();
    EXPECT_EQ(acl.GetQueryString(), "?acl");
    URI built;
    built.AddQueryStringParameter("a b", "1/2");
    EXPECT_EQ(built.GetQueryString(), "?a%20b=1%2F2");
    built.AddQueryStringParameters({{"z", "last"}, {"m", "&"}});
    EXPECT_EQ(built.GetQueryString(), "?a%20b=1%2F2&m=%26&z=last");
    built.SetQueryString("x=a+b%2bc");
    // Decoding reads '+' as a space and %2b as a plus sign, in that one pass.
    const auto decoded = built.GetQueryStringParameters();
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded.begin()->second, "a b+c");
    EXPECT_EQ(URI("https://svc/?&&x").GetQueryStringParameters().count(""), 2u);
}

}  // namespace
