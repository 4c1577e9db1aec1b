/*
 * Signs and presigns fixed requests with the V4 signer and compares the resulting headers, query
 * strings and log text with known values. Request() pins the signing time and V4Keys() supplies
 * the key pair, so a known signature does not depend on the clock. The fixture sets crypto up
 * before a case and cleans it up afterwards, while the failing-HMAC case does this itself because
 * its factory has to be in place first. The HMAC factory and the runtime signer are set through
 * free functions and outlive a signer, so a case that installs one sets it back to null at its
 * end.
 */
#include "sdk/core/auth/zuro_auth_v4_signer.h"

#include "runtime/wrapper/http_request.h"
#include "sdk/core/auth/runtime_request_signer.h"
#include "sdk/core/auth/sigv4_signing.h"
#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/client/testing/capturing_log_system.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/utils/crypto/checksums.h"
#include "sdk/core/utils/crypto/factories.h"
#include "sdk/core/utils/crypto/hashes.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace Zuro;
using Client::ZUROAuthV4Signer;
using Http::Standard::StandardHttpRequest;
using Utils::DateFormat;
using Utils::DateTime;

constexpr char kV4AccessKey[] = "AKIDZUROKEY";
constexpr char kV4Secret[] = "LumaraSampleSecret/Zuro+Tokara+StrovaKey";
constexpr char kHost[] = "https://lumara.us-east-1.example.com";

// With the default empty token no security-token header is expected. An empty secret gives
// credentials whose IsEmpty() is true although the access key id is set.
std::shared_ptr<Auth::ZUROCredentialsProvider> V4Keys(const std::string& token = {},
                                                    const std::string& secret = kV4Secret) {
    return std::make_shared<Auth::SimpleZUROCredentialsProvider>(Auth::ZUROCredentials(kV4AccessKey, secret, token));
}

// The signature covers the date, so the literal signatures below hold only for this pinned time. A
// case that needs another time sets it again on the returned request.
std::shared_ptr<StandardHttpRequest> Request(const std::string& uri, Http::HttpMethod method) {
    auto request = std::make_shared<StandardHttpRequest>(Http::URI(uri), method);
    request->SetSigningTime(DateTime("20260115T123456Z", DateFormat::ISO_8601_BASIC));
    return request;
}

// gtest runs TearDown even when an ASSERT leaves the body early, so InitCrypto stays paired with
// CleanupCrypto.
class SigV4SignerTest : public ::testing::Test {
protected:
    void SetUp() override { Utils::Crypto::InitCrypto(); }
    void TearDown() override { Utils::Crypto::CleanupCrypto(); }
};

// The expected values were computed independently (Python hmac/hashlib) from the same request.
TEST_F(SigV4SignerTest, JsonRequestSignsToTheKnownAuthorization) {
    ZUROAuthV4Signer signer(V4Keys(), "lumara", "us-east-1");
    auto request = Request(kHost, Http::HttpMethod::HTTP_POST);
    request->SetHeaderValue("Content-Type", "application/x-vlr-json-1.1");
    request->SetHeaderValue("X-Vlr-Target", "LumaraService.GetWorkGroup");
    // User-Agent and Expect are set on purpose: neither may appear in SignedHeaders below, and
    // signing them would change the signature.
    request->SetHeaderValue("User-Agent", "tolmex/1.11.938 ua/2.1 m/E");
    request->SetHeaderValue("Expect", "100-continue");
    request->AddContentBody(std::make_shared<std::stringstream>(R"({"WorkGroup":"primary"})"));

    ASSERT_TRUE(signer.SignRequest(*request));

    EXPECT_EQ(request->GetHeaderValue("x-vlr-content-sha256"),
              "1caef9a5ec2f07a310969c83bbba51ea8ed3db4e0dbf149a6ccaaf98099de07b");
    EXPECT_EQ(request->GetHeaderValue("x-vlr-date"), "20260115T123456Z");
    EXPECT_EQ(request->GetHeaderValue("authorization"),
              "ZURO4-HMAC-SHA256 Credential=AKIDZUROKEY/20260115/us-east-1/lumara/zuro4_request, "
              "SignedHeaders=content-type;host;x-vlr-content-sha256;x-vlr-date;x-vlr-target, "
              "Signature=b87bc82752acedc5b74a89185e4aad3d933cd0d7312ed8b62540d1349f562a75");
    // Besides the headers, the signer records on the request which key and region it signed with.
    EXPECT_EQ(request->GetSigningAccessKey(), kV4AccessKey);
    EXPECT_EQ(request->GetSigningRegion(), "us-east-1");
    EXPECT_FALSE(request->HasHeader("x-vlr-security-token"));
    // The body is left at its start for sending.
    EXPECT_EQ(request->GetContentBody()->tellg(), 0);
}

