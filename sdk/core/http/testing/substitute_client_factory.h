#pragma once

#include "sdk/core/http/http_client_factory.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace Zuro::Http::Testing {

// Stands in front of a factory: hands out the HTTP client a test makes, and leaves the making of requests to
// the factory behind it.
class SubstituteClientFactory : public HttpClientFactory {
public:
    using MakeClient = std::function<std::shared_ptr<HttpClient>()>;

    SubstituteClientFactory(std::shared_ptr<HttpClientFactory> inner, MakeClient makeClient)
        : m_inner(std::move(inner)), m_makeClient(std::move(makeClient)) {}

    std::shared_ptr<HttpClient> CreateHttpClient(const Client::ClientConfiguration&) const override {
        return m_makeClient();
    }
    std::shared_ptr<HttpRequest> CreateHttpRequest(const URI& uri, HttpMethod method,
                                                   const Utils::Stream::ResponseStreamFactory& streamFactory) const override {
        return m_inner->CreateHttpRequest(uri, method, streamFactory);
    }
    std::shared_ptr<HttpRequest> CreateHttpRequest(const std::string& uri, HttpMethod method,
                                                   const Utils::Stream::ResponseStreamFactory& streamFactory) const override {
        return m_inner->CreateHttpRequest(uri, method, streamFactory);
    }

private:
    std::shared_ptr<HttpClientFactory> m_inner;
    MakeClient m_makeClient;
};

}  // namespace Zuro::Http::Testing
