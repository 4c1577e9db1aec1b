#pragma once

#include "sdk/core/http/http_types.h"
#include "sdk/core/utils/stream/response_stream.h"

#include <iosfwd>
#include <memory>
#include <string>

namespace Zuro::Http {

class HttpRequest;

// What came back. A failed transfer is recorded as a client error (core error code and message); the
// response code stays REQUEST_NOT_MADE unless the client sets one.
class HttpResponse {
public:
    explicit HttpResponse(const std::shared_ptr<const HttpRequest>& originatingRequest)
        : m_httpRequest(originatingRequest) {}
    virtual ~HttpResponse() = default;

    virtual const HttpRequest& GetOriginatingRequest() const { return *m_httpRequest; }
    virtual void SetOriginatingRequest(const std::shared_ptr<const HttpRequest>& request) { m_httpRequest = request; }
    virtual HeaderValueCollection GetHeaders() const = 0;
    virtual bool HasHeader(const char* headerName) const = 0;
    virtual const std::string& GetHeader(const std::string& headerName) const = 0;
    virtual HttpResponseCode GetResponseCode() const { return m_responseCode; }
    virtual void SetResponseCode(HttpResponseCode httpResponseCode) { m_responseCode = httpResponseCode; }
    virtual const std::string& GetContentType() const { return GetHeader(CONTENT_TYPE_HEADER); }
    virtual std::iostream& GetResponseBody() const = 0;
    virtual Utils::Stream::ResponseStream&& TakeResponseStream() = 0;
    // The first value of a repeated header wins.
    virtual void AddHeader(const std::string& headerName, std::string&& headerValue) {
        AddHeader(headerName, static_cast<const std::string&>(headerValue));
    }
    // Replaces an existing value.
    virtual void AddHeader(const std::string& headerName, const std::string& headerValue) = 0;
    virtual void SetContentType(const std::string& contentType) { AddHeader(CONTENT_TYPE_HEADER, contentType); }

    bool HasClientError() const { return m_hasClientError; }
    int GetClientErrorType() const { return m_clientErrorType; }
    void SetClientErrorType(int errorType) {
        m_hasClientError = true;
        m_clientErrorType = errorType;
    }
    const std::string& GetClientErrorMessage() const { return m_clientErrorMessage; }
    void SetClientErrorMessage(const std::string& message) { m_clientErrorMessage = message; }

private:
    std::shared_ptr<const HttpRequest> m_httpRequest;
    HttpResponseCode m_responseCode = HttpResponseCode::REQUEST_NOT_MADE;
    bool m_hasClientError = false;
    int m_clientErrorType = -1;
    std::string m_clientErrorMessage;
};

namespace Standard {

class StandardHttpResponse : public HttpResponse {
public:
    explicit StandardHttpResponse(const std::shared_ptr<const HttpRequest>& originatingRequest);

    HeaderValueCollection GetHeaders() const override { return m_headerMap; }
    bool HasHeader(const char* headerName) const override;
    const std::string& GetHeader(const std::string& headerName) const override;
    std::iostream& GetResponseBody() const override { return m_bodyStream.GetUnderlyingStream(); }
    Utils::Stream::ResponseStream&& TakeResponseStream() override { return std::move(m_bodyStream); }
    using HttpResponse::AddHeader;
    void AddHeader(const std::string& headerName, std::string&& headerValue) override;
    void AddHeader(const std::string& headerName, const std::string& headerValue) override;

private:
    HeaderValueCollection m_headerMap;
    Utils::Stream::ResponseStream m_bodyStream;
};

}  // namespace Standard
}  // namespace Zuro::Http
