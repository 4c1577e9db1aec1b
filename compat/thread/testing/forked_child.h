#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

// Runs a test's work in a forked child of the test program and tells how it ended, so that a test can show what
// a child inherits of its parent: the child's exit status is the work's answer, and a child that hangs is
// killed after `limit` instead of holding the test up.
namespace compat::thread::testing {

// A child killed past its limit (or that ended by a signal).
inline constexpr int kChildHung = -1;

// `work` returns the child's exit status (0 for success); the child ends with _exit, running none of the
// parent's exit handlers.
template <typename Work>
int RunInForkedChild(Work work, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const pid_t child = fork();
    if (child < 0) return kChildHung;
    if (child == 0) _exit(work());
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return kChildHung;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : kChildHung;
}

}  // namespace compat::thread::testing
