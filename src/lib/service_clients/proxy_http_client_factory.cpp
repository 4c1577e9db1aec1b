/*
 * Builds the SDK's HTTP clients and requests, adding the process-wide proxy to a client's
 * configuration where it applies. Each new client takes a fresh snapshot of the shared record, so
 * a later update does not reach clients already built.
 */
#include "src/lib/service_clients/proxy_http_client_factory.h"

#include "sdk/core/client/client_configuration.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/http/windows/win_http_sync_http_client.h"
#include "src/lib/core/logger.h"
#include "src/lib/service_clients/proxy_config.h"

#include <utility>

ProxyHttpClientFactory::ProxyHttpClientFactory(std::shared_ptr<ProxyConfig> config) : config_(std::move(config)) {
    LOG_INFO("ProxyHttpClientFactory::ProxyHttpClientFactory", "ProxyHttpClientFactory created with shared config");
}

Zuro::Client::ClientConfiguration ProxyHttpClientFactory::WithSharedProxy(
    const Zuro::Client::ClientConfiguration& configuration) const {
    Zuro::Client::ClientConfiguration copy(configuration);
    // One snapshot serves both the test and the copying below, so host, port and password come
    // from the same update.
    const ProxyConfig::Values shared = config_->Snapshot();
    // A proxy host of the caller's own wins whole: none of the shared fields is mixed into it, not
    // even a user or password the caller left empty.
    if (!copy.proxyHost.empty() || !shared.enabled || ReachesEveryHostWithoutProxy(copy.nonProxyHosts)) return copy;
    copy.proxyHost = shared.host;
    copy.proxyPort = static_cast<unsigned>(shared.port);
    copy.proxyUserName = shared.user;
    copy.proxyPassword = shared.password;
    // An empty shared list leaves the caller's own non-proxy hosts in place.
    if (!shared.non_proxy_hosts.empty()) copy.nonProxyHosts = SplitNonProxyHosts(shared.non_proxy_hosts);
    return copy;
}

std::shared_ptr<Zuro::Http::HttpClient> ProxyHttpClientFactory::CreateHttpClient(
    const Zuro::Client::ClientConfiguration& configuration) const {
    return std::make_shared<Zuro::Http::WinHttpSyncHttpClient>(WithSharedProxy(configuration));
}

std::shared_ptr<Zuro::Http::HttpRequest> ProxyHttpClientFactory::CreateHttpRequest(
    const Zuro::Http::URI& uri, Zuro::Http::HttpMethod method,
    const Zuro::Utils::Stream::ResponseStreamFactory& stream_factory) const {
    auto request = std::make_shared<Zuro::Http::Standard::StandardHttpRequest>(uri, method);
    request->SetResponseStreamFactory(stream_factory);
    return request;
}

std::shared_ptr<Zuro::Http::HttpRequest> ProxyHttpClientFactory::CreateHttpRequest(
    const std::string& uri, Zuro::Http::HttpMethod method,
    const Zuro::Utils::Stream::ResponseStreamFactory& stream_factory) const {
    const Zuro::Http::URI parsed(uri);
    // Parses the text and hands over to the overload above, so both set the response stream
    // factory.
    return CreateHttpRequest(parsed, method, stream_factory);
}
