#include "runtime/auth/auth_http.h"

#include "compat/fs/sign_in_file.h"
#include "runtime/auth/auth.h"
#include "compat/thread/call_deadline.h"
#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/http/connection.h"
#include "runtime/http/connection_manager.h"
#include "runtime/http/proxy.h"
#include "runtime/http/request_response.h"
#include "runtime/io/socket.h"
#include "runtime/io/stream.h"
#include "runtime/wrapper/api_handle.h"
#include "runtime/wrapper/io.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

namespace Zuro::Crt::Auth::HttpSystem {

using compat::thread::CallDeadlineScope;

namespace {

constexpr std::chrono::milliseconds kBackoffBase(25);
constexpr std::chrono::milliseconds kBackoffCap(2000);

zuro_byte_cursor Cursor(const std::string& text) {
    return zuro_byte_cursor_from_array(text.data(), text.size());
}

// This side's certificate and key say who it signs in as: a pair another user could have written would sign
// this process in as whoever wrote it, so they are read only as sign-in files (sign_in_file.h), and a FIFO or
// device named as one is refused instead of waited on.
bool ReadClientCertificateFile(const std::string& path, std::string& contents) {
    compat::fs::SignInFileText read = compat::fs::ReadSignInFile(path);
    if (!read.text) {
        ZURO_LOGF_ERROR(ZURO_LS_AUTH_CREDENTIALS_PROVIDER, "The client certificate or key file %s is not read: %s",
                        path.c_str(), read.refusal.empty() ? "there is no such file" : read.refusal.c_str());
        return false;
    }
    contents = std::move(*read.text);
    return true;
}

// TLS options for one endpoint: this side's certificate when the endpoint asks for one, else the context of
// the options the source was given, else the system's trust store (or SSL_CERT_FILE); in every case the
// endpoint's host is the name its certificate must carry.
std::optional<Io::TlsConnectionOptions> TlsOptionsFor(const ConnectionManagerOptions& options) {
    zuro_allocator* allocator = zuro_default_allocator();
    Io::TlsConnectionOptions connectionOptions;
    if (options.clientCertificateFile.empty() && options.connection.tlsOptions) {
        connectionOptions = *options.connection.tlsOptions;
    } else {
        std::optional<Io::TlsContextOptions> contextOptions;
        if (options.clientCertificateFile.empty()) {
            contextOptions.emplace(Io::TlsContextOptions::InitDefaultClient(allocator));
        } else {
            std::string certificate;
            std::string privateKey;
            if (!ReadClientCertificateFile(options.clientCertificateFile, certificate) ||
                !ReadClientCertificateFile(options.clientKeyFile, privateKey)) {
                return std::nullopt;
            }
            contextOptions.emplace(Io::TlsContextOptions::InitClientWithMtls(certificate, privateKey, allocator));
            std::fill(privateKey.begin(), privateKey.end(), '\0');
        }
        const Io::TlsContext context(*contextOptions, Io::TlsMode::Client, allocator);
        connectionOptions = context.NewConnectionOptions();
    }
    if (!connectionOptions || !connectionOptions.SetServerName(options.host)) return std::nullopt;
    return connectionOptions;
}

// A pool of the runtime HTTP client's connections to one endpoint, over the wrapper's default bootstrap.
class RuntimeManager : public ConnectionManager {
public:
    ~RuntimeManager() override {
        if (handle != nullptr) zuro_http_connection_manager_release(handle);
    }
    zuro_http_connection_manager* handle = nullptr;
    // The runtime copies these; they need only outlive the creation.
    std::shared_ptr<Io::ClientBootstrap> bootstrap;
};

class RuntimeConnection : public Connection {
public:
    explicit RuntimeConnection(zuro_http_connection* handle) : handle(handle) {}
    zuro_http_connection* handle;
};

// One request and its answer. The runtime calls back on an event-loop thread; the stream's owner keeps
// it until the completion has run.
class RuntimeStream : public Stream {
public:
    explicit RuntimeStream(MakeRequestOptions options) : options(std::move(options)) {}
    ~RuntimeStream() override {
        if (handle != nullptr) zuro_http_stream_release(handle);
        if (message != nullptr) zuro_http_message_release(message);
        if (body != nullptr) zuro_input_stream_release(body);
    }
    MakeRequestOptions options;
    zuro_http_message* message = nullptr;
    zuro_input_stream* body = nullptr;
    zuro_http_stream* handle = nullptr;
};

int OnRuntimeResponseBody(zuro_http_stream*, const zuro_byte_cursor* data, void* userData) {
    auto* stream = static_cast<RuntimeStream*>(userData);
    if (!stream->options.onIncomingBody) return ZURO_OP_SUCCESS;
    const int error =
        stream->options.onIncomingBody(std::string_view(reinterpret_cast<const char*>(data->ptr), data->len));
    return error == 0 ? ZURO_OP_SUCCESS : zuro_raise_error(error);
}

void OnRuntimeStreamComplete(zuro_http_stream*, int errorCode, void* userData) {
    auto* stream = static_cast<RuntimeStream*>(userData);
    // The stream's owner may drop it as soon as the completion has told it: call a copy.
    const OnStreamComplete onComplete = stream->options.onComplete;
    onComplete(*stream, errorCode);
}

// Builds the runtime request; false (with the runtime's error raised) when a part is refused.
bool BuildMessage(RuntimeStream& stream) {
    zuro_allocator* allocator = zuro_default_allocator();
    const RequestMessage& request = stream.options.request;
    stream.message = zuro_http_message_new_request(allocator);
    if (stream.message == nullptr ||
        zuro_http_message_set_request_method(stream.message, Cursor(request.method)) != ZURO_OP_SUCCESS ||
        zuro_http_message_set_request_path(stream.message, Cursor(request.path)) != ZURO_OP_SUCCESS) {
        return false;
    }
    for (const auto& [name, value] : request.headers) {
        zuro_http_header header{};
        header.name = Cursor(name);
        header.value = Cursor(value);
        if (zuro_http_message_add_header(stream.message, header) != ZURO_OP_SUCCESS) return false;
    }
    if (!request.body.empty()) {
        const zuro_byte_cursor body = Cursor(request.body);
        stream.body = zuro_input_stream_new_from_cursor(allocator, &body);
        if (stream.body == nullptr) return false;
        zuro_http_message_set_body_stream(stream.message, stream.body);
    }
    return true;
}

std::shared_ptr<ConnectionManager> NewManager(const ConnectionManagerOptions& options) {
    auto manager = std::make_shared<RuntimeManager>();
    manager->bootstrap = options.connection.bootstrap ? options.connection.bootstrap
                                                      : ApiHandle::GetOrCreateStaticDefaultClientBootstrap();
    if (!manager->bootstrap || !*manager->bootstrap) return nullptr;
    std::optional<Io::TlsConnectionOptions> tls;
    if (options.useTls) {
        tls = TlsOptionsFor(options);
        if (!tls) return nullptr;
    }
    zuro_socket_options socketOptions{};
    socketOptions.type = ZURO_SOCKET_STREAM;
    socketOptions.domain = ZURO_SOCKET_IPV4;
    socketOptions.connect_timeout_ms = options.connectTimeoutMs;
    zuro_http_proxy_env_settings proxy{};
    proxy.env_var_type = ZURO_HPEV_DISABLE;
    if (const auto& given = options.connection.proxy) {
        proxy.env_var_type = static_cast<zuro_http_proxy_env_var_type>(given->settingKind);
        proxy.connection_type = static_cast<zuro_http_proxy_connection_type>(given->connectionType);
        if (given->proxyTlsOptions) proxy.tls_options = given->proxyTlsOptions->GetUnderlyingHandle();
    }
    zuro_http_connection_manager_options runtimeOptions{};
    runtimeOptions.bootstrap = manager->bootstrap->GetUnderlyingHandle();
    runtimeOptions.socket_options = &socketOptions;
    runtimeOptions.response_first_byte_timeout_ms = options.readTimeoutMs;
    runtimeOptions.tls_connection_options = tls ? tls->GetUnderlyingHandle() : nullptr;
    runtimeOptions.host = Cursor(options.host);
    runtimeOptions.port = options.port;
    runtimeOptions.proxy_ev_settings = &proxy;
    runtimeOptions.max_connections = options.maxConnections;
    manager->handle = zuro_http_connection_manager_new(zuro_default_allocator(), &runtimeOptions);
    if (manager->handle == nullptr) return nullptr;
    return manager;
}

void AcquireConnection(ConnectionManager& base, OnConnectionAcquired done) {
    auto& manager = static_cast<RuntimeManager&>(base);
    auto* pending = new OnConnectionAcquired(std::move(done));
    zuro_http_connection_manager_acquire_connection(
        manager.handle,
        [](zuro_http_connection* connection, int errorCode, void* userData) {
            std::unique_ptr<OnConnectionAcquired> callback(static_cast<OnConnectionAcquired*>(userData));
            (*callback)(connection != nullptr ? std::make_shared<RuntimeConnection>(connection) : nullptr,
                        connection != nullptr ? 0 : (errorCode != 0 ? errorCode : ZURO_ERROR_UNKNOWN));
        },
        pending);
}

std::shared_ptr<Stream> MakeRequest(Connection& connection, MakeRequestOptions options) {
    auto stream = std::make_shared<RuntimeStream>(std::move(options));
    if (!BuildMessage(*stream)) return nullptr;
    zuro_http_make_request_options requestOptions{};
    requestOptions.self_size = sizeof(requestOptions);
    requestOptions.request = stream->message;
    requestOptions.user_data = stream.get();
    requestOptions.on_response_body = OnRuntimeResponseBody;
    requestOptions.on_complete = OnRuntimeStreamComplete;
    stream->handle =
        zuro_http_connection_make_request(static_cast<RuntimeConnection&>(connection).handle, &requestOptions);
    if (stream->handle == nullptr) return nullptr;
    return stream;
}

std::shared_ptr<const Table> MakeDefaultTable() {
    auto table = std::make_shared<Table>();
    table->connectionManagerNew = NewManager;
    // The manager's owner drops it; the runtime pool shuts down once its connections are back.
    table->connectionManagerRelease = [](std::shared_ptr<ConnectionManager>) {};
    table->connectionManagerAcquireConnection = AcquireConnection;
    table->connectionManagerReleaseConnection = [](ConnectionManager& manager, std::shared_ptr<Connection> connection) {
        if (!connection) return;
        zuro_http_connection_manager_release_connection(static_cast<RuntimeManager&>(manager).handle,
                                                        static_cast<RuntimeConnection&>(*connection).handle);
    };
    table->connectionMakeRequest = MakeRequest;
    table->streamActivate = [](Stream& stream) {
        return zuro_http_stream_activate(static_cast<RuntimeStream&>(stream).handle) == ZURO_OP_SUCCESS
                   ? 0
                   : zuro_last_error();
    };
    table->streamGetIncomingResponseStatus = [](const Stream& stream, int& status) {
        return zuro_http_stream_get_incoming_response_status(static_cast<const RuntimeStream&>(stream).handle,
                                                             &status) == ZURO_OP_SUCCESS
                   ? 0
                   : kErrorStreamNoStatus;
    };
    // The last holder's reference goes with the wrapper.
    table->streamRelease = [](std::shared_ptr<Stream>) {};
    table->connectionClose = [](Connection& connection) {
        zuro_http_connection_close(static_cast<RuntimeConnection&>(connection).handle);
    };
    table->highResClockGetTicks = [] {
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    };
    return table;
}

}  // namespace

bool IsTransientError(int errorCode) {
    return errorCode == kErrorConnectionClosed || errorCode == kErrorServerClosed ||
           errorCode == kErrorProxyConnectFailedRetryable || errorCode == kErrorSocketTimeout ||
           errorCode == kErrorSocketConnectionRefused;
}

const std::shared_ptr<const Table>& DefaultTable() {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& table = *new const std::shared_ptr<const Table>(MakeDefaultTable());
    return table;
}

const Table& Resolve(const std::shared_ptr<const Table>& table) {
    return table ? *table : *DefaultTable();
}

namespace {

// What one exchange's callbacks share with the waiting caller. The callbacks hold it by value, so one that
// is still returning after the caller went on finds it alive.
struct ExchangeState {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::shared_ptr<Connection> connection;
    Exchange exchange;

