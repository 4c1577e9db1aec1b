#pragma once

#include "sdk/core/http/http_types.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/utils/date/date_time.h"
#include "sdk/core/utils/stream/response_stream.h"

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Zuro::Utils::Crypto {
class Hash;
}  // namespace Zuro::Utils::Crypto

namespace Zuro::Crt::Http {
class HttpRequest;
}  // namespace Zuro::Crt::Http

namespace Zuro::Http {

class HttpRequest;
class HttpResponse;
struct PayloadCopy;

using HeadersReceivedEventHandler = std::function<void(const HttpRequest*, HttpResponse*)>;
using DataReceivedEventHandler = std::function<void(const HttpRequest*, HttpResponse*, long long)>;
using DataSentEventHandler = std::function<void(const HttpRequest*, long long)>;
// Bytes of the response arrived, of its head or its body, as the transport tells them: before a header line is
// whole where the connection allows. Called inside the transport's reads, so it must not throw.
using ResponseBytesArrivedEventHandler = std::function<void(const HttpRequest*)>;
using ContinueRequestHandler = std::function<bool(const HttpRequest*)>;

// What a service call sends, plus what the layers hand each other about it: transfer callbacks, signing
// facts, checksums to compute and to verify, and per-request metrics.
class HttpRequest {
public:
    HttpRequest(const URI& uri, HttpMethod method) : m_uri(uri), m_method(method) {}
    virtual ~HttpRequest() = default;

    virtual HeaderValueCollection GetHeaders() const = 0;
    virtual const std::string& GetHeaderValue(const char* headerName) const = 0;
    virtual void SetHeaderValue(const std::string& headerName, const std::string& headerValue) = 0;
    virtual void SetHeaderValue(const char* headerName, const std::string& headerValue) = 0;
    virtual void DeleteHeader(const char* headerName) = 0;
    virtual void AddContentBody(const std::shared_ptr<std::iostream>& strContext) = 0;
    virtual const std::shared_ptr<std::iostream>& GetContentBody() const = 0;
    virtual bool HasHeader(const char* name) const = 0;
    virtual int64_t GetSize() const = 0;
    virtual const Utils::Stream::ResponseStreamFactory& GetResponseStreamFactory() const = 0;
    virtual void SetResponseStreamFactory(const Utils::Stream::ResponseStreamFactory& factory) = 0;

    // A name already present keeps its first value.
    virtual void AddRequestMetric(const std::string& key, int64_t value) { m_httpRequestMetrics.emplace(key, value); }
    virtual void SetRequestMetrics(const HttpClientMetricsCollection& metrics) { m_httpRequestMetrics = metrics; }
    virtual const HttpClientMetricsCollection& GetRequestMetrics() const { return m_httpRequestMetrics; }
    // The same request as the runtime's signer takes it; both share the body stream (an empty one when
    // this request has none).
    virtual std::shared_ptr<Crt::Http::HttpRequest> ToRuntimeRequest() const;

    const URI& GetUri() const { return m_uri; }
    URI& GetUri() { return m_uri; }
    void SetUri(const URI& uri) { m_uri = uri; }
    HttpMethod GetMethod() const { return m_method; }
    void SetMethod(HttpMethod method) { m_method = method; }

    bool IsEventStreamRequest() const { return m_isEventStreamRequest; }
    void SetEventStreamRequest(bool value) { m_isEventStreamRequest = value; }
    bool HasEventStreamResponse() const { return m_hasEventStreamResponse; }
    void SetHasEventStreamResponse(bool value) { m_hasEventStreamResponse = value; }

    const HeadersReceivedEventHandler& GetHeadersReceivedEventHandler() const { return m_onHeadersReceived; }
    void SetHeadersReceivedEventHandler(const HeadersReceivedEventHandler& handler) { m_onHeadersReceived = handler; }
    const DataReceivedEventHandler& GetDataReceivedEventHandler() const { return m_onDataReceived; }
    void SetDataReceivedEventHandler(const DataReceivedEventHandler& handler) { m_onDataReceived = handler; }
    const DataSentEventHandler& GetDataSentEventHandler() const { return m_onDataSent; }
    void SetDataSentEventHandler(const DataSentEventHandler& handler) { m_onDataSent = handler; }
    const ResponseBytesArrivedEventHandler& GetResponseBytesArrivedEventHandler() const {
        return m_onResponseBytesArrived;
    }
    void SetResponseBytesArrivedEventHandler(const ResponseBytesArrivedEventHandler& handler) {
        m_onResponseBytesArrived = handler;
    }
    const ContinueRequestHandler& GetContinueRequestHandler() const { return m_continueRequest; }
    void SetContinueRequestHandler(const ContinueRequestHandler& handler) { m_continueRequest = handler; }

