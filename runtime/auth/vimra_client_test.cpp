// The instance-metadata client's session-token protocol against a scripted HTTP table: the token shared by
// later requests, the token-less fallback and its limits, 401 answers, refusals and the response limit.
#include "runtime/auth/auth.h"
#include "runtime/auth/credential_sources.h"
#include "runtime/auth/testing/fake_http_table.h"
#include "runtime/auth/testing/scoped_environment.h"
#include "runtime/auth/vimra_client.h"
#include "runtime/common/error.h"
#include "runtime/testing/trace_capture.h"
#include "runtime/wrapper/auth_credentials.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

using namespace Zuro::Crt::Auth;
using Testing::HeaderValue;
using Testing::ScriptedAnswer;

constexpr const char* kMachineRoleDocument =
    R"({"Code":"Success","AccessKeyId":"AKIDMACHINE","SecretAccessKey":"s","Token":"t","Expiration":"2030-01-01T00:00:00Z"})";

class VimraClientTest : public ::testing::Test {
protected:
    std::unique_ptr<VimraClient> Client(VimraClient::Protocol protocol = VimraClient::Protocol::V2,
                                        bool fallbackDisabled = false) {
        VimraClient::Options options;
        options.protocol = protocol;
        options.v1FallbackDisabled = fallbackDisabled;
        options.endpointOverride = "http://127.0.0.1:1";
        options.httpTable = http.Table();
        return std::make_unique<VimraClient>(options);
    }

    // "PUT" or "GET" with the token each request carried ("-" for none).
    std::vector<std::string> Seen() const {
        std::vector<std::string> seen;
        for (const auto& request : http.Requests()) {
            const std::string token = HeaderValue(request, "x-zuro-kalder-metadata-token");
            seen.push_back(request.method + " " + (token.empty() ? "-" : token));
        }
        return seen;
    }

    Testing::ScopedVariable endpoint{"ZURO_KALDER_METADATA_SERVICE_ENDPOINT", std::nullopt};
    Testing::FakeHttpTable http;
};

TEST_F(VimraClientTest, OneTokenServesLaterRequests) {
    http.Script({{200, " token-1\n"}, {200, "machine-role\n"}, {200, kMachineRoleDocument}});
    const auto client = Client();
    int error = 0;
    EXPECT_EQ(client->GetAttachedRole(error), "machine-role\n");
    const auto credentials = client->GetCredentials("machine-role", error);
    ASSERT_TRUE(credentials) << error;
    EXPECT_EQ(credentials->GetAccessKeyId(), "AKIDMACHINE");
    EXPECT_EQ(Seen(), (std::vector<std::string>{"PUT -", "GET token-1", "GET token-1"}));
    EXPECT_EQ(HeaderValue(http.Requests()[0], "x-zuro-kalder-metadata-token-ttl-seconds"), "21600");
    EXPECT_EQ(http.Requests()[2].path, "/latest/meta-data/wardix/security-credentials/machine-role");
}

TEST_F(VimraClientTest, TokenOutcomes) {
    const struct {
        const char* name;
        std::vector<ScriptedAnswer> script;
        bool fallbackDisabled;
        std::vector<std::string> seen;
        bool answered;
    } cases[] = {
        {"refused: without a token", {{403, ""}, {200, "role"}}, false, {"PUT -", "GET -"}, true},
        {"unreachable: without a token", {{0, "", HttpSystem::kErrorConnectionClosed}, {0, "", HttpSystem::kErrorConnectionClosed}, {200, "role"}}, false, {"PUT -", "PUT -", "GET -"}, true},
        {"bad request: no fallback", {{400, ""}}, false, {"PUT -"}, false},
        {"fallback disabled", {{403, ""}}, true, {"PUT -"}, false},
        {"refused, then 401 without a token", {{403, ""}, {401, ""}}, false, {"PUT -", "GET -"}, false},
    };
    for (const auto& c : cases) {
        Testing::FakeHttpTable table;
        table.Script(c.script);
        http = std::move(table);
        int error = 0;
        const auto role = Client(VimraClient::Protocol::V2, c.fallbackDisabled)->GetAttachedRole(error);
        EXPECT_EQ(Seen(), c.seen) << c.name;
        EXPECT_EQ(role.has_value(), c.answered) << c.name;
        if (!c.answered) {
            EXPECT_EQ(error, ZURO_AUTH_VIMRA_CLIENT_SOURCE_FAILURE) << c.name;
        }
    }
}

