#include "runtime/wrapper/process_runner.h"

#include "compat/fs/descriptor.h"
#include "runtime/wrapper/process_tree.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Zuro::Crt::Process {
namespace {

class Pipe {
public:
    Pipe() {
        if (pipe2(m_fds, O_CLOEXEC) != 0) m_fds[0] = m_fds[1] = -1;
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    bool Valid() const { return m_fds[0] >= 0; }
    int Read() const { return m_fds[0]; }
    int Write() const { return m_fds[1]; }
    void CloseRead() { Close(m_fds[0]); }
    void CloseWrite() { Close(m_fds[1]); }

private:
    static void Close(int& fd) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    int m_fds[2];
};

enum class Drained { kBytes, kNothingYet, kEnd };

// One read of a stream whose read end does not block.
Drained Drain(int fd, std::string& sink, std::size_t limit, bool& truncated) {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0) return errno == EINTR || errno == EAGAIN ? Drained::kNothingYet : Drained::kEnd;
    if (n == 0) return Drained::kEnd;
    const std::size_t room = sink.size() < limit ? limit - sink.size() : 0;
    const std::size_t kept = static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n) : room;
    sink.append(buffer, kept);
    if (kept < static_cast<std::size_t>(n)) truncated = true;
    return Drained::kBytes;
}

// A descriptor that becomes readable when the child exits; -1 where the system has none (the exit is then
// looked for every few milliseconds).
int OpenExitNotice(pid_t child) {
    return static_cast<int>(syscall(SYS_pidfd_open, child, 0));
}

constexpr int kExitLookMs = 10;

enum class Exit { kRunning, kEnded, kReapedElsewhere };

// Whether the program has ended, without waiting and without taking its status: until it is reaped, its
// process id, and so its group's, cannot be handed to another process, so whatever it started that still
// holds the output can be ended by group. An application that ignores SIGCHLD (or sets SA_NOCLDWAIT) has
// its children reaped by the kernel, and one with a reaper of its own may take the status first: the
// program has then ended, but its status is gone.
Exit LookForExit(pid_t child) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        return errno == ECHILD ? Exit::kReapedElsewhere : Exit::kRunning;
    }
    return info.si_pid == child ? Exit::kEnded : Exit::kRunning;
}

