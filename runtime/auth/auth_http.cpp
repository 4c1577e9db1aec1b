#include "runtime/auth/auth_http.h"

#include "compat/http/http_transport.h"
#include "runtime/common/error.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

namespace Zuro::Crt::Auth::HttpSystem {
namespace {

constexpr std::size_t kReadBlockBytes = 4096;
constexpr std::chrono::milliseconds kBackoffBase(25);
constexpr std::chrono::milliseconds kBackoffCap(2000);

int HttpErrorFromTransport(uint32_t transportError) {
    switch (transportError) {
        case compat::http::kErrorTimeout:
            return kErrorSocketTimeout;
        case compat::http::kErrorCannotConnect:
            return kErrorSocketConnectionRefused;
        case compat::http::kErrorConnectionError:
        case compat::http::kErrorInvalidServerResponse:
            return kErrorConnectionClosed;
        default:
            return ZURO_ERROR_UNKNOWN;
    }
}

class TransportManager : public ConnectionManager {
public:
    explicit TransportManager(const ConnectionManagerOptions& options)
        : options(options), session(SessionOptionsFrom(options)) {}

    static compat::http::SessionOptions SessionOptionsFrom(const ConnectionManagerOptions& options) {
        compat::http::SessionOptions session;
        session.userAgent = "zuro-c-auth";
        session.useSystemProxy = options.proxyFromEnvironment;
        session.connectTimeoutMs = static_cast<long>(options.connectTimeoutMs);
        session.receiveTimeoutMs = static_cast<long>(options.readTimeoutMs);
        session.clientCertificateFile = options.clientCertificateFile;
        session.clientKeyFile = options.clientKeyFile;
        return session;
    }

    ConnectionManagerOptions options;
    compat::http::Session session;
    std::mutex mutex;
    std::vector<std::shared_ptr<Connection>> idle;
};

class TransportConnection : public Connection {
public:
    TransportConnection(TransportManager& manager)
        : useTls(manager.options.useTls),
          connection(manager.session, manager.options.host, static_cast<uint16_t>(manager.options.port)) {}
    bool useTls;
    bool closed = false;
    compat::http::Connection connection;
};

class TransportStream : public Stream {
public:
    TransportStream(TransportConnection& connection, MakeRequestOptions options)
        : connection(connection), options(std::move(options)) {}
    TransportConnection& connection;
    MakeRequestOptions options;
    std::optional<int> status;
};

std::string HeaderBlock(const RequestMessage& request) {
    std::string block;
    for (const auto& [name, value] : request.headers) block += name + ": " + value + "\r\n";
    return block;
}

// Runs the whole exchange on the calling thread; the completion is called before this returns.
int Activate(Stream& base) {
    auto& stream = static_cast<TransportStream&>(base);
    const RequestMessage& message = stream.options.request;
    compat::http::Request request(stream.connection.connection, message.method, message.path, stream.connection.useTls);
    request.SetBody(message.body.empty() ? compat::http::BodyMode::None : compat::http::BodyMode::Sized,
                    message.body.size());
    int error = 0;
    const auto failed = [&] {
        error = HttpErrorFromTransport(compat::http::LastError());
        return true;
    };
    if ((!message.headers.empty() && !request.AddHeaders(HeaderBlock(message)) && failed()) ||
        (!request.Send() && failed()) ||
        (!message.body.empty() && request.WriteData(message.body.data(), message.body.size()) == 0 && failed()) ||
        (!request.EndBody() && failed()) || (!request.ReceiveResponse() && failed())) {
        stream.connection.closed = true;
        stream.options.onComplete(stream, error);
        return 0;
    }
    stream.status = request.StatusCode();
    char block[kReadBlockBytes];
    for (;;) {
        std::size_t read = 0;
        if (!request.ReadData(block, sizeof block, read)) {
            error = HttpErrorFromTransport(compat::http::LastError());
            break;
        }
        if (read == 0) break;
        if (stream.options.onIncomingBody) {
            error = stream.options.onIncomingBody(std::string_view(block, read));
            if (error != 0) break;
        }
    }
    if (error != 0) stream.connection.closed = true;
    stream.options.onComplete(stream, error);
    return 0;
}

std::shared_ptr<const Table> MakeDefaultTable() {
    auto table = std::make_shared<Table>();
    table->connectionManagerNew = [](const ConnectionManagerOptions& options) -> std::shared_ptr<ConnectionManager> {
        return std::make_shared<TransportManager>(options);
    };
    table->connectionManagerRelease = [](std::shared_ptr<ConnectionManager>) {};
    table->connectionManagerAcquireConnection = [](ConnectionManager& base, OnConnectionAcquired done) {
        auto& manager = static_cast<TransportManager&>(base);
        std::shared_ptr<Connection> connection;
        {
            std::lock_guard<std::mutex> lock(manager.mutex);
            if (!manager.idle.empty()) {
                connection = std::move(manager.idle.back());
                manager.idle.pop_back();
            }
        }
        if (!connection) connection = std::make_shared<TransportConnection>(manager);
        done(std::move(connection), 0);
    };
    table->connectionManagerReleaseConnection = [](ConnectionManager& base, std::shared_ptr<Connection> connection) {
        auto& manager = static_cast<TransportManager&>(base);
        if (!connection || static_cast<TransportConnection&>(*connection).closed) return;
        std::lock_guard<std::mutex> lock(manager.mutex);
        if (manager.idle.size() < manager.options.maxConnections) manager.idle.push_back(std::move(connection));
    };
    table->connectionMakeRequest = [](Connection& connection, MakeRequestOptions options) -> std::shared_ptr<Stream> {
        return std::make_shared<TransportStream>(static_cast<TransportConnection&>(connection), std::move(options));
    };
    table->streamActivate = Activate;
    table->streamGetIncomingResponseStatus = [](const Stream& base, int& status) {
        const auto& stream = static_cast<const TransportStream&>(base);
        if (!stream.status) return kErrorStreamNoStatus;
        status = *stream.status;
        return 0;
    };
    table->streamRelease = [](std::shared_ptr<Stream>) {};
    table->connectionClose = [](Connection& connection) { static_cast<TransportConnection&>(connection).closed = true; };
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
    static const std::shared_ptr<const Table> table = MakeDefaultTable();
    return table;
}

const Table& Resolve(const std::shared_ptr<const Table>& table) {
    return table ? *table : *DefaultTable();
}

Exchange Send(const Table& table, ConnectionManager& manager, RequestMessage request, std::size_t maxBodyBytes) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        std::shared_ptr<Connection> connection;
        Exchange exchange;
    };
    auto shared = std::make_shared<Shared>();
    const auto finish = [&shared](int errorCode) {
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (errorCode != 0) shared->exchange.errorCode = errorCode;
        shared->done = true;
        shared->changed.notify_all();
    };
    const auto wait = [&shared] {
        std::unique_lock<std::mutex> lock(shared->mutex);
        shared->changed.wait(lock, [&] { return shared->done; });
        shared->done = false;
    };

