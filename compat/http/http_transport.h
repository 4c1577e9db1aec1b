#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace compat::tls {
struct TrustedCertificates;
}

// The HTTP transport under the SDK's synchronous request loop, over libcurl. It offers the steps that loop
// takes with a Windows HTTP library (open a session, connect, open a request, add headers, send, write
// body blocks, receive, query headers, query and read body bytes, close) and keeps no policy of its own:
// the clients above decide every option. Bodies stream in both directions: a received body goes straight
// into the buffer of the read waiting for it; what arrives beyond that buffer, or while no read waits, is
// kept up to one network read, and the transfer then waits for the reader. Failures set a per-thread
// last-error code in the WinHTTP numbering (the clients above keep their logic on it) and, for network
// failures, a reason a user can act on.
namespace compat::http {

// Error codes, numbered as the WinHTTP library numbers them.
enum ErrorCode : uint32_t {
    kErrorNone = 0,
    kErrorNotEnoughMemory = 8,
    kErrorInvalidParameter = 87,
    kErrorTimeout = 12002,
    kErrorInternal = 12004,
    kErrorInvalidUrl = 12005,
    kErrorUnrecognizedScheme = 12006,
    kErrorNameNotResolved = 12007,
    kErrorInvalidOption = 12009,
    kErrorOperationCancelled = 12017,
    kErrorIncorrectHandleState = 12019,
    kErrorCannotConnect = 12029,
    kErrorConnectionError = 12030,
    kErrorSecureCertDateInvalid = 12037,
    kErrorSecureCertCnInvalid = 12038,
    kErrorSecureInvalidCa = 12045,
    kErrorInvalidServerResponse = 12152,
    kErrorRedirectFailed = 12156,
    kErrorSecureChannelError = 12157,
    kErrorSecureFailure = 12175,
    kErrorHeaderSizeOverflow = 12182,
    kErrorSecureFailureProxy = 12188,
};

uint32_t LastError();
void SetLastError(uint32_t code);
// A readable text for a code of this numbering.
std::string ErrorText(uint32_t code);
// Why the last failed step of this thread failed, in the user's terms and naming where the request went
// ("connection refused by https://127.0.0.1:1", "certificate of 127.0.0.1 has expired"); empty when the
// last failure came with no reason from the network (a refused option, a bad call).
std::string LastErrorReason();
// Whether the last failure lies in the server's reply itself (a body it framed two ways), which another
// attempt would only meet again.
bool LastFailureWouldRepeat();

// Closes the connections kept open between requests for the next request to the same place to take over (any
// session's); the connections of requests under way stay theirs.
void CloseIdleConnections();

enum class HttpVersion { Http1_1, Http2, Http3 };
bool IsHttpVersionSupported(HttpVersion version);

// What a request meets on the network, as it happens, for a trace of the exchange.
enum class TransportEvent {
    ResolvingName,         // text: the host name
    NameResolved,          // text: the address found
    ConnectingToServer,    // text: the address
    ConnectedToServer,     // text: the address
    SendingRequest,
    RequestSent,           // number: bytes of the request head
    IntermediateResponse,  // number: the 1xx status
    ResponseReceived,      // number: bytes of the response head
    Redirect,              // text: where the followed redirect points
    ConnectionClosing,
    ConnectionClosed,
};

struct SessionOptions {
    std::string userAgent;
    // "scheme://host:port"; empty means no named proxy.
    std::string proxyUrl;
    // Without a named proxy: honour the http_proxy/https_proxy/no_proxy environment (the system proxy).
    bool useSystemProxy = false;
    // libcurl's no-proxy form: comma-separated host suffixes, addresses and networks, or "*".
    std::string noProxy;
    // Hosts reached without the proxy that the form above cannot name (proxy_bypass.h).
    std::vector<std::string> bypassPatterns;
    long connectTimeoutMs = 0;
    // Per read: the longest wait for the next bytes from the server; 0 waits without limit.
    long receiveTimeoutMs = 0;
    bool tcpKeepAlive = false;
    long tcpKeepAliveIdleMs = 0;
    long tcpKeepAliveIntervalMs = 0;
    bool verifyPeer = true;
    bool verifyHost = true;
    // With verifyPeer: a peer whose certificate comes from an authority the trust does not hold (or issues
    // itself) passes; every other fault of its certificate (expired, not yet valid, badly signed) still fails.
    bool acceptUnknownAuthority = false;
    bool restrictToTls12AndLater = false;
    std::string caFile;
    std::string caPath;
    std::string proxyCaFile;
    std::string proxyCaPath;
    // A client certificate and its private key (PEM files) for servers that ask for one.
    std::string clientCertificateFile;
    std::string clientKeyFile;
    bool tlsVersionRestrictionRefused = false;
    // Why the session refuses every request before sending it (a proxy that names no single host); empty: it
    // does not.
    std::string refusal;
    // Receives informational transport lines (never header or body data).
    std::function<void(const std::string&)> trace;
    // Receives the network events of the session's requests, on the request's thread.
    std::function<void(TransportEvent, const std::string& text, long long number)> events;
};

class Session;
class Connection;

// Everything the request loop opens and closes through one call.
class Handle {
public:
    virtual ~Handle() = default;
};

class Session : public Handle {
public:
    explicit Session(SessionOptions options);
    ~Session() override;
    SessionOptions& Options() { return m_options; }
    const SessionOptions& Options() const { return m_options; }

