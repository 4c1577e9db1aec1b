/*
 * Starts a server as a child process, learns its port and stops it again, and makes the keys and
 * certificates for TLS. Two pipes join parent and child: the child prints its port as the first
 * line of its stdout, and the end of its stdin tells it to stop. The certificates are made once
 * per process, in a temporary folder.
 */
#include "sdk/core/http/testing/test_server.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace Zuro::Http::Testing {

std::string SourceRoot() {
    if (const char* root = std::getenv("LUMARA_SOURCE_DIR")) return root;
    // Five steps up: from /src/sdk/core/http/testing/test_server.cpp to /src.
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path().parent_path();
}

TestServer::TestServer(const std::vector<std::string>& arguments)
    : TestServer(Program{[&arguments] {
          std::vector<std::string> commandLine = {"/usr/bin/python3",
                                                  SourceRoot() + "/sdk/core/http/testing/http_test_server.py"};
          commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
          return commandLine;
      }()}) {}

TestServer::TestServer(const Program& program) {
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    // The child must not keep the write end of its own stdin, or it would never see the end of
    // input there.
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    // A copy, because posix_spawn takes pointers to non-const characters; it has to outlive args,
    // which points into it.
    std::vector<std::string> argv = program.commandLine;
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    // With this end still open in the parent, the read below would hang if the child died before
    // printing a line.
    close(fromChild[1]);
    if (spawned != 0) throw std::runtime_error("cannot start the test server");
    m_pid = pid;
    m_stdin = toChild[1];
    std::string line;
    char c;
    while (read(fromChild[0], &c, 1) == 1 && c != '\n') line += c;
    close(fromChild[0]);
    // No output or a line without a leading number gives 0, which counts as failure.
    m_port = static_cast<uint16_t>(std::atoi(line.c_str()));
    if (m_port == 0) throw std::runtime_error("the test server reported no port");
}

TestServer::~TestServer() {
    // Has to precede waitpid, which blocks until the child exits.
    if (m_stdin >= 0) close(m_stdin);
    if (m_pid > 0) {
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
}

std::string TestServer::Url(const std::string& path, bool tls) const {
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + path;
}

namespace {

void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}

}  // namespace

// The folder of the test CA's and the server's keys, removed when the test program ends.
struct KeyFolder {
    std::string path;
    ~KeyFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

const TestCertificates& MakeTestCertificates() {
    // The folder object is returned as a temporary and built in place; a named local could be
    // copied, and its destructor would delete the new folder.
    static const KeyFolder folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "zuro_tls_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        return KeyFolder{pattern};
    }();
    static const TestCertificates certificates = [] {
        TestCertificates made;
        made.directory = folder.path;
        made.caFile = made.directory + "/ca.pem";
        made.certFile = made.directory + "/server.pem";
        made.keyFile = made.directory + "/server.key";
        const std::string d = made.directory;
        Run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=LumaraTestCA -keyout " + d + "/ca.key -out " +
            made.caFile + " >/dev/null 2>&1");
        Run("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + made.keyFile + " -out " + d +
            "/server.csr >/dev/null 2>&1");
        Run("printf 'subjectAltName=IP:127.0.0.1\\n' > " + d + "/ext.cnf");
        Run("openssl x509 -req -days 2 -in " + d + "/server.csr -CA " + made.caFile + " -CAkey " + d +
            "/ca.key -CAcreateserial -extfile " + d + "/ext.cnf -out " + made.certFile + " >/dev/null 2>&1");
        return made;
    }();
    return certificates;
}

std::string PatternBytes(std::size_t size) {
    std::string bytes(size, '\0');
    // The i / 251 term breaks the 256-byte period of i * 7: byte 0 is 0 but byte 256 is 1, so data
    // shifted by one such block shows up.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

}  // namespace Zuro::Http::Testing
