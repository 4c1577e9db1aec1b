#pragma once

#include <chrono>
#include <functional>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef void CURL;

// What the TLS connections libcurl reads for a transfer tell that transfer, and how the transfer stops reading
// them.
//
// The peer's closure alert (close_notify): libcurl reads a TLS connection that closes without one as one that
// closed cleanly, so a body that only the close delimits would pass as whole however it was cut.
//
// A caller that stops waiting: libcurl reads an HTTP/2 connection for as long as frames keep coming, within
// one call, when they bring the transfer no byte (empty DATA frames, WINDOW_UPDATEs): nothing of the transfer's
// is called meanwhile but the TLS layer's callbacks. Between the records read, the transfer is asked whether its
// caller still waits (a deadline, a cancel, the per-read time-out); once it says no, the connection reads as
// closed and the transfer fails at once.
//
// The peer's bytes as they come: libcurl hands a transfer its header lines only once each is whole, so a peer
// that sends its head a few bytes at a time would seem silent for as long as a line takes. On a connection
// whose every byte is the transfer's (HTTP/1.x: its head, body and framing), each read from the network tells
// the transfer that bytes came, however few. An HTTP/2 connection's bytes may bring the transfer nothing, so
// there only what libcurl hands the transfer counts.
namespace compat::http {

class TlsConnectionWatch {
public:
    // Asked between the records read, at most every 50 ms: true stops the reading.
    void StopWhen(std::function<bool()> stop) { m_stop = std::move(stop); }
    // Called at each read that brought bytes of an HTTP/1.x connection's.
    void WhenBytesArrive(std::function<void()> arrived) { m_arrived = std::move(arrived); }
    bool ClosureAlertReceived() const { return m_closureAlertReceived; }
    // An alert read so far came from another connection (a kept one libcurl found closed).
    void ForgetClosureAlert() { m_closureAlertReceived = false; }

    // From the TLS layer's callbacks.
    void OnClosureAlert() { m_closureAlertReceived = true; }
    void OnRecordRead(SSL* connection);
    void OnBytesRead();

private:
    std::function<bool()> m_stop;
    std::function<void()> m_arrived;
    std::chrono::steady_clock::time_point m_lastAsked{};
    bool m_stopped = false;
    bool m_closureAlertReceived = false;
};

// Makes the connections of a TLS context report to the watch of the transfer libcurl runs on their thread.
void WatchConnectionsOf(SSL_CTX* context);

// For as long as it lives, `watch` is the one of the transfer libcurl runs on this thread.
class WatchingOnThisThread {
public:
    explicit WatchingOnThisThread(TlsConnectionWatch& watch);
    ~WatchingOnThisThread();
    WatchingOnThisThread(const WatchingOnThisThread&) = delete;
    WatchingOnThisThread& operator=(const WatchingOnThisThread&) = delete;

private:
    TlsConnectionWatch* m_outer;
};

// Whether the response of a transfer that libcurl ended well was cut: one whose body only the connection's close
// delimits (HTTP/1.x, neither a length nor chunks), over TLS, without the peer's closure alert.
bool EndedByAnUnannouncedClose(CURL* easy, const TlsConnectionWatch& watch);
// Why such a response is refused.
extern const char kUnannouncedCloseReason[];

}  // namespace compat::http