// Takes the status of an ended program; false when the application's reaper took it first.
bool Reap(pid_t child, int& status) {
    pid_t done = -1;
    while ((done = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    return done == child;
}

ino_t InodeOf(int fd) {
    struct stat about {};
    return fstat(fd, &about) == 0 ? about.st_ino : 0;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout,
                         std::size_t maxOutputBytes, OutputStreams streams, ProgramTrust trust) {
    if (arguments.empty()) return {};
    return RunProcess(FindProgram(arguments.front(), trust), arguments, timeout, maxOutputBytes, streams);
}

ProcessResult RunProcess(const FoundProgram& program, const std::vector<std::string>& arguments,
                         std::chrono::milliseconds timeout, std::size_t maxOutputBytes, OutputStreams streams) {
    ProcessResult result;
    result.program = program.path;
    result.programRefusal = program.refusal;
    if (arguments.empty() || !result.programRefusal.empty()) return result;
    if (!program.file) {
        result.startError = program.error;
        return result;
    }
    const bool interleaved = streams == OutputStreams::kInterleaved;
    Pipe out;
    std::optional<Pipe> err;
    if (!interleaved) err.emplace();
    if (!out.Valid() || (err && !err->Valid())) {
        result.pipeFailed = true;
        result.startError = errno;
        return result;
    }

    // The file is started through its descriptor, which the child alone inherits (a dup2 onto itself clears
    // its close-on-exec there, not here, where another thread may be starting a program of its own): a
    // script's interpreter reads the script through it. Above the standard streams, which the child's own
    // take.
    compat::fs::Descriptor above;
    int file = program.file.Get();
    if (file <= STDERR_FILENO) {
        above = compat::fs::Descriptor(fcntl(file, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
        if (!above) {
            result.startError = errno;
            return result;
        }
        file = above.Get();
    }
    const std::string started = "/proc/self/fd/" + std::to_string(file);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.Write(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err ? err->Write() : out.Write(), STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, file, file);
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // A process group of its own, so a deadline ends whatever the program started as well.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, started.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    out.CloseWrite();
    if (err) err->CloseWrite();
    if (spawned != 0) {
        result.startError = spawned;
        return result;
    }
    result.started = true;

    // The read ends never block, so the wait for the output and for the program's exit is one poll.
    fcntl(out.Read(), F_SETFL, O_NONBLOCK);
    if (err) fcntl(err->Read(), F_SETFL, O_NONBLOCK);
    int exitNotice = OpenExitNotice(child);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool outOpen = true;
    bool errOpen = err.has_value();
    Exit ended = Exit::kRunning;
    // The output is read to its end, which may come after the program's exit: a process it started may still
    // write, as the program's own output. Its exit, and one whose status the application took, end no read;
    // the deadline ends both.
    while (outOpen || errOpen) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            break;
        }
        const bool watchExit = ended == Exit::kRunning;
        pollfd fds[3] = {{outOpen ? out.Read() : -1, POLLIN, 0},
                         {errOpen ? err->Read() : -1, POLLIN, 0},
                         {watchExit ? exitNotice : -1, POLLIN, 0}};
        const int wait = !watchExit || exitNotice >= 0
                             ? static_cast<int>(left.count())
                             : static_cast<int>(std::min<long long>(left.count(), kExitLookMs));
        const int ready = poll(fds, 3, wait);
        if (ready < 0 && errno != EINTR) break;
        if (outOpen && fds[0].revents != 0) {
            outOpen = Drain(out.Read(), result.standardOutput, maxOutputBytes, result.outputTruncated) != Drained::kEnd;
        }
        if (errOpen && fds[1].revents != 0) {
            errOpen = Drain(err->Read(), result.standardError, maxOutputBytes, result.outputTruncated) != Drained::kEnd;
        }
        // Past the limit the output is no answer any more: reading on would only wait for the deadline.
        if (result.outputTruncated) break;
        if (!watchExit || (exitNotice >= 0 && fds[2].revents == 0)) continue;
        // The notice stays readable once it has fired: polling it again would return at once, every time.
        if (exitNotice >= 0) {
            close(exitNotice);
            exitNotice = -1;
        }
        ended = LookForExit(child);
    }
    if (exitNotice >= 0) close(exitNotice);
    // A program may close its streams and keep running: the deadline holds for its exit as well.
    while (ended == Exit::kRunning && !result.timedOut && !result.outputTruncated) {
        ended = LookForExit(child);
        if (ended != Exit::kRunning) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            result.timedOut = true;
        } else {
            usleep(2000);
        }
    }
    int status = 0;
    if (result.timedOut || result.outputTruncated) {
        std::vector<ino_t> pipes{InodeOf(out.Read())};
        if (err) pipes.push_back(InodeOf(err->Read()));
        const bool reapedElsewhere = ended == Exit::kReapedElsewhere;
        KillProgramAndWhatItStarted(child, pipes,
                                    reapedElsewhere ? ProgramState::kReapedElsewhere : ProgramState::kNotReaped);
        if (!reapedElsewhere) Reap(child, status);
    } else if (ended == Exit::kEnded && Reap(child, status)) {
        if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) result.terminatingSignal = WTERMSIG(status);
    } else if (ended != Exit::kRunning) {
        result.exitStatusUnknown = true;
    }
    return result;
}

std::optional<std::vector<std::string>> SplitCommandLine(const std::string& commandLine) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (std::size_t i = 0; i < commandLine.size(); ++i) {
        const char c = commandLine[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else if (c == '\'') {
            const std::size_t close = commandLine.find('\'', i + 1);
            if (close == std::string::npos) return std::nullopt;
            word.append(commandLine, i + 1, close - i - 1);
            i = close;
            inWord = true;
        } else if (c == '"') {
            std::size_t j = i + 1;
            for (; j < commandLine.size() && commandLine[j] != '"'; ++j) {
                if (commandLine[j] == '\\' && j + 1 < commandLine.size() &&
                    (commandLine[j + 1] == '"' || commandLine[j + 1] == '\\')) {
                    ++j;
                }
                word += commandLine[j];
            }
            if (j >= commandLine.size()) return std::nullopt;
            i = j;
            inWord = true;
        } else if (c == '\\' && i + 1 < commandLine.size()) {
            word += commandLine[++i];
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(std::move(word));
    if (words.empty()) return std::nullopt;
    return words;
}

}  // namespace Zuro::Crt::Process