    // The first error stands: a body refused for its length fails the stream with the HTTP layer's
    // callback error, but the caller is told the length.
    void Finish(int errorCode) {
        std::lock_guard<std::mutex> lock(mutex);
        if (errorCode != 0 && exchange.errorCode == 0) exchange.errorCode = errorCode;
        done = true;
        changed.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return done; });
        done = false;
    }
    // The same, giving up at the deadline of the caller's call (false then), whose error becomes the
    // exchange's: what the stream's end reports after that is only the consequence.
    bool WaitUntil(const CallDeadlineScope::Clock::time_point* deadline) {
        if (deadline == nullptr) {
            Wait();
            return true;
        }
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_until(lock, *deadline, [this] { return done; })) {
            if (exchange.errorCode == 0) exchange.errorCode = kErrorSocketTimeout;
            return false;
        }
        done = false;
        return true;
    }
};

void LogDeadlinePassed(const ExchangeLog& log) {
    ZURO_LOGF_ERROR(log.subject, "(id=%p): the deadline of the call the request serves passed before its answer",
                    log.id);
}

}  // namespace

Exchange Send(const Table& table, ConnectionManager& manager, RequestMessage request, std::size_t maxBodyBytes,
              const ExchangeLog& log) {
    auto state = std::make_shared<ExchangeState>();
    if (CallDeadlineScope::HasPassed()) {
        LogDeadlinePassed(log);
        state->exchange.errorCode = kErrorSocketTimeout;
        return std::move(state->exchange);
    }
    // The acquisition is bounded by the connect time-out; what follows by the caller's deadline as well.
    table.connectionManagerAcquireConnection(manager, [state](std::shared_ptr<Connection> connection, int error) {
        state->connection = std::move(connection);
        state->Finish(error != 0 ? error : (state->connection ? 0 : ZURO_ERROR_UNKNOWN));
    });
    state->Wait();
    if (state->exchange.errorCode != 0) {
        const int error = state->exchange.errorCode;
        if (log.acquireFailed != nullptr && log.acquireFailedTakesCode) {
            ZURO_LOGF(log.acquireFailedLevel, log.subject, log.acquireFailed, log.id, error, zuro_error_str(error));
        } else if (log.acquireFailed != nullptr) {
            ZURO_LOGF(log.acquireFailedLevel, log.subject, log.acquireFailed, log.id, zuro_error_str(error));
        }
        return std::move(state->exchange);
    }
    if (log.acquired != nullptr) ZURO_LOGF(log.acquiredLevel, log.subject, log.acquired, log.id, 0);

    MakeRequestOptions options;
    options.request = std::move(request);
    options.onIncomingBody = [state, maxBodyBytes, log](std::string_view bytes) {
        if (log.received != nullptr) ZURO_LOGF_TRACE(log.subject, log.received, log.id, bytes.size());
        // The waiter may be giving up at the deadline meanwhile.
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->exchange.body.size() + bytes.size() > maxBodyBytes) {
            if (log.tooLong != nullptr) ZURO_LOGF_ERROR(log.subject, log.tooLong, log.id);
            state->exchange.errorCode = ZURO_ERROR_SHORT_BUFFER;
            return static_cast<int>(ZURO_ERROR_SHORT_BUFFER);
        }
        state->exchange.body.append(bytes);
        return 0;
    };
    const auto getStatus = table.streamGetIncomingResponseStatus;
    options.onComplete = [state, getStatus, log](Stream& stream, int error) {
        int status = 0;
        const int statusError = getStatus(stream, status);
        if (statusError == 0) {
            state->exchange.status = status;
        } else if (error == 0 && log.statusFailed != nullptr) {
            // The stream ended well but without a status line.
            ZURO_LOGF_ERROR(log.subject, log.statusFailed, log.id, zuro_error_str(statusError));
        }
        state->Finish(error);
    };
    const CallDeadlineScope::Clock::time_point* const deadline = CallDeadlineScope::Current();
    std::shared_ptr<Stream> stream;
    int error = 0;
    if (CallDeadlineScope::HasPassed()) {
        LogDeadlinePassed(log);
        error = kErrorSocketTimeout;
    } else if (!(stream = table.connectionMakeRequest(*state->connection, std::move(options)))) {
        error = zuro_last_error_or_unknown();
        if (log.makeRequestFailed != nullptr) {
            ZURO_LOGF_ERROR(log.subject, log.makeRequestFailed, log.id, zuro_error_str(error));
        }
    } else if ((error = table.streamActivate(*stream)) != 0) {
        if (log.activateFailed != nullptr) {
            ZURO_LOGF_ERROR(log.subject, log.activateFailed, log.id, zuro_error_str(error));
        }
    }
    if (error != 0) {
        state->exchange.errorCode = error;
    } else if (!state->WaitUntil(deadline)) {
        // An answer still coming (one that trickles in within the read time-out included) is cut off: the
        // stream ends with the connection, and its callbacks are done once that is told.
        LogDeadlinePassed(log);
        table.connectionClose(*state->connection);
        state->Wait();
    }
    if (stream) table.streamRelease(std::move(stream));
    if (state->exchange.errorCode != 0) table.connectionClose(*state->connection);
    table.connectionManagerReleaseConnection(manager, std::move(state->connection));
    return std::move(state->exchange);
}