TEST_F(SigV4SignerTest, TokenQueryAndEscapedPathSignToTheKnownAuthorization) {
    ZUROAuthV4Signer signer(V4Keys("TOKEN/+="), "lumara", "us-east-1");
    auto request = Request(std::string(kHost) + "/?b=2&a=1", Http::HttpMethod::HTTP_GET);
    // The path is set raw, with its space, so the signer has to escape it; with the default
    // urlEscapePath the canonical form is escaped twice, as the "/a b" case further down shows.
    request->GetUri().SetPath("/a b/c");

    ASSERT_TRUE(signer.SignRequest(*request));

    // Signing sorts the parameters on the request itself, not just in the canonical text, so the
    // query that is sent is the one that was signed.
    EXPECT_EQ(request->GetUri().GetQueryString(), "?a=1&b=2");
    EXPECT_EQ(request->GetHeaderValue("x-vlr-security-token"), "TOKEN/+=");
    EXPECT_EQ(request->GetHeaderValue("x-vlr-content-sha256"), Client::SigV4::kEmptyPayloadHash);
    EXPECT_EQ(request->GetHeaderValue("authorization"),
              "ZURO4-HMAC-SHA256 Credential=AKIDZUROKEY/20260115/us-east-1/lumara/zuro4_request, "
              "SignedHeaders=host;x-vlr-content-sha256;x-vlr-date;x-vlr-security-token, "
              "Signature=cc91c0ccdaec34aff94ff8f01c7101d2396e5fc830620ce70cca1ba8bd24e561");
}

TEST_F(SigV4SignerTest, MissingKeysLeaveTheRequestUnsigned) {
    // Two ways to have no usable keys: an access key id with an empty secret, and a provider for
    // anonymous access. One missing half is enough.
    for (const auto& provider : {V4Keys({}, ""), std::shared_ptr<Auth::ZUROCredentialsProvider>(
                                                   std::make_shared<Auth::AnonymousZUROCredentialsProvider>())}) {
        ZUROAuthV4Signer signer(provider, "lumara", "us-east-1");
        auto request = Request(kHost, Http::HttpMethod::HTTP_GET);
        // Missing keys count as success, not as an error: the caller gets true and can send the
        // request anonymously.
        EXPECT_TRUE(signer.SignRequest(*request));
        EXPECT_EQ(request->GetHeaders().size(), 1u);  // host only
        // The same request can be reused here because the signing call before it added nothing.
        EXPECT_TRUE(signer.PresignRequest(*request, 60));
        EXPECT_EQ(request->GetUri().GetQueryString(), "");
    }
}

// A provider whose keys the test swaps between requests, as a refreshing provider would.
class SwappedKeys : public Auth::ZUROCredentialsProvider {
public:
    std::string secret = kV4Secret;
    // The access key id stays the same while the secret changes, so a derived key looked up by the
    // id alone would be stale and the comparison below would fail.
    Auth::ZUROCredentials GetZUROCredentials() override { return Auth::ZUROCredentials(kV4AccessKey, secret); }
};

