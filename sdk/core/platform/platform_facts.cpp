#include "sdk/core/platform/platform_facts.h"

#include "sdk/core/platform/environment.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/string/string_utils.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace Zuro::FileSystem {

std::string GetHomeDirectory() {
    static constexpr const char* kTag = "FileSystem";
    ZURO_LOGSTREAM_TRACE(kTag, "Checking HOME for the home directory.");
    std::string home = Zuro::Environment::GetEnv("HOME");
    ZURO_LOGSTREAM_DEBUG(kTag, "Environment value for variable HOME is " << home);
    if (home.empty()) {
        ZURO_LOGSTREAM_WARN(kTag, "Home dir not stored in environment, trying to fetch manually from the OS.");
        long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(bufferSize > 0 ? static_cast<std::size_t>(bufferSize) : 16384);
        struct passwd entry {};
        struct passwd* result = nullptr;
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
            result->pw_dir != nullptr) {
            home = result->pw_dir;
        }
        ZURO_LOGSTREAM_INFO(kTag, "Pulled " << home << " as home directory from the OS.");
    }
    home = Zuro::Utils::StringUtils::Trim(home);
    if (!home.empty() && home.back() != '/') home += '/';
    return home;
}

}  // namespace Zuro::FileSystem

namespace Zuro::OSVersionInfo {

std::string ComputeOSVersionString() {
    struct utsname name {};
    if (uname(&name) != 0) return "Linux";
    return std::string("Linux#") + name.release;
}

std::string ComputeOSVersionArch() {
    struct utsname name {};
    if (uname(&name) != 0) return "unknown";
    const std::string machine = name.machine;
    if (machine == "x86_64") return "AMD64";
    if (machine == "i386" || machine == "i686") return "x86";
    if (machine == "aarch64") return "ARM64";
    if (machine == "ia64") return "IA64";
    return "unknown";
}

std::string GetSysCommandOutput(const char* command) {
    if (command == nullptr) return {};
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    char shell[] = "/bin/sh";
    char flag[] = "-c";
    std::string commandCopy(command);
    char* argv[] = {shell, flag, commandCopy.data(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, shell, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return {};
    }
    std::string output;
    char chunk[255];
    for (;;) {
        const ssize_t n = read(pipeFds[0], chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output.append(chunk, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return Zuro::Utils::StringUtils::Trim(output);
}

}  // namespace Zuro::OSVersionInfo
