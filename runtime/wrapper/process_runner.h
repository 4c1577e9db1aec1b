#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace Zuro::Crt::Process {

struct ProcessResult {
    bool started = false;
    bool timedOut = false;       // killed at the deadline
    bool outputTruncated = false;  // a stream passed the byte limit: the program was killed there
    int exitStatus = -1;         // the exit code; -1 when the process did not exit normally
    std::string standardOutput;
    std::string standardError;
};

// Runs a program without a shell: the first argument is the program (searched on PATH when it holds no
// "/"), the others reach it unchanged as its argv. Standard input is empty; the two output streams are
// read apart, each up to maxOutputBytes. A program still running at the deadline, or one that writes more
// than that to either stream, is killed with every process it started.
ProcessResult RunProcess(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout,
                         std::size_t maxOutputBytes);

// Splits a command line into arguments the way a POSIX shell splits words, without any expansion:
// blanks separate, '...' keeps its text as is, "..." keeps it with \" and \\ unescaped, and a backslash
// outside quotes takes the next character literally. Empty when a quote is left open or there is no word.
std::optional<std::vector<std::string>> SplitCommandLine(const std::string& commandLine);

}  // namespace Zuro::Crt::Process