// One signer kept across requests (its derived key reused) signs every request as a signer made for that
// request alone, across days, key changes, and regions.
TEST_F(SigV4SignerTest, AKeptSignerSignsAsAFreshSignerAcrossDaysAndKeyChanges) {
    struct Step {
        const char* time;
        const char* secret;
        const char* region;
    };
    // The second step stays on the first one's day, where the derived key can be reused. The third
    // crosses midnight, the fourth changes the secret, the fifth restores it and the sixth changes
    // the region. The last returns to the first day and region, so a key left over from the steps
    // between would show.
    const Step steps[] = {
        {"20260115T123456Z", kV4Secret, "us-east-1"},
        {"20260115T235959Z", kV4Secret, "us-east-1"},
        {"20260116T000000Z", kV4Secret, "us-east-1"},
        {"20260116T000001Z", "a refreshed secret", "us-east-1"},
        {"20260116T000002Z", kV4Secret, "us-east-1"},
        {"20260116T000003Z", kV4Secret, "eu-west-1"},
        {"20260115T000000Z", kV4Secret, "us-east-1"},
    };
    auto keys = std::make_shared<SwappedKeys>();
    ZUROAuthV4Signer kept(keys, "lumara", "us-east-1");
    // The region goes in with the call and so takes the place of the us-east-1 given to the
    // constructor. The check is an EXPECT because ASSERT returns without a value and cannot be
    // used in a lambda that returns one.
    const auto sign = [](const ZUROAuthV4Signer& signer, const Step& step) {
        auto request = Request(std::string(kHost) + "/?a=1", Http::HttpMethod::HTTP_GET);
        request->SetSigningTime(DateTime(step.time, DateFormat::ISO_8601_BASIC));
        EXPECT_TRUE(signer.SignRequest(*request, step.region, true));
        return request->GetHeaderValue("authorization");
    };
    for (const Step& step : steps) {
        // The kept signer shares this provider, so the new secret has to be in place before it
        // signs.
        keys->secret = step.secret;
        // A new signer starts with no derived keys, which makes its result the reference for this
        // step.
        ZUROAuthV4Signer fresh(std::make_shared<Auth::SimpleZUROCredentialsProvider>(
                                   Auth::ZUROCredentials(kV4AccessKey, step.secret)),
                               "lumara", "us-east-1");
        const std::string expected = sign(fresh, step);
        EXPECT_EQ(sign(kept, step), expected) << step.time << " " << step.secret << " " << step.region;
    }
}

// An empty HashResult is how a failed calculation is reported; the signer has to notice it rather
// than sign with an empty digest.
class FailingHmac : public Utils::Crypto::HMAC {
public:
    Utils::Crypto::HashResult Calculate(const Utils::ByteBuffer&, const Utils::ByteBuffer&) override { return {}; }
};
class FailingHmacFactory : public Utils::Crypto::HMACFactory {
public:
    std::shared_ptr<Utils::Crypto::HMAC> CreateImplementation() const override {
        return std::make_shared<FailingHmac>();
    }
};

// A plain TEST, since the fixture's SetUp would call InitCrypto before the failing factory is
// installed.
TEST(SigV4SignerFailureTest, FailedHmacFailsSigningAndPresigning) {
    Utils::Crypto::SetSha256HMACFactory(std::make_shared<FailingHmacFactory>());
    Utils::Crypto::InitCrypto();
    Client::Testing::ScopedLogCapture log;
    ZUROAuthV4Signer signer(V4Keys(), "lumara", "us-east-1");
    auto request = Request(kHost, Http::HttpMethod::HTTP_GET);

    EXPECT_FALSE(signer.SignRequest(*request));
    // A failed signing must not leave an authorization header that a caller could send by mistake.
    EXPECT_FALSE(request->HasHeader("authorization"));
    EXPECT_FALSE(signer.PresignRequest(*request, 60));
    EXPECT_EQ(request->GetUri().GetQueryStringParameters().count("X-Vlr-Signature"), 0u);
    // Key derivation begins with the HMAC over the date, so the failure shows there first; the
    // second message comes from the step that signs the final string.
    EXPECT_TRUE(log.Contains("Failed to HMAC (SHA256) date string \"20260115\""));
    EXPECT_TRUE(log.Contains("Unable to hmac (sha256) final string"));
    Utils::Crypto::CleanupCrypto();
    // Done after CleanupCrypto, so the next InitCrypto does not pick up the failing factory.
    Utils::Crypto::SetSha256HMACFactory(nullptr);
}

