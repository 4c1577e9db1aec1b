// The resource client that every credential source reads its document with: only a 200 is a success, a
// failure comes back as an empty payload with the last answer's status (or -1 when nothing was answered),
// and the default configuration repeats a failed attempt once, at once.
#include "sdk/core/config/zuro_http_resource_client.h"

#include "sdk/core/client/client_configuration.h"
#include "sdk/core/client/testing/capturing_log_system.h"
#include "sdk/core/config/kalder_metadata_client.h"
#include "sdk/core/config/testing/scripted_http_server.h"
#include "sdk/core/http/http_client.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/zuro_init.h"

#include <gtest/gtest.h>

namespace {

using Zuro::Client::Testing::ScopedLogCapture;
using Zuro::Config::Testing::ScriptedHttpServer;
using Zuro::Internal::KalderMetadataClient;
using Zuro::Internal::ResourceFailure;
using Zuro::Internal::ZUROHttpResourceClient;

// The ways a transfer breaks off after its status line said 200: chunks without the last one, and a body
// delimited by the connection's close that comes without the TLS closure alert.
constexpr const char* kCutFramings[] = {"chunked-cut", "close-cut"};

// The default configuration, trusting the scripted server's certificate.
Zuro::Client::ClientConfiguration TrustingTheTestServer() {
    Zuro::Client::ClientConfiguration configuration = ZUROHttpResourceClient::DefaultConfiguration();
    configuration.caFile = Zuro::Http::Testing::MakeTestCertificates().caFile;
    return configuration;
}

std::size_t RequestsTo(const ScriptedHttpServer& server, const std::string& path) {
    std::size_t count = 0;
    for (const auto& request : server.Requests()) count += request.path == path ? 1 : 0;
    return count;
}

// An HTTP client that never produces a response object, counting how often it was asked.
class NoResponseClient : public Zuro::Http::HttpClient {
public:
    explicit NoResponseClient(std::shared_ptr<int> calls) : m_calls(std::move(calls)) {}
    std::shared_ptr<Zuro::Http::HttpResponse> MakeRequest(
        const std::shared_ptr<Zuro::Http::HttpRequest>&, Zuro::Utils::RateLimits::RateLimiterInterface*,
        Zuro::Utils::RateLimits::RateLimiterInterface*) const override {
        ++*m_calls;
        return nullptr;
    }

private:
    std::shared_ptr<int> m_calls;
};

class NoResponseFactory : public Zuro::Http::DefaultHttpClientFactory {
public:
    explicit NoResponseFactory(std::shared_ptr<int> calls) : m_calls(std::move(calls)) {}
    std::shared_ptr<Zuro::Http::HttpClient> CreateHttpClient(const Zuro::Client::ClientConfiguration&) const override {
        return std::make_shared<NoResponseClient>(m_calls);
    }

private:
    std::shared_ptr<int> m_calls;
};

class ResourceClient : public ::testing::Test {
protected:
    void SetUp() override { Zuro::InitAPI(m_options); }
    void TearDown() override { Zuro::ShutdownAPI(m_options); }

    Zuro::InitApiOptions m_options;
};

class ResourceClientWithoutResponses : public ResourceClient {
protected:
    void SetUp() override {
        m_options.httpClientFactoryCreator = [calls = calls] { return std::make_shared<NoResponseFactory>(calls); };
        ResourceClient::SetUp();
    }

    std::shared_ptr<int> calls = std::make_shared<int>(0);
};

TEST_F(ResourceClient, OnlyA200IsASuccessAndAFailureKeepsTheLastAnswersStatusAndHeaders) {
    const ScriptedHttpServer server(R"({
        "GET /document": [[200, "the document"]],
        "GET /empty": [[200, ""]],
        "GET /created": [[201, "made"]],
        "GET /failing": [[500, "first", {"x-attempt": "1"}], [500, "second", {"x-attempt": "2"}]],
        "GET /recovering": [[503, ""], [200, "at the second attempt"]]
    })");
    const ZUROHttpResourceClient client("ResourceClientTest");
    const std::string endpoint = server.Url();
    const struct {
        const char* path;
        const char* payload;
        int status;
        std::size_t attempts;
    } cases[] = {
        {"/document", "the document", 200, 1},
        {"/empty", "", 200, 1},  // the callers treat an empty payload as a failure
        {"/created", "", 201, 1},
        {"/failing", "", 500, 2},
        {"/recovering", "at the second attempt", 200, 2},
    };
    for (const auto& c : cases) {
        auto result = client.GetResourceResult(endpoint.c_str(), c.path, nullptr);
        EXPECT_EQ(result.GetPayload(), c.payload) << c.path;
        EXPECT_EQ(static_cast<int>(result.GetResponseCode()), c.status) << c.path;
        EXPECT_EQ(RequestsTo(server, c.path), c.attempts) << c.path;
        if (std::string(c.path) == "/failing") {
            // The failed body is not handed over, the second answer's headers are.
            EXPECT_EQ(result.GetHeaderValueCollection().at("x-attempt"), "2");
        }
    }
    for (const auto& request : server.Requests()) {
        EXPECT_EQ(request.headers.count("authorization"), 0U) << "no token, no authorization header";
    }
}

