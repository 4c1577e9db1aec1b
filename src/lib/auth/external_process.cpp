#include "src/lib/auth/external_process.h"

#include "runtime/wrapper/process_runner.h"
#include "src/lib/auth/base/login_timeout.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

#include <vector>

namespace {

// A SAML response or credentials document is far below this; a program that prints more is not one.
constexpr std::size_t kMaxOutputBytes = 4 * 1024 * 1024;

// The file name of a path.
std::string ProgramName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A time limit in seconds, with tenths where it has them.
std::string Seconds(std::chrono::milliseconds limit) {
    std::string text = std::to_string(limit.count() / 1000);
    if (const auto tenths = limit.count() % 1000 / 100; tenths != 0) text += "." + std::to_string(tenths);
    return text;
}

}  // namespace

ExternalProcess::ExternalProcess(std::string executable_path, std::string argument_text,
                                 std::chrono::milliseconds timeout)
    : executable_path_(std::move(executable_path)), argument_text_(std::move(argument_text)), timeout_(timeout) {}

void ExternalProcess::ThrowOnBadErrorCode(const std::string& message, int system_error) {
    // The system's reason stays out of the message: the trace log is where it is looked for.
    LOG_TRACE("ExternalProcess::ThrowOnBadErrorCode", "Error code:", system_error);
    ThrowSqlException(message, "HY000");
}

std::string ExternalProcess::Run() const {
    std::vector<std::string> arguments{executable_path_};
    if (!argument_text_.empty()) {
        const auto split = Zuro::Crt::Process::SplitCommandLine(argument_text_);
        if (!split) ThrowSqlException("Couldn't create a process.", "HY000");
        const bool names_the_program = (*split)[0] == executable_path_ || (*split)[0] == ProgramName(executable_path_);
        arguments.insert(arguments.end(), split->begin() + (names_the_program ? 1 : 0), split->end());
    }
    const std::string process = "The process " + executable_path_;
    const SignInWait wait(timeout_, "the process " + executable_path_);
    // The caller reads the program's two streams as one text, in the order it wrote them.
    Zuro::Crt::Process::ProcessResult result = Zuro::Crt::Process::RunProcess(
        arguments, wait.Limit(), kMaxOutputBytes, Zuro::Crt::Process::OutputStreams::kInterleaved);
    if (result.pipeFailed) ThrowOnBadErrorCode("Couldn't create a pipe for the process.", result.startError);
    if (!result.started) ThrowOnBadErrorCode("Couldn't create a process.", result.startError);
    if (result.timedOut) {
        wait.ThrowIfLoginTimeout();
        ThrowSqlException(process + " did not finish in time: it was stopped after " + Seconds(timeout_) + " s.",
                          "HY000");
    }
    if (result.outputTruncated) {
        ThrowSqlException(process + " printed more than " + std::to_string(kMaxOutputBytes) +
                              " bytes, which is no SAML response; it was stopped.",
                          "HY000");
    }
    if (result.exitStatusUnknown) {
        // Its answer is judged as any other: a failed tool prints no SAML response.
        LOG_WARN("ExternalProcess::Run", "The exit status of", executable_path_,
                 "is unknown: the application ignores SIGCHLD or reaps its children itself; its output is taken as "
                 "the answer");
        return result.standardOutput;
    }
    if (result.terminatingSignal != 0) {
        ThrowSqlException(process + " was ended by signal " + std::to_string(result.terminatingSignal) + ".", "HY000");
    }
    if (result.exitStatus != 0) {
        ThrowSqlException(process + " exited with status " + std::to_string(result.exitStatus) + ".", "HY000");
    }
    return result.standardOutput;
}
