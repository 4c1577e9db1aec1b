#pragma once

#include "runtime/common/logging.h"
#include "runtime/wrapper/auth_credentials.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The table of HTTP operations through which every HTTP-based credential source reaches the network.
// A source takes the table from its options; without one it uses the process-wide default, which runs
// each exchange over the runtime HTTP client (connection pools over the wrapper's default client
// bootstrap, TLS with the system's trust store or SSL_CERT_FILE). Tests give a table of their own.
namespace Zuro::Crt::Auth::HttpSystem {

// HTTP layer error codes a source meets.
inline constexpr int kErrorConnectionClosed = 2058;
inline constexpr int kErrorStreamNoStatus = 2062;
inline constexpr int kErrorServerClosed = 2070;
inline constexpr int kErrorProxyConnectFailedRetryable = 2083;
inline constexpr int kErrorSocketTimeout = 1048;
inline constexpr int kErrorSocketConnectionRefused = 1047;

// True for the connection failures worth another attempt.
bool IsTransientError(int errorCode);

// How a source's connections are made, as its creator gave them. What is not given takes the default:
// the wrapper's default client bootstrap, TLS over the system's trust store (or SSL_CERT_FILE), no proxy.
struct ConnectionSettings {
    std::shared_ptr<Io::ClientBootstrap> bootstrap;
    // Their TLS context is used; the name the peer must prove is always the endpoint's host.
    std::shared_ptr<Io::TlsConnectionOptions> tlsOptions;
    // Proxies named by the proxy environment variables are considered only when these are given.
    std::optional<ProxyEnvironmentSettings> proxy;
};

struct ConnectionManagerOptions {
    std::string host;
    uint32_t port = 443;
    bool useTls = true;
    uint32_t connectTimeoutMs = 2000;
    // Longest wait for the next bytes of an answer.
    uint32_t readTimeoutMs = 10000;
    std::size_t maxConnections = 2;
    ConnectionSettings connection;
    // The certificate and key (PEM files) this side proves itself with, for endpoints that ask for one.
    std::string clientCertificateFile;
    std::string clientKeyFile;
};

struct RequestMessage {
    std::string method;
    std::string path;  // with the query
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

class ConnectionManager {
public:
    virtual ~ConnectionManager() = default;
};
class Connection {
public:
    virtual ~Connection() = default;
};
class Stream {
public:
    virtual ~Stream() = default;
};

// Body bytes as they arrive; a non-zero answer (an error code) fails the stream.
using OnIncomingBody = std::function<int(std::string_view bytes)>;
// Once per stream, with 0 or the error that ended it.
using OnStreamComplete = std::function<void(Stream& stream, int errorCode)>;
using OnConnectionAcquired = std::function<void(std::shared_ptr<Connection> connection, int errorCode)>;

struct MakeRequestOptions {
    RequestMessage request;
    OnIncomingBody onIncomingBody;
    OnStreamComplete onComplete;
};

// Operations answer 0 for success and an error code otherwise; creators answer none on failure.
struct Table {
    std::function<std::shared_ptr<ConnectionManager>(const ConnectionManagerOptions&)> connectionManagerNew;
    std::function<void(std::shared_ptr<ConnectionManager>)> connectionManagerRelease;
    std::function<void(ConnectionManager&, OnConnectionAcquired)> connectionManagerAcquireConnection;
    std::function<void(ConnectionManager&, std::shared_ptr<Connection>)> connectionManagerReleaseConnection;
    std::function<std::shared_ptr<Stream>(Connection&, MakeRequestOptions)> connectionMakeRequest;
    std::function<int(Stream&)> streamActivate;
    // 0 and the status once the status line arrived, kErrorStreamNoStatus before.
    std::function<int(const Stream&, int& status)> streamGetIncomingResponseStatus;
    std::function<void(std::shared_ptr<Stream>)> streamRelease;
    std::function<void(Connection&)> connectionClose;
    std::function<uint64_t()> highResClockGetTicks;  // nanoseconds
};

// The process-wide table over the runtime HTTP client.
const std::shared_ptr<const Table>& DefaultTable();
// The given table, or the default when none is given.
const Table& Resolve(const std::shared_ptr<const Table>& table);

// One exchange on a connection of the manager: acquire, send, read at most maxBodyBytes of the answer and
// give the connection back. A longer answer fails with the short-buffer error and its connection is
// closed rather than reused. Waits for the table's completion, whichever thread delivers it, but not past
// the deadline of the caller's call (compat/thread/call_deadline.h): then the connection is closed and the exchange
// fails with the socket time-out. An answer whose transfer failed (cut short, reset) fails with the
// transfer's error, whatever its status line said: its status and what came of its body are no answer.
struct Exchange {
    int errorCode = 0;
    int status = 0;
    std::string body;
};
// The lines a source logs about its exchanges, each beginning with the source's address; a line left null
// is not logged. The acquire failure (at its own level) takes the error code and its name (or the name
// alone when acquireFailedTakesCode is false); the failures of
// making and activating the request and of reading the status take the error name (a line may leave it
// out); the received line (trace) takes the byte count; the acquired line (at its own level) may take the
// error code, 0; the others are at error.
struct ExchangeLog {
    const void* id = nullptr;
    zuro_log_subject_t subject = 0;
    zuro_log_level acquireFailedLevel = ZURO_LL_ERROR;
    const char* acquireFailed = nullptr;
    bool acquireFailedTakesCode = true;
    zuro_log_level acquiredLevel = ZURO_LL_INFO;
    const char* acquired = nullptr;
    const char* makeRequestFailed = nullptr;
    const char* activateFailed = nullptr;
    const char* received = nullptr;
    const char* tooLong = nullptr;
    const char* statusFailed = nullptr;
};
Exchange Send(const Table& table, ConnectionManager& manager, RequestMessage request, std::size_t maxBodyBytes,
              const ExchangeLog& log = {});

// The retry classes of a failed exchange.
enum class RetryErrorType : int { Transient = 0, Throttling = 1, ServerError = 2, ClientError = 3 };
RetryErrorType RetryErrorTypeFromHttp(int status, int errorCode);

// What a source logs about its retries, each line beginning with the source's address: a retry it may no
// longer make (at error, with the text of the failure it gives up on) and, when the source says so, one it
// made (at info). A line left null is not logged; a client error is final by its nature and logs neither.
struct RetryLog {
    const void* id = nullptr;
    zuro_log_subject_t subject = 0;
    const char* notScheduled = nullptr;
    const char* scheduled = nullptr;
};

// The standard strategy's schedule: at most maxRetries further attempts, each after an exponential,
// jittered wait; client errors are never retried, nor is anything once the caller's deadline has passed.
class RetryStrategy {
public:
    explicit RetryStrategy(int maxRetries = 3) : m_maxRetries(maxRetries) {}
    // False when no further attempt is allowed; otherwise waits the back-off of this attempt.
    bool ScheduleRetry(int& attempt, RetryErrorType type) const;
    // The same, logging as the source does; errorCode is the failure the attempt ended with.
    bool ScheduleRetry(int& attempt, RetryErrorType type, int errorCode, const RetryLog& log) const;

private:
    int m_maxRetries;
};

}  // namespace Zuro::Crt::Auth::HttpSystem
