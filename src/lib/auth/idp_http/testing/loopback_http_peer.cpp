#include "src/lib/auth/idp_http/testing/loopback_http_peer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr const char* kPeer = R"PY(
import http.server, json, sys, threading
answers = json.load(open(sys.argv[1]))
seen = []
lock = threading.Lock()
done = threading.Event()
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args): pass
    def reply(self, status, text, headers):
        data = b"" if status in (204, 304) else text.encode()
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("content-length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def answer(self):
        length = int(self.headers.get("content-length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace")
        if self.path == "/__quit":
            done.set()
            return self.reply(200, "", {})
        with lock:
            if self.path == "/__requests":
                return self.reply(200, json.dumps(seen), {})
            request = {"method": self.command, "path": self.path, "body": body,
                       "headers": {k.lower(): v for k, v in self.headers.items()}}
            seen.append(request)
            answer = answers.pop(0) if answers else None
        if answer is not None:
            return self.reply(answer.get("status", 200), answer.get("body", ""), answer.get("headers", {}))
        status = int(self.path.rsplit("/", 1)[1]) if self.path.startswith("/status/") else 200
        self.reply(status, json.dumps(request), {"content-type": "application/json"})
    do_GET = do_POST = do_PUT = do_DELETE = answer
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
threading.Thread(target=server.serve_forever, daemon=True).start()
print(server.server_address[1], flush=True)
done.wait()
)PY";

std::string TempFile(const std::string& content) {
    char name[] = "/tmp/lumara-peer-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return {};
    close(fd);
    std::ofstream(name) << content;
    return name;
}

// One plain HTTP/1.0 exchange with the peer; the answer's body.
std::string Exchange(uint16_t port, const std::string& path) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            ssize_t got = 0;
            while ((got = recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(fd);
    const std::size_t body = reply.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : reply.substr(body + 4);
}

}  // namespace

LoopbackHttpPeer::LoopbackHttpPeer(const std::string& answers_json) {
    const std::string script = TempFile(kPeer);
    const std::string answers = TempFile(answers_json);
    process_ = popen(("/usr/bin/python3 " + script + " " + answers).c_str(), "r");
    char line[32] = {};
    if (process_ == nullptr || fgets(line, sizeof line, process_) == nullptr) {
        ADD_FAILURE() << "the HTTP peer did not start";
    } else {
        base_ = "http://127.0.0.1:" + std::to_string(std::atoi(line));
    }
    std::remove(script.c_str());
    std::remove(answers.c_str());
}

LoopbackHttpPeer::~LoopbackHttpPeer() {
    if (process_ == nullptr) return;
    if (!base_.empty()) Control("/__quit");
    pclose(process_);
}

std::string LoopbackHttpPeer::Url(const std::string& path) const {
    return base_ + path;
}

std::string LoopbackHttpPeer::Requests() const {
    return Control("/__requests");
}

std::string LoopbackHttpPeer::Control(const std::string& path) const {
    const uint16_t port = static_cast<uint16_t>(std::atoi(base_.substr(base_.rfind(':') + 1).c_str()));
    return Exchange(port, path);
}