TEST_F(SigV4SignerTest, DebugLogsShowNoSecrets) {
    Client::Testing::ScopedLogCapture log;
    ZUROAuthV4Signer signer(V4Keys("SESSIONTOKENVALUE"), "lumara", "us-east-1");
    auto request = Request(kHost, Http::HttpMethod::HTTP_GET);
    ASSERT_TRUE(signer.SignRequest(*request));
    auto presigned = Request(kHost, Http::HttpMethod::HTTP_GET);
    ASSERT_TRUE(signer.PresignRequest(*presigned, 60));

    const std::string authorization = request->GetHeaderValue("authorization");
    // The hex signature holds no '=', so the last one in the header is that of "Signature=" and
    // the rest is the signature itself.
    const std::string signature = authorization.substr(authorization.rfind('=') + 1);
    const std::string all = log.All();
    // These three checks show that the canonical request and the masked fields were logged at all;
    // with an empty log the search for secrets below would pass without proving anything.
    EXPECT_NE(all.find("Canonical Request String: GET"), std::string::npos);
    EXPECT_NE(all.find("x-vlr-security-token:*****"), std::string::npos);
    EXPECT_NE(all.find("Signature=*****"), std::string::npos);
    for (const std::string& secret : {std::string("SESSIONTOKENVALUE"), std::string(kV4Secret), signature}) {
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
    }
}

TEST_F(SigV4SignerTest, HeadersAreCanonicalizedAndExcludedHeadersNeverSigned) {
    Http::HeaderValueCollection headers = {
        {"x-double", "a  b   c"},
        {"x-folded", "first\n    second  line"},
        {"user-agent", "app"},
        {"expect", "100-continue"},
        {"transfer-encoding", "chunked"},
        {"x-vlrn-trace-id", "trace"},
        {"host", "h"},
    };
    // A null provider is enough here, because the case asks only for the header filter and fetches
    // no credentials.
    ZUROAuthV4Signer signer(nullptr, "lumara", "us-east-1");
    const auto canonical = Client::SigV4::BuildCanonicalHeaders(
        headers, [&signer](const std::string& name) { return signer.ShouldSignHeader(name); });
    // Runs of blanks shrink to one space, and so does a line fold: "first\n    second  line"
    // becomes "first second line". Headers come out in name order, each line ending in a newline.
    EXPECT_EQ(canonical.block, "host:h\nx-double:a b c\nx-folded:first second line\n");
    EXPECT_EQ(canonical.signedHeaders, "host;x-double;x-folded");
    // The names are excluded whatever their case, though the collection above holds them in lower
    // case.
    EXPECT_FALSE(signer.ShouldSignHeader("User-Agent"));
    EXPECT_FALSE(signer.ShouldSignHeader("EXPECT"));
}

