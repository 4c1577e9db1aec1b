// The single-sign-on providers against a scripted portal and OIDC service on the loopback address: the
// portal's real host names are rewritten to the local server by the test's HTTP client factory, and the
// token cache files live in a temporary home.

#include "sdk/core/auth/avenor_bearer_token_provider.h"
#include "sdk/core/auth/avenor_credentials_provider.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/client/testing/capturing_log_system.h"
#include "sdk/core/client/testing/scoped_environment.h"
#include "sdk/core/config/avenor_credentials_client.h"
#include "sdk/core/config/testing/scripted_http_server.h"
#include "sdk/core/http/http_client.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/utils/date/date_time.h"
#include "sdk/core/utils/hashing_utils.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "sdk/core/zuro_init.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

using namespace Zuro::Auth;
using Zuro::Client::Testing::ScopedEnvironment;
using Zuro::Client::Testing::ScopedLogCapture;
using Zuro::Config::Testing::ScriptedHttpServer;
using Zuro::Utils::DateTime;

// Sends every request to the local server, keeping the original host in "x-test-original-host".
class RedirectingClient : public Zuro::Http::HttpClient {
public:
    RedirectingClient(std::shared_ptr<Zuro::Http::HttpClient> inner, uint16_t port)
        : m_inner(std::move(inner)), m_port(port) {}
    // Changes the caller's request in place. The original authority has to be copied into the
    // header first, since SetAuthority overwrites it and the tests could no longer tell which
    // regional host was meant. The scheme drops to HTTP because the scripted server is reached
    // without TLS.
    std::shared_ptr<Zuro::Http::HttpResponse> MakeRequest(
        const std::shared_ptr<Zuro::Http::HttpRequest>& request, Zuro::Utils::RateLimits::RateLimiterInterface* read,
        Zuro::Utils::RateLimits::RateLimiterInterface* write) const override {
        request->SetHeaderValue("x-test-original-host", request->GetUri().GetAuthority());
        request->GetUri().SetScheme(Zuro::Http::Scheme::HTTP);
        request->GetUri().SetAuthority("127.0.0.1");
        request->GetUri().SetPort(m_port);
        return m_inner->MakeRequest(request, read, write);
    }

private:
    std::shared_ptr<Zuro::Http::HttpClient> m_inner;
    uint16_t m_port;
};

// Installed through InitAPI's options, so the clients the providers create for themselves are
// redirected without the providers knowing of it.
class RedirectingFactory : public Zuro::Http::DefaultHttpClientFactory {
public:
    explicit RedirectingFactory(uint16_t port) : m_port(port) {}
    std::shared_ptr<Zuro::Http::HttpClient> CreateHttpClient(
        const Zuro::Client::ClientConfiguration& configuration) const override {
        // The qualified call builds the real client from the base class; an unqualified one would
        // call this override again without end.
        return std::make_shared<RedirectingClient>(DefaultHttpClientFactory::CreateHttpClient(configuration), m_port);
    }

private:
    uint16_t m_port;
};

uint16_t PortOf(const ScriptedHttpServer& server) {
    return Zuro::Http::URI(server.Url()).GetPort();
}

// The format the token cache files use. Fractions of a second are dropped, so a written expiry may
// be up to a second earlier than the date passed in.
std::string Iso(const DateTime& date) {
    return date.ToGmtString("%Y-%m-%dT%H:%M:%SZ");
}

// Each test calls Start first, which brings up the server and the API, then writes its
// configuration and token files, and creates its provider last. The files live under the scoped
// environment's directory, so a test does not touch the user's own cache.
class AvenorSignOn : public ::testing::Test {
protected:
    void Start(const std::string& script) {
        // The server comes first because the factory needs its port, and the factory creator has
        // to be in the options before InitAPI reads them.
        server = std::make_unique<ScriptedHttpServer>(script);
        // The port is captured by value, so the factories do not refer to the server object.
        m_options.httpClientFactoryCreator = [port = PortOf(*server)] {
            return std::make_shared<RedirectingFactory>(port);
        };
        Zuro::InitAPI(m_options);
        // An ofstream creates no folders; without this WriteTokenFile would silently write
        // nothing.
        std::filesystem::create_directories(environment.Directory() + "/avenor/cache");
    }
    void TearDown() override {
        // TearDown also runs for a test that failed before Start, where there is no initialised
        // API to shut down. The server is a member and so still exists while the API shuts down.
        if (server) Zuro::ShutdownAPI(m_options);
    }
    // Works out the name without AvenorTokenCachePath, so a change to that function's naming shows
    // up as a failing test. The key is a session name such as "corp" or, for legacy profiles, the
    // start URL.
    std::string CachePath(const std::string& key) const {
        return environment.Directory() + "/avenor/cache/" +
               Zuro::Utils::HashingUtils::HexEncode(Zuro::Utils::HashingUtils::CalculateSHA1(key)) + ".json";
    }
    void WriteTokenFile(const std::string& key, const std::string& json) const {
        // The temporary stream is closed at the end of the statement, so the whole text is in the
        // file before a provider reads it.
        std::ofstream(CachePath(key)) << json;
    }
    // A missing file reads as "", the same as an empty one.
    std::string ReadTokenFile(const std::string& key) const {
        std::ifstream file(CachePath(key));
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }

