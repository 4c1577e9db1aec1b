#include "src/lib/auth/idp_http/callback_web_server.h"

#include "src/lib/auth/idp_http/callback_request_parser.h"
#include "src/lib/auth/idp_http/sign_in_utilities.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/testing/log_capture.h"

#include <gtest/gtest.h>

#include <limits>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// A server on a port the system chooses (or the one given), listening when the constructor returns.
class RunningServer {
public:
    explicit RunningServer(const std::string& state, const std::string& timeout = "5")
        : RunningServer(state, "0", timeout) {}
    RunningServer(const std::string& state, const std::string& port, const std::string& timeout)
        : server_(state, port, timeout) {
        server_.LaunchServer();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!server_.IsListening() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    WEBServer& operator*() { return server_; }
    WEBServer* operator->() { return &server_; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server_.GetListenPort()) + path;
    }

private:
    WEBServer server_;
};

// What curl received (status line, headers and body, exactly as sent).
std::string Curl(const std::string& arguments) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(
        ::popen(("curl --silent --show-error --include --max-time 10 " + arguments + " 2>&1").c_str(), "r"), ::pclose);
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof(buffer), pipe.get())) > 0;) output.append(buffer, n);
    return output;
}

// Sends raw bytes from a plain socket and closes without reading; returns once the bytes are sent.
void SendRaw(uint16_t port, const std::string& bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    if (!bytes.empty()) {
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    ::close(fd);
}

TEST(CallbackWebServer, AnswersCurlWithThePagesAndTheirLengths) {
    const std::string& success = WEBServer::SuccessAnswer();
    EXPECT_EQ(success.rfind("HTTP/1.1 200 OK\r\nContent-Length: ", 0), 0u);
    const std::size_t body = success.find("\r\n\r\n") + 4;
    EXPECT_NE(success.find("Content-Length: " + std::to_string(success.size() - body) + "\r\n"), std::string::npos);
    EXPECT_EQ(
        success.substr(body).rfind("<!DOCTYPE html><html><head><title>Velarin Lumara ODBC</title><style>body{", 0), 0u);
    EXPECT_NE(success.find("h2{color:#1a7c3e;}"), std::string::npos);
    const std::string& failure = WEBServer::FailureAnswer();
    EXPECT_EQ(failure.rfind("HTTP/1.1 400 Bad Request\r\nContent-Length: ", 0), 0u);
    EXPECT_NE(failure.find("<h2>&#10007; Sign-in failed</h2>"), std::string::npos);

    RunningServer server("xyz");
    ASSERT_TRUE(server->IsListening());
    EXPECT_EQ(Curl("'" + server.Url("/oauth/callback?code=a%2Bb&state=xyz") + "'"), success);
    server->Join();
    EXPECT_EQ(server->GetCode(), "a+b");
    EXPECT_FALSE(server->IsTimeout());

    RunningServer saml("relay-1");
    EXPECT_EQ(Curl("--data 'SAMLResponse=PHNhbWw%2B&RelayState=relay-1' '" + saml.Url("/lumara") + "'"), success);
    saml->Join();
    EXPECT_EQ(saml->GetSamlResponse(), "PHNhbWw+");
}

TEST(CallbackWebServer, AWrongStateGetsTheFailurePageAndTheServerWaitsOn) {
    LogCapture log(Logger::ERROR);
    RunningServer server("expected");
    EXPECT_EQ(Curl("'" + server.Url("/oauth/callback?code=stolen&state=other") + "'"), WEBServer::FailureAnswer());
    EXPECT_EQ(Curl("'" + server.Url("/oauth/callback?code=mine&state=expected") + "'"), WEBServer::SuccessAnswer());
    server->Join();
    EXPECT_EQ(server->GetCode(), "mine");
    EXPECT_NE(log.Text().find("State mismatch"), std::string::npos);
}

TEST(CallbackWebServer, MalformedRequestsAreRefused) {
    RunningServer server("s", "8");
    const std::string bad[] = {
        "-X PUT '" + server.Url("/oauth/callback?code=c&state=s") + "'",
        "'" + server.Url("/other?code=c&state=s") + "'",
        "--http1.0 -H 'Content-Type: application/x-www-form-urlencoded; charset=utf-8' --data 'code=c&state=s' '" +
            server.Url("/oauth/callback") + "'",
        "-H 'Content-Length: 0014' --data 'code=c&state=s' '" + server.Url("/oauth/callback") + "'",
    };
    for (const std::string& arguments : bad) EXPECT_EQ(Curl(arguments), WEBServer::FailureAnswer()) << arguments;
    // A connection cut inside its headers leaves nothing to the next one.
    SendRaw(server->GetListenPort(),
            "POST /oauth/callback HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n");
    EXPECT_EQ(Curl("'" + server.Url("/oauth/callback?code=c&state=s") + "'"), WEBServer::SuccessAnswer());
    server->Join();
    EXPECT_EQ(server->GetCode(), "c");
}

TEST(CallbackWebServer, NoConnectionIsATimeoutAndABusyPortNeverListens) {
    RunningServer idle("s", "1");
    idle->Join();
    EXPECT_TRUE(idle->IsTimeout());
    EXPECT_EQ(idle->GetCode(), "");

    RunningServer first("s", "3");
    WEBServer second("s", std::to_string(first->GetListenPort()), "1");
    second.LaunchServer();
    second.Join();
    EXPECT_FALSE(second.IsListening());
    EXPECT_TRUE(second.HasFailedToStart());
}

// A listening socket of another program on the loopback address, at the port (0: one the system chooses).
class OtherProgramsListener {
public:
    OtherProgramsListener(int family, uint16_t port) : fd_(::socket(family, SOCK_STREAM, 0)) {
        sockaddr_storage address{};
        socklen_t length = 0;
        if (family == AF_INET6) {
            auto& ipv6 = reinterpret_cast<sockaddr_in6&>(address);
            ipv6.sin6_family = AF_INET6;
            ipv6.sin6_port = htons(port);
            ipv6.sin6_addr = in6addr_loopback;
            const int on = 1;
            ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
            length = sizeof(ipv6);
        } else {
            auto& ipv4 = reinterpret_cast<sockaddr_in&>(address);
            ipv4.sin_family = AF_INET;
            ipv4.sin_port = htons(port);
            ipv4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof(ipv4);
        }
        listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                     ::listen(fd_, 4) == 0 && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        port_ = family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(address).sin6_port)
                                   : ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);
    }
    ~OtherProgramsListener() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Listening() const { return listening_; }
    uint16_t Port() const { return port_; }

