#include "src/lib/auth/idp_http/callback_web_server.h"

#include "src/lib/auth/idp_http/callback_request_parser.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int kPollMillis = 1000;
constexpr std::size_t kMaxRequestBytes = 131072;
// Connections the system queues before the server takes them: a burst of other connections must not fill the
// queue and make the system drop the browser's.
constexpr int kBacklog = SOMAXCONN;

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

// A listening socket, or the error that kept the address from being bound or listened on.
struct Listener {
    int fd = -1;
    int error = 0;
    bool unknown_address = false;  // the system does not know the address (no such address family)
};

// Listens on the loopback address (127.0.0.1 or ::1) at the port: never on another address, never sharing a
// port another listening socket holds.
Listener ListenOnLoopback(const char* loopback, const std::string& port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(loopback, port.c_str(), &hints, &found) != 0) return {-1, EAFNOSUPPORT, true};
    Listener result{-1, EADDRNOTAVAIL, false};
    for (addrinfo* address = found; address != nullptr && result.fd < 0; address = address->ai_next) {
        SocketHandle candidate(::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol));
        if (candidate.Get() < 0) {
            result.error = errno;
            continue;
        }
        const int on = 1;
        if (address->ai_family == AF_INET6 &&
            ::setsockopt(candidate.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on)) != 0) {
            result.error = errno;
            continue;
        }
        // The previous sign-in's answered connection may still wait out its close on this port; that must not
        // keep the next sign-in from listening. (It never lets two listeners share the port.)
        if (::setsockopt(candidate.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
            result.error = errno;
            continue;
        }
        if (::bind(candidate.Get(), address->ai_addr, address->ai_addrlen) != 0) {
            result.error = errno;
            continue;
        }
        const int flags = ::fcntl(candidate.Get(), F_GETFL, 0);
        if (flags < 0 || ::fcntl(candidate.Get(), F_SETFL, flags | O_NONBLOCK) != 0) {
            ::freeaddrinfo(found);
            ThrowSqlException("Unable to set socket to non-blocking mode.", "HY000");
        }
        if (::listen(candidate.Get(), kBacklog) != 0) {
            result.error = errno;
            continue;
        }
        result.fd = candidate.Release();
    }
    ::freeaddrinfo(found);
    return result;
}

[[noreturn]] void ThrowCannotListen(const std::string& where, const std::string& port, int error) {
    ThrowSqlException("Can not start listening on port: " + port + " (" + where + ": " + std::strerror(error) + ")",
                      "HY000");
}

