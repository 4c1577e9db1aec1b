#pragma once

#include <chrono>
#include <string>

// Runs the external program of the external-credentials sign-in (ExecutablePath, with ArgumentList split
// into its arguments as a POSIX shell splits words, never run through a shell) and returns what it wrote
// to its standard output and standard error, interleaved as written, up to the end of that output (a process
// it started may write after its exit). A first word of ArgumentList that names the program itself
// (the path, or its file name), as a Windows command line begins, is the program's name and not an
// argument. The program's standard input is /dev/null. When it (or what holds its output) runs past the
// time-out, or it prints past its output limit, it is killed with what it started (see
// KillProgramAndWhatItStarted in runtime/wrapper/process_tree.h for what Linux lets a library find:
// everything in its process group, below it, or holding its output; not a process that left its session,
// lost its parent and let go of the output), so a hung or runaway program cannot hold the connection's
// sign-in.
class ExternalProcess {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{60000};

    ExternalProcess(std::string executable_path, std::string argument_text,
                    std::chrono::milliseconds timeout = kDefaultTimeout);

    // Throws a HY000 SqlException "Couldn't create a pipe for the process." when its output pipe cannot be
    // made, "Couldn't create a process." when the program cannot be started (or the argument text leaves a
    // quote open), the system's error number then written to the trace log, and, naming the program, "The
    // process <path> did not finish in time: …" past the time-out, "The process <path> exited with status
    // <n>." or "… was ended by signal <n>." when it fails: a failed sign-in tool's output is no answer. A
    // program that prints more than 4 MiB is stopped there and refused the same way. Where the application
    // ignores SIGCHLD or reaps its children itself, the exit status is lost: the output is then the answer
    // (the log says so).
    std::string Run() const;

private:
    // Logs the system's error number (an errno value) at trace level and throws the HY000 message.
    [[noreturn]] static void ThrowOnBadErrorCode(const std::string& message, int system_error);

    std::string executable_path_;
    std::string argument_text_;
    std::chrono::milliseconds timeout_;
};