private:
    int fd_;
    bool listening_ = false;
    uint16_t port_ = 0;
};

// A browser sent to "localhost" may try ::1 first: the server must not start when another program holds the
// port there, and a port taken on either address fails the sign-in at once instead of after ten seconds.
TEST(CallbackWebServer, APortAnotherProgramHoldsOnEitherLoopbackFailsAtOnce) {
    for (const int family : {AF_INET, AF_INET6}) {
        OtherProgramsListener other(family, 0);
        if (!other.Listening()) {
            ASSERT_EQ(family, AF_INET6) << "no listener on 127.0.0.1";
            continue;  // no IPv6 loopback here: no browser reaches ::1 either
        }
        WEBServer server("s", std::to_string(other.Port()), "20");
        const auto start = std::chrono::steady_clock::now();
        server.LaunchServer();
        try {
            WaitForServer(server);
            ADD_FAILURE() << "listened beside another program on " << family;
        } catch (const SqlException& error) {
            const std::string text = error.what();
            EXPECT_EQ(text.rfind("Can not start listening on port: " + std::to_string(other.Port()), 0), 0u) << text;
            EXPECT_NE(text.find(family == AF_INET6 ? "[::1]" : "127.0.0.1"), std::string::npos) << text;
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << family;
        EXPECT_FALSE(server.IsListening());
    }
}

uint16_t FreePort() {
    OtherProgramsListener probe(AF_INET, 0);
    return probe.Port();
}

// The flows' time-out messages say what was waited for; and an application's immediate repeat of the failed
// connect (pyodbc repeats it through the narrow function) neither opens the browser nor waits again.
TEST(CallbackWebServer, ATimeOutSaysWhatWasAwaitedAndAnImmediateRepeatIsNotWaitedOutAgain) {
    const std::string port = std::to_string(FreePort());
    const std::string awaited =
        "reached http://localhost:" + port + "/ (a request to /lumara or /oauth/callback) within 1 s.";
    {
        WEBServer first("s", port, "1");
        first.LaunchServer();
        WaitForServer(first);
        first.Join();
        EXPECT_TRUE(first.IsTimeout());
        EXPECT_EQ(first.WaitSummary(), "No answer from the browser " + awaited);
    }
    WEBServer repeat("s", port, "1");
    const auto start = std::chrono::steady_clock::now();
    repeat.LaunchServer();
    try {
        WaitForServer(repeat);
        ADD_FAILURE() << "the repeat waited again";
    } catch (const SqlException& error) {
        EXPECT_STREQ(error.what(), ("Connection timeout. No answer from the browser " + awaited +
                                    " A sign-in repeated at once is not waited out a second time.")
                                       .c_str());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));

    // A moment later the port serves a new sign-in.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    RunningServer later("s", port, "5");
    ASSERT_TRUE(later->IsListening());
    EXPECT_EQ(Curl("'" + later.Url("/oauth/callback?code=c&state=s") + "'"), WEBServer::SuccessAnswer());
    later->Join();
    EXPECT_EQ(later->GetCode(), "c");
    EXPECT_EQ(later->WaitSummary(), "");
}

