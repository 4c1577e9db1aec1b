#pragma once

#include "sdk/core/http/http_types.h"
#include "sdk/core/utils/stream/response_stream.h"

#include <memory>
#include <string>

namespace Zuro::Client {
class ClientConfiguration;
}  // namespace Zuro::Client

namespace Zuro::Http {

class HttpClient;
class HttpRequest;
class URI;

// Creates every client and request message. A replacement derives from it and is installed with
// SetHttpClientFactory.
class HttpClientFactory {
public:
    virtual ~HttpClientFactory() = default;
    virtual std::shared_ptr<HttpClient> CreateHttpClient(const Client::ClientConfiguration& configuration) const = 0;
    virtual std::shared_ptr<HttpRequest> CreateHttpRequest(
        const URI& uri, HttpMethod method, const Utils::Stream::ResponseStreamFactory& streamFactory) const = 0;
    virtual std::shared_ptr<HttpRequest> CreateHttpRequest(
        const std::string& uri, HttpMethod method, const Utils::Stream::ResponseStreamFactory& streamFactory) const = 0;
    virtual void InitStaticState() {}
    virtual void CleanupStaticState() {}
};

// WinINet for httpLibOverride 2, WinHTTP otherwise.
class DefaultHttpClientFactory : public HttpClientFactory {
public:
    std::shared_ptr<HttpClient> CreateHttpClient(const Client::ClientConfiguration& configuration) const override;
    std::shared_ptr<HttpRequest> CreateHttpRequest(
        const URI& uri, HttpMethod method, const Utils::Stream::ResponseStreamFactory& streamFactory) const override;
    std::shared_ptr<HttpRequest> CreateHttpRequest(
        const std::string& uri, HttpMethod method,
        const Utils::Stream::ResponseStreamFactory& streamFactory) const override;
    void InitStaticState() override;
    void CleanupStaticState() override;
};

// The process-wide factory slot; written only during SDK start-up and shut-down.
std::shared_ptr<HttpClientFactory> GetHttpClientFactory();
void SetHttpClientFactory(const std::shared_ptr<HttpClientFactory>& factory);
void InitHttp();
void CleanupHttp();
// Closes the connections kept open between requests, for a later request to the same place to take over; the
// connections of requests under way stay theirs. Independent of the factory: a later request opens a new one.
void CloseIdleConnections();
void SetInitCleanupCurlFlag(bool value);
void SetInstallSigPipeHandlerFlag(bool value);
// Logs at Fatal when the factory gives no client or a failed one; the result is returned either way.
std::shared_ptr<HttpClient> CreateHttpClient(const Client::ClientConfiguration& configuration);
std::shared_ptr<HttpRequest> CreateHttpRequest(const URI& uri, HttpMethod method,
                                               const Utils::Stream::ResponseStreamFactory& streamFactory);
std::shared_ptr<HttpRequest> CreateHttpRequestFromString(const std::string& uri, HttpMethod method,
                                                         const Utils::Stream::ResponseStreamFactory& streamFactory);

}  // namespace Zuro::Http

namespace Zuro::Net {

// Socket start-up of the platform; POSIX sockets need none, so this only keeps the started flag.
void InitNetwork();
void CleanupNetwork();
bool IsNetworkInitiated();

}  // namespace Zuro::Net