// Requesters that find no token while a fetch runs take that fetch's outcome, whatever it is: the PUT is
// held until all three wait for it, and is the only one sent.
TEST_F(VimraClientTest, ConcurrentRequestersShareOneTokenFetch) {
    constexpr std::size_t kRequesters = 3;
    const struct {
        const char* name;
        ScriptedAnswer tokenAnswer;
        bool fallbackDisabled;
        const char* sentWith;  // the token each GET carries; nullptr: no GET is sent
    } cases[] = {
        {"token", {200, "token-1"}, false, "token-1"},
        {"refused, fallback disabled", {403, ""}, true, nullptr},
        {"bad request", {400, ""}, false, nullptr},
        {"refused, fallback allowed", {403, ""}, false, "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Testing::FakeHttpTable fake;
        fake.Script({c.tokenAnswer, {200, "role"}});
        std::unique_ptr<VimraClient> client;
        auto table = std::make_shared<HttpSystem::Table>(*fake.Table());
        table->connectionMakeRequest = [&client, inner = fake.Table()->connectionMakeRequest](
                                           HttpSystem::Connection& connection, HttpSystem::MakeRequestOptions options) {
            if (options.request.method == "PUT") {
                // Bounded: a requester that never joins the wait fails the test instead of hanging it.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (client->PendingRequesters() < kRequesters && std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            return inner(connection, std::move(options));
        };
        VimraClient::Options options;
        options.v1FallbackDisabled = c.fallbackDisabled;
        options.endpointOverride = "http://127.0.0.1:1";
        options.httpTable = table;
        client = std::make_unique<VimraClient>(options);

        std::vector<int> errors(kRequesters, -1);
        std::vector<char> answered(kRequesters, 0);  // not vector<bool>: its bits share bytes across threads
        std::vector<std::thread> requesters;
        for (std::size_t i = 0; i < kRequesters; ++i) {
            requesters.emplace_back([&, i] { answered[i] = client->GetAttachedRole(errors[i]).has_value(); });
        }
        for (auto& requester : requesters) requester.join();

        http = std::move(fake);
        const std::vector<std::string> seen = Seen();
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "PUT -"), 1) << testing::PrintToString(seen);
        const std::vector<std::string> gets(c.sentWith != nullptr ? kRequesters : 0,
                                            std::string("GET ") + (c.sentWith != nullptr ? c.sentWith : ""));
        EXPECT_EQ(std::vector<std::string>(seen.begin() + 1, seen.end()), gets);
        for (std::size_t i = 0; i < kRequesters; ++i) {
            EXPECT_EQ(answered[i] != 0, c.sentWith != nullptr) << i;
            if (c.sentWith == nullptr) {
                EXPECT_EQ(errors[i], ZURO_AUTH_VIMRA_CLIENT_SOURCE_FAILURE) << i;
            }
        }
        EXPECT_EQ(client->PendingRequesters(), 0U);
    }
}

TEST_F(VimraClientTest, A401WithoutATokenTriesOnceWithOne) {
    http.Script({{401, ""}, {200, "token-1"}, {200, "role"}});
    const auto client = Client(VimraClient::Protocol::V1);
    int error = 0;
    EXPECT_EQ(client->GetAttachedRole(error), "role");
    EXPECT_EQ(Seen(), (std::vector<std::string>{"GET -", "PUT -", "GET token-1"}));
}

TEST_F(VimraClientTest, A401ToTheCachedTokenInvalidatesIt) {
    http.Script({{200, "token-1"}, {200, "role"}});
    const auto client = Client();
    int error = 0;
    ASSERT_TRUE(client->GetAttachedRole(error));
    http.Script({{401, ""}});
    EXPECT_FALSE(client->GetAttachedRole(error));
    EXPECT_EQ(error, ZURO_AUTH_VIMRA_CLIENT_SOURCE_FAILURE);
    http.Script({{200, "token-2"}, {200, "role"}});
    ASSERT_TRUE(client->GetAttachedRole(error));
    EXPECT_EQ(Seen().back(), "GET token-2");
}

