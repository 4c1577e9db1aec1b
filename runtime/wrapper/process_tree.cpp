#include "runtime/wrapper/process_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace Zuro::Crt::Process {
namespace {

// A process that starts another between two looks is found in the next one; a program that keeps doing
// so is stopped a round later. Past this many rounds what is stopped already is killed.
constexpr int kMaxRounds = 16;

struct ProcessEntry {
    pid_t parent = 0;
    pid_t group = 0;
    bool holdsOutput = false;  // the write end of an output pipe, and no read end of one
};

// The numeric file names of a /proc folder: process ids, or a process's descriptors.
template <typename Visit>
void ForEachNumber(const std::string& folder, Visit visit) {
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) return;
    while (const dirent* entry = readdir(directory)) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && number >= 0) visit(static_cast<int>(number));
    }
    closedir(directory);
}

// Parent and process group from /proc/<pid>/stat; the name field may hold blanks and parentheses.
bool ReadParentAndGroup(pid_t pid, ProcessEntry& entry) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* file = std::fopen(path.c_str(), "re");
    if (file == nullptr) return false;
    char text[1024];
    const std::size_t length = std::fread(text, 1, sizeof(text) - 1, file);
    std::fclose(file);
    text[length] = '\0';
    const char* nameEnd = std::strrchr(text, ')');
    if (nameEnd == nullptr) return false;
    char state = 0;
    int parent = 0;
    int group = 0;
    if (std::sscanf(nameEnd + 1, " %c %d %d", &state, &parent, &group) != 3) return false;
    entry.parent = parent;
    entry.group = group;
    return true;
}

// Whether the descriptor's open flags (its /proc fdinfo) are write-only.
bool OpenForWritingOnly(const std::string& fdinfoPath) {
    FILE* file = std::fopen(fdinfoPath.c_str(), "re");
    if (file == nullptr) return false;
    char line[256];
    unsigned int flags = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof(line), file) != nullptr) {
        found = std::sscanf(line, "flags: %o", &flags) == 1;
    }
    std::fclose(file);
    return found && (flags & O_ACCMODE) == O_WRONLY;
}

// Whether the process holds an output pipe's write end without a read end. The application, and any
// process it forked without exec while the pipes were open, holds a read end: those are not the program's.
bool HoldsOutputOnly(pid_t pid, const std::vector<ino_t>& outputPipes) {
    const std::string folder = "/proc/" + std::to_string(pid);
    bool writes = false;
    bool reads = false;
    ForEachNumber(folder + "/fd", [&](int fd) {
        char target[64];
        const std::string link = folder + "/fd/" + std::to_string(fd);
        const ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
        if (length <= 0) return;
        target[length] = '\0';
        unsigned long inode = 0;
        if (std::sscanf(target, "pipe:[%lu]", &inode) != 1) return;
        if (std::find(outputPipes.begin(), outputPipes.end(), static_cast<ino_t>(inode)) == outputPipes.end()) return;
        (OpenForWritingOnly(folder + "/fdinfo/" + std::to_string(fd)) ? writes : reads) = true;
    });
    return writes && !reads;
}

std::map<pid_t, ProcessEntry> ReadProcessTable(const std::vector<ino_t>& outputPipes) {
    std::map<pid_t, ProcessEntry> table;
    const pid_t self = getpid();
    ForEachNumber("/proc", [&](int pid) {
        if (pid == self || pid <= 1) return;
        ProcessEntry entry;
        if (!ReadParentAndGroup(pid, entry)) return;
        entry.holdsOutput = HoldsOutputOnly(pid, outputPipes);
        table.emplace(pid, entry);
    });
    return table;
}

// The program's group and the holders of its output, then everything that descends from them or from the
// program itself. A `reaped` program is gone: its id may be another process's, and its children have a new
// parent.
std::set<pid_t> StartedBy(pid_t program, bool reaped, const std::map<pid_t, ProcessEntry>& table) {
    std::set<pid_t> found;
    if (!reaped) found.insert(program);
    for (const auto& [pid, entry] : table) {
        if ((entry.group == program && !(reaped && pid == program)) || entry.holdsOutput) found.insert(pid);
    }
    std::multimap<pid_t, pid_t> children;
    for (const auto& [pid, entry] : table) children.emplace(entry.parent, pid);
    std::vector<pid_t> pending(found.begin(), found.end());
    while (!pending.empty()) {
        const pid_t parent = pending.back();
        pending.pop_back();
        const auto [first, last] = children.equal_range(parent);
        for (auto child = first; child != last; ++child) {
            if (found.insert(child->second).second) pending.push_back(child->second);
        }
    }
    return found;
}

}  // namespace

void KillProgramAndWhatItStarted(pid_t program, const std::vector<ino_t>& outputPipes, ProgramState state) {
    // Not waited for yet, the program keeps its process id, and so its group's, from being reused (where the
    // kernel reaps children for the application, only an exit at this very moment could free them).
    const bool reaped = state == ProgramState::kReapedElsewhere;
    if (!reaped) kill(-program, SIGSTOP);
    std::set<pid_t> stopped;
    for (int round = 0; round < kMaxRounds; ++round) {
        bool more = false;
        for (const pid_t pid : StartedBy(program, reaped, ReadProcessTable(outputPipes))) {
            if (!stopped.insert(pid).second) continue;
            kill(pid, SIGSTOP);
            more = true;
        }
        if (!more) break;
    }
    if (!reaped) kill(-program, SIGKILL);
    for (const pid_t pid : stopped) kill(pid, SIGKILL);
}

}  // namespace Zuro::Crt::Process
