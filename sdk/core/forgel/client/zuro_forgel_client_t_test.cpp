#include "sdk/core/forgel/client/zuro_forgel_client_t.h"

#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/client/testing/capturing_log_system.h"
#include "sdk/core/forgel/auth/sigv4_auth_scheme.h"
#include "sdk/core/forgel/auth/zuro_credential_identity_resolver.h"
#include "sdk/core/forgel/client/testing/immediate_retry_strategy.h"
#include "sdk/core/forgel/client/testing/json_test_forgel_client.h"
#include "sdk/core/forgel/client/testing/scripted_http_client.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/utils/crypto/factories.h"

#include <gtest/gtest.h>

namespace forgel::client {
namespace {

using testing::FixedEndpointProvider;
using testing::JsonOperationRequest;
using testing::JsonTestForgelClient;

// Proposes one option and counts the client's initialisation calls.
class CountingResolver : public AuthSchemeResolverBase<> {
public:
    void Init(const Zuro::Client::ClientConfiguration&) override { ++initCalls; }
    std::vector<AuthSchemeOption> listAuthOptions(const DefaultAuthSchemeResolverParameters&) override {
        return {AuthSchemeOption(kNoAuthSchemeId)};
    }
    int initCalls = 0;
};

class AccountIdentity : public ZuroCredentialIdentityBase {
public:
    explicit AccountIdentity(std::optional<std::string> accountId) : m_accountId(std::move(accountId)) {}
    std::string accessKeyId() const override { return "AKID"; }
    std::string secretAccessKey() const override { return "secret"; }
    std::optional<std::string> sessionToken() const override { return std::nullopt; }
    std::optional<std::string> accountId() const override { return m_accountId; }

private:
    std::optional<std::string> m_accountId;
};

class ForgelClientTemplateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Zuro::Utils::Crypto::InitCrypto();
        Zuro::Http::InitHttp();
    }
    static void TearDownTestSuite() {
        Zuro::Http::CleanupHttp();
        Zuro::Utils::Crypto::CleanupCrypto();
    }

    static std::unique_ptr<JsonTestForgelClient> MakeClient(std::shared_ptr<FixedEndpointProvider> provider,
                                                            std::shared_ptr<CountingResolver> resolver,
                                                            const std::string& configuredAccountId = {}) {
        Zuro::Client::GenericClientConfiguration configuration;
        configuration.region = "us-east-1";
        configuration.accountId = configuredAccountId;
        configuration.retryStrategy = std::make_shared<testing::ImmediateRetryStrategy>(3);
        AuthSchemeMap schemes;
        schemes.emplace(kNoAuthSchemeId, NoAuthScheme());
        return std::make_unique<JsonTestForgelClient>(
            configuration, "lumara", "Lumara",
            std::make_shared<testing::ScriptedHttpClient>(
                std::vector<testing::ScriptedHttpClient::Answer>{{200, {}, "{}"}}),
            std::make_shared<Zuro::Client::JsonErrorMarshaller>(), std::move(provider), std::move(resolver), schemes);
    }
};

TEST_F(ForgelClientTemplateTest, AClientWithoutEndpointProviderSaysSoOnceAndNeverInitialisesItsResolver) {
    Zuro::Client::Testing::ScopedLogCapture log;
    auto resolver = std::make_shared<CountingResolver>();
    const auto client = MakeClient(nullptr, resolver);
    const std::string text = log.All();
    const std::string line = "Unable to init client: endpoint provider=0 or authSchemeResolver=0x";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos) << text;
    EXPECT_NE(text.find(" are null!"), std::string::npos) << text;
    EXPECT_EQ(resolver->initCalls, 0);
    EXPECT_STREQ(client->GetServiceClientName(), "lumara");

    // A request on such a client fails instead of crashing.
    const auto outcome = client->Call(JsonOperationRequest("GetWorkGroup", "{}"));
    EXPECT_FALSE(outcome.IsSuccess());
}

TEST_F(ForgelClientTemplateTest, ConstructionInitialisesTheProviderAndTheResolverOnce) {
    auto provider = std::make_shared<FixedEndpointProvider>("https://lumara.example.com/");
    auto resolver = std::make_shared<CountingResolver>();
    const auto client = MakeClient(provider, resolver);
    EXPECT_EQ(provider->initCalls, 1);
    EXPECT_EQ(resolver->initCalls, 1);
    EXPECT_TRUE(client->Call(JsonOperationRequest("GetWorkGroup", "{}")).IsSuccess());
}