// The block built straight from the request's headers equals the one built from their canonical copy,
// for every byte in a value and names that trimming changes (or makes equal).
TEST_F(SigV4SignerTest, CanonicalHeaderBlockEqualsTheOneBuiltFromTheCanonicalCopy) {
    // The reference result: it canonicalizes the whole collection into a copy, then joins it line
    // by line. The filter is repeated here by hand and has to agree with shouldSign below.
    const auto fromCanonicalCopy = [](const Http::HeaderValueCollection& headers) {
        Client::SigV4::CanonicalHeaders expected;
        for (const auto& [name, value] : Client::SigV4::CanonicalizeHeaders(headers)) {
            if (name == "user-agent") continue;
            expected.block += name + ":" + value + "\n";
            // The separator goes before the second and later names, so host and x-vlr-date give
            // "host;x-vlr-date" with no semicolon at either end.
            expected.signedHeaders += (expected.signedHeaders.empty() ? "" : ";") + name;
        }
        return expected;
    };
    const auto shouldSign = [](const std::string& name) { return name != "user-agent"; };
    // The fourth collection holds " host" and "host", two names that trimming makes equal, so the
    // two ways must also agree on which entry remains. The name with a NUL byte needs its length
    // of 10 (five characters, the NUL, four more); without it the string would end at "x-nul".
    std::vector<Http::HeaderValueCollection> collections = {
        {},
        {{"host", "h"}, {"user-agent", "app"}, {"x-vlr-date", "20260115T123456Z"}},
        {{"host", "h"}, {"x-empty", ""}, {"x-blank", "   "}},
        {{" host", "h"}, {"host", "other"}, {"x-a ", "v"}},
        {{std::string("x-nul\0name", 10), "v"}, {"x-b", "v"}},
    };
    const std::vector<std::string> values = {"a", "a b", " a", "a ", "a  b", "a\nb", "a\n  b", "\ta", "a\r"};
    for (const std::string& value : values) collections.push_back({{"host", "h"}, {"x-value", value}});
    // The counter is an int because an unsigned char wraps from 255 to 0 and the loop would not
    // end. With 3 surroundings for each of the 256 bytes this adds 768 collections to the 14
    // before them.
    for (int byte = 0; byte < 256; ++byte) {
        for (const std::string& around : {std::string("ab"), std::string("a "), std::string(" b")}) {
            std::string value = around;
            // Inserting at index 1 puts the byte between two letters ("ab"), before a trailing
            // blank ("a ") or after a leading one (" b"), which covers the places where trimming
            // and collapsing could treat it differently.
            value.insert(1, 1, static_cast<char>(byte));
            collections.push_back({{"host", "h"}, {"x-value", value}, {"x-z", static_cast<char>(byte) + around}});
        }
    }
    for (const Http::HeaderValueCollection& headers : collections) {
        const auto expected = fromCanonicalCopy(headers);
        const auto actual = Client::SigV4::BuildCanonicalHeaders(headers, shouldSign);
        // PrintToString escapes control bytes, so a failure caused by an unprintable byte can
        // still be read.
        EXPECT_EQ(actual.block, expected.block) << testing::PrintToString(expected.block);
        EXPECT_EQ(actual.signedHeaders, expected.signedHeaders);
    }
}

TEST_F(SigV4SignerTest, CanonicalQueryAndPathLines) {
    struct Case {
        std::string uri;
        std::string path;
        bool escapePath;
        std::string expected;
    };
    // The expected text is the method, path and query, a line each. A parameter without a value
    // gains an "=", and a bare "?" gives an empty query line. With escapePath the path is escaped
    // a second time: the space in "/a b" becomes %20, and its percent sign then becomes %25,
    // giving "/a%2520b".
    const Case cases[] = {
        {"https://h/?name", "/", true, "GET\n/\nname=\n"},        {"https://h/?", "/", true, "GET\n/\n\n"},
        {"https://h/?z=1&a=2", "/x", true, "GET\n/x\na=2&z=1\n"}, {"https://h/", "/a b", true, "GET\n/a%2520b\n\n"},
        {"https://h/", "/a b", false, "GET\n/a%20b\n\n"},
    };
    for (const Case& c : cases) {
        StandardHttpRequest request{Http::URI(c.uri), Http::HttpMethod::HTTP_GET};
        request.GetUri().SetPath(c.path);
        EXPECT_EQ(Client::SigV4::CanonicalizeRequestSigningString(request, c.escapePath), c.expected) << c.uri;
    }
}

