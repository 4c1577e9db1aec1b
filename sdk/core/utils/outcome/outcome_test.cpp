/*
 * Tests that an Outcome gives a default value and logs a line when the side not set is read, and
 * that a failure keeps its error when converted to another result type. The first test installs a
 * capturing log system for the whole process and inspects it through its own shared_ptr. The
 * second builds JsonOutcomes and reads the side each one holds.
 */
#include "sdk/core/utils/outcome/outcome.h"

#include "sdk/core/client/core_errors.h"
#include "sdk/core/client/core_outcomes.h"
#include "sdk/core/client/zuro_error.h"
#include "sdk/core/utils/logging/log_system_interface.h"
#include "sdk/core/utils/logging/zuro_logging.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using Zuro::Client::CoreErrors;
using Zuro::Utils::Logging::LogLevel;
using Error = Zuro::Client::ZUROError<CoreErrors>;

class FatalLog : public Zuro::Utils::Logging::LogSystemInterface {
public:
    LogLevel GetLogLevel() const override { return LogLevel::Fatal; }
    void Log(LogLevel, const char*, const char*, ...) override {}
    void LogWithArgs(LogLevel, const char*, const char*, va_list) override {}
    // ReportMisuse's text arrives through this overload, so the printf-style ones can stay empty.
    // Tag and text are joined with ": " to be compared as one string.
    void LogFromStream(LogLevel, const char* tag, const std::ostringstream& stream) override {
        lines.push_back(std::string(tag) + ": " + stream.str());
    }
    void Flush() override { ++flushes; }
    void Stop() override {}

    std::vector<std::string> lines;
    int flushes = 0;
};

TEST(Outcome, HoldsOneSideAndReportsReadingTheOther) {
    auto log = std::make_shared<FatalLog>();
    Zuro::Utils::Logging::InstallLogSystem(log);

    Zuro::Utils::Outcome<std::string, Error> success(std::string("rows"));
    EXPECT_TRUE(success.IsSuccess());
    EXPECT_EQ(success.GetResult(), "rows");
    EXPECT_TRUE(log->lines.empty());
    // Misuse on purpose: m_error was value-initialized, so its type is expected to be 0 and its
    // message empty. The reference points into `success`, which outlives it.
    const Error& none = success.GetError();
    EXPECT_EQ(static_cast<int>(none.GetErrorType()), 0);
    EXPECT_TRUE(none.GetMessage().empty());
    // ASSERT stops the test here if the count is wrong, since indexing lines[0] in an empty vector
    // would be undefined.
    ASSERT_EQ(log->lines.size(), 1u);
    EXPECT_EQ(log->lines[0], "Outcome: GetError called on a success outcome! Error is not initialized!");
    EXPECT_EQ(log->flushes, 1);

    Zuro::Utils::Outcome<std::string, Error> failure(Error(CoreErrors::THROTTLING, "Throttling", "slow", 2));
    failure.SetRetryCount(3);
    EXPECT_FALSE(failure.IsSuccess());
    EXPECT_EQ(failure.GetRetryCount(), 3);
    EXPECT_TRUE(failure.GetResult().empty());
    EXPECT_EQ(log->lines.back(), "Outcome: GetResult called on a failed outcome! Result is not initialized!");

    const Zuro::Utils::Outcome<int, Error> converted(failure);
    EXPECT_FALSE(converted.IsSuccess());
    // The converting constructor takes over the error and the success flag only, so the 3 set on
    // `failure` isn't carried along and the member's default 0 shows.
    EXPECT_EQ(converted.GetRetryCount(), 0);
    EXPECT_EQ(converted.GetError().GetExceptionName(), "Throttling");

    Zuro::Utils::Logging::RemoveLogSystem();
}

TEST(Outcome, FailedJsonOutcomeHasDefaultServiceResult) {
    const Zuro::JsonOutcome failed(Error(CoreErrors::UNKNOWN, "Json Parser Error", "Failed to parse JSON response", 0));
    EXPECT_EQ(failed.GetErrorUnchecked().GetExceptionName(), "Json Parser Error");
    // No response code was given to this error, and -1 is what it is expected to report then.
    EXPECT_EQ(static_cast<int>(failed.GetErrorUnchecked().GetResponseCode()), -1);

    Zuro::Http::HeaderValueCollection headers{{"content-type", "application/json"}};
    Zuro::JsonOutcome ok(Zuro::VelarinWebServiceResult<Zuro::Utils::Json::JsonValue>(
        Zuro::Utils::Json::JsonValue(std::string(R"({"n":2})")), std::move(headers), Zuro::Http::HttpResponseCode::OK));
    EXPECT_EQ(ok.GetResult().GetPayload().View().GetInteger("n"), 2);
    EXPECT_EQ(ok.GetResult().GetHeaderValueCollection().at("content-type"), "application/json");
}

}  // namespace
