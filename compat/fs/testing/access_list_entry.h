#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>
#include <string>

extern char** environ;

// Kept whole in this header, as scratch_folder.h is.
namespace compat::fs {

// Adds entries to the access list of a file or folder with Debian's setfacl, e.g. "u:65534:rw" (the acl
// package); throws when that fails.
inline void AddToAccessList(const std::string& path, const std::string& entries) {
    const char* argv[] = {"setfacl", "-m", entries.c_str(), path.c_str(), nullptr};
    pid_t child = -1;
    int status = 0;
    if (::posix_spawnp(&child, "setfacl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0 ||
        ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("setfacl -m " + entries + " " + path + " failed");
    }
}

}  // namespace compat::fs
