#include "runtime/wrapper/program_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace Zuro::Crt::Process {
namespace {

// The path the C library searches when PATH is not set.
constexpr std::string_view kDefaultSearchPath = "/bin:/usr/bin";

bool IsRunnableFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

}  // namespace

std::string FindProgram(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return name;
    const char* variable = std::getenv("PATH");
    const std::string_view search = variable != nullptr ? std::string_view(variable) : kDefaultSearchPath;
    for (std::size_t at = 0; at <= search.size();) {
        const std::size_t end = std::min(search.find(':', at), search.size());
        const std::string_view folder = search.substr(at, end - at);
        const std::string candidate = folder.empty() ? name : std::string(folder) + "/" + name;
        if (IsRunnableFile(candidate)) return candidate;
        at = end + 1;
    }
    return {};
}

}  // namespace Zuro::Crt::Process