    ScopedEnvironment environment;
    std::unique_ptr<ScriptedHttpServer> server;

private:
    Zuro::InitApiOptions m_options;
};

// The expiration, taken as milliseconds since the epoch, is the start of the year 2100, so
// credentials made from this answer do not go stale during a test.
constexpr char kRoleCredentials[] =
    R"({"roleCredentials":{"accessKeyId":"AKIDPORTAL","secretAccessKey":"portal-secret",)"
    R"("sessionToken":"portal-token","expiration":4102444800000,"accountId":"111122223333"}})";

// Turns text into a JSON string literal with its quotes and escapes, so that a JSON answer can
// stand as a body inside the server's script, which is JSON itself.
std::string Quoted(const std::string& text) {
    Zuro::Utils::Json::JsonValue value;
    value.AsString(text);
    return value.View().WriteCompact(false);
}

// Fifteen minutes lie outside the ten-minute renewal window, so the session's token is used as it
// is and the one request is the exchange. The role name's space has to arrive as %20 to match the
// scripted path.
TEST_F(AvenorSignOn, SessionProfileExchangesItsTokenOnce) {
    Start("{\"GET /federation/credentials?account_id=111122223333&role_name=Read%20Only\": [[200, " +
          Quoted(kRoleCredentials) + "]]}");
    environment.WriteConfigFile("[profile sso]\navenor_session = corp\navenor_account_id = 111122223333\n"
                                "avenor_role_name = Read Only\n"
                                "[avenor-session corp]\navenor_region = eu-west-1\navenor_start_url = https://start\n");
    WriteTokenFile("corp", "{\"accessToken\":\"bearer-1\",\"expiresAt\":\"" +
                               Iso(DateTime::Now() + std::chrono::minutes(15)) + "\"}");
    ScopedLogCapture log;
    AvenorCredentialsProvider provider("sso");
    const ZUROCredentials credentials = provider.GetZUROCredentials();
    EXPECT_EQ(credentials.GetZUROAccessKeyId(), "AKIDPORTAL");
    EXPECT_EQ(credentials.GetSessionToken(), "portal-token");
    EXPECT_EQ(credentials.GetAccountId(), "111122223333");
    EXPECT_EQ(credentials.GetUserAgentFeatures().count(Zuro::Client::UserAgentFeature::CREDENTIALS_PORTAL), 1U);
    // Served from the credentials already held; a second exchange would show up in the request
    // count below.
    provider.GetZUROCredentials();
    const auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 1U) << "no refresh for a token 15 minutes from expiry; no second exchange";
    EXPECT_EQ(requests[0].headers.at("x-vlr-avenor_bearer_token"), "bearer-1");
    EXPECT_EQ(requests[0].headers.at("x-test-original-host"), "portal.avenor.eu-west-1.zuroapis.com");
    // Neither the secret the portal returned nor the token sent to it may reach the log.
    EXPECT_FALSE(log.Contains("portal-secret"));
    EXPECT_FALSE(log.Contains("bearer-1"));
}

