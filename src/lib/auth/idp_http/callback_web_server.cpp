#include "src/lib/auth/idp_http/callback_web_server.h"

#include "src/lib/auth/idp_http/callback_request_parser.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

constexpr int kPollMillis = 1000;
constexpr std::size_t kMaxRequestBytes = 131072;
constexpr int kBacklog = 10;

std::string Page(const char* heading_colour, const char* body) {
    return std::string("<!DOCTYPE html><html><head><title>Velarin Lumara ODBC</title><style>") +
           "body{font-family:Arial,sans-serif;display:flex;justify-content:center;align-items:center;height:100vh;"
           "margin:0;background:#f0f4f8;}.box{text-align:center;padding:40px;background:#fff;border-radius:8px;"
           "box-shadow:0 2px 8px rgba(0,0,0,0.15);}h2{color:" +
           heading_colour + ";}p{color:#555;margin-top:8px;}</style></head><body><div class=\"box\">" + body +
           "</div></body></html>";
}

std::string Answer(const char* status, const std::string& page) {
    return std::string("HTTP/1.1 ") + status + "\r\nContent-Length: " + std::to_string(page.size()) +
           "\r\nConnection: close\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + page;
}

// A socket descriptor closed when it goes.
class SocketHandle {
public:
    explicit SocketHandle(int fd = -1) : fd_(fd) {}
    ~SocketHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;
    int Get() const { return fd_; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

bool WaitFor(int fd, short events, int millis) {
    pollfd entry{fd, events, 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, millis);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// The first of the listening sockets (-1 for none) with a connection waiting within the time, or -1.
int WaitForConnection(int first, int second, int millis) {
    pollfd entries[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
    const nfds_t count = second >= 0 ? 2 : 1;
    int ready;
    do {
        ready = ::poll(entries, count, millis);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return -1;
    return (entries[0].revents & POLLIN) != 0 ? first : second;
}

// Listens on the loopback address (127.0.0.1 or ::1) at the port: never on another address, never sharing a
// port another listening socket holds.
int ListenOnLoopback(const char* loopback, const std::string& port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(loopback, port.c_str(), &hints, &found) != 0) {
        ThrowSqlException("Unable to get address information.", "HY000");
    }
    int bound_socket = -1;
    for (addrinfo* address = found; address != nullptr && bound_socket < 0; address = address->ai_next) {
        SocketHandle candidate(::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol));
        if (candidate.Get() < 0) continue;
        const int on = 1;
        if (address->ai_family == AF_INET6 &&
            ::setsockopt(candidate.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on)) != 0) {
            continue;
        }
        // The previous sign-in's answered connection may still wait out its close on this port; that must not
        // keep the next sign-in from listening. (It never lets two listeners share the port.)
        if (::setsockopt(candidate.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) continue;
        if (::bind(candidate.Get(), address->ai_addr, address->ai_addrlen) == 0) bound_socket = candidate.Release();
    }
    ::freeaddrinfo(found);
    SocketHandle bound(bound_socket);
    if (bound.Get() < 0) ThrowSqlException("Can not start listening on port: " + port, "HY000");
    const int flags = ::fcntl(bound.Get(), F_GETFL, 0);
    if (flags < 0 || ::fcntl(bound.Get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        ThrowSqlException("Unable to set socket to non-blocking mode.", "HY000");
    }
    if (::listen(bound.Get(), kBacklog) != 0) ThrowSqlException("Can not start listening on port: " + port, "HY000");
    return bound.Release();
}

uint16_t BoundPort(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    const uint16_t port = address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                                                        : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    LOG_TRACE("GetListenPort", "Listen port:", std::to_string(port));
    return port;
}

// Sends the whole answer, waiting for room up to a second at a time; a peer that went away ends it quietly.
void SendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (!WaitFor(fd, POLLOUT, kPollMillis)) return;
        } else {
            return;
        }
    }
}

enum class Outcome { kComplete, kMalformed, kNothing };

// Reads one request into the parser: lines until the request is complete (a form body once its declared length
// has come), the peer stops sending for a second, closes, or sends more than a request may hold. What is left
// without a line end is the last line.
Outcome ReadRequest(int fd, CallbackRequestParser& parser) {
    std::string pending;
    std::size_t total = 0;
    bool any = false;
    try {
        char buffer[2048];
        while (!parser.IsFinished() && WaitFor(fd, POLLIN, kPollMillis)) {
            const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) break;
            total += static_cast<std::size_t>(n);
            if (total > kMaxRequestBytes) break;
            any = true;
            pending.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end; !parser.IsFinished() && (end = pending.find('\n')) != std::string::npos;) {
                parser.ParseLine(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
            // A form body ends without a line end: it is whole once the declared length is there, and the
            // browser, which waits for the answer, sends nothing more.
            if (parser.GetState() == CallbackRequestParser::State::kBody &&
                pending.size() >= parser.DeclaredBodyLength()) {
                parser.ParseLine(pending);
                pending.clear();
            }
        }
        if (!parser.IsFinished() && !pending.empty()) parser.ParseLine(pending);
    } catch (const std::exception& error) {
        LOG_TRACE("Parse", "Got exception", error.what());
    }
    if (parser.IsFinished()) return Outcome::kComplete;
    return any ? Outcome::kMalformed : Outcome::kNothing;
}

}  // namespace

