#include "sdk/core/auth/zuro_auth_signer.h"
#include "sdk/core/client/async_operation_state.h"
#include "sdk/core/client/zuro_client.h"
#include "sdk/core/client/zuro_error_marshaller.h"
#include "sdk/core/forgel/tracing/testing/recording_telemetry.h"
#include "sdk/core/client/testing/immediate_retries.h"
#include "sdk/core/http/http_client.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/http/testing/substitute_client_factory.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/utils/crypto/factories.h"
#include "sdk/core/velarin_serializable_web_service_request.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Zuro;
using Client::CoreErrors;

class AsyncBareClient : public Client::ZUROClient {
public:
    using ZUROClient::ZUROClient;

protected:
    Client::ZUROError<CoreErrors> BuildZUROError(const std::shared_ptr<Http::HttpResponse>& response) const override {
        return GetErrorMarshaller()->BuildZUROError(response);
    }
};

// Keeps every outcome the asynchronous road delivers.
class RecordingState : public Client::AsyncOperationState {
public:
    explicit RecordingState(OperationHandle handle = nullptr) : AsyncOperationState(std::move(handle)) {}
    void OnRequestOutcome(HttpResponseOutcome&& outcome) override { outcomes.push_back(std::move(outcome)); }
    std::vector<HttpResponseOutcome> outcomes;
};

class AsyncClientRequest : public VelarinSerializableWebServiceRequest {
public:
    explicit AsyncClientRequest(std::shared_ptr<Client::AsyncOperationState> state) : m_state(std::move(state)) {}
    std::string SerializePayload() const override { return {}; }
    Http::HeaderValueCollection GetHeaders() const override { return {}; }
    const char* GetServiceRequestName() const override { return "GetObject"; }
    std::shared_ptr<Client::AsyncOperationState> GetAsyncOperationState() const override { return m_state; }

private:
    std::shared_ptr<Client::AsyncOperationState> m_state;
};

class ZUROClientAsyncTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Utils::Crypto::InitCrypto();
        Http::InitHttp();
    }
    static void TearDownTestSuite() {
        Http::CleanupHttp();
        Utils::Crypto::CleanupCrypto();
    }
};

// Has no send token for any attempt.
class NoSendTokens : public Client::Testing::ImmediateRetries {
public:
    bool HasSendToken() override { return false; }
};

// What a client that runs requests asynchronously saw of one call.
struct DrivenCall {
    std::vector<std::shared_ptr<void>> handles;
    std::vector<Http::HeaderValueCollection> sent;
    int finishes = 0;
};

// Drives an asynchronous request as a client that supports the road would (here on the calling thread): each
// attempt the road yields is answered from a script of statuses, the last one repeating.
class DrivingClient : public Http::HttpClient {
public:
    DrivingClient(std::vector<int> statuses, DrivenCall& call) : m_statuses(std::move(statuses)), m_call(call) {}

    std::shared_ptr<Http::HttpResponse> MakeRequest(const std::shared_ptr<Http::HttpRequest>& request,
                                                    Utils::RateLimits::RateLimiterInterface*,
                                                    Utils::RateLimits::RateLimiterInterface*) const override {
        m_call.sent.push_back(request->GetHeaders());
        auto response = std::make_shared<Http::Standard::StandardHttpResponse>(request);
        const std::size_t turn = std::min(m_call.sent.size(), m_statuses.size()) - 1;
        response->SetResponseCode(static_cast<Http::HttpResponseCode>(m_statuses[turn]));
        return response;
    }
    Http::HttpAsyncResponseOutcome MakeAsyncRequest(const std::shared_ptr<void>& operationHandle,
                                                    const Http::AsyncRequestCallbacks& callbacks,
                                                    Utils::RateLimits::RateLimiterInterface*,
                                                    Utils::RateLimits::RateLimiterInterface*) const override {
        m_call.handles.push_back(operationHandle);
        while (const std::shared_ptr<Http::HttpRequest> request = callbacks.nextRequest()) {
            if (!callbacks.onResponse(MakeRequest(request, nullptr, nullptr))) break;
        }
        callbacks.onFinished();
        ++m_call.finishes;
        // A second report of the end changes nothing.
        callbacks.onFinished();
        return Http::HttpAsyncResponseOutcome(std::shared_ptr<Http::HttpResponse>());
    }

private:
    std::vector<int> m_statuses;
    DrivenCall& m_call;
};