// A wait that the connect's login time-out ended refuses the immediate repeat with that time-out's own state
// and words, as the first attempt failed.
TEST(CallbackWebServer, AnImmediateRepeatAfterTheLoginTimeOutIsRefusedAsThatTimeOut) {
    const std::string port = std::to_string(FreePort());
    const std::string refusal =
        "Login timeout expired: SQL_ATTR_LOGIN_TIMEOUT (1 s) ended before the browser sign-in finished.";
    {
        WEBServer first("s", port, "1", refusal);
        first.LaunchServer();
        WaitForServer(first);
        first.Join();
        EXPECT_TRUE(first.IsTimeout());
    }
    WEBServer repeat("s", port, "1");
    repeat.LaunchServer();
    try {
        WaitForServer(repeat);
        ADD_FAILURE() << "the repeat waited again";
    } catch (const SqlException& error) {
        EXPECT_EQ(error.GetSqlState(), "HYT00");
        EXPECT_STREQ(error.what(), (refusal + " A sign-in repeated at once is not waited out a second time.").c_str());
    }
}

// One connection trickling its request a byte at a time neither holds up a real browser's answer nor the
// end of the sign-in's time-out.
TEST(CallbackWebServer, ASlowSenderNeitherBlocksTheBrowserNorOutlastsTheTimeOut) {
    const std::string request = "POST /lumara HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n";
    const auto trickle = [&request](uint16_t port, std::atomic<bool>& stop) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
            for (std::size_t i = 0; i < request.size() && !stop; ++i) {
                if (::send(fd, &request[i], 1, MSG_NOSIGNAL) != 1) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(600));
            }
        }
        ::close(fd);
    };
    {
        RunningServer server("s", "20");
        std::atomic<bool> stop{false};
        std::thread slow(trickle, server->GetListenPort(), std::ref(stop));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Curl("--data 'code=c&state=s' '" + server.Url("/oauth/callback") + "'"), WEBServer::SuccessAnswer());
        server->Join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(server->GetCode(), "c");
        stop = true;
        slow.join();
    }
    RunningServer server("s", "3");
    std::atomic<bool> stop{false};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> slow;
    // More at once than the server keeps open, each started before the last one's deadline.
    for (int i = 0; i < 20; ++i) slow.emplace_back(trickle, server->GetListenPort(), std::ref(stop));
    server->Join();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, std::chrono::milliseconds(4500));
    EXPECT_GE(waited, std::chrono::milliseconds(2900));
    EXPECT_FALSE(server->IsTimeout());
    EXPECT_EQ(server->GetCode(), "");
    stop = true;
    for (std::thread& thread : slow) thread.join();
}

