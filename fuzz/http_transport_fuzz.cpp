// Fuzz target for the HTTP transport's reading of a response's head, as libcurl hands it the lines: the status
// line, interim answers, Content-Length lines that must agree, the Location of a redirect and the redirect
// policy that judges it, then the body. The input after its control byte is what a server on loopback answers
// to every request; the control byte chooses whether redirects are followed, whether the request is signed
// (which no redirect may take along) and whether it is a HEAD. Every request goes through that server as the
// session's proxy, so that a redirect to any host reaches it too and nothing leaves the machine. Each input's
// answer follows a plain one on the same handles, as a request meets handles earlier transfers used. A
// response is read to its end or its failure, and a failure must say why.
#include "compat/http/http_transport.h"
#include "compat/http/redirect_policy.h"
#include "fuzz/require.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace {

// Answers every connection with the current answer, then closes it: a server that says what the input says.
class LoopbackServer {
public:
    LoopbackServer() {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        Require(bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(m_listener, 16) == 0 &&
                getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        m_port = ntohs(address.sin_port);
        std::thread([this] { Serve(); }).detach();
    }
    uint16_t Port() const { return m_port; }
    void SetAnswer(std::string_view answer) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answer.assign(answer);
    }

private:
    void Serve() {
        for (;;) {
            const int connection = accept(m_listener, nullptr, nullptr);
            if (connection < 0) continue;
            ReadRequestHead(connection);
            std::string answer;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                answer = m_answer;
            }
            for (std::size_t sent = 0; sent < answer.size();) {
                const ssize_t wrote = send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (wrote <= 0) break;
                sent += static_cast<std::size_t>(wrote);
            }
            close(connection);
        }
    }
    // Up to the blank line that ends the request's head, or whatever came within a second.
    static void ReadRequestHead(int connection) {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            pollfd ready{connection, POLLIN, 0};
            if (poll(&ready, 1, 1000) <= 0) return;
            const ssize_t got = recv(connection, buffer, sizeof(buffer), 0);
            if (got <= 0) return;
            head.append(buffer, static_cast<std::size_t>(got));
        }
    }

    int m_listener = -1;
    uint16_t m_port = 0;
    std::mutex m_mutex;
    std::string m_answer;
};

LoopbackServer& Server() {
    static LoopbackServer* server = new LoopbackServer();  // its thread runs for the process's life
    return *server;
}

// One request through the server, read to its end or its failure.
void Exchange(LoopbackServer& server, uint8_t control) {
    compat::http::SessionOptions options;
    options.proxyUrl = "http://127.0.0.1:" + std::to_string(server.Port());
    options.connectTimeoutMs = 2000;
    options.receiveTimeoutMs = 2000;
    compat::http::Session session(options);
    compat::http::Connection connection(session, "service.test", 80);
    compat::http::Request request(connection, (control & 4) != 0 ? "HEAD" : "GET", "/path?q=1", false);
    request.SetFollowRedirects((control & 1) != 0);
    if ((control & 2) != 0) Require(request.AddHeaders("Authorization: ZURO4-HMAC-SHA256 signature\r\n"));
    if (!request.Send() || !request.ReceiveResponse()) {
        Require(compat::http::LastError() != 0);
        return;
    }
    (void)request.StatusCode();
    (void)request.RawHeaders();
    char buffer[4096];
    for (std::size_t read = 1; read > 0;) {
        if (!request.ReadData(buffer, sizeof(buffer), read)) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    LoopbackServer& server = Server();
    // A plain answer first, so that the input's answer always meets handles a transfer has used before, as
    // every request but a process's first does.
    server.SetAnswer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Plain: 1\r\n\r\nok");
    Exchange(server, 0);
    const std::string_view answer(reinterpret_cast<const char*>(data) + 1, size - 1);
    server.SetAnswer(answer);
    Exchange(server, control);

    // The policy on its own, the answer taken as a Location value whatever its form.
    compat::http::RedirectAttempt attempt;
    attempt.from = "http://service.test/path?q=1";
    attempt.location = answer;
    attempt.signedRequest = (control & 2) != 0;
    (void)compat::http::RedirectRefusal(attempt);
    return 0;
}