const std::string& WEBServer::SuccessAnswer() {
    static const std::string answer =
        Answer("200 OK", Page("#1a7c3e",
                              "<h2>&#10003; Sign-in successful</h2><p>You have successfully signed in to Velarin "
                              "Lumara.<br>You can close this browser tab and return to your application.</p>"));
    return answer;
}

const std::string& WEBServer::FailureAnswer() {
    static const std::string answer =
        Answer("400 Bad Request", Page("#c0392b",
                                       "<h2>&#10007; Sign-in failed</h2><p>Authentication could not be completed."
                                       "<br>Please check the driver log files for details.</p>"));
    return answer;
}

WEBServer::WEBServer(std::string expected_state, std::string port, const std::string& timeout_seconds)
    : expected_state_(std::move(expected_state)), port_(std::move(port)), timeout_seconds_(std::stoi(timeout_seconds)) {
    LOG_TRACE("WEBServer", "WEBServer");
}

WEBServer::~WEBServer() {
    stop_ = true;
    if (listener_.joinable()) listener_.join();
    if (listen_socket_ >= 0) ::close(listen_socket_);
    if (listen_socket6_ >= 0) ::close(listen_socket6_);
}

void WEBServer::LaunchServer() {
    LOG_TRACE("LaunchServer", "LaunchServer");
    listener_ = std::thread(&WEBServer::ListenerThread, this);
}

void WEBServer::Join() {
    LOG_TRACE("Join", "Join");
    if (listener_.joinable()) listener_.join();
}

std::string WEBServer::GetCode() {
    LOG_TRACE("GetCode", "GetCode");
    return code_;
}

std::string WEBServer::GetSamlResponse() {
    LOG_TRACE("GetSamlResponse", "GetSamlResponse");
    return saml_response_;
}

bool WEBServer::IsTimeout() {
    LOG_TRACE("IsTimeout", "IsTimeout");
    return accepted_ < 1;
}

bool WEBServer::WEBServerInit() {
    try {
        listen_socket_ = ListenOnLoopback("127.0.0.1", port_);
        listen_port_ = BoundPort(listen_socket_);
    } catch (const std::exception& error) {
        LOG_TRACE("WEBServerInit", "Got exception:", error.what());
        return false;
    }
    try {
        listen_socket6_ = ListenOnLoopback("::1", std::to_string(listen_port_));
    } catch (const std::exception& error) {
        // Without IPv6 loopback (or with the port taken there), the browser reaches 127.0.0.1.
        LOG_TRACE("WEBServerInit", "No listener on ::1:", error.what());
    }
    return true;
}

void WEBServer::ListenerThread() {
    if (!WEBServerInit()) {
        LOG_TRACE("ListenerThread", "Failed to initialize server.");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    listening_ = true;
    const auto limit = std::chrono::seconds(timeout_seconds_);
    while (std::chrono::steady_clock::now() - start < limit && !stop_) {
        if (HandleConnection()) break;
    }
}

bool WEBServer::HandleConnection() {
    const int ready = WaitForConnection(listen_socket_, listen_socket6_, kPollMillis);
    if (ready < 0) return false;
    SocketHandle connection(::accept4(ready, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    ++accepted_;
    if (connection.Get() < 0) return false;
    CallbackRequestParser parser;
    switch (ReadRequest(connection.Get(), parser)) {
        case Outcome::kNothing: return false;
        case Outcome::kMalformed: SendAll(connection.Get(), FailureAnswer()); return false;
        case Outcome::kComplete: break;
    }
    std::string code = parser.RetrieveResult("code", "state", expected_state_, "Parser::RetrieveAuthCode");
    std::string saml =
        parser.RetrieveResult("SAMLResponse", "RelayState", expected_state_, "Parser::RetrieveSamlResponse");
    if (code.empty() && saml.empty()) {
        // A request that is not this sign-in's answer (wrong or missing state) must not look like success.
        SendAll(connection.Get(), FailureAnswer());
        return false;
    }
    code_ = std::move(code);
    saml_response_ = std::move(saml);
    SendAll(connection.Get(), SuccessAnswer());
    return true;
}