TEST_F(ResourceClient, AnAnswerCutShortIsAFailedRequestWhateverItsStatus) {
    for (const char* framing : kCutFramings) {
        const ScriptedHttpServer server(
            std::string(R"({"GET /document": [[200, "the whole document", {}, ")") + framing + R"("]]})", true);
        const ZUROHttpResourceClient client(TrustingTheTestServer(), "ResourceClientTest");
        ResourceFailure failure;
        auto result = client.GetResourceTellingFailure(server.Url().c_str(), "/document", nullptr, failure);
        EXPECT_EQ(result.GetPayload(), "") << framing;
        EXPECT_EQ(static_cast<int>(result.GetResponseCode()), -1) << framing;
        EXPECT_FALSE(failure.answered) << framing;
        EXPECT_NE(failure.text.find("Failed to read the response body"), std::string::npos)
            << framing << ": " << failure.text;
    }
}

// The instance-metadata client sends its session token and asks for its role by name: a half of either would
// go out as if whole.
TEST_F(ResourceClient, TheInstanceMetadataClientSendsOnNoHalfTokenAndAsksForNoHalfRoleName) {
    constexpr const char* kTokenPath = "/latest/api/token";
    constexpr const char* kRolesPath = "/latest/meta-data/wardix/security-credentials";
    for (const char* framing : kCutFramings) {
        const std::string cut = std::string(R"(, {}, ")") + framing + R"("]])";
        const struct {
            const char* what;
            std::string script;
        } cases[] = {
            {"a token cut short",
             std::string(R"({"PUT /latest/api/token": [[200, "whole-session-token")") + cut +
                 R"(, "GET /latest/meta-data/wardix/security-credentials": [[200, "local-role"]]})"},
            {"a role name cut short",
             std::string(R"({"PUT /latest/api/token": [[200, "whole-session-token"]],)") +
                 R"( "GET /latest/meta-data/wardix/security-credentials": [[200, "local-role")" + cut + "}"},
        };
        for (const auto& c : cases) {
            const ScriptedHttpServer server(c.script, true);
            KalderMetadataClient client(TrustingTheTestServer(), server.Url().c_str());
            client.SetTokenlessProtocolDisabled(true);
            EXPECT_EQ(client.GetCredentialsWithToken(), "") << framing << ", " << c.what;
            EXPECT_FALSE(client.LastFailure().text.empty()) << framing << ", " << c.what;
            for (const auto& request : server.Requests()) {
                if (request.path == kTokenPath) continue;
                const auto token = request.headers.find("x-zuro-kalder-metadata-token");
                if (token != request.headers.end() && !token->second.empty()) {
                    EXPECT_EQ(token->second, "whole-session-token") << framing << ", " << c.what;
                }
                if (request.path.rfind(std::string(kRolesPath) + "/", 0) == 0) {
                    EXPECT_EQ(request.path, std::string(kRolesPath) + "/local-role") << framing << ", " << c.what;
                }
            }
        }
    }
}

TEST_F(ResourceClient, ATokenGoesInTheAuthorizationHeader) {
    const ScriptedHttpServer server(R"({"GET /document": [[200, "doc"]]})");
    const ZUROHttpResourceClient client("ResourceClientTest");
    EXPECT_EQ(client.GetResource(server.Url().c_str(), "/document", "Bearer abc"), "doc");
    EXPECT_EQ(server.Requests().at(0).headers.at("authorization"), "Bearer abc");
    EXPECT_FALSE(server.Requests().at(0).headers.at("user-agent").empty());
}

TEST_F(ResourceClient, NothingAnsweredIsMinusOneAndABadHostSendsNothing) {
    ScopedLogCapture log;
    const ZUROHttpResourceClient client("ResourceClientTest");
    // A closed port on the loopback address: the transport fails on both attempts.
    auto unreachable = client.GetResourceResult("http://127.0.0.1:1", "/document", nullptr);
    EXPECT_EQ(unreachable.GetPayload(), "");
    EXPECT_EQ(static_cast<int>(unreachable.GetResponseCode()), -1);
    EXPECT_TRUE(log.Contains("Http request to retrieve credentials failed"));

    auto badHost = client.GetResourceResult("http://bad_host!", "/document", nullptr);
    EXPECT_EQ(static_cast<int>(badHost.GetResponseCode()), -1);
    EXPECT_TRUE(log.Contains("Invalid endpoint host constructed: "));
}

TEST_F(ResourceClientWithoutResponses, AMissingResponseObjectEndsTheCallAt444WithoutARetry) {
    ScopedLogCapture log;
    const ZUROHttpResourceClient client("ResourceClientTest");
    auto result = client.GetResourceResult("http://127.0.0.1:1", "/document", nullptr);
    EXPECT_EQ(static_cast<int>(result.GetResponseCode()), 444);
    EXPECT_EQ(result.GetPayload(), "");
    EXPECT_EQ(*calls, 1) << "the default strategy would repeat a failure once";
    EXPECT_TRUE(log.Contains("Unable to get a response: http client returned a nullptr!"));
}

}  // namespace
