#include "src/lib/auth/browser/oidc_idp_auth_code_workflow.h"

#include "src/lib/auth/base/testing/unsigned_jwt.h"
#include "src/lib/auth/browser/testing/scripted_http_answers.h"
#include "src/lib/auth/caches/file_cache.h"
#include "src/lib/auth/idp_http/browser_launcher.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/testing/temp_directory.h"
#include "src/lib/service_clients/zuro_sdk_init.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

namespace {

constexpr const char* kIdpDiscoveryUrl = "https://idp.test/.well-known/openid-configuration";
constexpr const char* kDiscovery =
    R"({"authorization_endpoint": "https://idp.test/authorize", "token_endpoint": "https://idp.test/token"})";

uint16_t FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Plays the user's browser at an identity provider that signs the user in at once: the authorization address
// leads straight back to the callback server at `port` with a code and the state the address carried.
class SigningInBrowser : public BrowserLauncher {
public:
    explicit SigningInBrowser(uint16_t port) : port_(port) {}

protected:
    void LaunchBrowserImpl(const std::string& address) override {
        const std::size_t at = address.find("state=");
        ASSERT_NE(at, std::string::npos) << address;
        const std::string state = address.substr(at + 6, address.find('&', at) - at - 6);
        const std::string request =
            "GET /lumara?code=CODE&state=" + state + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port_);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof(server)), 0);
        ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        // The page the server answers with, read to its end so that the server is done with the connection.
        char page[4096];
        while (::recv(fd, page, sizeof(page), 0) > 0) {
        }
        ::close(fd);
    }

private:
    uint16_t port_;
};

class OidcIdpAnswers : public ::testing::Test {
protected:
    void SetUp() override {
        saved_home_ = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
        settings_.Set("IdpWellKnownConfigurationUrl", kIdpDiscoveryUrl);
        settings_.Set("client_id", "oidc-client");
        settings_.Set("IdpResponseTimeout", "10");
    }
    void TearDown() override {
        BrowserLauncher::SetLauncher(nullptr);
        setenv("HOME", saved_home_.c_str(), 1);
    }

    // The browser sign-in against a provider whose token endpoint answers `token_answer`: the token kept, or
    // the failure's text.
    std::string SignIn(const std::string& token_answer) {
        // The discovery document is kept in the user's cache for a day: each sign-in starts without one.
        const TempDirectory home;
        setenv("HOME", home.Path().c_str(), 1);
        const uint16_t port = FreePort();
        settings_.Set("listen_port", std::to_string(port));
        BrowserLauncher::SetLauncher(std::make_shared<SigningInBrowser>(port));
        ScriptedHttpAnswers provider({{200, "application/json", kDiscovery}, {200, "application/json", token_answer}});
        OidcIdpAuthCodeWorkflow workflow(settings_, kIdpDiscoveryUrl);
        try {
            return "token " + workflow.FetchToken()->token;
        } catch (const std::exception& error) {
            return error.what();
        }
    }

    ZuroSdkInitializer sdk_;
    std::string saved_home_;
    ConnectionSettings settings_;
};

// The provider's 200 token answer: its ID token's "exp" claim dates the kept token, so one that is no number
// of seconds, or none a time can hold, fails the sign-in with a diagnostic that says so.
TEST_F(OidcIdpAnswers, AnIdTokenIsKeptOnlyWithANumberOfSecondsAsItsExpiry) {
    constexpr const char* kStep = "OIDC token request at https://idp.test/token: ";
    const struct {
        const char* name;
        std::string exp;
        std::string failure;
    } cases[] = {
        {"seconds", InAnHour(), ""},
        {"seconds with a fraction", InAnHour() + ".25", ""},
        {"text", R"("tomorrow")", "The \"exp\" claim of the IdP id token is not a number"},
        {"digits and text", R"("17000000000 or so")", "The \"exp\" claim of the IdP id token is not a number"},
        {"a boolean", "true", "The \"exp\" claim of the IdP id token is not a number"},
        {"an object", R"({"at": 1})", "The \"exp\" claim of the IdP id token is not a number"},
        {"beyond 64 bits", "1e30", "The \"exp\" claim of the IdP id token is out of range"},
    };
    for (const auto& c : cases) {
        const std::string id_token = UnsignedJwt(R"({"aud": "oidc-client", "exp": )" + c.exp + "}");
        const std::string outcome = SignIn(R"({"id_token": ")" + id_token + R"(", "refresh_token": "R"})");
        EXPECT_EQ(outcome, c.failure.empty() ? "token " + id_token : kStep + c.failure) << c.name;
    }
}

// A 200 token answer without an ID token to keep is an invalid answer, however the token is missing.
TEST_F(OidcIdpAnswers, ATokenAnswerWithoutAnIdTokenIsInvalid) {
    for (const char* answer : {R"({"refresh_token": "R"})", R"({"id_token": null})", R"({"id_token": ""})",
                               R"({"id_token": 7})", R"({"id_token": {"jwt": "a.b.c"}})", "[]"}) {
        EXPECT_EQ(SignIn(answer), "OIDC token request at https://idp.test/token: Invalid token response") << answer;
    }
}

}  // namespace