// Another local program opening idle connections as fast as it can (each reset when it has held a few
// hundred) cannot keep the browser's post out: the post is served within the sign-in's time-out.
TEST(CallbackWebServer, AFloodOfIdleConnectionsDoesNotStarveTheBrowsersPost) {
    RunningServer server("s", "30");
    const uint16_t port = server->GetListenPort();
    std::atomic<bool> stop{false};
    std::atomic<long> opened{0};
    const auto flood = [port, &stop, &opened] {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::vector<int> held;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (!stop && std::chrono::steady_clock::now() < deadline) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (fd < 0) break;
            // Reset when closed: the flood's ports never wait out a close.
            const linger reset{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
            held.push_back(fd);
            ++opened;
            if (held.size() >= 128) {
                for (const int old : held) ::close(old);
                held.clear();
            }
        }
        for (const int old : held) ::close(old);
    };
    std::vector<std::thread> flooders;
    for (int i = 0; i < 4; ++i) flooders.emplace_back(flood);
    // The post goes once the flood is in full swing: 20,000 connections opened, or two seconds of them on a
    // machine too busy to open that many (the flood goes on while the post is served).
    const auto swing = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (opened < 20000 && std::chrono::steady_clock::now() < swing) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(Curl("--max-time 30 --data 'code=c&state=s' '" + server.Url("/oauth/callback") + "'"),
              WEBServer::SuccessAnswer());
    server->Join();
    EXPECT_EQ(server->GetCode(), "c");
    stop = true;
    for (std::thread& thread : flooders) thread.join();
}

// A browser's post sent in two parts (its head, then its body a moment later) from a plain socket; what came
// back before the server closed (at most ten seconds of waiting).
std::string SlowPost(uint16_t port, const std::string& body) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        const std::string head = "POST /oauth/callback HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                 "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n";
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::send(fd, body.data(), body.size(), MSG_NOSIGNAL);
        char buffer[4096];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

// Another local program flooding the port with connections (idle ones, or ones that each send one byte, each
// reset when it has held a few hundred) cannot keep a browser's post out, even one whose body comes a moment
// after its head: every post is answered, the wrong states with the failure page, the right one with success.
TEST(CallbackWebServer, EveryPostIsServedUnderAFloodOfConnections) {
    for (const bool one_byte : {false, true}) {
        SCOPED_TRACE(one_byte ? "each flood connection sends a byte" : "idle flood connections");
        RunningServer server("s", "60");
        const uint16_t port = server->GetListenPort();
        std::atomic<bool> stop{false};
        std::atomic<long> opened{0};
        const auto flood = [port, one_byte, &stop, &opened] {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            std::vector<int> held;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!stop && std::chrono::steady_clock::now() < deadline) {
                const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                if (fd < 0) break;
                const linger reset{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
                if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 && one_byte) {
                    ::send(fd, "P", 1, MSG_NOSIGNAL);
                }
                held.push_back(fd);
                ++opened;
                if (held.size() >= 256) {
                    for (const int old : held) ::close(old);
                    held.clear();
                }
            }
            for (const int old : held) ::close(old);
        };
        std::vector<std::thread> flooders;
        for (int i = 0; i < 4; ++i) flooders.emplace_back(flood);
        const auto swing = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (opened < 20000 && std::chrono::steady_clock::now() < swing) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (int post = 0; post < 6; ++post) {
            EXPECT_EQ(SlowPost(port, "code=c&state=wrong"), WEBServer::FailureAnswer()) << post;
        }
        EXPECT_EQ(SlowPost(port, "code=c&state=s"), WEBServer::SuccessAnswer());
        server->Join();
        EXPECT_EQ(server->GetCode(), "c");
        stop = true;
        for (std::thread& thread : flooders) thread.join();
    }
}

