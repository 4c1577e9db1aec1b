/*
 * Carries everything known about a failed operation: its type, name and message, the reply's
 * status and headers, the parsed payload, and whether a retry makes sense. Code that detects a
 * failure builds the value and fills in the rest through setters, and a service layer then
 * converts it to its own error type. Copying and moving are written by hand because the XML
 * payload sits behind an owning pointer. A new field therefore has to be added to the copy helper,
 * the move helper and the converting constructor, or it is silently lost on the way.
 */
#pragma once

#include "sdk/core/http/http_types.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "sdk/core/utils/xml/xml_serializer.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

namespace Zuro::Client {

// Tells a reader which payload getter holds the reply. It is set separately from the payloads, so
// whoever stores a payload must set the kind too.
enum class ErrorPayloadKind { NOT_SET = 0, XML = 1, JSON = 2 };

// The numbers matter, because a ZUROError constructor casts a plain int to this type.
enum class RetryableKind : int32_t { NOT_RETRYABLE = 0, RETRYABLE = 1, THROTTLING = 2 };

// The one value every failed SDK operation reports. ERROR_TYPE is the core enumeration or a service's own;
// a service error is made from a core error by copying every field and converting the type.
template <typename ERROR_TYPE>
class ZUROError {
public:
    // Gives type value 0, REQUEST_NOT_MADE, no payload and no retry, until the setters say
    // otherwise.
    ZUROError() = default;

    // A bool can express just two of the three kinds. Throttling needs the int constructor or
    // SetRetryableKind.
    ZUROError(ERROR_TYPE errorType, bool isRetryable)
        : m_errorType(errorType),
          m_retryableKind(isRetryable ? RetryableKind::RETRYABLE : RetryableKind::NOT_RETRYABLE) {}

    // The int also accepts a bool: false becomes 0, NOT_RETRYABLE, and true becomes 1, RETRYABLE,
    // while 2 means THROTTLING. The cast is unchecked, so pass 0 to 2.
    ZUROError(ERROR_TYPE errorType, std::string exceptionName, std::string message, int retryableKind)
        : m_errorType(errorType),
          m_exceptionName(std::move(exceptionName)),
          m_message(std::move(message)),
          m_retryableKind(static_cast<RetryableKind>(retryableKind)) {}

    // The type is converted by number: a core error with value 7 becomes the service error with
    // value 7. A service enumeration must therefore keep the core values at the same numbers.
    // Fields are read through getters because another instantiation is a different class whose
    // private members are out of reach. An absent XML payload arrives here as an empty document of
    // its own.
    template <typename OTHER_ERROR_TYPE>
    explicit ZUROError(const ZUROError<OTHER_ERROR_TYPE>& other)
        : m_errorType(static_cast<ERROR_TYPE>(other.GetErrorType())),
          m_exceptionName(other.GetExceptionName()),
          m_message(other.GetMessage()),
          m_remoteHostIpAddress(other.GetRemoteHostIpAddress()),
          m_requestId(other.GetRequestId()),
          m_responseHeaders(other.GetResponseHeaders()),
          m_responseCode(other.GetResponseCode()),
          m_errorPayloadKind(other.GetErrorPayloadKind()),
          m_xmlPayload(std::make_unique<Utils::Xml::XmlDocument>(other.GetXmlPayload())),
          m_jsonPayload(other.GetJsonPayload()),
          m_retryableKind(other.GetRetryableKind()) {}

    ZUROError(const ZUROError& other) { CopyFrom(other); }
    // Being noexcept lets containers such as std::vector move errors when they grow, where they
    // would otherwise copy the strings, headers and payloads.
    ZUROError(ZUROError&& other) noexcept { MoveFrom(std::move(other)); }
    ZUROError& operator=(const ZUROError& other) {
        if (this != &other) CopyFrom(other);
        return *this;
    }
    ZUROError& operator=(ZUROError&& other) noexcept {
        // Without this test, moving an error into itself could leave its strings and headers in an
        // unspecified state.
        if (this != &other) MoveFrom(std::move(other));
        return *this;
    }
    ~ZUROError() = default;

    ERROR_TYPE GetErrorType() const { return m_errorType; }
    void SetErrorType(ERROR_TYPE errorType) { m_errorType = errorType; }
    const std::string& GetExceptionName() const { return m_exceptionName; }
    void SetExceptionName(const std::string& name) { m_exceptionName = name; }
    const std::string& GetMessage() const { return m_message; }
    void SetMessage(const std::string& message) { m_message = message; }
    const std::string& GetRemoteHostIpAddress() const { return m_remoteHostIpAddress; }
    void SetRemoteHostIpAddress(const std::string& address) { m_remoteHostIpAddress = address; }
    const std::string& GetRequestId() const { return m_requestId; }
    void SetRequestId(const std::string& requestId) { m_requestId = requestId; }
    const Http::HeaderValueCollection& GetResponseHeaders() const { return m_responseHeaders; }
    void SetResponseHeaders(const Http::HeaderValueCollection& headers) { m_responseHeaders = headers; }
    bool ResponseHeaderExists(const std::string& name) const { return m_responseHeaders.count(name) != 0; }
    Http::HttpResponseCode GetResponseCode() const { return m_responseCode; }
    void SetResponseCode(Http::HttpResponseCode code) { m_responseCode = code; }
    ErrorPayloadKind GetErrorPayloadKind() const { return m_errorPayloadKind; }
    void SetErrorPayloadKind(ErrorPayloadKind kind) { m_errorPayloadKind = kind; }
    // Works without a prior check for a payload. The reference points either into this error,
    // where it lasts until the payload is replaced or the error is destroyed, or to the one empty
    // document shared within this error type.
    const Utils::Xml::XmlDocument& GetXmlPayload() const { return m_xmlPayload ? *m_xmlPayload : EmptyXml(); }
    // Wraps the document in a new allocation and frees any earlier one, which ends references
    // obtained from GetXmlPayload. The payload kind is left as it was.
    void SetXmlPayload(Utils::Xml::XmlDocument&& document) {
        m_xmlPayload = std::make_unique<Utils::Xml::XmlDocument>(std::move(document));
    }
    const Utils::Json::JsonValue& GetJsonPayload() const { return m_jsonPayload; }
    void SetJsonPayload(Utils::Json::JsonValue&& value) { m_jsonPayload = std::move(value); }
    RetryableKind GetRetryableKind() const { return m_retryableKind; }
    void SetRetryableKind(RetryableKind kind) { m_retryableKind = kind; }

