#include "src/lib/auth/idp_http/callback_web_server.h"

#include "src/lib/auth/idp_http/callback_request_parser.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/testing/log_capture.h"

#include <gtest/gtest.h>

#include <limits>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace {

// A server on a port the system chooses, listening when the constructor returns.
class RunningServer {
public:
    explicit RunningServer(const std::string& state, const std::string& timeout = "5") : server_(state, "0", timeout) {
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
