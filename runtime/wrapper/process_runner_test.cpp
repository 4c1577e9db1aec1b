// Running a credential program: its arguments reach it untouched by any shell, its two output streams stay
// apart and bounded, and a program that overstays its deadline is ended together with what it started.
#include "runtime/wrapper/process_runner.h"

#include "compat/fs/testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Zuro::Crt::Process;
using namespace std::chrono_literals;

// Running, as opposed to ended: a zombie whose parent died waits for a reaper that a container may lack.
bool Running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidField;
    std::string name;
    char state = 0;
    if (!(stat >> pidField >> name >> state)) return false;
    return state != 'Z' && state != 'X';
}

TEST(ProcessRunner, ArgumentsAndStreamsAreKeptApart) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string output;
        std::string error;
        int exitStatus;
    } cases[] = {
        {"shell syntax is plain text",
         {"/bin/echo", "a b; echo injected", "$HOME", "`id`"},
         "a b; echo injected $HOME `id`\n",
         "",
         0},
        {"the error stream never joins the output",
         {"/bin/sh", "-c", "printf out; printf err >&2; exit 3"},
         "out",
         "err",
         3},
        {"programs are searched on PATH", {"printf", "%s", "found"}, "found", "", 0},
    };
    for (const auto& c : cases) {
        const ProcessResult result = RunProcess(c.arguments, 10s, 1024);
        ASSERT_TRUE(result.started) << c.name;
        EXPECT_FALSE(result.timedOut) << c.name;
        EXPECT_EQ(result.standardOutput, c.output) << c.name;
        EXPECT_EQ(result.standardError, c.error) << c.name;
        EXPECT_EQ(result.exitStatus, c.exitStatus) << c.name;
    }
    EXPECT_FALSE(RunProcess({}, 10s, 1024).started);
}

// A program that cannot be started says why with the system's own error number, as exec*p() would, whether
// it was named by its path or looked for on PATH.
TEST(ProcessRunner, AProgramThatCannotStartKeepsTheSystemsReason) {
    compat::fs::ScratchFolder scratch;
    const std::string unrunnable = scratch.Path() + "/unrunnable";
    compat::fs::WriteWholeFile(unrunnable, "#!/bin/sh\n");
    ASSERT_EQ(chmod(unrunnable.c_str(), 0600), 0);
    const struct {
        const char* name;
        std::string path;
        std::string program;
        int error;
    } cases[] = {
        {"a path to nothing", "/usr/bin:/bin", "/nonexistent/program", ENOENT},
        {"a name no folder of PATH holds", "/usr/bin:/bin", "lumara-no-such-program", ENOENT},
        {"a path to a file that may not be executed", "/usr/bin:/bin", unrunnable, EACCES},
        {"a name PATH holds only as a file that may not be executed", scratch.Path(), "unrunnable", EACCES},
        {"a path to a folder", "/usr/bin:/bin", scratch.Path(), EACCES},
    };
    const std::string savedPath = getenv("PATH") != nullptr ? getenv("PATH") : "";
    for (const auto& c : cases) {
        setenv("PATH", c.path.c_str(), 1);
        for (const ProgramTrust trust : {ProgramTrust::kAsFound, ProgramTrust::kOnlyIfNoOneElseCouldChangeIt}) {
            const ProcessResult result = RunProcess({c.program}, 10s, 1024, OutputStreams::kApart, trust);
            EXPECT_FALSE(result.started) << c.name;
            EXPECT_EQ(result.startError, c.error) << c.name;
            EXPECT_EQ(result.programRefusal, "") << c.name;
        }
    }
    setenv("PATH", savedPath.c_str(), 1);
}

// The file started is the one found (and judged): a program put at its name since, by renaming its folder
// away and another into its place, is not the one that runs. The program, a script, sees the name it was
// given as its first argument.
TEST(ProcessRunner, TheFileFoundIsTheOneStartedWhateverIsAtItsNameSince) {
    for (const ProgramTrust trust : {ProgramTrust::kAsFound, ProgramTrust::kOnlyIfNoOneElseCouldChangeIt}) {
        compat::fs::ScratchFolder scratch;
        const std::string folder = scratch.Path() + "/bin";
        const auto plant = [&folder](const std::string& says) {
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
            compat::fs::WriteWholeFile(folder + "/tool", "#!/bin/sh\nprintf '" + says + " %s' \"$1\"\n");
            ASSERT_EQ(chmod((folder + "/tool").c_str(), 0700), 0);
        };
        plant("found");
        const FoundProgram found = FindProgram(folder + "/tool", trust);
        ASSERT_EQ(found.refusal, "");
        ASSERT_EQ(rename(folder.c_str(), (scratch.Path() + "/away").c_str()), 0);
        plant("put there since");

        const ProcessResult result = RunProcess(found, {"tool", "argument"}, 10s, 1024);
        ASSERT_TRUE(result.started) << result.startError;
        EXPECT_EQ(result.program, folder + "/tool");
        EXPECT_EQ(result.standardOutput, "found argument") << result.standardError;
        EXPECT_EQ(result.exitStatus, 0);
    }
}

