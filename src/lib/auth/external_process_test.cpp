#include "src/lib/auth/external_process.h"

#include "src/lib/auth/base/login_timeout.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/testing/log_capture.h"
#include "src/lib/core/testing/temp_directory.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include <chrono>
#include <string>

namespace {

std::string FailureOf(const ExternalProcess& process) {
    try {
        process.Run();
    } catch (const SqlException& error) {
        return std::string(error.GetSqlState()) + " " + error.what();
    }
    return "ran";
}

TEST(ExternalProcess, OutputOfBothStreamsArgumentsWithoutAShell) {
    EXPECT_EQ(ExternalProcess("/bin/true", "").Run(), "");
    EXPECT_EQ(ExternalProcess("/bin/sh", "-c 'printf out; printf err >&2' ignored").Run(), "outerr");
    // The two streams are one text in the order the program wrote them.
    EXPECT_EQ(ExternalProcess("/bin/sh", "-c 'printf a; printf b >&2; printf c'").Run(), "abc");
    EXPECT_EQ(ExternalProcess("/bin/echo", "a;b '$HOME' \"c d\"").Run(), "a;b $HOME c d\n");
    EXPECT_EQ(ExternalProcess("/bin/sh", "-c 'head -c 200000 /dev/zero'").Run().size(), 200000u);
    // A command line that begins with the program's own name, as on Windows, does not pass it again.
    EXPECT_EQ(ExternalProcess("/bin/echo", "echo one two").Run(), "one two\n");
    EXPECT_EQ(ExternalProcess("/bin/echo", "/bin/echo one").Run(), "one\n");
    EXPECT_EQ(ExternalProcess("/bin/echo", "echoes one").Run(), "echoes one\n");
}

// A failure names the program (its output, which may hold a secret, stays out of the message).
TEST(ExternalProcess, FailuresAndTheTimeOut) {
    EXPECT_EQ(FailureOf(ExternalProcess("/nonexistent/program", "")), "HY000 Couldn't create a process.");
    EXPECT_EQ(FailureOf(ExternalProcess("/bin/echo", "'open")), "HY000 Couldn't create a process.");
    EXPECT_EQ(FailureOf(ExternalProcess("/bin/sh", "-c 'echo PHNhbWw+; exit 3'")),
              "HY000 The process /bin/sh exited with status 3.");
    EXPECT_EQ(FailureOf(ExternalProcess("/bin/sh", "-c 'kill -9 $$'")), "HY000 The process /bin/sh was ended by signal 9.");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FailureOf(ExternalProcess("/bin/sleep", "30", std::chrono::milliseconds(300))),
              "HY000 The process /bin/sleep did not finish in time: it was stopped after 0.3 s.");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    // A program that prints without end is stopped at the output cap, not at the time-out.
    const auto printing = std::chrono::steady_clock::now();
    EXPECT_EQ(FailureOf(ExternalProcess("/usr/bin/yes", "")),
              "HY000 The process /usr/bin/yes printed more than 4194304 bytes, which is no SAML response; it was "
              "stopped.");
    EXPECT_LT(std::chrono::steady_clock::now() - printing, std::chrono::seconds(20));
}

// A program that cannot be started, or an output pipe that cannot be made, leaves the system's error number in
// the trace log, never in the message.
TEST(ExternalProcess, AStartFailureLogsTheSystemsErrorNumber) {
    TempDirectory folder;
    const std::string not_executable = folder.File("not-executable");
    WriteWholeFile(not_executable, "#!/bin/sh\necho never\n");
    ASSERT_EQ(chmod(not_executable.c_str(), 0644), 0);
    const struct {
        const char* name;
        std::string program;
        bool no_descriptor_left;
        int error;
        const char* message;
    } cases[] = {
        {"no such program", "/nonexistent/program", false, ENOENT, "HY000 Couldn't create a process."},
        {"no program of that name on PATH", "lumara-no-such-program", false, ENOENT, "HY000 Couldn't create a process."},
        {"not executable", not_executable, false, EACCES, "HY000 Couldn't create a process."},
        {"no descriptor left for the pipe", "/bin/true", true, EMFILE, "HY000 Couldn't create a pipe for the process."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log(Logger::TRACE);
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
        if (c.no_descriptor_left) {
            // The next descriptor would be the lowest free one: the program's file takes it, and a limit
            // just above leaves none for the pipe.
            const int next = dup(STDERR_FILENO);
            ASSERT_GE(next, 0);
            close(next);
            rlimit none = saved;
            none.rlim_cur = static_cast<rlim_t>(next + 1);
            ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
        }
        const std::string failure = FailureOf(ExternalProcess(c.program, ""));
        setrlimit(RLIMIT_NOFILE, &saved);
        EXPECT_EQ(failure, c.message);
        const std::string text = log.Text();
        const std::string line = "Error code: " + std::to_string(c.error);
        const std::size_t at = text.find(line);
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(text[at + line.size()]))) << text;
        EXPECT_NE(text.find("ExternalProcess::ThrowOnBadErrorCode"), std::string::npos) << text;
    }
}

// The program's standard input is the null device, whatever the application's own is: a program that reads
// it gets its end at once and never what the application was given.
TEST(ExternalProcess, TheProgramReadsNothing) {
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(write(input[1], "typed\n", 6), 6);
    close(input[1]);
    const int applications_input = dup(STDIN_FILENO);
    dup2(input[0], STDIN_FILENO);
    close(input[0]);
    std::string output;
    try {
        output = ExternalProcess("/bin/sh", "-c 'cat; readlink /proc/self/fd/0'").Run();
    } catch (const SqlException& error) {
        output = error.what();
    }
    dup2(applications_input, STDIN_FILENO);
    close(applications_input);
    EXPECT_EQ(output, "/dev/null\n");
}

// An application that ignores SIGCHLD has its children reaped by the kernel, and the program's exit status
// with them: that is no refusal of its answer.
TEST(ExternalProcess, AnAnswerWhoseExitStatusTheKernelTookCounts) {
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    struct sigaction saved {};
    sigaction(SIGCHLD, &ignored, &saved);
    std::string output;
    try {
        output = ExternalProcess("/bin/sh", "-c 'printf PHNhbWw+'").Run();
    } catch (const SqlException& error) {
        output = error.what();
    }
    sigaction(SIGCHLD, &saved, nullptr);
    EXPECT_EQ(output, "PHNhbWw+");
}

// Within a connect's login time-out the program is stopped at the shorter of the two limits, and the login
// time-out's end is the connect's HYT00.
TEST(ExternalProcess, TheLoginTimeoutBoundsTheProgramWhereItEndsSooner) {
    {
        const LoginTimeoutScope login_timeout(std::chrono::seconds(1));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(FailureOf(ExternalProcess("/bin/sleep", "30")),
                  "HYT00 Login timeout expired: SQL_ATTR_LOGIN_TIMEOUT (1 s) ended before the process /bin/sleep "
                  "finished.");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
    const LoginTimeoutScope login_timeout(std::chrono::seconds(30));
    EXPECT_EQ(FailureOf(ExternalProcess("/bin/sleep", "30", std::chrono::milliseconds(300))),
              "HY000 The process /bin/sleep did not finish in time: it was stopped after 0.3 s.");
}

}  // namespace
