/*
 * Starts a TLS server as a child process and reads its output through a pipe until it names the
 * port it was given. A constructor that gives up early leaves the port at 0, and the destructor
 * cleans up whichever of the process and the pipe were obtained.
 */
#include "runtime/io/testing/openssl_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

extern char** environ;

namespace runtime_testing {

OpensslServer::OpensslServer(const std::string& certificate, const std::string& key,
                             const std::vector<std::string>& arguments) {
    // Port 0 lets the system pick a free port, so servers running side by side do not collide.
    std::vector<std::string> words = {"timeout", "30",       "openssl", "s_server", "-accept", "127.0.0.1:0",
                                      "-naccept", "1",       "-rev",    "-cert",    certificate, "-key",
                                      key};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of words, which must not change or grow from here until
    // the spawn.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "timeout", &actions, nullptr, argv.data(), environ) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copy. If this one stayed open, the read end would never report end of
    // file after the child died, and the loop below would poll until its deadline.
    close(pipe_ends[1]);
    output_ = pipe_ends[0];
    if (pid_ < 0) return;
    // The server names its port in a line "ACCEPT 127.0.0.1:<port>" once it listens.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string text;
    const std::string marker = "ACCEPT 127.0.0.1:";
    while (std::chrono::steady_clock::now() < deadline) {
        size_t at = text.find(marker);
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
            port_ = static_cast<uint32_t>(std::strtoul(text.c_str() + at + marker.size(), nullptr, 10));
            return;
        }
        pollfd readable = {output_, POLLIN, 0};
        if (poll(&readable, 1, 100) <= 0) continue;
        char buffer[512];
        ssize_t got = read(output_, buffer, sizeof(buffer));
        if (got <= 0) return;
        text.append(buffer, static_cast<size_t>(got));
    }
}

OpensslServer::~OpensslServer() {
    // The signal goes to timeout, which passes it on to openssl; waitpid then reaps the child.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) close(output_);
}

}  // namespace runtime_testing