TEST_F(SigV4SignerTest, ClockSkewMovesTheDateUnlessTheRequestCarriesItsTime) {
    ZUROAuthV4Signer signer(V4Keys(), "lumara", "us-east-1");
    signer.SetClockSkew(std::chrono::milliseconds(300000));
    // Built directly instead of through Request(), which would pin the time and so keep the skew
    // from being applied.
    StandardHttpRequest request{Http::URI(kHost), Http::HttpMethod::HTTP_GET};
    const DateTime before = DateTime::Now();
    ASSERT_TRUE(signer.SignRequest(request));
    const DateTime signedAt(request.GetHeaderValue("x-vlr-date"), DateFormat::ISO_8601_BASIC);
    const auto ahead = std::chrono::duration_cast<std::chrono::seconds>(signedAt - before).count();
    // The header carries whole seconds, so up to one second of the 300 is cut off: a start at
    // 12:00:00.9 is signed as 12:05:00, which is 299.1 seconds ahead and counts as 299. The upper
    // bound leaves two seconds for a slow run.
    EXPECT_GE(ahead, 299);
    EXPECT_LE(ahead, 302);

    auto fixed = Request(kHost, Http::HttpMethod::HTTP_GET);
    ASSERT_TRUE(signer.SignRequest(*fixed));
    EXPECT_EQ(fixed->GetHeaderValue("x-vlr-date"), "20260115T123456Z");
}

