#include "runtime/wrapper/testing/refused_system_call.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>
#include <vector>

extern char** environ;

namespace Zuro::Crt::Process::Testing {
namespace {

#if defined(__x86_64__)
constexpr unsigned kThisArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kThisArchitecture = AUDIT_ARCH_AARCH64;
#else
#error "the architecture this build's system calls are numbered for is not known here"
#endif

// Installs the filter in this process: from here on, and in whatever it starts, `systemCall` fails with
// `error` without reaching the kernel. A process without privileges may install one once it gives up
// gaining any (no set-user-id program could then be fooled by it).
bool RefuseSystemCall(long systemCall, int error) {
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kThisArchitecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(systemCall), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog filter{static_cast<unsigned short>(sizeof(program) / sizeof(program[0])), program};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) != 0) return false;
    // The refusal is what the tests are about: a filter that lets the call through would prove nothing.
    return syscall(systemCall, -1, nullptr, 0, 0) == -1 && errno == error;
}

// The environment without what ties a GoogleTest run to its ctest entry: its shard (the child would run
// only its share of the tests named) and its report file (the child would overwrite the parent's).
std::vector<char*> EnvironmentOfAWholeRun() {
    std::vector<char*> kept;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        if (variable.starts_with("GTEST_TOTAL_SHARDS=") || variable.starts_with("GTEST_SHARD_INDEX=") ||
            variable.starts_with("GTEST_SHARD_STATUS_FILE=") || variable.starts_with("GTEST_OUTPUT=")) {
            continue;
        }
        kept.push_back(*entry);
    }
    kept.push_back(nullptr);
    return kept;
}

}  // namespace

int RunTestsWithSystemCallRefused(long systemCall, int error, const std::string& filter) {
    // Made before the fork: the child only installs its filter and starts the program.
    std::vector<char*> environment = EnvironmentOfAWholeRun();
    const std::string filterArgument = "--gtest_filter=" + filter;
    char program[] = "/proc/self/exe";
    char* const arguments[] = {program, const_cast<char*>(filterArgument.c_str()), nullptr};
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (!RefuseSystemCall(systemCall, error)) _exit(kFilterNotInstalled);
        execve(program, arguments, environment.data());
        _exit(kFilterNotInstalled);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace Zuro::Crt::Process::Testing
