#pragma once

#include "sdk/core/http/http_client_factory.h"

#include <memory>

class ProxyConfig;

// The HTTP client factory the SDK is started with. Every client is a WinHTTP client; one whose
// configuration names no proxy of its own gets the process-wide proxy as it stands when the client is made.
class ProxyHttpClientFactory : public Zuro::Http::HttpClientFactory {
public:
    explicit ProxyHttpClientFactory(std::shared_ptr<ProxyConfig> config);

    std::shared_ptr<Zuro::Http::HttpClient> CreateHttpClient(
        const Zuro::Client::ClientConfiguration& configuration) const override;
    std::shared_ptr<Zuro::Http::HttpRequest> CreateHttpRequest(
        const Zuro::Http::URI& uri, Zuro::Http::HttpMethod method,
        const Zuro::Utils::Stream::ResponseStreamFactory& stream_factory) const override;
    std::shared_ptr<Zuro::Http::HttpRequest> CreateHttpRequest(
        const std::string& uri, Zuro::Http::HttpMethod method,
        const Zuro::Utils::Stream::ResponseStreamFactory& stream_factory) const override;

    // The configuration a new client is built from: the caller's, with the shared proxy filled in when the
    // caller named none, does not reach every host without a proxy, and the shared record is enabled.
    Zuro::Client::ClientConfiguration WithSharedProxy(const Zuro::Client::ClientConfiguration& configuration) const;

private:
    std::shared_ptr<ProxyConfig> config_;
};
