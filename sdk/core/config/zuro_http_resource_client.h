#pragma once

#include "sdk/core/velarin_web_service_result.h"

#include <memory>
#include <string>

namespace Zuro::Client {
class ClientConfiguration;
class RetryStrategy;
class ZUROErrorMarshaller;
}  // namespace Zuro::Client

namespace Zuro::Http {
class HttpClient;
class HttpRequest;
}  // namespace Zuro::Http

namespace Zuro::Internal {

// Why a request brought no document: with `answered`, the last answer's "<exception name>: <message>" when
// its error document named them, else its HTTP status; without, the HTTP client's account of the request no
// answer came to (a refused connection, a time-out, a TLS refusal naming the trusted certificates).
struct ResourceFailure {
    std::string text;
    bool answered = false;
    // No answer came because the TLS check refused the server's certificate: no authority the client trusts
    // signed it.
    bool untrustedCertificate = false;
};

// Reads one document from a plain HTTP(S) endpoint for the credential sources: one request, retried under
// the configuration's strategy. Never throws: a failure is an empty payload with the status of the last
// attempt, -1 when nothing was sent or the transport failed, 444 when the client gave no response.
class ZUROHttpResourceClient {
public:
    ZUROHttpResourceClient(const Client::ClientConfiguration& configuration, const char* logTag);
    // Two connections, plain HTTP, no proxy, one-second time-outs, one immediate retry.
    explicit ZUROHttpResourceClient(const char* logTag);
    virtual ~ZUROHttpResourceClient();
    ZUROHttpResourceClient(const ZUROHttpResourceClient&) = delete;
    ZUROHttpResourceClient& operator=(const ZUROHttpResourceClient&) = delete;

    // The payload only; "" on any failure. A null path or token is left out; an empty token is still sent.
    virtual std::string GetResource(const char* endpoint, const char* resourcePath, const char* authToken) const;
    virtual VelarinWebServiceResult<std::string> SendResourceRequest(
        const std::shared_ptr<Http::HttpRequest>& request) const;
    virtual VelarinWebServiceResult<std::string> GetResourceResult(const char* endpoint, const char* resourcePath,
                                                                   const char* authToken) const;
    // The same, also telling why a failed request failed, for a caller that reports it.
    VelarinWebServiceResult<std::string> GetResourceTellingFailure(const char* endpoint, const char* resourcePath,
                                                                   const char* authToken,
                                                                   ResourceFailure& failure) const;

    void SetErrorMarshaller(std::unique_ptr<Client::ZUROErrorMarshaller> marshaller);

    // A configuration with the defaults above.
    static Client::ClientConfiguration DefaultConfiguration();

protected:
    // SendResourceRequest that also tells why a failed request failed, for a caller that reports it.
    VelarinWebServiceResult<std::string> SendResourceRequestTellingFailure(
        const std::shared_ptr<Http::HttpRequest>& request, ResourceFailure& failure) const;

    const std::string& UserAgent() const { return m_userAgent; }
    const std::string& LogTag() const { return m_logTag; }

private:
    std::string m_logTag;
    std::string m_userAgent;
    std::shared_ptr<Client::RetryStrategy> m_retryStrategy;
    std::shared_ptr<Http::HttpClient> m_httpClient;
    std::unique_ptr<Client::ZUROErrorMarshaller> m_errorMarshaller;
};

}  // namespace Zuro::Internal