    // The trusted certificates of the file (or folder) at `path`, read once for the session: its requests
    // neither open nor look at it again.
    std::shared_ptr<const compat::tls::TrustedCertificates> TrustedCertificatesOf(const std::string& path,
                                                                                  bool folder = false);

private:
    SessionOptions m_options;
    std::mutex m_trustMutex;
    std::string m_trustPath;
    bool m_trustIsFolder = false;
    std::shared_ptr<const compat::tls::TrustedCertificates> m_trust;
};

// A host and port that requests go to. Connections survive between requests: a finished request leaves its
// connection to the process's idle ones (transfer_handles.h), where the next request to the same host and
// port with the same connection settings takes it over, whichever session sends it.
class Connection : public Handle {
public:
    Connection(Session& session, std::string host, uint16_t port);
    ~Connection() override;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Session& GetSession() const { return m_session; }
    const std::string& Host() const { return m_host; }
    uint16_t Port() const { return m_port; }
    long connectTimeoutMs = -1;  // -1: the session's
    long receiveTimeoutMs = -1;

private:
    Session& m_session;
    std::string m_host;
    uint16_t m_port;
};

enum class BodyMode { None, Sized, Chunked };

class Request : public Handle {
public:
    // objectName is the encoded path and query.
    Request(Connection& connection, const std::string& method, const std::string& objectName, bool secure);
    ~Request() override;
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // Options that may differ per request; each answers false when the transport refuses it.
    void SetBody(BodyMode mode, uint64_t size);
    void SetVerifyPeer(bool verifyPeer, bool verifyHost);
    void SetForbidReuse(bool forbid);
    void SetFollowRedirects(bool follow);
    bool SetProxyUserName(const std::string& user);
    bool SetProxyPassword(const std::string& password);
    bool SetHttpVersion(HttpVersion version);
    // Asked on the request's thread whenever it waits on the network, at least every 50 ms: true ends the
    // wait and fails the step with kErrorOperationCancelled. This is how another thread stops a transfer
    // that the peer holds open without sending (a receive time-out may be long or none).
    void SetAbortCheck(std::function<bool()> aborted);
    // Called on the request's thread whenever bytes of the peer's answer arrive, a header line's before the line
    // is whole where the connection tells (HTTP/1.x over TLS: every read), else as libcurl hands them over. A
    // caller that times the peer's silence with a clock of its own counts the same bytes the per-read time-out
    // does.
    void WhenAnswerBytesArrive(std::function<void()> arrived);
    // The end of the whole request, however steadily its answer comes: a step still waiting then (connecting,
    // sending, receiving, reading) fails with kErrorTimeout.
    void SetDeadline(std::chrono::steady_clock::time_point end);

    // A CRLF-separated header block; a line "Name:  " (empty value) is sent with an empty value. A line
    // holding a bare CR, LF or NUL is refused (kErrorInvalidParameter).
    bool AddHeaders(const std::string& block);
    bool Send();
    // Bytes of body handed over; 0 on failure. libcurl frames a chunked body itself.
    uint64_t WriteData(const char* data, std::size_t length);
    bool EndBody();
    // Waits for the final response's status line and headers.
    bool ReceiveResponse();
    int StatusCode() const;
    // The final response's status line and header lines, each ending in CRLF.
    const std::string& RawHeaders() const;
    // How many bytes the next read may ask for: those kept, 0 once the body ended (false when it failed), and
    // while the transfer goes on with none kept a large count without waiting: the read then waits for the
    // next bytes and takes them straight into its buffer.
    bool QueryDataAvailable(std::size_t& available);
    // Waits for body bytes and places up to size of them in buffer; 0 bytes read means the body ended.
    bool ReadData(char* buffer, std::size_t size, std::size_t& read);
    std::string ProtocolUsed() const;
    // The numeric address of the host connected to; empty before a connection.
    std::string RemoteAddress() const;

    struct State;

private:
    bool Pump(const std::function<bool()>& ready);
    std::unique_ptr<State> m_state;
};

}  // namespace compat::http
