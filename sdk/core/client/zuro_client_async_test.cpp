#include "sdk/core/auth/zuro_auth_signer.h"
#include "sdk/core/client/async_operation_state.h"
#include "sdk/core/client/zuro_client.h"
#include "sdk/core/client/zuro_error_marshaller.h"
#include "sdk/core/forgel/tracing/testing/recording_telemetry.h"
#include "sdk/core/http/http_client_factory.h"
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
    RecordingState() : AsyncOperationState(nullptr) {}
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
