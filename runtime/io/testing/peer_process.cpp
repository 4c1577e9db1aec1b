/*
 * Runs a Python peer with its standard input and output on pipes, and blocks in the constructor
 * until the peer prints "ready" or its output ends. The values and the port are filled in there
 * and do not change afterwards. Nothing is ever written to the input pipe: its open write end is
 * what keeps the peer running, until the destructor closes it.
 */
#include "runtime/io/testing/peer_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/testing/external_tools.h"

extern char** environ;

namespace runtime_testing {

std::string SourceRoot() {
    if (const char* root = std::getenv("LUMARA_SOURCE_DIR")) return root;
    std::string file = __FILE__;
    // With a file path of /work/runtime/io/testing/peer_process.cpp this leaves /work.
    return file.substr(0, file.rfind("/runtime/io/testing/"));
}

PeerProcess::PeerProcess(const std::string& script, const std::vector<std::string>& arguments) {
    int to_child[2];
    int from_child[2];
    // Close-on-exec, so that a peer started later does not hold this peer's standard input open: each peer
    // must see its input end when its own owner closes it. The child's dup2 copies drop the flag.
    if (pipe2(to_child, O_CLOEXEC) != 0) return;
    if (pipe2(from_child, O_CLOEXEC) != 0) {
        close(to_child[0]);
        close(to_child[1]);
        return;
    }
    std::vector<std::string> command{kPython, SourceRoot() + "/tests/peers/" + script};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& part : command) argv.push_back(part.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard error is not redirected, so a Python traceback appears among the test's own output.
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends. With from_child[1] still open here, fgets would wait
    // forever on a peer that died before "ready".
    close(to_child[0]);
    close(from_child[1]);
    if (spawned != 0) {
        close(to_child[1]);
        close(from_child[0]);
        return;
    }
    pid_ = pid;
    stdin_ = to_child[1];

    FILE* output = fdopen(from_child[0], "r");
    char line[4096];
    while (output != nullptr && std::fgets(line, sizeof(line), output) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (text == "ready") {
            ready_ = true;
            break;
        }
        // Splits at the first equals sign, so a value may hold more of them: "query=a=b" gives
        // "query" and "a=b". Lines without one are skipped, and a repeated key keeps its last
        // value.
        auto equals = text.find('=');
        if (equals != std::string::npos) values_[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // This closes from_child[0] too, as the stream took it over, so a peer has no reader for
    // anything it prints after "ready".
    if (output != nullptr) std::fclose(output);
    auto port = values_.find("port");
    if (port != values_.end()) port_ = static_cast<uint16_t>(std::stoi(port->second));
}

PeerProcess::~PeerProcess() {
    // The input must close before the wait: that is the peer's signal to stop, and waitpid would
    // otherwise block on a peer still waiting for it.
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) {
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

std::string PeerProcess::Value(const std::string& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? std::string() : it->second;
}

}  // namespace runtime_testing
