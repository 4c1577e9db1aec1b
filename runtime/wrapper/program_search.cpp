#include "runtime/wrapper/program_search.h"

#include "compat/fs/file_ownership.h"
#include "runtime/wrapper/elf_loader.h"
#include "runtime/wrapper/interpreter_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace Zuro::Crt::Process {
namespace {

// The path the C library searches when PATH is not set.
constexpr std::string_view kDefaultSearchPath = "/bin:/usr/bin";

// How many scripts deep interpreters are followed: as far as the kernel itself follows them, and so far
// that a script naming itself (which the kernel refuses) is judged no further.
constexpr int kMaxInterpreterLevels = 4;

// The files a name leads the exec*p() search to, in the order it tries them: a name holding a "/" is the
// path itself; any other is looked for in each folder of PATH (the system's default path when PATH is not
// set, an empty entry meaning the current folder).
std::vector<std::string> SearchedPaths(const std::string& name) {
    if (name.find('/') != std::string::npos) return {name};
    std::vector<std::string> paths;
    if (name.empty()) return paths;
    const char* variable = std::getenv("PATH");
    const std::string_view search = variable != nullptr ? std::string_view(variable) : kDefaultSearchPath;
    for (std::size_t at = 0; at <= search.size();) {
        const std::size_t end = std::min(search.find(':', at), search.size());
        const std::string_view folder = search.substr(at, end - at);
        paths.push_back(folder.empty() ? name : std::string(folder) + "/" + name);
        at = end + 1;
    }
    return paths;
}

bool IsInGroup(gid_t group) {
    if (::getegid() == group) return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int listed = ::getgroups(count, groups.data());
    return listed > 0 && std::find(groups.begin(), groups.begin() + listed, group) != groups.begin() + listed;
}

// Whether the mode lets this process execute the file as the kernel's exec reads it: the owner by the
// owner's bit, a member of the file's group (by the primary group or another) by the group's, anyone else by
// the others'; root by any of them. Every kernel answers this, where a faccessat() of an open file needs
// faccessat2 (Linux 5.8), which older kernels and some container runtimes' filters refuse.
bool ModeLetsThisUserExecute(const struct stat& status) {
    const uid_t user = ::geteuid();
    if (user == 0) return (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    if (status.st_uid == user) return (status.st_mode & S_IXUSR) != 0;
    if (IsInGroup(status.st_gid)) return (status.st_mode & S_IXGRP) != 0;
    return (status.st_mode & S_IXOTH) != 0;
}

// 0 when the file open at `fd` is a regular file this process may execute; else the errno the system's exec
// would fail with.
int WhyNotRunnable(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return errno;
    if (!S_ISREG(status.st_mode) || !ModeLetsThisUserExecute(status)) return EACCES;
    struct statvfs mount {};
    if (::fstatvfs(fd, &mount) == 0 && (mount.f_flag & ST_NOEXEC) != 0) return EACCES;
    return 0;
}

int WhyNotRunnableAt(const std::string& path) {
    const compat::fs::Descriptor file(::open(path.c_str(), O_PATH | O_CLOEXEC));
    return file ? WhyNotRunnable(file.Get()) : errno;
}

std::string ProgramName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The program /usr/bin/env starts for the argument a "#!" line gives it, as far as it can be told: none ("")
// when there is no argument (env then runs the script itself). Nothing when env is given what could change
// the search or the program (options, variables) or what its -S splits with quotes, escapes, variables or
// comments.
std::optional<std::string> ProgramEnvStarts(const std::optional<std::string>& argument) {
    if (!argument) return std::string();
    std::string_view given = *argument;
    if (given.starts_with("-S")) {
        given.remove_prefix(2);
        if (given.find_first_of("\\'\"$#") != std::string_view::npos) return std::nullopt;
        constexpr std::string_view kSpaces = " \t\v\f\r";
        const std::size_t word = given.find_first_not_of(kSpaces);
        if (word == std::string_view::npos) return std::string();
        given = given.substr(word, given.find_first_of(kSpaces, word) - word);
    }
    if (given.starts_with("-") || given.find('=') != std::string_view::npos) return std::nullopt;
    return std::string(given);
}

struct Judgement {
    bool runnable = false;  // the kernel could start what the path leads to
    std::string distrust;   // why another user could change what it starts ("" when no one could)
};

std::string DistrustOfWhatStarts(int file, int level);

// A program the kernel (or a program) finds by its name at start-up is judged by that name: the path, every
// folder and link on its way and the file, then what it starts in turn.
Judgement JudgeProgramAt(const std::string& path, int level) {
    compat::fs::JudgedPath judged = compat::fs::JudgePath(path);
    if (!judged.why.empty()) return {false, std::move(judged.why)};
    // What is not there, or cannot be started, could be put in place by no one else.
    if (!judged.entry || WhyNotRunnable(judged.entry.Get()) != 0) return {};
    return {true, DistrustOfWhatStarts(judged.entry.Get(), level)};
}

// What env starts is found by its own search of PATH, when it starts, not through the file judged here: every
// file it may try before the one it runs must be one no one else could put in place.
std::string DistrustOfWhatEnvStarts(const InterpreterLine& line, int level) {
    const std::string env = "its interpreter " + line.interpreter;
    const std::optional<std::string> program = ProgramEnvStarts(line.argument);
    if (!program) {
        return env + " is given \"" + *line.argument + "\": only a program's name, or -S and plain words, is judged";
    }
    for (const std::string& candidate : SearchedPaths(*program)) {
        const Judgement judged = JudgeProgramAt(candidate, level);
        if (!judged.distrust.empty()) {
            const bool searched = program->find('/') == std::string::npos;
            return env + (searched ? " looks on PATH for " + *program + " at " : " starts ") + candidate + ": " +
                   judged.distrust;
        }
        if (judged.runnable) break;
    }
    return "";
}

// The loader an ELF program names is opened by the kernel by that name and runs before the program: it is
// judged by the name, as a script's interpreter is. Being mapped rather than executed, it starts nothing
// further of its own.
std::string DistrustOfLoader(int contents) {
    const ElfLoader elf = ReadElfLoader(contents);
    if (!elf.untold.empty() || elf.loader.empty()) return elf.untold;
    const std::string why = compat::fs::WhyOthersMayChangePath(elf.loader);
    return why.empty() ? "" : "its loader " + elf.loader + ": " + why;
}

// Why the start of the file open at `file` would have the kernel run something another user could change
// ("" when it would not): a script's interpreter, judged by the name its first line gives, which is what the
// kernel opens, and what that interpreter starts in its turn; or an ELF program's loader.
std::string DistrustOfWhatStarts(int file, int level) {
    // The descriptor may be one that can only be passed around; the file it holds is opened again to read.
    const compat::fs::Descriptor contents(
        ::open(("/proc/self/fd/" + std::to_string(file)).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!contents) return std::string("it cannot be opened to see what starts it: ") + std::strerror(errno);
    const InterpreterLine line = ReadInterpreterLine(contents.Get());
    if (!line.untold.empty()) return line.untold;
    if (!line.script) return DistrustOfLoader(contents.Get());
    if (level == kMaxInterpreterLevels) {
        return "its interpreters are scripts more than " + std::to_string(kMaxInterpreterLevels) + " levels deep";
    }
    const Judgement interpreter = JudgeProgramAt(line.interpreter, level + 1);
    if (!interpreter.distrust.empty()) return "its interpreter " + line.interpreter + ": " + interpreter.distrust;
    if (!interpreter.runnable || ProgramName(line.interpreter) != "env") return "";
    return DistrustOfWhatEnvStarts(line, level + 1);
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
    found.error = found.file ? WhyNotRunnable(found.file.Get()) : errno;
    if (found.error == 0 && trust == ProgramTrust::kOnlyIfNoOneElseCouldChangeIt) {
        found.refusal = DistrustOfWhatStarts(found.file.Get(), 0);
    }
    if (found.error != 0 || !found.refusal.empty()) found.file = compat::fs::Descriptor();
    return found;
}

}  // namespace

FoundProgram FindProgram(const std::string& name, ProgramTrust trust) {
    if (name.find('/') != std::string::npos) return Open(name, trust);
    FoundProgram none;
    none.error = ENOENT;
    // As exec*p(), the search goes on past a file that may not be executed, and says so when nothing else is
    // found.
    for (const std::string& candidate : SearchedPaths(name)) {
        const int error = WhyNotRunnableAt(candidate);
        if (error == 0) return Open(candidate, trust);
        if (error == EACCES) none.error = EACCES;
    }
    return none;
}

}  // namespace Zuro::Crt::Process