    const std::string& GetSigningRegion() const { return m_signingRegion; }
    void SetSigningRegion(const std::string& region) { m_signingRegion = region; }
    const std::optional<Utils::DateTime>& GetSigningTime() const { return m_signingTime; }
    void SetSigningTime(const std::optional<Utils::DateTime>& time) { m_signingTime = time; }
    const std::optional<Utils::DateTime>& GetResponseReceivedTime() const { return m_responseReceivedTime; }
    void SetResponseReceivedTime(const std::optional<Utils::DateTime>& time) { m_responseReceivedTime = time; }
    const std::string& GetSigningAccessKey() const { return m_signingAccessKey; }
    void SetSigningAccessKey(const std::string& key) { m_signingAccessKey = key; }
    // The numeric address of the host that answered, when the transport knows it; errors carry it.
    const std::string& GetResolvedRemoteHost() const { return m_resolvedRemoteHost; }
    void SetResolvedRemoteHost(const std::string& address) { m_resolvedRemoteHost = address; }

    const std::string& GetRequestHashName() const { return m_requestHashName; }
    const std::shared_ptr<Utils::Crypto::Hash>& GetRequestHash() const { return m_requestHash; }
    void SetRequestHash(const std::string& name, const std::shared_ptr<Utils::Crypto::Hash>& hash) {
        m_requestHashName = name;
        m_requestHash = hash;
    }
    using ResponseValidationHashes = std::vector<std::pair<std::string, std::shared_ptr<Utils::Crypto::Hash>>>;
    const ResponseValidationHashes& GetResponseValidationHashes() const { return m_responseValidationHashes; }
    void AddResponseValidationHash(const std::string& name, const std::shared_ptr<Utils::Crypto::Hash>& hash) {
        m_responseValidationHashes.emplace_back(name, hash);
    }

    const std::shared_ptr<ServiceSpecificParameters>& GetServiceSpecificParameters() const {
        return m_serviceSpecificParameters;
    }
    void SetServiceSpecificParameters(const std::shared_ptr<ServiceSpecificParameters>& parameters) {
        m_serviceSpecificParameters = parameters;
    }

    // What a body that cannot seek back gave out so far (PayloadCopyingStream fills it as the body is
    // read); none for a body that can be rewound.
    const std::shared_ptr<const PayloadCopy>& GetPayloadCopy() const { return m_payloadCopy; }
    void SetPayloadCopy(const std::shared_ptr<const PayloadCopy>& copy) { m_payloadCopy = copy; }

private:
    URI m_uri;
    HttpMethod m_method;
    bool m_isEventStreamRequest = false;
    bool m_hasEventStreamResponse = false;
    HeadersReceivedEventHandler m_onHeadersReceived;
    DataReceivedEventHandler m_onDataReceived;
    DataSentEventHandler m_onDataSent;
    ResponseBytesArrivedEventHandler m_onResponseBytesArrived;
    ContinueRequestHandler m_continueRequest;
    std::string m_signingRegion;
    std::optional<Utils::DateTime> m_signingTime;
    std::optional<Utils::DateTime> m_responseReceivedTime;
    std::string m_signingAccessKey;
    std::string m_resolvedRemoteHost;
    HttpClientMetricsCollection m_httpRequestMetrics;
    std::string m_requestHashName;
    std::shared_ptr<Utils::Crypto::Hash> m_requestHash;
    ResponseValidationHashes m_responseValidationHashes;
    std::shared_ptr<ServiceSpecificParameters> m_serviceSpecificParameters;
    std::shared_ptr<const PayloadCopy> m_payloadCopy;
};

namespace Standard {

// Headers are stored under lower-cased names, one value per name, values trimmed.
class StandardHttpRequest : public HttpRequest {
public:
    StandardHttpRequest(const URI& uri, HttpMethod method);

    HeaderValueCollection GetHeaders() const override { return m_headerMap; }
    const std::string& GetHeaderValue(const char* headerName) const override;
    void SetHeaderValue(const std::string& headerName, const std::string& headerValue) override;
    void SetHeaderValue(const char* headerName, const std::string& headerValue) override;
    void DeleteHeader(const char* headerName) override;
    void AddContentBody(const std::shared_ptr<std::iostream>& strContext) override { m_bodyStream = strContext; }
    const std::shared_ptr<std::iostream>& GetContentBody() const override { return m_bodyStream; }
    bool HasHeader(const char* name) const override;
    int64_t GetSize() const override;
    const Utils::Stream::ResponseStreamFactory& GetResponseStreamFactory() const override {
        return m_responseStreamFactory;
    }
    void SetResponseStreamFactory(const Utils::Stream::ResponseStreamFactory& factory) override {
        m_responseStreamFactory = factory;
    }

private:
    HeaderValueCollection m_headerMap;
    std::shared_ptr<std::iostream> m_bodyStream;
    Utils::Stream::ResponseStreamFactory m_responseStreamFactory;
};

}  // namespace Standard
}  // namespace Zuro::Http