    table.connectionManagerAcquireConnection(manager, [shared, &finish](std::shared_ptr<Connection> connection, int error) {
        shared->connection = std::move(connection);
        finish(error != 0 ? error : (shared->connection ? 0 : ZURO_ERROR_UNKNOWN));
    });
    wait();
    if (shared->exchange.errorCode != 0) return std::move(shared->exchange);

    MakeRequestOptions options;
    options.request = std::move(request);
    options.onIncomingBody = [shared, maxBodyBytes](std::string_view bytes) {
        if (shared->exchange.body.size() + bytes.size() > maxBodyBytes) return static_cast<int>(ZURO_ERROR_SHORT_BUFFER);
        shared->exchange.body.append(bytes);
        return 0;
    };
    options.onComplete = [shared, &table, &finish](Stream& stream, int error) {
        int status = 0;
        if (table.streamGetIncomingResponseStatus(stream, status) == 0) shared->exchange.status = status;
        finish(error);
    };
    std::shared_ptr<Stream> stream = table.connectionMakeRequest(*shared->connection, std::move(options));
    int error = stream ? table.streamActivate(*stream) : ZURO_ERROR_UNKNOWN;
    if (error == 0) wait();
    else shared->exchange.errorCode = error;
    if (stream) table.streamRelease(std::move(stream));
    if (shared->exchange.errorCode != 0) table.connectionClose(*shared->connection);
    table.connectionManagerReleaseConnection(manager, std::move(shared->connection));
    return std::move(shared->exchange);
}

RetryErrorType RetryErrorTypeFromHttp(int status, int errorCode) {
    if (status == 429) return RetryErrorType::Throttling;
    if (IsTransientError(errorCode)) return RetryErrorType::Transient;
    if (status >= 400 && status <= 499) return RetryErrorType::ClientError;
    return RetryErrorType::ServerError;
}

bool RetryStrategy::ScheduleRetry(int& attempt, RetryErrorType type) const {
    if (type == RetryErrorType::ClientError || attempt >= m_maxRetries) return false;
    const auto ceiling = std::min<std::chrono::milliseconds::rep>(kBackoffCap.count(), kBackoffBase.count() << attempt);
    thread_local std::minstd_rand random(std::random_device{}());
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<std::chrono::milliseconds::rep>(0, ceiling)(random)));
    ++attempt;
    return true;
}

}  // namespace Zuro::Crt::Auth::HttpSystem