uint16_t BoundPort(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    const uint16_t port = address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                                                        : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    LOG_TRACE("GetListenPort", "Listen port:", port);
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

using Clock = std::chrono::steady_clock;

// One browser connection and the request read from it so far. Its request ends when it is complete (a form
// body once its declared length has come), when the peer closes or stops sending for a second, or when it
// passes the size a request may hold; what is left without a line end is then the last line.
class CallbackConnection {
public:
    enum class Outcome { kReading, kComplete, kMalformed, kNothing };

    explicit CallbackConnection(int fd) : socket_(fd), accepted_(Clock::now()), last_bytes_(accepted_) {}

    int Fd() const { return socket_.Get(); }
    const CallbackRequestParser& Parser() const { return parser_; }
    // How far the request has come, for who yields a place first: nothing sent (0), part of a request line
    // (1), a callback's request line (2), its whole head, the body to come (3). A flood of connections that
    // send nothing, or a byte each, thus never pushes out a browser's request that is under way.
    std::size_t Progress() const {
        if (!any_) return 0;
        switch (parser_.GetState()) {
            case CallbackRequestParser::State::kRequestLine: return 1;
            case CallbackRequestParser::State::kHeaders: return 2;
            default: return 3;
        }
    }
    // When this connection's reading ends unless bytes come: a second after the last ones, at the latest at
    // its deadline.
    Clock::time_point NextCheck() const {
        return std::min(last_bytes_ + kIdleLimit, accepted_ + kConnectionDeadline);
    }

    // Takes what the peer sent.
    Outcome Receive() {
        try {
            char buffer[2048];
            for (;;) {
                const ssize_t n = ::recv(socket_.Get(), buffer, sizeof(buffer), 0);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Outcome::kReading;
                if (n <= 0) return EndOfRequest();
                total_ += static_cast<std::size_t>(n);
                if (total_ > kMaxRequestBytes) return EndOfRequest();
                any_ = true;
                last_bytes_ = Clock::now();
                pending_.append(buffer, static_cast<std::size_t>(n));
                for (std::size_t end; !parser_.IsFinished() && (end = pending_.find('\n')) != std::string::npos;) {
                    parser_.ParseLine(pending_.substr(0, end));
                    pending_.erase(0, end + 1);
                }
                // A form body ends without a line end: it is whole once the declared length is there, and the
                // browser, which waits for the answer, sends nothing more.
                if (parser_.GetState() == CallbackRequestParser::State::kBody &&
                    pending_.size() >= parser_.DeclaredBodyLength()) {
                    parser_.ParseLine(pending_);
                    pending_.clear();
                }
                if (parser_.IsFinished()) return Outcome::kComplete;
            }
        } catch (const std::exception& error) {
            LOG_TRACE("Parse", "Got exception", error.what());
            return Outcome::kMalformed;
        }
    }

    // The peer was quiet for a second, or its time is up: what came is the request.
    Outcome Check(Clock::time_point now) {
        if (now < NextCheck()) return Outcome::kReading;
        return EndOfRequest();
    }

private:
    static constexpr std::chrono::seconds kIdleLimit{1};
    // A browser sends its whole request at once; a connection still sending after this long is not one.
    static constexpr std::chrono::seconds kConnectionDeadline{5};

    Outcome EndOfRequest() {
        try {
            if (!parser_.IsFinished() && !pending_.empty()) parser_.ParseLine(pending_);
        } catch (const std::exception& error) {
            LOG_TRACE("Parse", "Got exception", error.what());
        }
        pending_.clear();
        if (parser_.IsFinished()) return Outcome::kComplete;
        return any_ ? Outcome::kMalformed : Outcome::kNothing;
    }

    SocketHandle socket_;
    CallbackRequestParser parser_;
    std::string pending_;
    std::size_t total_ = 0;
    bool any_ = false;
    Clock::time_point accepted_;
    Clock::time_point last_bytes_;
};

// How the last sign-in of this process on a port of the settings (not one the system chose) waited out its
// whole time-out without any connection from the browser. An application may repeat a failed connect at
// once (pyodbc repeats it through the narrow function): that repeat would open the browser again and wait
// the whole time-out a second time, so a sign-in on the same port that starts right after such an end is
// refused with the same reason instead.
class UnansweredWaits {
public:
    static constexpr std::chrono::seconds kRepeatWindow{1};

    // How the last wait ended: its summary, or the login time-out's refusal where that ended it.
    struct Ending {
        std::string summary;
        bool login_timeout = false;
    };

    static void Note(const std::string& port_text, Ending ending) {
        std::lock_guard<std::mutex> lock(Mutex());
        Last() = {port_text, Clock::now(), std::move(ending)};
    }
    // How the wait that ended on this port a moment ago ended; an empty summary when none did.
    static Ending JustBefore(const std::string& port_text) {
        std::lock_guard<std::mutex> lock(Mutex());
        const Entry& last = Last();
        if (last.port_text != port_text || Clock::now() - last.ended > kRepeatWindow) return {};
        return last.ending;
    }

private:
    struct Entry {
        std::string port_text;
        Clock::time_point ended;
        Ending ending;
    };
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static Entry& Last() {
        // Never destroyed: a sign-in still waiting for its callback as the process exits records into it.
        static auto& last = *new Entry();
        return last;
    }
};

}  // namespace

const std::string& WEBServer::SuccessAnswer() {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& answer = *new const std::string(
        Answer("200 OK", Page("#1a7c3e",
                              "<h2>&#10003; Sign-in successful</h2><p>You have successfully signed in to Velarin "
                              "Lumara.<br>You can close this browser tab and return to your application.</p>")));
    return answer;
}

const std::string& WEBServer::FailureAnswer() {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& answer = *new const std::string(
        Answer("400 Bad Request", Page("#c0392b",
                                       "<h2>&#10007; Sign-in failed</h2><p>Authentication could not be completed."
                                       "<br>Please check the driver log files for details.</p>")));
    return answer;
}