// Five minutes to expiry is inside the ten-minute window, so the token is renewed before it is
// handed out. The China region also checks the host's different ending, ".com.cn".
TEST_F(AvenorSignOn, ATokenNearExpiryIsRefreshedAndWrittenBackWithEverythingElseKept) {
    Start(R"({"POST /token": [[200, "{\"accessToken\":\"bearer-2\",\"expiresIn\":3600,\"tokenType\":\"Bearer\"}"]]})");
    environment.WriteConfigFile("[profile sso]\navenor_session = corp\navenor_account_id = 1\navenor_role_name = r\n"
                                "[avenor-session corp]\navenor_region = cn-north-1\n");
    WriteTokenFile("corp", "{\"accessToken\":\"bearer-1\",\"expiresAt\":\"" +
                               Iso(DateTime::Now() + std::chrono::minutes(5)) +
                               "\",\"refreshToken\":\"refresh-1\",\"clientId\":\"client\",\"clientSecret\":\"client-secret\","
                               "\"region\":\"cn-north-1\",\"startUrl\":\"https://start\",\"extra\":\"kept\"}");
    AvenorBearerTokenProvider provider("sso");
    ScopedLogCapture log;
    EXPECT_EQ(provider.GetZUROBearerToken().token, "bearer-2");
    EXPECT_TRUE(log.Contains("Preparing to write token to: " + CachePath("corp")));
    EXPECT_TRUE(log.Contains("Writing content to token file: " + CachePath("corp")));
    const auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].headers.at("x-test-original-host"), "oidc.cn-north-1.zuroapis.com.cn");

    const Zuro::Utils::Json::JsonValue written(ReadTokenFile("corp"));
    const auto view = written.View();
    EXPECT_EQ(view.GetString("accessToken"), "bearer-2");
    // The scripted answer brings no new refresh token, so the old one has to survive the write.
    // "extra" is no field of CachedAvenorToken and can survive only because the file's own JSON is
    // carried over.
    EXPECT_EQ(view.GetString("refreshToken"), "refresh-1");
    EXPECT_EQ(view.GetString("clientSecret"), "client-secret");
    EXPECT_EQ(view.GetString("extra"), "kept");
    struct stat info {};
    ASSERT_EQ(stat(CachePath("corp").c_str(), &info), 0);
    // The file holds secrets, so after the rewrite its owner alone may read or write it.
    EXPECT_EQ(info.st_mode & 0777, 0600U);

    // The new token lasts 3600 seconds, well beyond the ten-minute window, so this call sends
    // nothing.
    EXPECT_EQ(provider.GetZUROBearerToken().token, "bearer-2");
    EXPECT_EQ(server->Requests().size(), 1U) << "a fresh token is not refreshed again";
}

// The refresh is due but refused, while the old token still has five minutes. It goes on being
// served, and the file has to stay the same character for character.
TEST_F(AvenorSignOn, AFailedRefreshLeavesTheFileAsItWas) {
    Start(R"({"POST /token": [[400, "{\"error\":\"invalid_grant\"}"]]})");
    environment.WriteConfigFile("[profile sso]\navenor_session = corp\navenor_account_id = 1\navenor_role_name = r\n"
                                "[avenor-session corp]\navenor_region = eu-west-1\n");
    const std::string original = "{\"accessToken\":\"bearer-1\",\"expiresAt\":\"" +
                                 Iso(DateTime::Now() + std::chrono::minutes(5)) +
                                 "\",\"refreshToken\":\"refresh-1\",\"clientSecret\":\"client-secret\"}";
    WriteTokenFile("corp", original);
    AvenorBearerTokenProvider provider("sso");
    EXPECT_EQ(provider.GetZUROBearerToken().token, "bearer-1") << "still valid for five minutes";
    EXPECT_EQ(ReadTokenFile("corp"), original);
    // The token is still inside the renewal window, so only the 30-second pause between attempts
    // keeps this call from sending a second request.
    EXPECT_EQ(provider.GetZUROBearerToken().token, "bearer-1");
    EXPECT_EQ(server->Requests().size(), 1U) << "at most one attempt every 30 seconds";
}

// Without an expiresAt the date stays at the epoch, which makes the token both due for renewal and
// expired. When the refresh fails there is nothing left to fall back on, unlike a token with five
// minutes to go, so the answer is empty.
TEST_F(AvenorSignOn, ATokenWithoutAnExpiryWhoseRefreshFailsGivesNoToken) {
    Start(R"({"POST /token": [[400, "{\"error\":\"invalid_grant\"}"]]})");
    environment.WriteConfigFile("[profile sso]\navenor_session = corp\navenor_account_id = 1\navenor_role_name = r\n"
                                "[avenor-session corp]\navenor_region = eu-west-1\n");
    WriteTokenFile("corp", R"({"accessToken":"bearer-1","refreshToken":"refresh-1","clientId":"client",)"
                           R"("clientSecret":"client-secret","region":"eu-west-1"})");
    ScopedLogCapture log;
    AvenorBearerTokenProvider provider("sso");
    const ZUROBearerToken token = provider.GetZUROBearerToken();
    EXPECT_EQ(token.token, "");
    EXPECT_EQ(token.expiration.Millis(), 0);
    EXPECT_TRUE(log.Contains("Cached Token is already expired at 1970-01-01T00:00:00Z"));
    EXPECT_TRUE(log.Contains("AvenorBearerTokenProvider is unable to provide a token"));
    EXPECT_EQ(server->Requests().size(), 1U) << "the refresh was tried";
    EXPECT_FALSE(log.Contains("bearer-1"));
    EXPECT_FALSE(log.Contains("refresh-1"));
}

