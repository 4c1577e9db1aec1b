#include "src/lib/connection_settings/settings_validation.h"

#include "compat/registry/registry.h"

#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/testing/refusal_text.h"
#include "src/lib/engine/engine_profile.h"
#include "src/lib/engine/result_transport.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace {

using testing_support::RefusalText;

// The SqlException the call throws; a failure when it throws nothing.
template <typename Call>
SqlException CaughtSqlException(Call call) {
    try {
        call();
    } catch (const SqlException& error) {
        return error;
    }
    ADD_FAILURE() << "no SqlException";
    return SqlException("", "");
}

TEST(IsDuplicated, KeepsTheFirstOccurrenceAndOneOfDsnAndDriver) {
    const SettingsMap with_uid{{"UID", "u"}};
    EXPECT_TRUE(IsDuplicated("uid", with_uid));
    EXPECT_FALSE(IsDuplicated("PWD", with_uid));
    EXPECT_TRUE(IsDuplicated("driver", {{"dsn", "d"}}));
    EXPECT_TRUE(IsDuplicated("DSN", {{"Driver", "x"}}));
    EXPECT_TRUE(IsDuplicated("FileDsn", {{"DSN", "d"}}));
    EXPECT_TRUE(IsDuplicated("dsn", {{"FILEDSN", "f"}}));
    EXPECT_FALSE(IsDuplicated("DRIVER", {{"FILEDSN", "f"}}));
}

TEST(ValidateEngineOptions, RefusesDeprecatedFetcherKeysOnlyWhereTheEngineDoes) {
    ConnectionSettings settings({{"UseResultsetStreaming", "0"}, {"EnableStrovaFetcher", ""}}, {});
    EXPECT_NO_THROW(ValidateEngineOptions(settings, EngineKind::kDuckDb, std::nullopt));

    settings.Set("UseResultsetStreaming", "1");
    EXPECT_NO_THROW(ValidateEngineOptions(settings, EngineKind::kTrino, std::nullopt));
    const SqlException error =
        CaughtSqlException([&] { ValidateEngineOptions(settings, EngineKind::kDuckDb, std::nullopt); });
    EXPECT_STREQ(error.what(),
                 "Option 'UseResultsetStreaming' is not supported on DuckDB. Remove it from the connection string or "
                 "DSN.");
    EXPECT_EQ(error.GetSqlState(), "HYC00");
    EXPECT_EQ(error.GetReturnCode(), SQL_ERROR);

    settings.Set("UseResultsetStreaming", "0");
    settings.Set("EnableStrovaFetcher", "true");
    EXPECT_STREQ(
        CaughtSqlException([&] { ValidateEngineOptions(settings, EngineKind::kDuckDb, std::nullopt); }).what(),
        "Option 'EnableStrovaFetcher' is not supported on DuckDB. Remove it from the connection string or DSN.");
}

TEST(ValidateEngineOptions, ChecksTheResultFetcherAgainstTheEngineAndStorage) {
    ConnectionSettings settings({{"Workgroup", "analytics"}}, {});
    for (const char* accepted : {"", "auto", "STROVA", "getqueryresultsstream", "GetQueryResultStream"}) {
        settings.Set("ResultFetcher", accepted);
        EXPECT_NO_THROW(ValidateEngineOptions(settings, EngineKind::kTrino, ResultStorage::kManaged)) << accepted;
    }

    settings.Set("ResultFetcher", "Strova");
    SqlException error =
        CaughtSqlException([&] { ValidateEngineOptions(settings, EngineKind::kDuckDb, ResultStorage::kManaged); });
    EXPECT_STREQ(error.what(),
                 "Option 'ResultFetcher' value 'Strova' is not supported on DuckDB for workgroup 'analytics' (managed "
                 "storage). Supported values are: auto, GetQueryResultStream, GetQueryResultsStream, GetQueryResults.");
    EXPECT_EQ(error.GetSqlState(), "HYC00");

    // DuckDB's stream, under either name, serves its managed results only.
    for (const char* stream : {"GetQueryResultStream", "GetQueryResultsStream"}) {
        settings.Set("ResultFetcher", stream);
        EXPECT_NO_THROW(ValidateEngineOptions(settings, EngineKind::kDuckDb, std::nullopt));
        EXPECT_NO_THROW(ValidateEngineOptions(settings, EngineKind::kDuckDb, ResultStorage::kManaged));
        error = CaughtSqlException(
            [&] { ValidateEngineOptions(settings, EngineKind::kDuckDb, ResultStorage::kCustomerBucket); });
        EXPECT_EQ(std::string(error.what()), "Option 'ResultFetcher' value '" + std::string(stream) +
                                                 "' is not supported on DuckDB for workgroup 'analytics' "
                                                 "(customer-bucket storage). Supported values are: auto, "
                                                 "GetQueryResults, Strova.");
    }

    settings.Set("ResultFetcher", "nonsense");
    error = CaughtSqlException([&] { ValidateEngineOptions(settings, EngineKind::kTrino, std::nullopt); });
    EXPECT_STREQ(error.what(),
                 "Option 'ResultFetcher' value 'nonsense' is not supported on Lumara engine version 3. Supported "
                 "values are: auto, Strova, GetQueryResults, GetQueryResultsStream, GetQueryResultStream.");
}