    bool ShouldRetry() const { return IsRetryable(); }
    // Tests for "not NOT_RETRYABLE", so a throttling error counts as retryable as well. Check
    // IsThrottling first where the two need different handling.
    bool IsRetryable() const { return m_retryableKind != RetryableKind::NOT_RETRYABLE; }
    bool IsThrottling() const { return m_retryableKind == RetryableKind::THROTTLING; }

private:
    // The document type cannot be assigned, so the error keeps it behind a pointer; an absent one reads
    // as an empty document.
    static const Utils::Xml::XmlDocument& EmptyXml() {
        // Never destroyed: a call still running when the process exits may read it.
        static const auto& empty = *new const Utils::Xml::XmlDocument();
        return empty;
    }

    // Serves both the copy constructor and copy assignment, so it must overwrite every field,
    // including ones that already hold a value.
    void CopyFrom(const ZUROError& other) {
        m_errorType = other.m_errorType;
        m_exceptionName = other.m_exceptionName;
        m_message = other.m_message;
        m_remoteHostIpAddress = other.m_remoteHostIpAddress;
        m_requestId = other.m_requestId;
        m_responseHeaders = other.m_responseHeaders;
        m_responseCode = other.m_responseCode;
        m_errorPayloadKind = other.m_errorPayloadKind;
        // Makes a deep copy, so neither error sees later changes to the other's document. A null
        // pointer stays null and still reads as empty.
        m_xmlPayload = other.m_xmlPayload ? std::make_unique<Utils::Xml::XmlDocument>(*other.m_xmlPayload) : nullptr;
        m_jsonPayload = other.m_jsonPayload;
        m_retryableKind = other.m_retryableKind;
    }

    // Leaves the source fit for destruction or assignment. Its plain values, such as type and
    // status, remain, while its XML pointer becomes null and reads as an empty document.
    void MoveFrom(ZUROError&& other) noexcept {
        m_errorType = other.m_errorType;
        m_exceptionName = std::move(other.m_exceptionName);
        m_message = std::move(other.m_message);
        m_remoteHostIpAddress = std::move(other.m_remoteHostIpAddress);
        m_requestId = std::move(other.m_requestId);
        m_responseHeaders = std::move(other.m_responseHeaders);
        m_responseCode = other.m_responseCode;
        m_errorPayloadKind = other.m_errorPayloadKind;
        m_xmlPayload = std::move(other.m_xmlPayload);
        m_jsonPayload = std::move(other.m_jsonPayload);
        m_retryableKind = other.m_retryableKind;
    }

    // The cast lets the default work for any enumeration, whatever name it gives to 0.
    ERROR_TYPE m_errorType = static_cast<ERROR_TYPE>(0);
    std::string m_exceptionName;
    std::string m_message;
    std::string m_remoteHostIpAddress;
    std::string m_requestId;
    Http::HeaderValueCollection m_responseHeaders;
    // An error made without any reply keeps this value, which separates it from one where the
    // server answered.
    Http::HttpResponseCode m_responseCode = Http::HttpResponseCode::REQUEST_NOT_MADE;
    ErrorPayloadKind m_errorPayloadKind = ErrorPayloadKind::NOT_SET;
    std::unique_ptr<Utils::Xml::XmlDocument> m_xmlPayload;
    Utils::Json::JsonValue m_jsonPayload;
    RetryableKind m_retryableKind = RetryableKind::NOT_RETRYABLE;
};

// Writes a multi-line summary for logs, with the status as a number. The payloads and the retry
// kind are not printed.
template <typename ERROR_TYPE>
std::ostream& operator<<(std::ostream& stream, const ZUROError<ERROR_TYPE>& error) {
    stream << "HTTP response code: " << static_cast<int>(error.GetResponseCode()) << "\n"
           << "Resolved remote host IP address: " << error.GetRemoteHostIpAddress() << "\n"
           << "Request ID: " << error.GetRequestId() << "\n"
           << "Exception name: " << error.GetExceptionName() << "\n"
           << "Error message: " << error.GetMessage() << "\n"
           << error.GetResponseHeaders().size() << " response headers:";
    // The line break goes before each header, so the text ends without one. With two headers the
    // output is "2 response headers:" followed by two lines.
    for (const auto& header : error.GetResponseHeaders()) {
        stream << "\n" << header.first << " : " << header.second;
    }
    return stream;
}

}  // namespace Zuro::Client
