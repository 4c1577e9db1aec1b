#include "src/lib/auth/idp_http/integrated_auth_client.h"

#include "compat/http/negotiate_exchange.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "src/lib/auth/idp_http/testing/loopback_http_peer.h"
#include "src/lib/connection_settings/connection_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

std::string WiaAnswer(int status, const std::string& body, const std::string& headers = "{}") {
    return R"({"status": )" + std::to_string(status) + R"(, "body": ")" + body + R"(", "headers": )" + headers + "}";
}

Zuro::Utils::Json::JsonValue WiaRequestsOf(const LoopbackHttpPeer& peer) {
    return Zuro::Utils::Json::JsonValue(peer.Requests());
}

class IntegratedSignOn : public ::testing::Test {
protected:
    void SetUp() override {
        if (!compat::http::IsNegotiateSupported()) GTEST_SKIP() << "this libcurl offers no Negotiate";
    }
};

TEST_F(IntegratedSignOn, TheSignOnPageOfTheConfiguredHost) {
    ConnectionSettings settings;
    settings.Set("idp_host", "adfs.example.com");
    settings.Set("idp_port", "8443");
    EXPECT_EQ(IntegratedSignOnUrl(settings),
              "https://adfs.example.com:8443/adfs/ls/IdpInitiatedSignOn.aspx?loginToRp=urn:velarin:webservices");
    settings.Set("idp_port", "");
    EXPECT_EQ(IntegratedSignOnUrl(settings),
              "https://adfs.example.com/adfs/ls/IdpInitiatedSignOn.aspx?loginToRp=urn:velarin:webservices");
}

TEST_F(IntegratedSignOn, ANegotiateChallengeIsAnsweredAndThePageReturned) {
    const LoopbackHttpPeer adfs("[" + WiaAnswer(401, "", R"({"WWW-Authenticate": "Negotiate"})") + "," +
                                WiaAnswer(200, "<form>SAMLResponse</form>") + "]");
    EXPECT_EQ(MakeRequestWithWia(adfs.Url("/adfs/ls/IdpInitiatedSignOn.aspx"), false), "<form>SAMLResponse</form>");
    const auto requests = WiaRequestsOf(adfs);
    ASSERT_EQ(requests.View().AsArray().GetLength(), 2u);
    EXPECT_EQ(requests.View().AsArray()[0].GetObject("headers").GetString("user-agent"),
              "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2; WOW64; Trident/6.0)");
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string authorization =
            requests.View().AsArray()[i].GetObject("headers").GetString("authorization");
        EXPECT_EQ(authorization.rfind("Basic", 0), std::string::npos) << authorization;
    }
}

TEST_F(IntegratedSignOn, OtherStatusesAndOtherSchemes) {
    const LoopbackHttpPeer server_error("[" + WiaAnswer(500, "oops") + "]");
    EXPECT_EQ(MakeRequestWithWia(server_error.Url("/"), false), "");

    const LoopbackHttpPeer basic_only("[" + WiaAnswer(401, "", R"({"WWW-Authenticate": "Basic realm=\"adfs\""})") + "]");
    try {
        MakeRequestWithWia(basic_only.Url("/"), false);
        FAIL() << "signed on without Negotiate";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Negotiate auth scheme is not supported.");
    }

    EXPECT_THROW(MakeRequestWithWia("http://127.0.0.1:1/", false), std::runtime_error);
}

TEST_F(IntegratedSignOn, RedirectsAreFollowedOnlyOnTheSameHost) {
    const LoopbackHttpPeer adfs;
    const LoopbackHttpPeer same("[" + WiaAnswer(302, "", R"({"Location": "/next"})") + "," + WiaAnswer(200, "page") + "]");
    EXPECT_EQ(MakeRequestWithWia(same.Url("/first"), false), "page");
    EXPECT_EQ(WiaRequestsOf(same).View().AsArray()[1].GetString("path"), "/next");

    // Another host (here another loopback address) never sees the request.
    const std::string elsewhere = "http://localhost:" + adfs.Url().substr(adfs.Url().rfind(':') + 1) + "/steal";
    const LoopbackHttpPeer away("[" + WiaAnswer(302, "", R"({"Location": ")" + elsewhere + "\"}") + "]");
    EXPECT_EQ(MakeRequestWithWia(away.Url("/first"), false), "");
    EXPECT_EQ(WiaRequestsOf(away).View().AsArray().GetLength(), 1u);
    EXPECT_EQ(WiaRequestsOf(adfs).View().AsArray().GetLength(), 0u);
}

TEST_F(IntegratedSignOn, AProxyGetsNoPasswordAndOnlyNegotiate) {
    const LoopbackHttpPeer proxy("[" + WiaAnswer(407, "", R"({"Proxy-Authenticate": "Basic realm=\"proxy\""})") + "]");
    const char* saved = std::getenv("http_proxy");
    const std::string saved_value = saved != nullptr ? saved : "";
    setenv("http_proxy", proxy.Url().c_str(), 1);
    unsetenv("no_proxy");
    try {
        MakeRequestWithWia("http://adfs.invalid/adfs/ls/IdpInitiatedSignOn.aspx", true);
        ADD_FAILURE() << "signed on through a Basic proxy";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Negotiate auth scheme is not supported.");
    }
    saved != nullptr ? setenv("http_proxy", saved_value.c_str(), 1) : unsetenv("http_proxy");
    const auto requests = WiaRequestsOf(proxy);
    ASSERT_EQ(requests.View().AsArray().GetLength(), 1u);
    EXPECT_FALSE(requests.View().AsArray()[0].GetObject("headers").ValueExists("proxy-authorization"));
}

TEST_F(IntegratedSignOn, BodiesAreBounded) {
    const std::string largest(204800, 'a');
    const LoopbackHttpPeer fits("[" + WiaAnswer(200, largest) + "]");
    EXPECT_EQ(MakeRequestWithWia(fits.Url("/"), false).size(), largest.size());
    const LoopbackHttpPeer too_large("[" + WiaAnswer(200, largest + "a") + "]");
    try {
        MakeRequestWithWia(too_large.Url("/"), false);
        FAIL() << "an oversized page was read";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "SAML assertion size exceeded maximum limit");
    }
}

}  // namespace
