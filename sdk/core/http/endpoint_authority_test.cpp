#include "sdk/core/http/endpoint_authority.h"

#include "sdk/core/http/uri.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

using Zuro::Http::ReadEndpointAuthority;

// Host and port as libcurl's URL parser reads "https://<authority>/", the address the transport hands it;
// nothing when it refuses the text.
struct CurlReading {
    std::string host;
    long port = 0;
    bool hasUser = false;
};
std::optional<CurlReading> CurlReads(const std::string& authority) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (curl_url_set(url.get(), CURLUPART_URL, ("https://" + authority + "/").c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    CurlReading reading;
    char* part = nullptr;
    if (curl_url_get(url.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK) return std::nullopt;
    reading.host = part;
    curl_free(part);
    if (curl_url_get(url.get(), CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        reading.port = std::stol(part);
        curl_free(part);
    }
    if (curl_url_get(url.get(), CURLUPART_USER, &part, 0) == CURLUE_OK) {
        reading.hasUser = true;
        curl_free(part);
    }
    return reading;
}

// Every authority this reader takes, libcurl takes for the same host and port, and so does the SDK's URI; what
// libcurl would read as another host, another port or with user information is refused.
TEST(EndpointAuthority, ReadsAsLibcurlReadsOrRefuses) {
    const struct {
        const char* authority;
        bool taken;
    } cases[] = {
        {"lumara.us-east-1.zuroapis.com", true},
        {"Lumara.Example:8443", true},
        {"127.0.0.1:1", true},
        {"127.0.0.1:65535", true},
        {"[::1]:8443", true},
        {"[2001:db8::7]", true},
        {"under_score.example", true},
        {"127.0.0.1:65536", false},
        {"127.0.0.1:74979", false},
        {"127.0.0.1:140515", false},
        {"127.0.0.1:8443@lumara.us-east-1.zuroapis.com", false},
        {"user:pw@host.example", false},
        {"@host.example", false},
        {"127.0.0.1%3A8443", false},
        {"127.0.0.1%408443", false},
        {"ho%73t.example", false},
        {"[::1%25eth0]:443", false},
        {"[127.0.0.1]", false},
        {"[]:443", false},
        {"", false},
        {":443", false},
        {"host:84a3", false},
        {"host:-1", false},
        {"host :443", false},
        {"host\\@other", false},
        {"a;b.example", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.authority);
        const auto read = ReadEndpointAuthority(c.authority);
        EXPECT_EQ(read.has_value(), c.taken);
        if (!read) continue;
        const std::optional<CurlReading> curl = CurlReads(c.authority);
        ASSERT_TRUE(curl.has_value());
        EXPECT_FALSE(curl->hasUser);
        EXPECT_EQ(curl->port, read->port.value_or(443));
        EXPECT_EQ(curl->host, read->host);
        const Zuro::Http::URI uri("https://" + std::string(c.authority) + "/p");
        EXPECT_EQ(uri.GetAuthority(), read->host);
        EXPECT_EQ(uri.GetPort(), read->port.value_or(443));
    }
}

// An authority the reader refuses gives the SDK's URI no host at all: nothing is sent to a part of it.
TEST(EndpointAuthority, AnAuthorityReadOtherwiseLeavesTheUriWithoutAHost) {
    for (const char* url : {"https://127.0.0.1:8443@lumara.us-east-1.zuroapis.com/", "https://127.0.0.1:74979/",
                            "https://127.0.0.1%3A8443/"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(Zuro::Http::URI(url).GetAuthority(), "");
    }
}

}  // namespace