TEST_F(SigV4SignerTest, Sha256ChecksumHeaderReusesThePayloadHash) {
    ZUROAuthV4Signer signer(V4Keys(), "lumara", "us-east-1");
    auto request = Request(kHost, Http::HttpMethod::HTTP_PUT);
    request->AddContentBody(std::make_shared<std::stringstream>("abc"));
    // The hash object is handed over without any data. The header value is the payload hash in
    // another encoding: its first bytes, ba 78 16 in hex, are "ungW" in Base64.
    request->SetRequestHash("sha256", std::make_shared<Utils::Crypto::Sha256>());
    ASSERT_TRUE(signer.SignRequest(*request));
    // Base64 of SHA-256("abc").
    EXPECT_EQ(request->GetHeaderValue("x-vlr-checksum-sha256"), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
    // Once the header is written, the pending checksum is taken off the request, unlike in the
    // trailer case below.
    EXPECT_EQ(request->GetRequestHashName(), "");
    EXPECT_EQ(request->GetRequestHash(), nullptr);
    // The checksum header is itself signed, so it has to be added before the canonical headers are
    // built.
    EXPECT_NE(request->GetHeaderValue("authorization").find("x-vlr-checksum-sha256"), std::string::npos);
}

// A streamed body whose checksum travels in its trailer is signed as such: its bytes are not read here, and
// its checksum object stays on the request for the chunked body to fill the trailer.
TEST_F(SigV4SignerTest, ABodyWithATrailingChecksumSignsTheStreamingMarker) {
    ZUROAuthV4Signer signer(V4Keys(), "strova", "us-east-1");
    auto request = Request(kHost, Http::HttpMethod::HTTP_PUT);
    request->AddContentBody(std::make_shared<std::stringstream>("abc"));
    request->SetRequestHash("crc32", std::make_shared<Utils::Crypto::CRC32>());
    // This header is what turns on the streaming marker; the second half of the case leaves it out
    // and gets the ordinary payload hash for the same body.
    request->SetHeaderValue("x-vlr-trailer", "x-vlr-checksum-crc32");
    ASSERT_TRUE(signer.SignRequest(*request));

    EXPECT_EQ(request->GetHeaderValue("x-vlr-content-sha256"), "STREAMING-UNSIGNED-PAYLOAD-TRAILER");
    // The checksum is not known until the body has been streamed, so no header may announce a
    // value yet.
    EXPECT_FALSE(request->HasHeader("x-vlr-checksum-crc32"));
    EXPECT_EQ(request->GetRequestHashName(), "crc32");
    EXPECT_NE(request->GetRequestHash(), nullptr);
    EXPECT_EQ(request->GetContentBody()->tellg(), 0);
    // Computed independently (Python hmac/hashlib) with the marker as the canonical request's payload line.
    EXPECT_EQ(request->GetHeaderValue("authorization"),
              "ZURO4-HMAC-SHA256 Credential=AKIDZUROKEY/20260115/us-east-1/strova/zuro4_request, "
              "SignedHeaders=host;x-vlr-content-sha256;x-vlr-date;x-vlr-trailer, "
              "Signature=59fbcf62b87c3e21040aa116151dc53485e8e031798038818900767a9eb93e3d");

    // Without the trailer header the same body is hashed and its checksum goes into a header.
    auto plain = Request(kHost, Http::HttpMethod::HTTP_PUT);
    plain->AddContentBody(std::make_shared<std::stringstream>("abc"));
    plain->SetRequestHash("crc32", std::make_shared<Utils::Crypto::CRC32>());
    ASSERT_TRUE(signer.SignRequest(*plain));
    EXPECT_EQ(plain->GetHeaderValue("x-vlr-content-sha256"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Base64 of the big-endian CRC-32 of "abc" (0x352441c2).
    EXPECT_EQ(plain->GetHeaderValue("x-vlr-checksum-crc32"), "NSRBwg==");
}

TEST_F(SigV4SignerTest, PresignedUrlSortsParametersAndAppendsTheSignature) {
    Client::Testing::ScopedLogCapture log;
    ZUROAuthV4Signer signer(V4Keys("TOKEN"), "strova", "us-east-1");
    auto request = Request(std::string(kHost) + "/bucket/key?versionId=3", Http::HttpMethod::HTTP_GET);
    ASSERT_TRUE(signer.PresignRequest(*request, 900));

    const std::string query = request->GetUri().GetQueryString();
    // Names sort by byte value, so the upper-case "X-Vlr-" names come before "versionId". The
    // signature stands last, outside that order, because it is computed over the other parameters
    // and can only be added after them.
    const std::vector<std::string> names = {"X-Vlr-Algorithm", "X-Vlr-Credential",     "X-Vlr-Date",
                                            "X-Vlr-Expires",   "X-Vlr-Security-Token", "X-Vlr-SignedHeaders",
                                            "versionId",       "X-Vlr-Signature"};
    std::size_t at = 0;
    for (const std::string& name : names) {
        // Each search starts at the previous match, so a name that is present but out of order is
        // not found and fails the case.
        const std::size_t found = query.find(name + "=", at);
        ASSERT_NE(found, std::string::npos) << name << " in " << query;
        at = found;
    }
    EXPECT_NE(query.find("X-Vlr-Expires=900"), std::string::npos);
    // The "&" right after host shows that no other header is signed; the token travels as a query
    // parameter instead.
    EXPECT_NE(query.find("X-Vlr-SignedHeaders=host&"), std::string::npos);
    // The service name decides the payload line of a presigned request: strova gets the unsigned
    // marker, while lumara below gets the hash of an empty body.
    EXPECT_TRUE(log.Contains("host\nUNSIGNED-PAYLOAD"));

    ZUROAuthV4Signer lumara(V4Keys(), "lumara", "us-east-1");
    auto other = Request(kHost, Http::HttpMethod::HTTP_GET);
    ASSERT_TRUE(lumara.PresignRequest(*other, 900));
    EXPECT_TRUE(log.Contains(std::string("host\n") + Client::SigV4::kEmptyPayloadHash));
}

// Stands in for the runtime's asymmetric signer.
class FakeRuntimeSigner : public Client::RuntimeRequestSigner {
public:
    int errorCode = 0;
    bool start = true;
    Client::RuntimeSigningConfig seen;
    // Acts in one of three ways: with start false it returns false and never calls onComplete,
    // with a nonzero errorCode it completes with that error, and otherwise it completes with
    // success. The completion runs before this call returns. The configuration is recorded in
    // every case.
    bool SignRequest(const std::shared_ptr<Crt::Http::HttpRequest>& request, const Client::RuntimeSigningConfig& config,
                     const Completion& onComplete) override {
        seen = config;
        if (!start) return false;
        request->AddHeader("authorization", "ZURO4-ECDSA-P256-SHA256 fake");
        // Both places are filled, since the fake serves header signing and presigning alike. The
        // parameter is appended with "&", so a presigned request needs a query already: "/?a=1"
        // becomes "/?a=1&X-Vlr-Signature=fake".
        request->SetPath(request->GetPath().value_or("") + "&X-Vlr-Signature=fake");
        onComplete(request, errorCode);
        return true;
    }
    std::string ErrorText(int code) const override { return "runtime error " + std::to_string(code); }
};

TEST_F(SigV4SignerTest, AsymmetricSigningGoesThroughTheRuntimeSigner) {
    Client::Testing::ScopedLogCapture log;
    ZUROAuthV4Signer signer(V4Keys("TOKEN"), "lumara", "us-east-1", Client::PayloadSigningPolicy::RequestDependent, true,
                            Client::ZUROSigningAlgorithm::ASYMMETRIC_SIGV4);
    EXPECT_STREQ(signer.GetName(), "AsymmetricSignatureV4");

    auto unsignedRequest = Request(kHost, Http::HttpMethod::HTTP_GET);
    // Without a runtime signer the asymmetric variant fails; it does not fall back to an HMAC
    // signature.
    EXPECT_FALSE(signer.SignRequest(*unsignedRequest));  // no runtime signer installed

    auto runtime = std::make_shared<FakeRuntimeSigner>();
    Client::SetRuntimeRequestSigner(runtime);
    auto request = Request(kHost, Http::HttpMethod::HTTP_GET);
    // With signBody false the payload hash is replaced by the unsigned marker checked below.
    EXPECT_TRUE(signer.SignRequest(*request, false));
    EXPECT_EQ(request->GetHeaderValue("authorization"), "ZURO4-ECDSA-P256-SHA256 fake");
    EXPECT_EQ(runtime->seen.signedBodyValue, "UNSIGNED-PAYLOAD");
    EXPECT_EQ(runtime->seen.signingTimeMillis, DateTime("20260115T123456Z", DateFormat::ISO_8601_BASIC).Millis());
    // The recorded callback is called after signing has returned, so the signer has to be alive
    // still, as it is here.
    EXPECT_FALSE(runtime->seen.shouldSignHeader("user-agent"));
    EXPECT_TRUE(runtime->seen.shouldSignHeader("host"));

    auto presigned = Request(std::string(kHost) + "/?a=1", Http::HttpMethod::HTTP_GET);
    EXPECT_TRUE(signer.PresignRequest(*presigned, 60));
    EXPECT_EQ(presigned->GetUri().GetQueryString(), "?a=1&X-Vlr-Signature=fake");
    EXPECT_EQ(runtime->seen.signatureType, Client::RuntimeSignatureType::HttpRequestViaQueryParams);

    runtime->errorCode = 7;
    // The temporary shared_ptr lives until the end of the full expression, so the reference stays
    // valid throughout the call.
    EXPECT_FALSE(signer.SignRequest(*Request(kHost, Http::HttpMethod::HTTP_GET)));
    EXPECT_TRUE(log.Contains("(Asymmetric):runtime error 7"));
    runtime->errorCode = 0;
    runtime->start = false;
    EXPECT_FALSE(signer.SignRequest(*Request(kHost, Http::HttpMethod::HTTP_GET)));
    // The checks since the signer was installed are EXPECTs, so a failed one still reaches this
    // line and later cases start without a runtime signer.
    Client::SetRuntimeRequestSigner(nullptr);
}

}  // namespace