WEBServer::WEBServer(std::string expected_state, std::string port, const std::string& timeout_seconds,
                     std::string login_timeout_refusal)
    : expected_state_(std::move(expected_state)),
      port_(std::move(port)),
      timeout_seconds_(std::stoi(timeout_seconds)),
      login_timeout_refusal_(std::move(login_timeout_refusal)) {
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

bool WEBServer::IsListening() const {
    LOG_TRACE("IsListening", "IsListening");
    return listening_.load();
}

uint16_t WEBServer::GetListenPort() const {
    LOG_TRACE("GetListenPort", "GetListenPort");
    return listen_port_;
}

bool WEBServer::IsTimeout() {
    LOG_TRACE("IsTimeout", "IsTimeout");
    return accepted_ < 1;
}

bool WEBServer::WEBServerInit() {
    // With the port left to the system, the one it gives on 127.0.0.1 may be taken on ::1: another try takes
    // another port.
    const int attempts = port_ == "0" ? 5 : 1;
    try {
        if (const auto previous = UnansweredWaits::JustBefore(port_); !previous.summary.empty()) {
            constexpr const char* kNotAgain = " A sign-in repeated at once is not waited out a second time.";
            if (previous.login_timeout) ThrowSqlException(previous.summary + kNotAgain, "HYT00");
            ThrowSqlException("Connection timeout. " + previous.summary + kNotAgain, "HY000");
        }
        for (int attempt = 1;; ++attempt) {
            const Listener ipv4 = ListenOnLoopback("127.0.0.1", port_);
            if (ipv4.unknown_address) ThrowSqlException("Unable to get address information.", "HY000");
            if (ipv4.fd < 0) ThrowCannotListen("127.0.0.1", port_, ipv4.error);
            SocketHandle ipv4_socket(ipv4.fd);
            const uint16_t port = BoundPort(ipv4.fd);
            const Listener ipv6 = ListenOnLoopback("::1", std::to_string(port));
            // Without IPv6 loopback no browser reaches ::1 at all; with it, "localhost" may lead there first, so
            // the port must be this server's there too.
            const bool no_ipv6_loopback = ipv6.fd < 0 && (ipv6.unknown_address || ipv6.error == EADDRNOTAVAIL ||
                                                          ipv6.error == EAFNOSUPPORT);
            if (ipv6.fd >= 0 || no_ipv6_loopback) {
                if (no_ipv6_loopback) LOG_TRACE("WEBServerInit", "No IPv6 loopback:", std::strerror(ipv6.error));
                listen_socket_ = ipv4_socket.Release();
                listen_socket6_ = ipv6.fd;
                listen_port_ = port;
                return true;
            }
            if (attempt >= attempts) ThrowCannotListen("[::1]:" + std::to_string(port), port_, ipv6.error);
        }
    } catch (const SqlException& error) {
        LOG_TRACE("WEBServerInit", "Got exception:", error.what());
        start_failure_ = error.what();
        start_failure_state_ = error.GetSqlState();
        return false;
    } catch (const std::exception& error) {
        LOG_TRACE("WEBServerInit", "Got exception:", error.what());
        start_failure_ = error.what();
        return false;
    }
}

namespace {

// The connections a sign-in keeps open at once: as many as a quarter of the descriptors the process may
// open allow, within bounds. The more are kept, the longer a connection of a flood's may wait for its
// first bytes before it yields its place, so the browser's (which sends at once) is never pushed out.
std::size_t MostConnections() {
    constexpr rlim_t kFewest = 16;
    constexpr rlim_t kMost = 4096;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMost;
    return static_cast<std::size_t>(std::clamp(limit.rlim_cur / 4, kFewest, kMost));
}

// The open connections by how far their requests have come (CallbackConnection::Progress), each group in the
// order its connections reached it: the first of the lowest group is the one that yields its place.
class OpenConnections {
public:
    using Group = std::list<std::unique_ptr<CallbackConnection>>;
    static constexpr std::size_t kGroups = 4;

    std::size_t Size() const { return size_; }
    std::array<Group, kGroups>& Groups() { return groups_; }

    void Add(std::unique_ptr<CallbackConnection> connection) {
        const std::size_t group = connection->Progress();
        groups_[group].push_back(std::move(connection));
        ++size_;
    }
    // Moves a connection whose request came further to the end of its new group.
    void Regroup(std::size_t from, Group::iterator at) {
        const std::size_t to = (*at)->Progress();
        if (to != from) groups_[to].splice(groups_[to].end(), groups_[from], at);
    }
    Group::iterator Remove(std::size_t group, Group::iterator at) {
        --size_;
        return groups_[group].erase(at);
    }
    // Closes the connection that has come the least way, the longest there.
    void DropLeastAdvanced() {
        for (Group& group : groups_) {
            if (group.empty()) continue;
            group.pop_front();
            --size_;
            return;
        }
    }

private:
    std::array<Group, kGroups> groups_;
    std::size_t size_ = 0;
};

}  // namespace

void WEBServer::ListenerThread() {
    if (!WEBServerInit()) {
        LOG_TRACE("ListenerThread", "Failed to initialize server.");
        failed_ = true;
        return;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(timeout_seconds_);
    listening_ = true;
    // A connection beyond these pushes out the one that has come the least way (an idle one, the longest
    // idle, first), never the newest: each connection gets its turn to send.
    const std::size_t most_connections = MostConnections();
    // Taken from the system's queue before the open ones are read again: a connection taken is read several
    // times before the ones taken after it could push it out.
    const std::size_t most_taken_at_once = std::max<std::size_t>(most_connections / 8, 1);
    OpenConnections connections;
    const int listeners[2] = {listen_socket_, listen_socket6_};
    // Answers a connection whose reading ended; true when it brought this sign-in's answer.
    const auto answered = [this](CallbackConnection& connection, CallbackConnection::Outcome outcome) {
        switch (outcome) {
            case CallbackConnection::Outcome::kReading:
            case CallbackConnection::Outcome::kNothing: return false;
            case CallbackConnection::Outcome::kMalformed: SendAll(connection.Fd(), FailureAnswer()); return false;
            case CallbackConnection::Outcome::kComplete: break;
        }
        if (TakeResult(connection.Parser())) {
            SendAll(connection.Fd(), SuccessAnswer());
            return true;
        }
        // A request that is not this sign-in's answer (wrong or missing state) must not look like success.
        SendAll(connection.Fd(), FailureAnswer());
        return false;
    };
    std::vector<pollfd> entries;
    while (!stop_) {
        auto now = Clock::now();
        if (now >= deadline) {
            if (accepted_ > 0) return;
            wait_summary_ = "No answer from the browser reached http://localhost:" + std::to_string(listen_port_) +
                            "/ (a request to /lumara or /oauth/callback) within " + std::to_string(timeout_seconds_) +
                            " s.";
            if (port_ != "0") {
                UnansweredWaits::Note(port_, login_timeout_refusal_.empty()
                                                 ? UnansweredWaits::Ending{wait_summary_, false}
                                                 : UnansweredWaits::Ending{login_timeout_refusal_, true});
            }
            return;
        }
        // Wake at the next connection's check, the deadline, or after a second to look at the stop flag.
        auto wake = std::min(deadline, now + std::chrono::milliseconds(kPollMillis));
        entries.clear();
        for (const int listener : listeners) {
            if (listener >= 0) entries.push_back({listener, POLLIN, 0});
        }
        const std::size_t first_connection = entries.size();
        for (const auto& group : connections.Groups()) {
            for (const auto& connection : group) {
                wake = std::min(wake, connection->NextCheck());
                entries.push_back({connection->Fd(), POLLIN, 0});
            }
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1;
        const int ready = ::poll(entries.data(), entries.size(), static_cast<int>(std::max<int64_t>(wait, 0)));
        if (ready < 0 && errno != EINTR) break;
        now = Clock::now();

        // Bytes, ends and time-outs of the connections already open, in the order they were polled in (a
        // connection moved to a later group is not met twice: it goes to that group's end, past the ones
        // polled).
        std::size_t entry = first_connection;
        std::array<std::size_t, OpenConnections::kGroups> polled{};
        for (std::size_t g = 0; g < OpenConnections::kGroups; ++g) polled[g] = connections.Groups()[g].size();
        for (std::size_t g = 0; g < OpenConnections::kGroups; ++g) {
            auto& group = connections.Groups()[g];
            auto at = group.begin();
            for (std::size_t n = 0; n < polled[g]; ++n, ++entry) {
                CallbackConnection& connection = **at;
                const short events = ready > 0 ? entries[entry].revents : 0;
                CallbackConnection::Outcome outcome =
                    events != 0 ? connection.Receive() : CallbackConnection::Outcome::kReading;
                if (outcome == CallbackConnection::Outcome::kReading) outcome = connection.Check(now);
                if (outcome == CallbackConnection::Outcome::kReading) {
                    const auto next = std::next(at);
                    connections.Regroup(g, at);
                    at = next;
                } else if (answered(connection, outcome)) {
                    return;
                } else {
                    at = connections.Remove(g, at);
                }
            }
        }

        // New connections, a few from each listener; what the browser sent with its connection is read at once.
        for (std::size_t i = 0; ready > 0 && i < first_connection; ++i) {
            if ((entries[i].revents & POLLIN) == 0) continue;
            for (std::size_t taken = 0; taken < most_taken_at_once; ++taken) {
                const int fd = ::accept4(entries[i].fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) {
                    if (errno == EINTR) continue;
                    // Out of descriptors: one that has come the least way makes room, or the queue would never
                    // move on to the browser's connection.
                    if ((errno == EMFILE || errno == ENFILE) && connections.Size() > 0) {
                        connections.DropLeastAdvanced();
                        continue;
                    }
                    break;
                }
                ++accepted_;
                auto connection = std::make_unique<CallbackConnection>(fd);
                const CallbackConnection::Outcome outcome = connection->Receive();
                if (outcome != CallbackConnection::Outcome::kReading) {
                    if (answered(*connection, outcome)) return;
                    continue;
                }
                if (connections.Size() >= most_connections) connections.DropLeastAdvanced();
                connections.Add(std::move(connection));
            }
        }
    }
}

bool WEBServer::TakeResult(const CallbackRequestParser& parser) {
    std::string code = parser.RetrieveResult("code", "state", expected_state_, "Parser::RetrieveAuthCode");
    std::string saml =
        parser.RetrieveResult("SAMLResponse", "RelayState", expected_state_, "Parser::RetrieveSamlResponse");
    if (code.empty() && saml.empty()) return false;
    code_ = std::move(code);
    saml_response_ = std::move(saml);
    return true;
}
