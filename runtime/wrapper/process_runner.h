#pragma once

#include "runtime/wrapper/program_search.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace Zuro::Crt::Process {

struct ProcessResult {
    bool pipeFailed = false;  // the output pipes could not be made: nothing was started
    bool started = false;
    // Why the program was not found, the pipes could not be made or the program not started (an errno value,
    // as FindProgram and posix_spawn give it); 0 otherwise.
    int startError = 0;
    bool timedOut = false;       // killed at the deadline
    bool outputTruncated = false;  // a stream passed the byte limit: the program was killed there
    int exitStatus = -1;         // the exit code; -1 when the process did not exit normally
    int terminatingSignal = 0;   // the signal that ended it, when one did
    // It ended, but its status went elsewhere: the application ignores SIGCHLD (the kernel reaps its
    // children) or reaps them itself. exitStatus is then -1 although the program may have exited with 0.
    bool exitStatusUnknown = false;
    // The program file, as the search found it ("" when there is none): the file judged and started.
    std::string program;
    // Why it was not started although it was found ("" when it was): FoundProgram::refusal.
    std::string programRefusal;
    std::string standardOutput;
    std::string standardError;  // empty when the streams are read as one
};

// How the program's two output streams are read: apart, or as one text in the order they were written
// (both are the same pipe; the whole text is in standardOutput).
enum class OutputStreams { kApart, kInterleaved };

// Runs a program without a shell: the first argument is the program (searched on PATH when it holds no
// "/", as FindProgram does, and the file found is the one started), the others reach it unchanged as its
// argv. Standard input is empty; each output text is read up to maxOutputBytes. The output is read to its
// end, which may come after the program's exit (a process it started may still write it); the wait ends
// there and with the program's exit, whoever took its status. A program, or what it started, still running
// or holding the output at the deadline, or one that writes more than the limit, is killed with what it
// started, as far as KillProgramAndWhatItStarted (process_tree.h) can find it.
ProcessResult RunProcess(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout,
                         std::size_t maxOutputBytes, OutputStreams streams = OutputStreams::kApart,
                         ProgramTrust trust = ProgramTrust::kAsFound);

// RunProcess of a program already found: its open file is started, whatever is at its name by now, with the
// arguments as its argv (the first is its name as the program sees it). A script ("#!") reads itself as
// /proc/self/fd/<n>, the descriptor it is started from, which it inherits.
ProcessResult RunProcess(const FoundProgram& program, const std::vector<std::string>& arguments,
                         std::chrono::milliseconds timeout, std::size_t maxOutputBytes,
                         OutputStreams streams = OutputStreams::kApart);

// Splits a command line into arguments the way a POSIX shell splits words, without any expansion:
// blanks separate, '...' keeps its text as is, "..." keeps it with \" and \\ unescaped, and a backslash
// outside quotes takes the next character literally. Empty when a quote is left open or there is no word.
std::optional<std::vector<std::string>> SplitCommandLine(const std::string& commandLine);

}  // namespace Zuro::Crt::Process
