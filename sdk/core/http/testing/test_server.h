#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Zuro::Http::Testing {

// A local server in a child process on a free port of 127.0.0.1: it prints the port on its first output
// line and stops when this object closes its standard input. By default the HTTP client tests' server
// (http_test_server.py).
class TestServer {
public:
    explicit TestServer(const std::vector<std::string>& arguments = {});
    struct Program {
        std::vector<std::string> commandLine;  // the executable's absolute path first
    };
    explicit TestServer(const Program& program);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    uint16_t Port() const { return m_port; }
    std::string Url(const std::string& path, bool tls = false) const;

private:
    int m_pid = -1;
    int m_stdin = -1;
    uint16_t m_port = 0;
};

// A CA and a server certificate for 127.0.0.1 signed by it, made with the openssl command.
struct TestCertificates {
    std::string directory;
    std::string caFile;
    std::string certFile;
    std::string keyFile;
};
const TestCertificates& MakeTestCertificates();

std::string SourceRoot();

// The body the test server sends for "/pattern?n=<size>".
std::string PatternBytes(std::size_t size);

}  // namespace Zuro::Http::Testing
