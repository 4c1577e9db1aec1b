#include "sdk/core/http/http_client_factory.h"

#include "sdk/core/client/client_configuration.h"
#include "sdk/core/client/core_outcomes.h"
#include "sdk/core/client/testing/capturing_log_system.h"
#include "sdk/core/config/kalder_metadata_client.h"
#include "sdk/core/http/http_client.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/windows/win_http_sync_http_client.h"
#include "sdk/core/http/windows/win_inet_sync_http_client.h"

#include <gtest/gtest.h>

namespace {

using namespace Zuro::Http;
using Zuro::Client::ClientConfiguration;
using Zuro::Client::CoreErrors;
using Zuro::Client::RetryableKind;
using Zuro::Client::TransferLibType;
using Zuro::Client::Testing::ScopedLogCapture;

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(HttpClientFactory, OnlyOverrideTwoChoosesWinINet) {
    const struct {
        TransferLibType override;
        bool winInet;
    } cases[] = {
        {TransferLibType::DEFAULT_CLIENT, false},  {static_cast<TransferLibType>(1), false},
        {TransferLibType::WIN_INET_CLIENT, true},  {static_cast<TransferLibType>(3), false},
        {static_cast<TransferLibType>(77), false},
    };
    for (const auto& c : cases) {
        ClientConfiguration configuration;
        configuration.httpLibOverride = c.override;
        const auto client = DefaultHttpClientFactory().CreateHttpClient(configuration);
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(dynamic_cast<WinINetSyncHttpClient*>(client.get()) != nullptr, c.winInet)
            << static_cast<int>(c.override);
        EXPECT_EQ(dynamic_cast<WinHttpSyncHttpClient*>(client.get()) != nullptr, !c.winInet);
        EXPECT_TRUE(client->IsBuiltInClient());
        EXPECT_TRUE(client->SupportsChunkedTransferEncoding());
        EXPECT_FALSE(client->ReservedFlag());
    }
}

TEST(HttpClientFactory, ConnectionsAndAsyncRequestsAreRefused) {
    ClientConfiguration configuration;
    const auto client = DefaultHttpClientFactory().CreateHttpClient(configuration);
    const auto connection = client->CreateConnection();
    ASSERT_FALSE(connection.IsSuccess());
    EXPECT_EQ(connection.GetError().GetErrorType(), CoreErrors::NOT_IMPLEMENTED);
    EXPECT_EQ(connection.GetError().GetExceptionName(), "NotImplemented");
    EXPECT_EQ(connection.GetError().GetMessage(), "creating a connection is not supported on this http client");
    EXPECT_EQ(connection.GetError().GetRetryableKind(), RetryableKind::NOT_RETRYABLE);

    // The refusal calls none of the callbacks.
    int called = 0;
    const AsyncRequestCallbacks callbacks{[&] {
                                              ++called;
                                              return std::shared_ptr<HttpRequest>();
                                          },
                                          [&](const std::shared_ptr<HttpResponse>&) {
                                              ++called;
                                              return false;
                                          },
                                          [&] { ++called; }};
    const auto async = client->MakeAsyncRequest(nullptr, callbacks);
    EXPECT_EQ(called, 0);
    ASSERT_FALSE(async.IsSuccess());
    EXPECT_EQ(async.GetError().GetErrorType(), CoreErrors::NOT_IMPLEMENTED);
    EXPECT_EQ(async.GetError().GetMessage(), "async requests are not supported on this http client");
    EXPECT_EQ(async.GetError().GetRetryableKind(), RetryableKind::NOT_RETRYABLE);
}

class CountingFactory : public DefaultHttpClientFactory {
public:
    void InitStaticState() override { ++inits; }
    void CleanupStaticState() override { ++cleanups; }
    int inits = 0;
    int cleanups = 0;
};

class EmptyFactory : public DefaultHttpClientFactory {
public:
    std::shared_ptr<HttpClient> CreateHttpClient(const ClientConfiguration&) const override { return nullptr; }
};

TEST(HttpClientFactorySlot, InitKeepsAnInstalledFactoryAndCleanupEmptiesTheSlot) {
    ScopedLogCapture log;
    InitHttp();
    const auto first = GetHttpClientFactory();
    ASSERT_NE(std::dynamic_pointer_cast<DefaultHttpClientFactory>(first), nullptr);
    InitHttp();
    EXPECT_EQ(GetHttpClientFactory(), first);
    EXPECT_EQ(Occurrences(log.All(), "HttpClientFactory ["), 2u);
    EXPECT_TRUE(log.Contains("Initializing Http Static State"));
    CleanupHttp();
    EXPECT_EQ(GetHttpClientFactory(), nullptr);
    EXPECT_TRUE(log.Contains("Cleanup Http Static State"));
    EXPECT_EQ(CreateHttpRequestFromString("http://h/", HttpMethod::HTTP_GET, nullptr), nullptr);
}

TEST(HttpClientFactorySlot, ReplacingTheFactoryRemakesTheMetadataClient) {
    auto replaced = std::make_shared<CountingFactory>();
    SetHttpClientFactory(replaced);
    InitHttp();
    EXPECT_EQ(replaced->inits, 1);
    Zuro::Internal::InitKalderMetadataClient();
    const auto before = Zuro::Internal::GetKalderMetadataClient();
    ASSERT_NE(before, nullptr);

    auto next = std::make_shared<CountingFactory>();
    SetHttpClientFactory(next);
    EXPECT_EQ(replaced->cleanups, 1);
    EXPECT_EQ(next->inits, 0);  // only InitHttp starts a factory
    const auto after = Zuro::Internal::GetKalderMetadataClient();
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);

    CleanupHttp();
    EXPECT_EQ(next->cleanups, 1);
    EXPECT_EQ(Zuro::Internal::GetKalderMetadataClient(), nullptr);

    // With an empty slot, clean-up leaves the metadata client alone.
    Zuro::Internal::InitKalderMetadataClient();
    CleanupHttp();
    EXPECT_NE(Zuro::Internal::GetKalderMetadataClient(), nullptr);
    Zuro::Internal::CleanupKalderMetadataClient();
}

TEST(HttpClientFactorySlot, AMissingClientIsReportedAndReturned) {
    ScopedLogCapture log;
    SetHttpClientFactory(std::make_shared<EmptyFactory>());
    EXPECT_EQ(CreateHttpClient(ClientConfiguration()), nullptr);
    EXPECT_TRUE(log.Contains("[FATAL] "));
    EXPECT_TRUE(log.Contains("HttpClientFactory ["));
    EXPECT_TRUE(log.Contains("Initializing Http Client failed!"));
    CleanupHttp();
}

}  // namespace