TEST(CallbackWebServer, TheLogHoldsTheCallbacksPathsAndSizesNeverItsValues) {
    LogCapture log(Logger::TRACE);
    {
        RunningServer get("state-get-1");
        // A refused request line is logged too: its query stays out of that line as well.
        Curl("'" + get.Url("/elsewhere?code=code-refused-7&state=state-get-1") + "'");
        Curl("'" + get.Url("/oauth/callback?code=code-secret-7&state=state-get-1") + "'");
        get->Join();
        ASSERT_EQ(get->GetCode(), "code-secret-7");
        RunningServer post("relay-post-1");
        Curl("-H 'Cookie: session=cookie-secret-7' --data 'SAMLResponse=saml-secret-7&RelayState=relay-post-1' '" +
             post.Url("/lumara") + "'");
        post->Join();
        ASSERT_EQ(post->GetSamlResponse(), "saml-secret-7");
    }
    const std::string text = log.Text();
    EXPECT_NE(text.find("GET /oauth/callback (query of 36 bytes)"), std::string::npos) << text;
    EXPECT_NE(text.find("POST /lumara"), std::string::npos) << text;
    EXPECT_NE(text.find("body of 50 bytes"), std::string::npos) << text;
    for (const char* value : {"code-refused-7", "code-secret-7", "state-get-1", "saml-secret-7", "cookie-secret-7",
                              "relay-post-1"}) {
        EXPECT_EQ(text.find(value), std::string::npos) << value << " is in the log";
    }
}

TEST(CallbackRequestParser, HeaderLinesAndBodies) {
    CallbackRequestParser post;
    for (const char* line : {"POST /oauth/callback HTTP/1.1\r", "Content-Type: application/x-www-form-urlencoded\r",
                             "Content-Length: 13\r", "Content-Length: 99\r", "\r"}) {
        post.ParseLine(line);
    }
    EXPECT_EQ(post.DeclaredBodyLength(), 13u);  // the first of repeated headers
    post.ParseLine("code=1&code=0");
    ASSERT_TRUE(post.IsFinished());
    EXPECT_EQ(post.RetrieveResult("code", "code", "0", "test"), "0");

    for (const char* header : {"Content-Length: 1x\r", "Content-Length: \r", "Content-Length: 9999999999\r",
                               "Content-Type: text/plain\r"}) {
        CallbackRequestParser undeclared;
        undeclared.ParseLine("POST /lumara HTTP/1.1\r");
        undeclared.ParseLine(header);
        EXPECT_EQ(undeclared.DeclaredBodyLength(), std::numeric_limits<std::size_t>::max()) << header;
    }

    CallbackRequestParser bare_newlines;
    bare_newlines.ParseLine("POST /oauth/callback HTTP/1.1");
    EXPECT_THROW(bare_newlines.ParseLine(""), std::runtime_error);

    CallbackRequestParser lower_case;
    lower_case.ParseLine("POST /lumara HTTP/1.1");
    lower_case.ParseLine("content-type: application/x-www-form-urlencoded\r");
    lower_case.ParseLine("Content-Length: 3\r");
    lower_case.ParseLine("\r");
    EXPECT_THROW(lower_case.ParseLine("a=b"), std::runtime_error);

    CallbackRequestParser oversized;
    oversized.ParseLine("POST /lumara HTTP/1.1");
    EXPECT_THROW(oversized.ParseLine("X: " + std::string(8200, 'a')), std::runtime_error);
}

}  // namespace
