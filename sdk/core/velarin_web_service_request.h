#pragma once

#include "sdk/core/client/client_configuration.h"
#include "sdk/core/client/compression_algorithm.h"
#include "sdk/core/client/user_agent_feature.h"
#include "sdk/core/endpoint/endpoint_parameter.h"
#include "sdk/core/forgel/auth/auth_scheme_option.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_types.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/utils/stream/response_stream.h"

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace Zuro {

namespace Http {
class HttpResponse;
}  // namespace Http

namespace Utils::Crypto {
class Hash;
}  // namespace Utils::Crypto

namespace Client {
class AsyncOperationState;
}  // namespace Client

class VelarinWebServiceRequest;

using RequestSignedHandler = std::function<void(const Http::HttpRequest&)>;
using RequestRetryHandler = std::function<void(const VelarinWebServiceRequest&)>;

// A checksum computed on an earlier attempt, kept so a retry sends the same value.
struct RequestChecksum {
    std::string algorithmName;
    std::shared_ptr<Utils::Crypto::Hash> hash;
};

// What the client core needs of every service request besides the operation's own fields. The caller owns
// the request for the whole call; the core only reads it, except for the user-agent features, the carried
// checksum and the replacement body, which it adds to.
class VelarinWebServiceRequest {
public:
    VelarinWebServiceRequest();
    virtual ~VelarinWebServiceRequest() = default;

    // A new stream per call, so every attempt reads its body from the start; null when there is no body.
    virtual std::shared_ptr<std::iostream> GetBody() const = 0;
    virtual Http::HeaderValueCollection GetHeaders() const = 0;
    virtual const Http::HeaderValueCollection& GetAdditionalCustomHeaders() const { return m_additionalCustomHeaders; }
    // Header names are case-insensitive on the wire; keeping them lower-cased lets a later call in another
    // case replace the earlier value instead of sending both.
    virtual void SetAdditionalCustomHeaderValue(const std::string& headerName, const std::string& headerValue);
    virtual void AddQueryStringParameters(Http::URI& uri) const { (void)uri; }
    virtual void PutToPresignedUrl(Http::URI& uri) const {
        DumpBodyToUrl(uri);
        AddQueryStringParameters(uri);
    }
    virtual bool IsStreaming() const { return false; }
    virtual bool IsEventStreamRequest() const { return false; }
    virtual bool HasEventStreamResponse() const { return false; }
    virtual bool SignBody() const { return true; }
    virtual bool HasEmbeddedErrors(std::iostream& body, const Http::HeaderValueCollection& headers) const {
        (void)body;
        (void)headers;
        return false;
    }
    virtual bool IsChunked() const { return false; }
    // A request of a protocol that always sends a payload: a body that serialises to nothing fails the call
    // before it is signed, instead of going out empty.
    virtual bool RequiresBody() const { return false; }
    virtual bool ShouldBackOffOnRefusal() const { return false; }

    virtual void SetRequestSignedHandler(const RequestSignedHandler& handler) { m_onRequestSigned = handler; }
    virtual const RequestSignedHandler& GetRequestSignedHandler() const { return m_onRequestSigned; }
    virtual void SetHeadersReceivedEventHandler(Http::HeadersReceivedEventHandler&& handler) {
        m_onHeadersReceived = std::move(handler);
    }
    virtual void SetHeadersReceivedEventHandler(const Http::HeadersReceivedEventHandler& handler) {
        m_onHeadersReceived = handler;
    }
    virtual void SetDataReceivedEventHandler(Http::DataReceivedEventHandler&& handler) {
        m_onDataReceived = std::move(handler);
    }
    virtual void SetDataReceivedEventHandler(const Http::DataReceivedEventHandler& handler) {
        m_onDataReceived = handler;
    }
    virtual void SetDataSentEventHandler(Http::DataSentEventHandler&& handler) { m_onDataSent = std::move(handler); }
    virtual void SetDataSentEventHandler(const Http::DataSentEventHandler& handler) { m_onDataSent = handler; }
    virtual void SetResponseBytesArrivedEventHandler(const Http::ResponseBytesArrivedEventHandler& handler) {
        m_onResponseBytesArrived = handler;
    }
    virtual void SetContinueRequestHandler(Http::ContinueRequestHandler&& handler) {
        m_continueRequest = std::move(handler);
    }
    virtual void SetContinueRequestHandler(const Http::ContinueRequestHandler& handler) { m_continueRequest = handler; }
    virtual void SetRequestRetryHandler(RequestRetryHandler&& handler) { m_onRetry = std::move(handler); }
    virtual void SetRequestRetryHandler(const RequestRetryHandler& handler) { m_onRetry = handler; }
    virtual const Http::HeadersReceivedEventHandler& GetHeadersReceivedEventHandler() const {
        return m_onHeadersReceived;
    }
    virtual const Http::DataReceivedEventHandler& GetDataReceivedEventHandler() const { return m_onDataReceived; }
    virtual const Http::DataSentEventHandler& GetDataSentEventHandler() const { return m_onDataSent; }
    virtual const Http::ResponseBytesArrivedEventHandler& GetResponseBytesArrivedEventHandler() const {
        return m_onResponseBytesArrived;
    }
    virtual const Http::ContinueRequestHandler& GetContinueRequestHandler() const { return m_continueRequest; }
    virtual const RequestRetryHandler& GetRequestRetryHandler() const { return m_onRetry; }

    virtual bool ShouldComputeContentMd5() const { return false; }
    virtual bool ShouldValidateResponseChecksum() const { return false; }
    virtual std::vector<std::string> GetResponseChecksumAlgorithmNames() const { return {}; }
    virtual std::string GetChecksumAlgorithmName() const { return {}; }
    // The operation's name as the service knows it, for example "StartQueryExecution".
    virtual const char* GetServiceRequestName() const = 0;
    virtual void SetServiceSpecificParameters(const std::shared_ptr<Http::ServiceSpecificParameters>& parameters) {
        m_serviceSpecificParameters = parameters;
    }
    virtual const std::shared_ptr<Http::ServiceSpecificParameters>& GetServiceSpecificParameters() const {
        return m_serviceSpecificParameters;
    }
    virtual Client::CompressionAlgorithm GetSelectedCompressionAlgorithm(
        const Client::RequestCompressionConfig& config) const {
        (void)config;
        return Client::CompressionAlgorithm::NONE;
    }
    virtual bool RequestChecksumRequired() const { return false; }
    virtual bool IsChecksumAlgorithmSet() const { return false; }
    // Only requests built to run asynchronously carry one; the client core claims it once.
    virtual std::shared_ptr<Client::AsyncOperationState> GetAsyncOperationState() const { return nullptr; }
    // Endpoint-rule inputs the operation itself supplies (a bucket name, say).
    virtual Endpoint::EndpointParameters GetEndpointContextParameters() const { return {}; }
    // Auth-scheme options of the operation's own, overriding the client's resolver when not empty.
    virtual std::vector<forgel::AuthSchemeOption> GetAuthSchemeOptions() const { return {}; }

    const Utils::Stream::ResponseStreamFactory& GetResponseStreamFactory() const { return m_responseStreamFactory; }
    void SetResponseStreamFactory(const Utils::Stream::ResponseStreamFactory& factory) {
        m_responseStreamFactory = factory;
    }
    void AddUserAgentFeature(Client::UserAgentFeature feature) const { m_userAgentFeatures.insert(feature); }
    const Client::UserAgentFeatureSet& GetUserAgentFeatures() const { return m_userAgentFeatures; }
    const std::shared_ptr<RequestChecksum>& GetRequestChecksum() const { return m_requestChecksum; }
    void SetRequestChecksum(const std::shared_ptr<RequestChecksum>& checksum) const { m_requestChecksum = checksum; }
    // The body the attempts after a retry send in place of GetBody's: made from the copy of a body that
    // could not be read again (Http::HttpRequest::GetPayloadCopy). Setting it releases the previous one;
    // the client core clears it when the call ends, so a later call sends its own body.
    const std::shared_ptr<std::iostream>& GetBodyReplacement() const { return m_bodyReplacement; }
    void SetBodyReplacement(const std::shared_ptr<std::iostream>& body) const { m_bodyReplacement = body; }

protected:
    virtual void DumpBodyToUrl(Http::URI& uri) const { (void)uri; }

private:
    Http::HeaderValueCollection m_additionalCustomHeaders;
    Utils::Stream::ResponseStreamFactory m_responseStreamFactory;
    Http::HeadersReceivedEventHandler m_onHeadersReceived;
    Http::DataReceivedEventHandler m_onDataReceived;
    Http::DataSentEventHandler m_onDataSent;
    Http::ResponseBytesArrivedEventHandler m_onResponseBytesArrived;
    Http::ContinueRequestHandler m_continueRequest;
    RequestSignedHandler m_onRequestSigned;
    RequestRetryHandler m_onRetry;
    std::shared_ptr<Http::ServiceSpecificParameters> m_serviceSpecificParameters;
    // The client core records features, the checksum and the replacement body on a request it otherwise
    // only reads.
    mutable Client::UserAgentFeatureSet m_userAgentFeatures;
    mutable std::shared_ptr<RequestChecksum> m_requestChecksum;
    mutable std::shared_ptr<std::iostream> m_bodyReplacement;
};

}  // namespace Zuro