// A profile without a session finds its token file by the start URL and takes the region from its
// own section. An expired token has to stop the reload before the portal is contacted.
TEST_F(AvenorSignOn, LegacyProfilesReadTheStartUrlsFileAndRefuseAnExpiredToken) {
    Start("{\"GET /federation/credentials?account_id=1&role_name=r\": [[200, " + Quoted(kRoleCredentials) + "]]}");
    environment.WriteConfigFile("[profile legacy]\navenor_start_url = https://start\navenor_region = us-east-2\n"
                                "avenor_account_id = 1\navenor_role_name = r\n");
    WriteTokenFile("https://start", "{\"accessToken\":\"old\",\"expiresAt\":\"2001-01-01T00:00:00Z\"}");
    ScopedLogCapture log;
    AvenorCredentialsProvider expired("legacy");
    EXPECT_FALSE(expired.GetZUROCredentials().HasAnyKey());
    EXPECT_TRUE(log.Contains("Cached Token expired at 2001-01-01T00:00:00Z"));
    EXPECT_TRUE(server->Requests().empty());

    WriteTokenFile("https://start", "{\"accessToken\":\"legacy-bearer\",\"expiresAt\":\"" +
                                        Iso(DateTime::Now() + std::chrono::hours(1)) + "\"}");
    // This provider reads the rewritten file, and its credentials carry the legacy feature mark
    // instead of the session one.
    const ZUROCredentials credentials = AvenorCredentialsProvider("legacy").GetZUROCredentials();
    EXPECT_EQ(credentials.GetZUROAccessKeyId(), "AKIDPORTAL");
    EXPECT_EQ(credentials.GetUserAgentFeatures().count(Zuro::Client::UserAgentFeature::CREDENTIALS_PORTAL_LEGACY), 1U);
    EXPECT_EQ(server->Requests().at(0).headers.at("x-test-original-host"), "portal.avenor.us-east-2.zuroapis.com");
}

// The script's three answers are used up in order, one for each GetZUROCredentials call: 401, 403,
// then 200. This works because empty credentials are stale and the next call asks again; a retry
// of the 401 inside the first call would take the 403 and shift the rest.
TEST_F(AvenorSignOn, APortalRefusalGivesEmptyCredentialsWithoutItsBodyAndTellsItsWords) {
    Start("{\"GET /federation/credentials?account_id=1&role_name=r\": [[401, " +
          Quoted(R"({"message":"Session token not found or invalid"})") +
          ", {\"x-vlrn-errortype\": \"UnauthorizedException\"}], [403, \"\"], [200, " + Quoted(kRoleCredentials) +
          "]]}");
    environment.WriteConfigFile("[profile sso]\navenor_session = corp\navenor_account_id = 1\navenor_role_name = r\n"
                                "[avenor-session corp]\navenor_region = eu-west-1\n");
    WriteTokenFile("corp", "{\"accessToken\":\"bearer-1\",\"expiresAt\":\"" +
                               Iso(DateTime::Now() + std::chrono::hours(1)) + "\"}");
    ScopedLogCapture log;
    AvenorCredentialsProvider provider("sso");
    EXPECT_FALSE(provider.GetZUROCredentials().HasAnyKey());
    // The log speaks of 0 bytes although the portal sent a message. Its words come through
    // GetRefusal instead, put together as the error type from the header, a colon and the message.
    EXPECT_TRUE(log.Contains("Failed to load credential from running. Error: the answer is not JSON (0 bytes)"));
    EXPECT_EQ(provider.GetRefusal(), "UnauthorizedException: Session token not found or invalid");

    // A refusal without an error document is told by its status; a later success clears it.
    EXPECT_FALSE(provider.GetZUROCredentials().HasAnyKey());
    EXPECT_EQ(provider.GetRefusal(), "HTTP status 403");
    EXPECT_EQ(provider.GetZUROCredentials().GetZUROAccessKeyId(), "AKIDPORTAL");
    EXPECT_EQ(provider.GetRefusal(), "");
}

}  // namespace