TEST(BuildPollMultiplierWarning, QuotesTheValueSafely) {
    EXPECT_EQ(BuildPollMultiplierWarning("0.5"),
              "QueryExecutionPollingIntervalMultiplier=0.5 is not a number >= 1; using 1.25");
    EXPECT_EQ(
        BuildPollMultiplierWarning(std::string(40, '9') + "\xFF"),
        "QueryExecutionPollingIntervalMultiplier=" + std::string(32, '9') + "... is not a number >= 1; using 1.25");
}

TEST(ValueChecks, UseSingleCatalogAndSchemaIsZeroOrOne) {
    ConnectionSettings settings;
    for (const char* value : {"true", "01", "", "2"}) {
        settings.Set("UseSingleCatalogAndSchema", value);
        EXPECT_EQ("UseSingleCatalogAndSchema must be 0 (disabled) or 1 (enabled).",
                  RefusalText([&] { ValidateUseSingleCatalogAndSchema(settings); }))
            << value;
    }
    settings.Set("UseSingleCatalogAndSchema", "1");
    EXPECT_EQ("", RefusalText([&] { ValidateUseSingleCatalogAndSchema(settings); }));
}

TEST(ValueChecks, ADriverWideLogLevelNeedsALogPathUnlessItIsOff) {
    // Only the driver's section configures the log: the message says where it is.
    const std::string missing_path =
        "LogLevel enables logging but LogPath is missing. Set LogPath (a folder) or LogLevel=0 in the section "
        "[Velarin Lumara ODBC Driver] of " + compat::registry::FilePath() + ".";
    struct Case {
        std::optional<std::string> level;
        std::optional<std::string> path;
        const char* connection_level;
        const char* failure;
    };
    const Case cases[] = {
        {"OFF", std::nullopt, nullptr, ""},
        {"0", "", nullptr, ""},
        {"DEBUG", "", nullptr, missing_path.c_str()},
        {"DEBUG", "/tmp/logs", nullptr, ""},
        {"loud", "/tmp/logs", nullptr,
         "Invalid LogLevel value 'loud'. Expected a supported name or a number from 0 to 6."},
        // The connection's own level is parsed only when there is no driver-wide one, and needs no path.
        {"OFF", std::nullopt, "bogus", ""},
        {std::nullopt, std::nullopt, "TRACE", ""},
        {std::nullopt, std::nullopt, "bogus",
         "Invalid LogLevel value 'bogus'. Expected a supported name or a number from 0 to 6."},
    };
    for (const Case& test : cases) {
        ConnectionSettings settings;
        if (test.connection_level != nullptr) settings.Set("loglevel", test.connection_level);
        EXPECT_EQ(test.failure, RefusalText([&] { ValidateLogLevelSettings(settings, test.level, test.path); }));
    }
}

TEST(PollMultiplier, AValueThatIsNoNumberOfAtLeastOneIsClearedWithAWarning) {
    struct Case {
        const char* value;
        bool cleared;
    };
    for (const Case& test : {Case{"abc", true}, Case{"0.5", true}, Case{"1", false}, Case{"2.5", false}}) {
        ConnectionSettings settings;
        settings.Set("QueryExecutionPollingIntervalMultiplier", test.value);
        const auto warning = ClearInvalidPollMultiplier(settings);
        EXPECT_EQ(test.cleared, warning.has_value()) << test.value;
        EXPECT_EQ(test.cleared ? "" : test.value, settings.GetAsString("QueryExecutionPollingIntervalMultiplier"));
    }
    ConnectionSettings unset;
    EXPECT_EQ(std::nullopt, ClearInvalidPollMultiplier(unset));
}

}  // namespace