// A program a file named (ProgramTrust::kOnlyIfNoOneElseCouldChangeIt) is judged where the search finds it,
// and the file judged is the one started: a file of that name that cannot be run, earlier on PATH, is passed
// over as the system passes it, and a folder earlier on PATH that others may write cannot slip one in after
// the check. The caller's own choice runs as it is found.
TEST(ProcessRunner, AProgramOthersCouldChangeIsNotStartedWhenItsCallerAsks) {
    compat::fs::ScratchFolder scratch;
    const std::string shared = scratch.Path() + "/shared";
    const std::string own = scratch.Path() + "/own";
    const std::string unrunnable = scratch.Path() + "/unrunnable";
    for (const auto& [folder, mode] : {std::pair{shared, 0777}, std::pair{own, 0700}, std::pair{unrunnable, 0700}}) {
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(chmod(folder.c_str(), static_cast<mode_t>(mode)), 0);
        compat::fs::WriteWholeFile(folder + "/tool", "#!/bin/sh\nprintf " + folder + "\n");
        ASSERT_EQ(chmod((folder + "/tool").c_str(), folder == unrunnable ? 0600 : 0700), 0);
    }
    const std::string sharedRefusal = "its folder " + shared + ": other users may write it (mode 0777)";
    const struct {
        const char* name;
        std::string path;
        std::string program;
        ProgramTrust trust;
        std::string ranFrom;  // "" when nothing is started
        std::string refusal;
    } cases[] = {
        {"found on PATH in a folder others may write", shared + ":" + own, "tool",
         ProgramTrust::kOnlyIfNoOneElseCouldChangeIt, "", sharedRefusal},
        {"named by its path in a folder others may write", own, shared + "/tool",
         ProgramTrust::kOnlyIfNoOneElseCouldChangeIt, "", sharedRefusal},
        {"found past a file of its name that cannot be run", unrunnable + ":" + own, "tool",
         ProgramTrust::kOnlyIfNoOneElseCouldChangeIt, own, ""},
        {"a system program", "/usr/bin:/bin", "echo", ProgramTrust::kOnlyIfNoOneElseCouldChangeIt, "\n", ""},
        {"the caller's own choice", shared + ":" + own, "tool", ProgramTrust::kAsFound, shared, ""},
    };
    const std::string savedPath = getenv("PATH") != nullptr ? getenv("PATH") : "";
    for (const auto& c : cases) {
        setenv("PATH", c.path.c_str(), 1);
        const ProcessResult result = RunProcess({c.program}, 10s, 1024, OutputStreams::kApart, c.trust);
        EXPECT_EQ(result.started, !c.ranFrom.empty()) << c.name;
        EXPECT_EQ(result.standardOutput, c.ranFrom) << c.name;
        EXPECT_EQ(result.programRefusal, c.refusal) << c.name;
    }
    setenv("PATH", savedPath.c_str(), 1);
}

// Standard streams of this process closed for a while, as a daemon's may be, and reopened as they were.
class ClosedStandardStreams {
public:
    explicit ClosedStandardStreams(const std::vector<int>& streams) {
        for (const int stream : streams) {
            m_saved.emplace_back(stream, fcntl(stream, F_DUPFD_CLOEXEC, 10));
            close(stream);
        }
    }
    ~ClosedStandardStreams() {
        for (const auto& [stream, copy] : m_saved) {
            dup2(copy, stream);
            close(copy);
        }
    }
    ClosedStandardStreams(const ClosedStandardStreams&) = delete;
    ClosedStandardStreams& operator=(const ClosedStandardStreams&) = delete;

private:
    std::vector<std::pair<int, int>> m_saved;
};