RetryErrorType RetryErrorTypeFromHttp(int status, int errorCode) {
    if (status == 429) return RetryErrorType::Throttling;
    if (IsTransientError(errorCode)) return RetryErrorType::Transient;
    if (status >= 400 && status <= 499) return RetryErrorType::ClientError;
    return RetryErrorType::ServerError;
}

bool RetryStrategy::ScheduleRetry(int& attempt, RetryErrorType type) const {
    if (type == RetryErrorType::ClientError || attempt >= m_maxRetries || CallDeadlineScope::HasPassed()) {
        return false;
    }
    const auto ceiling = std::min<std::chrono::milliseconds::rep>(kBackoffCap.count(), kBackoffBase.count() << attempt);
    thread_local std::minstd_rand random(std::random_device{}());
    std::this_thread::sleep_for(CallDeadlineScope::CutToDeadline(
        std::chrono::milliseconds(std::uniform_int_distribution<std::chrono::milliseconds::rep>(0, ceiling)(random))));
    // A pause that reached the caller's deadline leaves no time for the attempt.
    if (CallDeadlineScope::HasPassed()) return false;
    ++attempt;
    return true;
}

bool RetryStrategy::ScheduleRetry(int& attempt, RetryErrorType type, int errorCode, const RetryLog& log) const {
    if (ScheduleRetry(attempt, type)) {
        if (log.scheduled != nullptr) ZURO_LOGF_INFO(log.subject, log.scheduled, log.id);
        return true;
    }
    if (type != RetryErrorType::ClientError && log.notScheduled != nullptr) {
        ZURO_LOGF_ERROR(log.subject, log.notScheduled, log.id, zuro_error_str(errorCode));
    }
    return false;
}

}  // namespace Zuro::Crt::Auth::HttpSystem