TEST_F(ForgelClientTemplateTest, TheEndpointCallbackSeesOnlyAResolvedEndpointAndItsChangesAreKept) {
    for (const std::string& url : {std::string("https://lumara.example.com/"), std::string()}) {
        const auto client =
            MakeClient(std::make_shared<FixedEndpointProvider>(url), std::make_shared<CountingResolver>());
        int calls = 0;
        const auto outcome = client->ResolveEndpoint({}, [&](Zuro::Endpoint::ZUROEndpoint& endpoint) {
            ++calls;
            endpoint.AddPathSegment("queries");
        });
        EXPECT_EQ(outcome.IsSuccess(), !url.empty());
        EXPECT_EQ(calls, url.empty() ? 0 : 1);
        if (outcome.IsSuccess()) {
            EXPECT_EQ(outcome.GetResult().GetURL(), "https://lumara.example.com/queries");
        }
    }
}

// Proposes SigV4 before the unsigned scheme, as a client's own resolver would.
class SigV4FirstResolver : public AuthSchemeResolverBase<> {
public:
    std::vector<AuthSchemeOption> listAuthOptions(const DefaultAuthSchemeResolverParameters&) override {
        return {AuthSchemeOption(kSigV4SchemeId), AuthSchemeOption(kNoAuthSchemeId)};
    }
};

class UnsignedOperationRequest : public JsonOperationRequest {
public:
    using JsonOperationRequest::JsonOperationRequest;
    std::vector<AuthSchemeOption> GetAuthSchemeOptions() const override { return {AuthSchemeOption(kNoAuthSchemeId)}; }
};

TEST_F(ForgelClientTemplateTest, ARequestsOwnAuthSchemeOptionsOverrideTheClientsResolver) {
    Zuro::Client::GenericClientConfiguration configuration;
    configuration.region = "us-east-1";
    configuration.retryStrategy = std::make_shared<testing::ImmediateRetryStrategy>(3);
    auto credentials = std::make_shared<Zuro::Auth::SimpleZUROCredentialsProvider>(
        Zuro::Auth::ZUROCredentials("AKIDTEMPLATE", "template-secret"));
    AuthSchemeMap schemes;
    schemes.emplace(
        kSigV4SchemeId,
        SigV4AuthScheme(std::make_shared<ZuroCredentialsProviderIdentityResolver>(credentials), "lumara", "us-east-1"));
    schemes.emplace(kNoAuthSchemeId, NoAuthScheme());
    auto http = std::make_shared<testing::ScriptedHttpClient>(
        std::vector<testing::ScriptedHttpClient::Answer>{{200, {}, "{}"}});
    JsonTestForgelClient client(configuration, "lumara", "Lumara", http,
                                std::make_shared<Zuro::Client::JsonErrorMarshaller>(),
                                std::make_shared<FixedEndpointProvider>("https://lumara.example.com/"),
                                std::make_shared<SigV4FirstResolver>(), schemes);

    ASSERT_TRUE(client.Call(JsonOperationRequest("GetWorkGroup", "{}")).IsSuccess());
    ASSERT_TRUE(client.Call(UnsignedOperationRequest("AssumeRoleWithWebIdentity", "{}")).IsSuccess());
    const auto sent = http->SentRequests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].headers.count("authorization"), 1u);
    EXPECT_EQ(sent[1].headers.count("authorization"), 0u);
}

TEST_F(ForgelClientTemplateTest, AnIdentitysAccountIdBecomesAnEndpointParameterUnlessTheConfigurationNamesOne) {
    struct Case {
        std::optional<std::string> accountId;
        std::string configuredAccountId;
        std::size_t expectedParameters;
        bool expectFeature;
    };
    const Case cases[] = {
        {"123456789012", "", 1, true},
        {"123456789012", "210987654321", 0, true},
        {"", "", 0, false},
        {std::nullopt, "", 0, false},
    };
    for (const Case& c : cases) {
        const auto client = MakeClient(std::make_shared<FixedEndpointProvider>("https://lumara.example.com/"),
                                       std::make_shared<CountingResolver>(), c.configuredAccountId);
        JsonOperationRequest request("GetWorkGroup", "{}");
        ZuroForgelClientAsyncRequestContext context(&request, std::nullopt, nullptr, nullptr);
        context.identity = std::make_shared<AccountIdentity>(c.accountId);

        const auto outcome = client->GetIdentityEndpointParameters(context);
        ASSERT_TRUE(outcome.IsSuccess());
        const auto& parameters = outcome.GetResult();
        ASSERT_EQ(parameters.size(), c.expectedParameters);
        if (!parameters.empty()) {
            EXPECT_EQ(parameters[0].GetName(), "AccountId");
            EXPECT_EQ(parameters[0].GetStoredType(), Zuro::Endpoint::EndpointParameterType::String);
            EXPECT_EQ(parameters[0].GetStrValueNoCheck(), *c.accountId);
            EXPECT_EQ(parameters[0].GetOrigin(), 1);
        }
        EXPECT_EQ(request.GetUserAgentFeatures().count(Zuro::Client::UserAgentFeature::RESOLVED_ACCOUNT_ID),
                  c.expectFeature ? 1u : 0u);
    }
}

}  // namespace
}  // namespace forgel::client
