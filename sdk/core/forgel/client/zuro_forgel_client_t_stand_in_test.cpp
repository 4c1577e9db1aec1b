// A client built on the template, driven against the service stand-in, which checks every signature.
#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/client/core_errors_mapper.h"
#include "sdk/core/forgel/auth/sigv4_auth_scheme.h"
#include "sdk/core/forgel/auth/zuro_credential_identity_resolver.h"
#include "sdk/core/forgel/client/testing/immediate_retry_strategy.h"
#include "sdk/core/forgel/client/testing/json_test_forgel_client.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/http/testing/service_stand_in.h"
#include "sdk/core/http/testing/test_server.h"
#include "sdk/core/utils/crypto/factories.h"
#include "sdk/core/utils/json/json_serializer.h"

#include <gtest/gtest.h>

namespace forgel::client {
namespace {

using testing::JsonOperationRequest;
using testing::JsonTestForgelClient;
using Zuro::Http::Testing::ServiceStandIn;
using Zuro::Utils::Json::JsonView;

constexpr char kAccessKey[] = "AKIDFORGELTEST";
constexpr char kSecret[] = "forgel/secret+key=";

class ForgelClientStandInTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Zuro::Utils::Crypto::InitCrypto();
        Zuro::Http::InitHttp();
        Zuro::Client::CoreErrorsMapper::InitCoreErrorsMapper();
        standIn = new ServiceStandIn();
    }
    static void TearDownTestSuite() {
        delete standIn;
        standIn = nullptr;
        Zuro::Client::CoreErrorsMapper::CleanupCoreErrorsMapper();
        Zuro::Http::CleanupHttp();
        Zuro::Utils::Crypto::CleanupCrypto();
    }
    void SetUp() override {
        standIn->Reset();
        standIn->RegisterCredentials(kAccessKey, kSecret);
    }

    static std::unique_ptr<JsonTestForgelClient> MakeClient(const std::string& secret) {
        Zuro::Client::GenericClientConfiguration configuration;
        configuration.region = "us-east-1";
        configuration.caFile = Zuro::Http::Testing::MakeTestCertificates().caFile;
        configuration.retryStrategy = std::make_shared<testing::ImmediateRetryStrategy>(3);
        auto credentials = std::make_shared<Zuro::Auth::SimpleZUROCredentialsProvider>(
            Zuro::Auth::ZUROCredentials(kAccessKey, secret));
        auto identityResolver = std::make_shared<ZuroCredentialsProviderIdentityResolver>(credentials);
        AuthSchemeMap schemes;
        schemes.emplace(kSigV4SchemeId, SigV4AuthScheme(identityResolver, "lumara", "us-east-1"));
        auto resolver = std::make_shared<GenericAuthSchemeResolver>(
            std::vector<AuthSchemeOption>{AuthSchemeOption(kSigV4SchemeId)});
        return std::make_unique<JsonTestForgelClient>(
            configuration, "lumara", "Lumara", Zuro::Http::DefaultHttpClientFactory().CreateHttpClient(configuration),
            std::make_shared<Zuro::Client::JsonErrorMarshaller>(),
            std::make_shared<testing::FixedEndpointProvider>(standIn->Url("/")), resolver, schemes);
    }

    // What the stand-in recorded, oldest first.
    static std::vector<Zuro::Utils::Json::JsonValue> Recorded() {
        const Zuro::Utils::Json::JsonValue requests = standIn->Requests();
        const auto list = requests.View().GetArray("requests");
        std::vector<Zuro::Utils::Json::JsonValue> recorded;
        for (std::size_t i = 0; i < list.GetLength(); ++i) recorded.push_back(list[i].Materialize());
        return recorded;
    }

    static ServiceStandIn* standIn;
};
ServiceStandIn* ForgelClientStandInTest::standIn = nullptr;

TEST_F(ForgelClientStandInTest, ASignedCallVerifiesAndReturnsTheServicesAnswer) {
    const auto client = MakeClient(kSecret);
    const auto outcome = client->Call(JsonOperationRequest("GetWorkGroup", R"({"WorkGroup":"primary"})"));
    ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
    const std::string body = ServiceStandIn::BodyOf(*outcome.GetResult());
    EXPECT_NE(body.find("GetWorkGroup"), std::string::npos) << body;

    const auto recorded = Recorded();
    ASSERT_EQ(recorded.size(), 1u);
    const JsonView request = recorded[0].View();
    EXPECT_TRUE(request.GetObject("verification").GetBool("ok")) << request.WriteReadable();
    EXPECT_EQ(request.GetObject("headers").GetString("vlr-sdk-request"), "attempt=1; max=3");
    EXPECT_EQ(request.GetString("body"), R"({"WorkGroup":"primary"})");
}

TEST_F(ForgelClientStandInTest, AThrottledCallIsRetriedWithTheSameInvocationAndSignedAgain) {
    standIn->Script(R"([{"status": 503, "body": {"__type": "ServiceUnavailableException", "message": "busy"}}])");
    const auto client = MakeClient(kSecret);
    const auto outcome = client->Call(JsonOperationRequest("GetWorkGroup", R"({"WorkGroup":"primary"})"));
    ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();

    const auto recorded = Recorded();
    ASSERT_EQ(recorded.size(), 2u);
    const JsonView first = recorded[0].View();
    const JsonView second = recorded[1].View();
    EXPECT_EQ(first.GetObject("headers").GetString("vlr-sdk-invocation-id"),
              second.GetObject("headers").GetString("vlr-sdk-invocation-id"));
    EXPECT_NE(second.GetObject("headers").GetString("vlr-sdk-request").find("attempt=2; max=3"), std::string::npos);
    EXPECT_TRUE(second.GetObject("verification").GetBool("ok")) << second.WriteReadable();
    EXPECT_EQ(second.GetString("body"), R"({"WorkGroup":"primary"})");
}

TEST_F(ForgelClientStandInTest, ARefusedSignatureIsTheServicesErrorAndIsNotRetried) {
    const auto client = MakeClient("not the secret");
    const auto outcome = client->Call(JsonOperationRequest("GetWorkGroup", "{}"));
    ASSERT_FALSE(outcome.IsSuccess());
    EXPECT_EQ(outcome.GetError().GetExceptionName(), "InvalidSignatureException");
    EXPECT_EQ(static_cast<int>(outcome.GetError().GetResponseCode()), 403);
    EXPECT_FALSE(outcome.GetError().ShouldRetry());
    EXPECT_EQ(Recorded().size(), 1u);
}

TEST_F(ForgelClientStandInTest, AServiceClockFarAheadIsLearnedFromTheRefusalAndTheRetryVerifies) {
    standIn->SetClockOffset(40LL * 60 * 1000);
    const auto client = MakeClient(kSecret);
    const auto outcome = client->Call(JsonOperationRequest("GetWorkGroup", "{}"));
    ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
    EXPECT_GT(client->GetClockSkewMillis(), 39LL * 60 * 1000);

    const auto recorded = Recorded();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_TRUE(recorded[1].View().GetObject("verification").GetBool("ok"));
}

}  // namespace
}  // namespace forgel::client