// With a client that accepts the road, every attempt is signed and sent through the callbacks and retried by
// the rules of the synchronous road: one invocation id, the attempt counted up, the outcome delivered once.
TEST_F(ZUROClientAsyncTest, AClientThatAcceptsTheRoadRunsEveryAttemptThroughItsCallbacks) {
    const struct {
        const char* name;
        std::vector<int> statuses;
        std::size_t attempts;
        bool succeeded;
        bool sendTokens = true;
    } cases[] = {
        {"first attempt", {200}, 1, true},
        {"after a retry", {503, 200}, 2, true},
        {"retries used up", {503}, 3, false},
        {"not retryable", {404}, 1, false},
        {"no send token", {200}, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DrivenCall call;
        const std::shared_ptr<Http::HttpClientFactory> previous = Http::GetHttpClientFactory();
        Http::SetHttpClientFactory(std::make_shared<Http::Testing::SubstituteClientFactory>(
            previous, [&] { return std::make_shared<DrivingClient>(c.statuses, call); }));
        Client::ClientConfiguration configuration;
        configuration.retryStrategy = c.sendTokens ? std::make_shared<Client::Testing::ImmediateRetries>()
                                                   : std::make_shared<NoSendTokens>();
        AsyncBareClient client(configuration, std::shared_ptr<Client::ZUROAuthSigner>(),
                               std::make_shared<Client::XmlErrorMarshaller>());
        Http::SetHttpClientFactory(previous);

        const auto handle = std::make_shared<int>(7);
        auto state = std::make_shared<RecordingState>(handle);
        AsyncClientRequest request(state);
        const StreamOutcome returned = client.MakeRequestWithUnparsedResponse(
            Http::URI("https://bucket.strova.example.com/key"), request, Http::HttpMethod::HTTP_GET, "NullSigner");
        EXPECT_EQ(returned.GetError().GetMessage(), "Request continues on the async request path");

        ASSERT_EQ(call.handles.size(), 1u);
        EXPECT_EQ(call.handles[0], handle);
        EXPECT_EQ(call.finishes, 1);
        ASSERT_EQ(call.sent.size(), c.attempts);
        for (std::size_t i = 0; i < call.sent.size(); ++i) {
            EXPECT_EQ(call.sent[i].at("vlr-sdk-invocation-id"), call.sent[0].at("vlr-sdk-invocation-id"));
            EXPECT_NE(call.sent[i].at("vlr-sdk-request").find("attempt=" + std::to_string(i + 1)), std::string::npos)
                << call.sent[i].at("vlr-sdk-request");
        }
        ASSERT_EQ(state->outcomes.size(), 1u);
        const HttpResponseOutcome& outcome = state->outcomes[0];
        ASSERT_EQ(outcome.IsSuccess(), c.succeeded);
        if (!c.sendTokens) {
            EXPECT_EQ(outcome.GetError().GetErrorType(), CoreErrors::SLOW_DOWN);
            EXPECT_EQ(outcome.GetError().GetMessage(), "Unable to acquire enough send tokens to execute request.");
            continue;
        }
        EXPECT_EQ(outcome.GetRetryCount(), static_cast<int32_t>(c.attempts) - 1);
        if (!c.succeeded) {
            EXPECT_EQ(static_cast<int>(outcome.GetError().GetResponseCode()), c.statuses.back());
        }
    }
}

TEST_F(ZUROClientAsyncTest, AClaimedRequestReturnsAtOnceAndItsStateGetsExactlyOneOutcome) {
    struct Case {
        const char* url;
        CoreErrors type;
        const char* message;
    };
    const Case cases[] = {
        {"https://bucket.strova.example.com/key", CoreErrors::NOT_IMPLEMENTED,
         "async requests are not supported on this http client"},
        {"https://bad_label.example.com/key", CoreErrors::VALIDATION, "Invalid DNS Label found in URI host"},
    };
    Client::ClientConfiguration configuration;
    AsyncBareClient client(configuration, std::shared_ptr<Client::ZUROAuthSigner>(),
                      std::make_shared<Client::XmlErrorMarshaller>());
    for (const Case& c : cases) {
        auto state = std::make_shared<RecordingState>();
        AsyncClientRequest request(state);
        const StreamOutcome returned =
            client.MakeRequestWithUnparsedResponse(Http::URI(c.url), request, Http::HttpMethod::HTTP_GET, "NullSigner");
        ASSERT_FALSE(returned.IsSuccess()) << c.url;
        EXPECT_EQ(returned.GetError().GetErrorType(), CoreErrors::INTERNAL_FAILURE);
        EXPECT_EQ(returned.GetError().GetMessage(), "Request continues on the async request path");
        EXPECT_TRUE(state->IsClaimed());
        ASSERT_EQ(state->outcomes.size(), 1u) << c.url;
        ASSERT_FALSE(state->outcomes[0].IsSuccess());
        EXPECT_EQ(state->outcomes[0].GetError().GetErrorType(), c.type) << c.url;
        EXPECT_EQ(state->outcomes[0].GetError().GetMessage(), c.message) << c.url;
    }
}

// The road's finish step counts the attempts as the synchronous road's does, before the state hears the
// outcome; a host refused before any request was made counts none.
TEST_F(ZUROClientAsyncTest, TheFinishOfTheAsyncRoadCountsItsAttempt) {
    namespace tracing = forgel::components::tracing;
    const struct {
        const char* url;
        std::size_t counted;
    } cases[] = {{"https://bucket.strova.example.com/key", 1}, {"https://bad_label.example.com/key", 0}};
    for (const auto& [url, counted] : cases) {
        SCOPED_TRACE(url);
        auto meter = std::make_shared<tracing::testing::RecordingMeter>();
        Client::ClientConfiguration configuration;
        configuration.telemetryProvider = tracing::testing::MakeRecordingTelemetryProvider(meter);
        AsyncBareClient client(configuration, std::shared_ptr<Client::ZUROAuthSigner>(),
                               std::make_shared<Client::XmlErrorMarshaller>());
        auto state = std::make_shared<RecordingState>();
        AsyncClientRequest request(state);
        client.MakeRequestWithUnparsedResponse(Http::URI(url), request, Http::HttpMethod::HTTP_GET, "NullSigner");
        ASSERT_EQ(state->outcomes.size(), 1u);
        std::vector<tracing::testing::Recording> attempts;
        for (const auto& recording : meter->GetRecordings()) {
            if (recording.name == "forgel.client.attempts") attempts.push_back(recording);
        }
        ASSERT_EQ(attempts.size(), counted);
        if (counted == 0) continue;
        EXPECT_EQ(attempts[0].kind, "monotonic_counter");
        EXPECT_EQ(attempts[0].unit, "Count");
        EXPECT_EQ(attempts[0].value, 1);
        EXPECT_EQ(attempts[0].attributes,
                  (tracing::Attributes{{"rpc.method", "GetObject"}, {"rpc.service", client.GetServiceClientName()}}));
    }
}

}  // namespace
