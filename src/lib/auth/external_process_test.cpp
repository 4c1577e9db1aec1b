#include "src/lib/auth/external_process.h"

#include "src/lib/core/sql_exception.h"

#include <gtest/gtest.h>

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

TEST(ExternalProcess, FailuresAndTheTimeOut) {
    EXPECT_EQ(FailureOf(ExternalProcess("/nonexistent/program", "")), "HY000 Couldn't create a process.");
    EXPECT_EQ(FailureOf(ExternalProcess("/bin/echo", "'open")), "HY000 Couldn't create a process.");
    EXPECT_EQ(FailureOf(ExternalProcess("/bin/sh", "-c 'echo PHNhbWw+; exit 3'")),
              "HY000 The process exited with status 3.");
    EXPECT_EQ(FailureOf(ExternalProcess("/bin/sh", "-c 'kill -9 $$'")), "HY000 The process exited with status -1.");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FailureOf(ExternalProcess("/bin/sleep", "30", std::chrono::milliseconds(300))),
              "HY000 The process did not finish in time.");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    // A program that prints without end is stopped at the output cap, not at the time-out.
    const auto printing = std::chrono::steady_clock::now();
    EXPECT_EQ(FailureOf(ExternalProcess("/usr/bin/yes", "")),
              "HY000 The process printed more than 4194304 bytes, which is no SAML response; it was stopped.");
    EXPECT_LT(std::chrono::steady_clock::now() - printing, std::chrono::seconds(20));
}

}  // namespace