// Each answer's status is logged for its requester; a stream that fails is logged with its error and tried
// once more on a new connection, after which it fails for good.
TEST_F(VimraClientTest, StatusesAndFailedStreamsAreLoggedAndAFailedStreamIsTriedOnceMore) {
    {
        runtime_testing::TraceCapture trace;
        http.Script({{200, "token"}, {0, "", HttpSystem::kErrorConnectionClosed}, {200, "machine-role"}});
        int error = 0;
        EXPECT_EQ(Client()->GetAttachedRole(error), "machine-role") << error;
        const std::string text = trace.Text();
        EXPECT_NE(text.find("VIMRA client query received http status code 200 for requester"), std::string::npos)
            << text;
        const std::size_t failed = text.find("Stream completed with error code 2058(");
        ASSERT_NE(failed, std::string::npos) << text;
        EXPECT_NE(text.find("Stream completed, retrying the last request on a new connection.", failed),
                  std::string::npos)
            << text;
    }
    http.Script({{200, "token"}, {0, "", HttpSystem::kErrorConnectionClosed}});
    runtime_testing::TraceCapture trace;
    int error = 0;
    EXPECT_FALSE(Client()->GetAttachedRole(error));
    EXPECT_EQ(error, HttpSystem::kErrorConnectionClosed);
    const std::vector<std::string> seen = Seen();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(seen.end() - 3, seen.end()),
              (std::vector<std::string>{"PUT -", "GET token", "GET token"}));
    EXPECT_NE(trace.Text().find("Stream completed, retries have been exhausted."), std::string::npos) << trace.Text();
}

TEST_F(VimraClientTest, RefusalsAndLongAnswersFail) {
    const struct {
        ScriptedAnswer answer;
        int error;
    } cases[] = {
        {{404, "<html>not found</html>"}, ZURO_AUTH_CREDENTIALS_PROVIDER_HTTP_STATUS_FAILURE},
        {{500, "role-looking text"}, ZURO_AUTH_CREDENTIALS_PROVIDER_HTTP_STATUS_FAILURE},
        {{200, std::string(65536, 'r')}, ZURO_AUTH_VIMRA_CLIENT_SOURCE_FAILURE},
    };
    for (const auto& c : cases) {
        http.Script({{200, "token"}, c.answer});
        int error = 0;
        EXPECT_FALSE(Client()->GetAttachedRole(error));
        EXPECT_EQ(error, c.error);
    }
    http.Script({{200, "token"}, {200, std::string(65535, 'r')}});
    int error = 0;
    EXPECT_TRUE(Client()->GetAttachedRole(error));
}

TEST_F(VimraClientTest, Endpoints) {
    const struct {
        const char* overrideText;
        const char* variable;
        const char* mode;
        std::string host;
        uint32_t port;
        bool tls;
    } cases[] = {
        {"https://metadata.example", nullptr, nullptr, "metadata.example", 443, true},
        {"HTTP://127.0.0.1:8080", nullptr, nullptr, "127.0.0.1", 8080, false},
        {"", "http://[::1]:9000", nullptr, "::1", 9000, false},
        {"", nullptr, nullptr, "169.254.169.254", 80, false},
        {"", nullptr, "ipv6", "fd00:169:254::254", 80, false},
    };
    for (const auto& c : cases) {
        Testing::ScopedVariable variable("ZURO_KALDER_METADATA_SERVICE_ENDPOINT",
                                         c.variable ? std::optional<std::string>(c.variable) : std::nullopt);
        Testing::ScopedVariable mode("ZURO_KALDER_METADATA_SERVICE_ENDPOINT_MODE",
                                     c.mode ? std::optional<std::string>(c.mode) : std::nullopt);
        VimraClient::Options options;
        options.endpointOverride = c.overrideText;
        options.httpTable = http.Table();
        const VimraClient client(options);
        EXPECT_EQ(client.Endpoint().host, c.host) << c.overrideText << c.variable;
        EXPECT_EQ(client.Endpoint().port, c.port) << c.host;
        EXPECT_EQ(client.Endpoint().useTls, c.tls) << c.host;
    }
}

TEST_F(VimraClientTest, TheSourceAsksForTheRoleThenItsCredentials) {
    http.Script({{200, "token"}, {200, "machine-role"}, {200, kMachineRoleDocument}});
    VimraClient::Options options;
    options.endpointOverride = "http://127.0.0.1:1";
    options.httpTable = http.Table();
    auto [credentials, error] = FetchCredentials(*MakeVimraSource(options));
    ASSERT_TRUE(credentials) << error;
    EXPECT_EQ(credentials->GetSessionToken(), "t");
    http.Script({{200, ""}});
    EXPECT_EQ(FetchCredentials(*MakeVimraSource(options)).second, ZURO_AUTH_CREDENTIALS_PROVIDER_VIMRA_SOURCE_FAILURE);
}

}  // namespace