// A caller whose standard streams are closed has the program found open on one of their numbers, which the
// child's own streams take: the program is started all the same, with its output read.
TEST(ProcessRunner, AProgramStartsWhateverStandardStreamsTheCallerHasClosed) {
    const std::vector<int> closedSets[] = {{STDIN_FILENO}, {STDOUT_FILENO}, {STDERR_FILENO},
                                           {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}};
    for (const auto& closed : closedSets) {
        int programDescriptor = -1;
        ProcessResult result;
        {
            // Nothing is printed while the streams are closed: the checks come after.
            const ClosedStandardStreams streams(closed);
            const FoundProgram found = FindProgram("/bin/echo");
            programDescriptor = found.file.Get();
            result = RunProcess(found, {"echo", "started"}, 10s, 1024);
        }
        const std::string name =
            "standard stream " + std::to_string(closed.front()) + " of " + std::to_string(closed.size()) + " closed";
        EXPECT_LE(programDescriptor, STDERR_FILENO) << name << ": the case lost its point";
        EXPECT_TRUE(result.started) << name << ": " << result.startError;
        EXPECT_EQ(result.standardOutput, "started\n") << name;
        EXPECT_EQ(result.exitStatus, 0) << name;
    }
}

// Read as one, the streams keep the order of the writes, and the limit holds for the two together.
TEST(ProcessRunner, InterleavedStreamsAreOneTextInTheOrderWritten) {
    const struct {
        const char* script;
        std::string output;
        bool truncated;
    } cases[] = {
        {"printf a; printf b >&2; printf c; printf d >&2", "abcd", false},
        {"printf 'line 1\\n' >&2; printf 'line 2\\n'", "line 1\nline 2\n", false},
        {"yes >&2", "", true},
    };
    for (const auto& c : cases) {
        const ProcessResult result = RunProcess({"/bin/sh", "-c", c.script}, 30s, 1000, OutputStreams::kInterleaved);
        ASSERT_TRUE(result.started) << c.script;
        EXPECT_EQ(result.outputTruncated, c.truncated) << c.script;
        if (c.truncated) {
            EXPECT_EQ(result.standardOutput.size(), 1000U) << c.script;
            EXPECT_EQ(result.standardOutput.substr(0, 4), "y\ny\n") << c.script;
        } else {
            EXPECT_EQ(result.standardOutput, c.output) << c.script;
        }
        EXPECT_EQ(result.standardError, "") << c.script;
    }
}

// Output past the limit is no answer: the program is stopped there instead of printing on until the deadline.
TEST(ProcessRunner, OutputBeyondTheLimitStopsTheProgram) {
    const struct {
        const char* script;
        bool onStandardError;
    } cases[] = {
        {"head -c 200000 /dev/zero; echo done >&2", false},
        {"yes", false},
        {"yes >&2", true},
    };
    for (const auto& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        const ProcessResult result = RunProcess({"/bin/sh", "-c", c.script}, 30s, 1000);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << c.script;
        EXPECT_TRUE(result.outputTruncated) << c.script;
        EXPECT_FALSE(result.timedOut) << c.script;
        EXPECT_EQ((c.onStandardError ? result.standardError : result.standardOutput).size(), 1000U) << c.script;
        EXPECT_EQ(result.standardError.find("done"), std::string::npos) << c.script;
        EXPECT_EQ(result.exitStatus, -1) << c.script;
    }
}

// Where a test script notes the process id of what it started in the background ("%s" in the script).
class BackgroundPidFile {
public:
    BackgroundPidFile() {
        char folder[] = "/tmp/process-runner-XXXXXX";
        if (mkdtemp(folder) != nullptr) folder_ = folder;
        path_ = folder_ + "/background";
    }
    ~BackgroundPidFile() { rmdir(folder_.c_str()); }
    std::string Script(const char* pattern) const {
        char script[512];
        std::snprintf(script, sizeof(script), pattern, path_.c_str());
        return script;
    }
    // The noted process id (0: none), the note then removed for the next case.
    pid_t Take() const {
        pid_t background = 0;
        std::ifstream(path_) >> background;
        std::remove(path_.c_str());
        return background;
    }

private:
    std::string folder_;
    std::string path_;
};

