#include "sdk/core/client/zuro_client.h"

#include "sdk/core/auth/zuro_auth_signer.h"
#include "sdk/core/auth/zuro_null_signer.h"
#include "sdk/core/client/retry/standard_retry_strategy.h"
#include "sdk/core/client/zuro_error_marshaller.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/utils/crypto/factories.h"

#include <gtest/gtest.h>

namespace {

using namespace Zuro;
using Client::ZUROClient;

class BareClient : public ZUROClient {
public:
    using ZUROClient::GetRetryStrategy;
    using ZUROClient::ZUROClient;

protected:
    Client::ZUROError<Client::CoreErrors> BuildZUROError(
        const std::shared_ptr<Http::HttpResponse>& response) const override {
        return GetErrorMarshaller()->BuildZUROError(response);
    }
};

class ZUROClientTest : public ::testing::Test {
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

TEST_F(ZUROClientTest, SignerFormAlwaysHoldsTheNullSigner) {
    Client::ClientConfiguration configuration;
    BareClient client(configuration, std::shared_ptr<Client::ZUROAuthSigner>(),
                      std::make_shared<Client::JsonErrorMarshaller>());
    ASSERT_NE(client.GetSignerByName(Client::NULL_SIGNER), nullptr);
    EXPECT_STREQ(client.GetSignerByName(Client::NULL_SIGNER)->GetName(), "NullSigner");
    EXPECT_EQ(client.GetSignerByName("SignatureV4"), nullptr);
    EXPECT_EQ(client.GetSignerByName(nullptr), nullptr);
}

TEST_F(ZUROClientTest, RetryStrategyIsSharedWhenGivenAndMadeWhenAbsent) {
    Client::ClientConfiguration configuration;
    auto strategy = std::make_shared<Client::StandardRetryStrategy>(5);
    configuration.retryStrategy = strategy;
    BareClient sharing(configuration, std::shared_ptr<Client::ZUROAuthSigner>(),
                       std::make_shared<Client::JsonErrorMarshaller>());
    EXPECT_EQ(sharing.GetRetryStrategy(), strategy);

    configuration.retryStrategy.reset();
    configuration.configFactories.retryStrategyFactory = nullptr;
    BareClient withoutFactory(configuration, std::shared_ptr<Client::ZUROAuthSigner>(),
                              std::make_shared<Client::JsonErrorMarshaller>());
    ASSERT_NE(withoutFactory.GetRetryStrategy(), nullptr);
}

TEST_F(ZUROClientTest, ServiceNameStartsAsTheBaseName) {
    Client::ClientConfiguration configuration;
    BareClient client(configuration, std::shared_ptr<Client::ZUROAuthSigner>(),
                      std::make_shared<Client::JsonErrorMarshaller>());
    EXPECT_EQ(client.GetServiceClientName(), "ZUROBaseClient");
    client.SetServiceClientName("Lumara");
    EXPECT_EQ(client.GetServiceClientName(), "Lumara");
}

}  // namespace
