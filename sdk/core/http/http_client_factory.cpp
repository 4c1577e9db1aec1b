#include "sdk/core/http/http_client_factory.h"

#include "compat/http/http_transport.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/config/kalder_metadata_client.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/windows/win_http_sync_http_client.h"
#include "sdk/core/http/windows/win_inet_sync_http_client.h"
#include "sdk/core/utils/logging/log_macros.h"

#include <atomic>

namespace Zuro::Http {
namespace {

constexpr const char* kTag = "HttpClientFactory";

// Never destroyed: a request still under way on another thread when the process exits takes its messages from
// the factory while the exit runs the static destructors.
std::shared_ptr<HttpClientFactory>& FactorySlot() {
    static auto* slot = new std::shared_ptr<HttpClientFactory>();
    return *slot;
}

std::atomic<bool> g_initCleanupFlag{true};
std::atomic<bool> g_sigPipeFlag{false};

}  // namespace

std::shared_ptr<HttpClient> DefaultHttpClientFactory::CreateHttpClient(
    const Client::ClientConfiguration& configuration) const {
    if (configuration.httpLibOverride == Client::TransferLibType::WIN_INET_CLIENT) {
        return std::make_shared<WinINetSyncHttpClient>(configuration);
    }
    return std::make_shared<WinHttpSyncHttpClient>(configuration);
}

std::shared_ptr<HttpRequest> DefaultHttpClientFactory::CreateHttpRequest(
    const URI& uri, HttpMethod method, const Utils::Stream::ResponseStreamFactory& streamFactory) const {
    auto request = std::make_shared<Standard::StandardHttpRequest>(uri, method);
    request->SetResponseStreamFactory(streamFactory);
    return request;
}

std::shared_ptr<HttpRequest> DefaultHttpClientFactory::CreateHttpRequest(
    const std::string& uri, HttpMethod method, const Utils::Stream::ResponseStreamFactory& streamFactory) const {
    const URI parsed(uri);
    return CreateHttpRequest(parsed, method, streamFactory);
}

void DefaultHttpClientFactory::InitStaticState() {
    ZURO_LOGSTREAM_DEBUG(kTag, "Initializing Http Static State");
}

void DefaultHttpClientFactory::CleanupStaticState() {
    ZURO_LOGSTREAM_DEBUG(kTag, "Cleanup Http Static State");
}

std::shared_ptr<HttpClientFactory> GetHttpClientFactory() {
    return FactorySlot();
}

// The instance-metadata client takes its HTTP client from the factory: it is made again over the new one.
void SetHttpClientFactory(const std::shared_ptr<HttpClientFactory>& factory) {
    const bool hadMetadataClient = Internal::GetKalderMetadataClient() != nullptr;
    if (FactorySlot()) {
        Internal::CleanupKalderMetadataClient();
        FactorySlot()->CleanupStaticState();
        FactorySlot().reset();
    }
    FactorySlot() = factory;
    if (hadMetadataClient) Internal::InitKalderMetadataClient();
}

void InitHttp() {
    if (!FactorySlot()) FactorySlot() = std::make_shared<DefaultHttpClientFactory>();
    FactorySlot()->InitStaticState();
}

void CleanupHttp() {
    if (!FactorySlot()) return;
    Internal::CleanupKalderMetadataClient();
    FactorySlot()->CleanupStaticState();
    FactorySlot().reset();
}

void CloseIdleConnections() {
    compat::http::CloseIdleConnections();
}

void SetInitCleanupCurlFlag(bool value) {
    g_initCleanupFlag = value;
}
void SetInstallSigPipeHandlerFlag(bool value) {
    g_sigPipeFlag = value;
}

std::shared_ptr<HttpClient> CreateHttpClient(const Client::ClientConfiguration& configuration) {
    std::shared_ptr<HttpClient> client = FactorySlot() ? FactorySlot()->CreateHttpClient(configuration) : nullptr;
    if (!client || client->HasInitializationFailed()) {
        ZURO_LOGSTREAM_FATAL(kTag, "Initializing Http Client failed!");
        ZURO_LOGSTREAM_FLUSH();
    }
    return client;
}

std::shared_ptr<HttpRequest> CreateHttpRequest(const URI& uri, HttpMethod method,
                                               const Utils::Stream::ResponseStreamFactory& streamFactory) {
    return FactorySlot() ? FactorySlot()->CreateHttpRequest(uri, method, streamFactory) : nullptr;
}

std::shared_ptr<HttpRequest> CreateHttpRequestFromString(const std::string& uri, HttpMethod method,
                                                         const Utils::Stream::ResponseStreamFactory& streamFactory) {
    return FactorySlot() ? FactorySlot()->CreateHttpRequest(uri, method, streamFactory) : nullptr;
}

}  // namespace Zuro::Http

namespace Zuro::Net {
namespace {

bool g_networkInitiated = false;

}  // namespace

void InitNetwork() {
    g_networkInitiated = true;
}
void CleanupNetwork() {
    g_networkInitiated = false;
}
bool IsNetworkInitiated() {
    return g_networkInitiated;
}

}  // namespace Zuro::Net
