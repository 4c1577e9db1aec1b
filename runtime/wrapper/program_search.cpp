#include "runtime/wrapper/program_search.h"

#include "compat/fs/file_ownership.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace Zuro::Crt::Process {
namespace {

// The path the C library searches when PATH is not set.
constexpr std::string_view kDefaultSearchPath = "/bin:/usr/bin";

// 0 when the file at `fd` (or at `path` from the current folder, for AT_FDCWD) is a regular file this process
// may execute; else the errno the system's exec would fail with.
int WhyNotRunnable(int fd, const char* path) {
    const int flags = fd == AT_FDCWD ? 0 : AT_EMPTY_PATH;
    struct stat status {};
    if (::fstatat(fd, path, &status, flags) != 0) return errno;
    if (!S_ISREG(status.st_mode)) return EACCES;
    return ::faccessat(fd, path, X_OK, AT_EACCESS | flags) == 0 ? 0 : errno;
}

FoundProgram Open(const std::string& path, ProgramTrust trust) {
    FoundProgram found;
    found.path = path;
    if (trust == ProgramTrust::kOnlyIfNoOneElseCouldChangeIt) {
        compat::fs::JudgedPath judged = compat::fs::JudgePath(path);
        found.refusal = std::move(judged.why);
        if (!found.refusal.empty()) return found;
        found.file = std::move(judged.entry);
        if (!found.file) errno = ENOENT;
    } else {
        found.file = compat::fs::Descriptor(::open(path.c_str(), O_PATH | O_CLOEXEC));
    }
    found.error = found.file ? WhyNotRunnable(found.file.Get(), "") : errno;
    if (found.error != 0) found.file = compat::fs::Descriptor();
    return found;
}

}  // namespace

FoundProgram FindProgram(const std::string& name, ProgramTrust trust) {
    if (name.find('/') != std::string::npos) return Open(name, trust);
    FoundProgram none;
    none.error = ENOENT;
    if (name.empty()) return none;
    const char* variable = std::getenv("PATH");
    const std::string_view search = variable != nullptr ? std::string_view(variable) : kDefaultSearchPath;
    for (std::size_t at = 0; at <= search.size();) {
        const std::size_t end = std::min(search.find(':', at), search.size());
        const std::string_view folder = search.substr(at, end - at);
        const std::string candidate = folder.empty() ? name : std::string(folder) + "/" + name;
        // As exec*p(), the search goes on past a file that may not be executed, and says so when nothing
        // else is found.
        const int error = WhyNotRunnable(AT_FDCWD, candidate.c_str());
        if (error == 0) return Open(candidate, trust);
        if (error == EACCES) none.error = EACCES;
        at = end + 1;
    }
    return none;
}

}  // namespace Zuro::Crt::Process