TEST(ProcessRunner, TheDeadlineEndsTheProgramAndWhatItStarted) {
    const BackgroundPidFile pidFile;
    const struct {
        const char* name;
        const char* script;
    } cases[] = {
        {"a program that keeps its streams open", "sleep 30 & echo $! > '%s'; sleep 30"},
        {"a program that closes its streams and stays", "exec >/dev/null 2>&1; sleep 30 & echo $! > '%s'; wait"},
        // What left the program's process group: found through its parent, or through the output it holds.
        {"a child in a session of its own, holding the output",
         "setsid sh -c 'echo $$ > \"%s\"; exec sleep 30' & sleep 30"},
        {"a child in a session of its own, output let go",
         "setsid sh -c 'echo $$ > \"%s\"; exec sleep 30' >/dev/null 2>&1 & sleep 30"},
        {"a daemon whose parent ended, holding the output",
         "setsid -f sh -c 'echo $$ > \"%s\"; exec sleep 30'; sleep 30"},
        {"a program that closes its streams, with a child in a session of its own",
         "exec >/dev/null 2>&1; setsid sh -c 'echo $$ > \"%s\"; exec sleep 30' & wait"},
        // Its exit is no end of its output: what it started still holds it open.
        {"a program that exits, leaving a child that holds the output", "printf early; sleep 30 & echo $! > '%s'"},
    };
    for (const auto& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        const ProcessResult result = RunProcess({"/bin/sh", "-c", pidFile.Script(c.script)}, 2s, 1024);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << c.name;
        EXPECT_TRUE(result.timedOut) << c.name;
        EXPECT_EQ(result.exitStatus, -1) << c.name;
        const pid_t background = pidFile.Take();
        ASSERT_GT(background, 0) << c.name;
        // The background sleep was killed with the program; the signal may take a moment to land.
        bool gone = false;
        for (int i = 0; i < 100 && !gone; ++i) {
            gone = !Running(background);
            if (!gone) usleep(10000);
        }
        EXPECT_TRUE(gone) << c.name;
        if (!gone) kill(background, SIGKILL);
    }
}

// An application that ignores SIGCHLD, or asks for its children not to linger, has them reaped by the
// kernel: the program has ended although its status cannot be had. Its output is its answer all the same, read
// to its end as ever (a process it started may still write it), without spinning on the exit notice while that
// process holds the output; one that holds it past the deadline is ended, though the program's id is no longer
// its own to signal.
class ChildReaping {
public:
    explicit ChildReaping(const struct sigaction& reaping) { sigaction(SIGCHLD, &reaping, &saved_); }
    ~ChildReaping() { sigaction(SIGCHLD, &saved_, nullptr); }
    ChildReaping(const ChildReaping&) = delete;
    ChildReaping& operator=(const ChildReaping&) = delete;

private:
    struct sigaction saved_ {};
};

std::chrono::microseconds ThreadCpuTime() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

TEST(ProcessRunner, AnExitWhoseStatusTheKernelReapedEndsNoRead) {
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    struct sigaction noWaiting {};
    noWaiting.sa_handler = SIG_DFL;
    noWaiting.sa_flags = SA_NOCLDWAIT;
    const BackgroundPidFile pidFile;
    const struct {
        const char* name;
        struct sigaction reaping;
        const char* script;
        std::string output;
        bool timedOut;
    } cases[] = {
        {"SIGCHLD ignored", ignored, "printf '{\"Version\": 1}'", "{\"Version\": 1}", false},
        {"SA_NOCLDWAIT", noWaiting, "printf '{\"Version\": 1}'", "{\"Version\": 1}", false},
        {"SIGCHLD ignored, a process it started writes the rest after its exit", ignored,
         "printf '{\"Version\": '; (sleep 0.5; printf 1}) & exit 0", "{\"Version\": 1}", false},
        {"SA_NOCLDWAIT, a process it started writes the rest after its exit", noWaiting,
         "printf '{\"Version\": '; (sleep 0.5; printf 1}) & exit 0", "{\"Version\": 1}", false},
        {"SIGCHLD ignored, a process it started holds the output past the deadline", ignored,
         "printf '{\"Version\": 1}'; sleep 30 & echo $! > '%s'; exit 0", "{\"Version\": 1}", true},
    };
    for (const auto& c : cases) {
        const ChildReaping reaping(c.reaping);
        const auto cpu = ThreadCpuTime();
        const auto started = std::chrono::steady_clock::now();
        const ProcessResult result = RunProcess({"/bin/sh", "-c", pidFile.Script(c.script)}, 3s, 1024);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << c.name;
        // A wait that spun on the exit notice would have used the whole of it.
        EXPECT_LT(ThreadCpuTime() - cpu, 2s) << c.name;
        EXPECT_EQ(result.standardOutput, c.output) << c.name;
        EXPECT_EQ(result.timedOut, c.timedOut) << c.name;
        EXPECT_EQ(result.exitStatusUnknown, !c.timedOut) << c.name;
        if (const pid_t background = pidFile.Take(); background > 0) {
            bool gone = false;
            for (int i = 0; i < 100 && !gone; ++i) {
                gone = !Running(background);
                if (!gone) usleep(10000);
            }
            EXPECT_TRUE(gone) << c.name << ": what held the output outlived the deadline";
            if (!gone) kill(background, SIGKILL);
        }
    }
    // With SIGCHLD as it is by default, the status is known.
    const ProcessResult known = RunProcess({"/bin/sh", "-c", "kill -TERM $$"}, 30s, 1024);
    EXPECT_FALSE(known.exitStatusUnknown);
    EXPECT_EQ(known.terminatingSignal, SIGTERM);
}

