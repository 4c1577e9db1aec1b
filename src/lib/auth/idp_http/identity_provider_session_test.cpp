#include "src/lib/auth/idp_http/identity_provider_session.h"

#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "src/lib/auth/idp_http/identity_provider_http.h"
#include "src/lib/auth/idp_http/testing/loopback_http_peer.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/service_clients/zuro_sdk_init.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

class IdentityProviderSessionTest : public ::testing::Test {
protected:
    // The requests the peer saw, as its JSON list.
    Zuro::Utils::Json::JsonValue Seen(const LoopbackHttpPeer& peer) const {
        return Zuro::Utils::Json::JsonValue(peer.Requests());
    }

    ZuroSdkInitializer sdk_;
    ConnectionSettings settings_;
};

TEST_F(IdentityProviderSessionTest, CookiesGoBackWithinOneSignInOnly) {
    LoopbackHttpPeer peer(R"([{"status": 200, "body": "login", "headers": {"Set-Cookie": "sid=abc123; Path=/; Secure"}}])");
    {
        IdentityProviderSession session(settings_);
        EXPECT_EQ(session.SendForText(BuildHttpRequest(Zuro::Http::HttpMethod::HTTP_GET, peer.Url("/login"), {}, "")),
                  "login");
        session.Send(BuildHttpRequest(Zuro::Http::HttpMethod::HTTP_POST, peer.Url("/status/200"), {}, "user=a"));
    }
    IdentityProviderSession other(settings_);
    other.Send(BuildHttpRequest(Zuro::Http::HttpMethod::HTTP_GET, peer.Url("/status/200"), {}, ""));

    const Zuro::Utils::Json::JsonValue seen = Seen(peer);
    const auto requests = seen.View().AsArray();
    ASSERT_EQ(requests.GetLength(), 3u);
    EXPECT_FALSE(requests[0].GetObject("headers").ValueExists("cookie"));
    EXPECT_EQ(requests[1].GetObject("headers").GetString("cookie"), "sid=abc123");
    EXPECT_FALSE(requests[2].GetObject("headers").ValueExists("cookie"));
}

TEST_F(IdentityProviderSessionTest, RedirectsThatWouldExposeTheFormAreNotFollowed) {
    struct Case {
        const char* name;
        int status;
        std::string location;
    };
    // The peer is the one address that may not be reached again: plain HTTP, or a post repeated to another
    // host.
    LoopbackHttpPeer probe;
    const Case cases[] = {
        {"to plain HTTP", 302, probe.Url("/status/200")},
        {"a repeated post to another host", 307, "https://localhost:9/adfs/ls/"},
        {"a repeated post to another port", 308, "https://127.0.0.1:9/adfs/ls/"},
    };
    for (const Case& c : cases) {
        LoopbackHttpPeer peer("[{\"status\": " + std::to_string(c.status) + ", \"body\": \"\", \"headers\": {\"Location\": \"" +
                              c.location + "\"}}]");
        IdentityProviderSession session(settings_);
        try {
            session.Send(BuildHttpRequest(Zuro::Http::HttpMethod::HTTP_POST, peer.Url("/login"), {}, "password=secret"));
            ADD_FAILURE() << c.name << ": followed";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Request failed. Please check connection settings.") << c.name;
        }
    }
    const Zuro::Utils::Json::JsonValue seen = Seen(probe);
    EXPECT_EQ(seen.View().AsArray().GetLength(), 0u);
}

}  // namespace
