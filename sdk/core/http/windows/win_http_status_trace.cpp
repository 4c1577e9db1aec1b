#include "sdk/core/http/windows/win_http_status_trace.h"

#include "compat/http/http_transport.h"
#include "sdk/core/utils/logging/log_macros.h"

#include <array>

namespace Zuro::Http {
namespace {

// How a notification's extra text is made from what it carries.
enum class Extra { None, Text, Value, Handle, RequestError, SecureFailure };

struct Row {
    WinHttpStatus status;
    const char* text;
    Extra extra;
    const char* format;
};

constexpr std::array<Row, 23> kRows = {{
    {WinHttpStatus::ClosingConnection, "Closing the connection to the server.", Extra::None, ""},
    {WinHttpStatus::ConnectedToServer, "Successfully connected to the server.", Extra::Text, "IP address is %S"},
    {WinHttpStatus::ConnectingToServer, "Connecting to the server.", Extra::Text, "IP address is %S"},
    {WinHttpStatus::ConnectionClosed, "Successfully closed the connection to the server", Extra::None, ""},
    {WinHttpStatus::DataAvailable, "Data is available to be retrieved with WinHttpReadData.", Extra::Value,
     "Data size is %d"},
    {WinHttpStatus::HandleCreated, "An HINTERNET handle has been created.", Extra::Handle, ""},
    {WinHttpStatus::HandleClosing, "An HINTERNET handle has been terminated.", Extra::Handle, ""},
    {WinHttpStatus::HeadersAvailable,
     "The response header has been received and is available with WinHttpQueryHeaders.", Extra::None, ""},
    {WinHttpStatus::IntermediateResponse,
     "Received an intermediate (100 level) status code message from the server.", Extra::Value, "http status is %d"},
    {WinHttpStatus::NameResolved, "Successfully found the IP address of the server.", Extra::Text,
     "Name resolved is %S"},
    {WinHttpStatus::ReadComplete, "Data was successfully read from the server.", Extra::Value,
     "Buffer size read is %d"},
    {WinHttpStatus::ReceivingResponse, "Waiting for the server to respond to a request.", Extra::None, ""},
    {WinHttpStatus::Redirect, "An HTTP request is about to automatically redirect the request.", Extra::Text,
     "Redirect target is %S"},
    {WinHttpStatus::RequestError, "An error occurred while sending an HTTP request.", Extra::RequestError, ""},
    {WinHttpStatus::RequestSent, "Successfully sent the information request to the server.", Extra::Value,
     "Sent %d bytes"},
    {WinHttpStatus::ResolvingName, "Looking up the IP address of a server name.", Extra::Text,
     "Trying to resolve '%S'"},
    {WinHttpStatus::ResponseReceived, "Successfully received a response from the server.", Extra::Value,
     "Received %d bytes"},
    {WinHttpStatus::SecureFailure,
     "One or more errors were encountered while retrieving a Secure Sockets Layer (SSL) certificate from the "
     "server.",
     Extra::SecureFailure, ""},
    {WinHttpStatus::SendingRequest, "Sending the information request to the server.", Extra::None, ""},
    {WinHttpStatus::SendRequestComplete, "The request completed successfully.", Extra::None, ""},
    {WinHttpStatus::WriteComplete, "Data was successfully written to the server.", Extra::Value, "Written %d bytes"},
    {WinHttpStatus::CloseComplete, "The connection was successfully closed via a call to WinHttpWebSocketClose.",
     Extra::None, ""},
    {WinHttpStatus::ShutdownComplete,
     "The connection was successfully shut down via a call to WinHttpWebSocketShutdown.", Extra::None, ""},
}};

// The TLS failure flags, in the order their descriptions are looked at (a later one set replaces an earlier).
constexpr uint32_t kCertRevocationFailed = 0x1;
constexpr uint32_t kInvalidCertificate = 0x2;
constexpr uint32_t kCertificateRevoked = 0x4;
constexpr uint32_t kInvalidAuthority = 0x8;
constexpr uint32_t kCommonNameInvalid = 0x10;
constexpr uint32_t kDateInvalid = 0x20;
constexpr uint32_t kWrongUsage = 0x40;
constexpr uint32_t kSecurityChannelError = 0x80000000u;

struct FlagText {
    uint32_t flag;
    const char* text;
};
constexpr std::array<FlagText, 8> kFlagTexts = {{
    {kCertRevocationFailed,
     "Certification revocation checking has been enabled, but the revocation check failed to verify whether a "
     "certificate has been revoked. The server used to check for revocation might be unreachable."},
    {kInvalidCertificate, "SSL certificate is invalid."},
    {kCertificateRevoked, "SSL certificate was revoked."},
    {kInvalidAuthority,
     "The function is unfamiliar with the Certificate Authority that generated the server's certificate."},
    {kCommonNameInvalid,
     "SSL certificate common name (host name field) is incorrect, for example, if you entered www.example.com "
     "and the common name on the certificate says www.example.net."},
    {kDateInvalid, "SSL certificate date that was received from the server is bad. The certificate is expired."},
    {kWrongUsage, "WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE"},
    {kSecurityChannelError, "The application experienced an internal error loading the SSL libraries."},
}};

// The format with its one placeholder ("%S" or "%d") replaced by the value: the format never comes from the
// network, the value may.
std::string Formatted(const char* format, const std::string& value) {
    std::string text = format;
    for (const char* placeholder : {"%S", "%d"}) {
        const std::size_t at = text.find(placeholder);
        if (at != std::string::npos) return text.replace(at, 2, value);
    }
    return text;
}

std::string RequestErrorText(const WinHttpStatusInformation& information) {
    std::string text = "dwResult is " + std::to_string(information.failedCall) + ".";
    const char* call = "";
    switch (information.failedCall) {
        case 1: call = "The error occurred during a call to WinHttpReceiveResponse."; break;
        case 2: call = "The error occurred during a call to WinHttpQueryDataAvailable."; break;
        case 3: call = "The error occurred during a call to WinHttpReadData."; break;
        case 4: call = "The error occurred during a call to WinHttpWriteData"; break;
        case 5: call = "The error occurred during a call to WinHttpSendRequest."; break;
        case 6: call = "The error occurred during a call to ... API_GET_PROXY_FOR_URL."; break;
        default: break;
    }
    text += call;
    const bool known = information.failedCall >= 1 && information.failedCall <= 5;
    text += known ? "error code is " : "error code (shall be ignored?) is ";
    return text + std::to_string(static_cast<int32_t>(information.error));
}

std::string SecureFailureText(uint32_t flags) {
    std::string description;
    for (const FlagText& entry : kFlagTexts) {
        if ((flags & entry.flag) != 0) description = entry.text;
    }
    return "TLS error occurred. dwFlags is " + std::to_string(static_cast<int32_t>(flags)) + "." + description;
}

}  // namespace

uint32_t TlsFailureFlagsOf(uint32_t errorCode) {
    switch (errorCode) {
        case compat::http::kErrorSecureInvalidCa: return kInvalidAuthority;
        case compat::http::kErrorSecureCertCnInvalid: return kCommonNameInvalid;
        case compat::http::kErrorSecureCertDateInvalid: return kDateInvalid;
        case compat::http::kErrorSecureChannelError: return kSecurityChannelError;
        case compat::http::kErrorSecureFailure:
        case compat::http::kErrorSecureFailureProxy: return kInvalidCertificate;
        default: return 0;
    }
}

std::string WinHttpStatusLine(WinHttpStatus status, const WinHttpStatusInformation& information) {
    for (const Row& row : kRows) {
        if (row.status != status) continue;
        std::string extra;
        switch (row.extra) {
            case Extra::None:
            case Extra::Handle: break;
            case Extra::Text: extra = Formatted(row.format, information.text); break;
            case Extra::Value:
                extra = Formatted(row.format, std::to_string(static_cast<int32_t>(information.number)));
                break;
            case Extra::RequestError: extra = RequestErrorText(information); break;
            case Extra::SecureFailure: extra = SecureFailureText(information.tlsFlags); break;
        }
        return extra.empty() ? std::string(row.text) : std::string(row.text) + " " + extra;
    }
    return "got unrecognized internet status " + std::to_string(static_cast<int>(status));
}

void TraceWinHttpStatus(WinHttpStatus status, const WinHttpStatusInformation& information) {
    ZURO_LOGSTREAM_TRACE("WinHttp", WinHttpStatusLine(status, information));
}

void TraceTransportEvent(compat::http::TransportEvent event, const std::string& text, long long number) {
    using compat::http::TransportEvent;
    WinHttpStatus status = WinHttpStatus::SendingRequest;
    switch (event) {
        case TransportEvent::ResolvingName: status = WinHttpStatus::ResolvingName; break;
        case TransportEvent::NameResolved: status = WinHttpStatus::NameResolved; break;
        case TransportEvent::ConnectingToServer: status = WinHttpStatus::ConnectingToServer; break;
        case TransportEvent::ConnectedToServer: status = WinHttpStatus::ConnectedToServer; break;
        case TransportEvent::SendingRequest: status = WinHttpStatus::SendingRequest; break;
        case TransportEvent::RequestSent: status = WinHttpStatus::RequestSent; break;
        case TransportEvent::IntermediateResponse: status = WinHttpStatus::IntermediateResponse; break;
        case TransportEvent::ResponseReceived: status = WinHttpStatus::ResponseReceived; break;
        case TransportEvent::Redirect: status = WinHttpStatus::Redirect; break;
        case TransportEvent::ConnectionClosing: status = WinHttpStatus::ClosingConnection; break;
        case TransportEvent::ConnectionClosed: status = WinHttpStatus::ConnectionClosed; break;
    }
    WinHttpStatusInformation information;
    information.text = text;
    information.number = number;
    TraceWinHttpStatus(status, information);
}

}  // namespace Zuro::Http