// Write ends of the pipes this process reads (the runner's output pipes, opened anew through /proc), as a
// process of the application that also writes into them holds; their descriptors.
std::vector<int> OpenWriteEndsOfPipesRead() {
    std::vector<int> opened;
    for (int fd = 0; fd < 1024; ++fd) {
        char target[64] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        if (readlink(link.c_str(), target, sizeof(target) - 1) <= 0 || std::string(target).rfind("pipe:", 0) != 0) {
            continue;
        }
        if ((fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY) continue;
        const int writer = open(link.c_str(), O_WRONLY | O_CLOEXEC);
        if (writer >= 0) opened.push_back(writer);
    }
    return opened;
}

// A process the application forked while the program ran holds the output pipe too, by its read end: it is
// the application's, and the deadline leaves it alone, also when it holds a write end as well (the
// application's own fork between the pipe's making and the program's start holds both).
TEST(ProcessRunner, TheDeadlineSparesWhatTheApplicationForked) {
    for (const bool alsoWriting : {false, true}) {
        pid_t forked = -1;
        std::size_t writeEnds = 0;
        std::thread forking([&forked, &writeEnds, alsoWriting] {
            std::this_thread::sleep_for(500ms);
            const std::vector<int> writers = alsoWriting ? OpenWriteEndsOfPipesRead() : std::vector<int>{};
            writeEnds = writers.size();
            forked = fork();
            if (forked == 0) {
                sleep(30);
                _exit(0);
            }
            for (const int writer : writers) close(writer);
        });
        const ProcessResult result = RunProcess({"/bin/sh", "-c", "sleep 30"}, 2s, 1024);
        forking.join();
        ASSERT_GT(forked, 0);
        if (alsoWriting) {
            EXPECT_GE(writeEnds, 2U) << "the write ends of both output pipes";
        }
        EXPECT_TRUE(result.timedOut);
        // A signal sent to it would take a moment to land: it is still running a while later.
        bool running = true;
        for (int i = 0; i < 50 && running; ++i) {
            usleep(10000);
            running = Running(forked);
        }
        EXPECT_TRUE(running) << (alsoWriting ? "holding both ends" : "holding the read end");
        kill(forked, SIGKILL);
        waitpid(forked, nullptr, 0);
    }
}

// The output is read to its end, not to the program's exit: what a process it started writes after the exit,
// while it holds the streams (more than a pipe holds, on both streams), is part of it, and so is the exit
// status the program left.
TEST(ProcessRunner, TheOutputIsReadToItsEndAfterTheProgramsExit) {
    const struct {
        const char* name;
        const char* script;
        std::string output;
        std::size_t outputSize;
        std::string error;
        int exitStatus;
    } cases[] = {
        {"the rest of the answer written after the exit", "printf early; (sleep 0.5; printf late) & exit 0",
         "earlylate", 9, "", 0},
        {"more than a pipe holds after the exit, and an error line",
         "(sleep 0.3; head -c 200000 /dev/zero; echo warning >&2) & exit 4", "", 200000, "warning\n", 4},
    };
    for (const auto& c : cases) {
        const ProcessResult result = RunProcess({"/bin/sh", "-c", c.script}, 20s, std::size_t{1} << 20);
        EXPECT_FALSE(result.timedOut) << c.name;
        EXPECT_EQ(result.exitStatus, c.exitStatus) << c.name;
        EXPECT_EQ(result.standardOutput.size(), c.outputSize) << c.name;
        if (!c.output.empty()) {
            EXPECT_EQ(result.standardOutput, c.output) << c.name;
        }
        EXPECT_EQ(result.standardError, c.error) << c.name;
    }
}

TEST(ProcessRunner, CommandLinesSplitLikeShellWordsWithoutExpansion) {
    using Words = std::vector<std::string>;
    const struct {
        const char* line;
        std::optional<Words> words;
    } cases[] = {
        {"tool --flag value", Words{"tool", "--flag", "value"}},
        {"  spaced\tout  ", Words{"spaced", "out"}},
        {"'a b' \"c \\\"d\\\" \\\\\" e\\ f", Words{"a b", "c \"d\" \\", "e f"}},
        {"x'y'\"z\"", Words{"xyz"}},
        {"$HOME `id` ; |", Words{"$HOME", "`id`", ";", "|"}},
        {"'open", std::nullopt},
        {"\"open", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.words) << c.line;
}

}  // namespace
