#pragma once

#include <cstdint>
#include <string>

namespace compat::http {
enum class TransportEvent;
}  // namespace compat::http

// The WinHTTP client's trace of what its requests go through: one line per status notification, in the words
// of the Windows HTTP library's status callback, logged at Trace with the tag "WinHttp".
namespace Zuro::Http {

enum class WinHttpStatus {
    ClosingConnection,
    ConnectedToServer,
    ConnectingToServer,
    ConnectionClosed,
    DataAvailable,
    HandleCreated,
    HandleClosing,
    HeadersAvailable,
    IntermediateResponse,
    NameResolved,
    ReadComplete,
    ReceivingResponse,
    Redirect,
    RequestError,
    RequestSent,
    ResolvingName,
    ResponseReceived,
    SecureFailure,
    SendingRequest,
    SendRequestComplete,
    WriteComplete,
    CloseComplete,
    ShutdownComplete,
};

// What a notification carries: a text (an address, a host name, a redirect target), a number (a byte count, a
// status code), the failed call and its error (request errors), the TLS failure flags (secure failures).
struct WinHttpStatusInformation {
    std::string text;
    long long number = 0;
    // 1 receive response, 2 query data available, 3 read data, 4 write data, 5 send request.
    long long failedCall = 0;
    uint32_t error = 0;
    uint32_t tlsFlags = 0;
};

// The TLS failure flags of an error code of the transport (0 for an error that is no TLS failure).
uint32_t TlsFailureFlagsOf(uint32_t errorCode);

// The notification's line: its text, then a blank and its extra text when it has one.
std::string WinHttpStatusLine(WinHttpStatus status, const WinHttpStatusInformation& information);

// Logs the notification's line at Trace with the tag "WinHttp".
void TraceWinHttpStatus(WinHttpStatus status, const WinHttpStatusInformation& information = {});

// Logs a network event of the transport as the notification it stands for.
void TraceTransportEvent(compat::http::TransportEvent event, const std::string& text, long long number);

}  // namespace Zuro::Http
