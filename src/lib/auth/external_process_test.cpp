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
    EXPECT_EQ(ExternalProcess("/bin/echo", "a;b '$HOME' \"c d\"").Run(), "a;b $HOME c d\n");
    EXPECT_EQ(ExternalProcess("/bin/sh", "-c 'head -c 200000 /dev/zero'").Run().size(), 200000u);
}

TEST(ExternalProcess, FailuresAndTheTimeOut) {
    EXPECT_EQ(FailureOf(ExternalProcess("/nonexistent/program", "")), "HY000 Couldn't create a process.");
    EXPECT_EQ(FailureOf(ExternalProcess("/bin/echo", "'open")), "HY000 Couldn't create a process.");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FailureOf(ExternalProcess("/bin/sleep", "30", std::chrono::milliseconds(300))),
              "HY000 The process did not finish in time.");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
