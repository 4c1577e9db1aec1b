/*
 * Exercises the settings store through its public members: precedence of sources, typed reads,
 * engine resolution, merging, the deprecated fetcher keys, masking and concurrent use. Most tests
 * build a store from literal pairs or Set, act on it and read the result back. Where the log line
 * is part of the behaviour, a LogCapture is created before the action. The constructor takes the
 * connection string's pairs first and the data source's second, the reverse of the order in which
 * they are stored.
 */
#include "src/lib/connection_settings/connection_settings.h"

#include "src/lib/core/sql_exception.h"
#include "src/lib/core/testing/log_capture.h"
#include "src/lib/engine/engine_profile.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(ConnectionSettings, KeysMatchWithoutRegardToCaseAndKeepTheirFirstSpelling) {
    // The default "Catalog" is stored before this pair, so the lower-case key finds that entry and
    // replaces only its value.
    ConnectionSettings settings({{"catalog", "from_string"}}, {});
    EXPECT_EQ(settings.GetAsString("CATALOG"), "from_string");
    const SettingsMap map = settings.CopySettings();
    ASSERT_EQ(map.count("Catalog"), 1u);
    EXPECT_EQ(map.find("catalog")->first, "Catalog");
}

TEST(ConnectionSettings, LaterSourcesWin) {
    // Workgroup is in both sources and the string wins; Schema is only in the data source and
    // beats the default; Catalog is in neither and keeps its default.
    const ConnectionSettings both({{"Workgroup", "string_wg"}}, {{"Workgroup", "dsn_wg"}, {"Schema", "dsn_schema"}});
    EXPECT_EQ(both.GetAsString("Workgroup"), "string_wg");
    EXPECT_EQ(both.GetAsString("Schema"), "dsn_schema");
    EXPECT_EQ(both.GetAsString("Catalog"), "ZuroDataCatalog");
}

TEST(ConnectionSettings, LegacyKeysAreTranslatedPerSource) {
    // The string's legacy key overrides the data source's own UseWCharForStringTypes.
    const ConnectionSettings legacy({{"UseSQLUnicodeTypes", "1"}}, {{"UseWCharForStringTypes", "0"}});
    EXPECT_EQ(legacy.GetAsString("UseWCharForStringTypes"), "1");

    // The lower-case "proxyapi" must match as well, and the derived "1" must replace the explicit
    // "0" while the method keeps its own text.
    const ConnectionSettings proxy_api({{"MetadataRetrievalMethod", "proxyapi"}}, {{"QueryExternalCatalogs", "0"}});
    EXPECT_EQ(proxy_api.GetAsString("QueryExternalCatalogs"), "1");
    EXPECT_EQ(proxy_api.GetAsString("MetadataRetrievalMethod"), "proxyapi");
    const ConnectionSettings other_method({{"MetadataRetrievalMethod", "Query"}}, {});
    // QueryExternalCatalogs has no default, so unset proves that another method derives nothing.
    EXPECT_TRUE(other_method.IsUnset("QueryExternalCatalogs"));
}

TEST(ConnectionSettings, GetAsIntegerFollowsTheStringToLongRule) {
    LogCapture log;
    ConnectionSettings settings;
    // The last two are the limits of a 32-bit number; one step beyond either is tested as out of
    // range further down.
    const std::pair<const char*, int32_t> numbers[] = {
        {"42", 42}, {" 42", 42}, {"-7", -7}, {"+3", 3}, {"2147483647", 2147483647}, {"-2147483648", -2147483648},
    };
    for (const auto& [text, value] : numbers) {
        settings.Set("RequestTimeout", text);
        EXPECT_EQ(settings.GetAsInteger("RequestTimeout"), value) << text;
    }
    EXPECT_EQ(settings.GetAsInteger("absent"), 0);
    settings.Set("RequestTimeout", "");
    EXPECT_EQ(settings.GetAsInteger("RequestTimeout"), 0);
    // Must come before the next loop, which puts this very message in the same capture.
    EXPECT_EQ(log.Text().find("Can't convert"), std::string::npos);

    // A blank is allowed before the number but not after it, and "0x10" is read as decimal 0
    // followed by stray text. The value appears unmasked in the expected line because
    // RequestTimeout is not a sensitive key.
    for (const char* trailing : {"42 ", "5s", "0x10"}) {
        settings.Set("RequestTimeout", trailing);
        EXPECT_EQ(settings.GetAsInteger("RequestTimeout"), 0) << trailing;
        EXPECT_NE(log.Text().find(std::string("ConnectionSettings::GetAsInteger: Can't convert string to integer: ") +
                                  trailing + " \n"),
                  std::string::npos)
            << trailing;
    }
    // A sign or a blank with no digit behind it is not a number, so these throw where the empty
    // value gave 0.
    for (const char* no_number : {"abc", "-", " ", "+x"}) {
        settings.Set("RequestTimeout", no_number);
        try {
            settings.GetAsInteger("RequestTimeout");
            // Reached only when the call above returns without throwing.
            ADD_FAILURE() << no_number;
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "invalid stol argument");
        }
    }
    // "99999999999x" has both faults, and being out of range takes precedence over the trailing
    // text.
    for (const char* too_large : {"99999999999", "2147483648", "-2147483649", "99999999999x"}) {
        settings.Set("RequestTimeout", too_large);
        try {
            settings.GetAsInteger("RequestTimeout");
            ADD_FAILURE() << too_large;
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), "stol argument out of range");
        }
    }
}

TEST(ConnectionSettings, OnlyTheDigitOneTurnsAFlagOn) {
    ConnectionSettings settings;
    // No trimming and no number parsing: "1 " and "01" stay off, because the text is compared
    // whole.
    const std::pair<const char*, bool> flags[] = {{"1", true},   {"0", false}, {"true", false},
                                                  {"01", false}, {"", false},  {"1 ", false}};
    for (const auto& [text, on] : flags) {
        settings.Set("flag", text);
        EXPECT_EQ(settings.GetAsBool("flag"), on) << text;
    }
    EXPECT_FALSE(settings.GetAsBool("absent"));
}

TEST(ConnectionSettings, QueryTimeoutIsCheckedWhenRead) {
    ConnectionSettings settings;
    // The default is "0", and clearing the setting further down must give the same answer.
    EXPECT_EQ(settings.GetQueryTimeout(), 0u);
    settings.Set("QueryTimeout", "30");
    EXPECT_EQ(settings.GetQueryTimeout(), 30u);
    settings.Set("QueryTimeout", "");
    EXPECT_EQ(settings.GetQueryTimeout(), 0u);
    // Storing the bad text succeeds; only the read below throws.
    settings.Set("QueryTimeout", "unknown");
    EXPECT_THROW(settings.GetQueryTimeout(), SqlException);
}

TEST(ConnectionSettings, ResolvedEngineIsAvailableOnlyBetweenResolutionAndDisconnect) {
    ConnectionSettings settings;
    // A try block lets the test check both the message and the SQLSTATE, which EXPECT_THROW alone
    // would not.
    try {
        settings.GetResolvedEngine();
        ADD_FAILURE();
    } catch (const SqlException& error) {
        EXPECT_STREQ(error.what(), "Engine version not resolved.");
        EXPECT_EQ(error.GetSqlState(), "HY000");
    }
    settings.SetResolvedEngine(EngineKind::kDuckDb);
    EXPECT_EQ(settings.GetResolvedEngine().name, "DuckDB");
    // A second resolution replaces the first without a clear in between.
    settings.SetResolvedEngine(EngineKind::kTrino);
    EXPECT_EQ(settings.GetResolvedEngine().name, "Lumara engine version 3");
    settings.ClearResolvedEngine();
    EXPECT_THROW(settings.GetResolvedEngine(), SqlException);
}

TEST(ConnectionSettings, MergeCopiesEveryPairOverTheTarget) {
    LogCapture log;
    ConnectionSettings target;
    target.Set("Workgroup", "old");
    // The source has no such key, so the merge must leave it alone.
    target.Set("Kept", "k");
    // This source also holds all the defaults. The lower-case key meets the default "Workgroup",
    // which is why the trace line below shows the capital.
    const ConnectionSettings source({{"workgroup", "new"}, {"Extra", ""}}, {});
    target.Merge(source);
    EXPECT_EQ(target.GetAsString("Workgroup"), "new");
    EXPECT_EQ(target.GetAsString("Kept"), "k");
    // Counts the key instead of reading it, since GetAsString gives the empty text for an absent
    // key as well.
    EXPECT_EQ(target.CopySettings().count("Extra"), 1u);
    EXPECT_NE(log.Text().find("ConnectionSettings::Merge: Override parameter Workgroup \n"), std::string::npos);
    target.Merge(target);  // must not deadlock
}

TEST(ConnectionSettings, MergeOverwritesWithEmptyValuesAndKeepsTheTargetsSpelling) {
    ConnectionSettings target;
    target.Set("Schema", "sales");
    target.Set("Catalog", "old");
    // Taken before the merge: every key of the source is a default the target already holds, so
    // the size must not change. A second entry for "catalog" would raise it.
    const std::size_t size = target.CopySettings().size();
    const ConnectionSettings source({{"Schema", ""}, {"catalog", "new"}}, {});
    target.Merge(source);
    EXPECT_EQ("", target.GetAsString("Schema"));
    const SettingsMap merged = target.CopySettings();
    EXPECT_EQ(size, merged.size());
    ASSERT_EQ(1u, merged.count("Catalog"));
    EXPECT_EQ("Catalog", merged.find("catalog")->first);
    EXPECT_EQ("new", merged.find("Catalog")->second);
}

TEST(ConnectionSettings, OnlyTheOneCharacterSwitchesCountAsDeprecatedFetcherChoices) {
    // In the last pair "0" meets "00", which is not the exact "0", so the rule for both being off
    // does not apply.
    for (const SettingsMap& pairs :
         {SettingsMap{{"UseResultsetStreaming", "true"}}, SettingsMap{{"EnableStrovaFetcher", " 1"}},
          SettingsMap{{"EnableStrovaFetcher", "0"}, {"UseResultsetStreaming", "00"}}}) {
        ConnectionSettings settings(pairs, {});
        settings.UpgradeParameters();
        EXPECT_EQ("auto", settings.GetAsString("ResultFetcher"));
        // The deprecated keys stay for the engine option check.
        for (const auto& [key, value] : pairs) EXPECT_EQ(value, settings.GetAsString(key));
    }
}

TEST(ConnectionSettings, UpgradeParametersTranslatesTheDeprecatedFetcherKeys) {
    struct Case {
        SettingsMap pairs;
        const char* fetcher;
        const char* line;
    };
    const Case cases[] = {
        {{{"EnableStrovaFetcher", "0"}, {"UseResultsetStreaming", "0"}},
         "GetQueryResults",
         "Deprecated parameters EnableStrovaFetcher and UseResultsetStreaming both set to 0, this will be interpreted "
         "as "
         "ResultFetcher=GetQueryResults."},
        {{{"EnableStrovaFetcher", "1"}, {"UseResultsetStreaming", "1"}},
         "Strova",
         "Deprecated parameter EnableStrovaFetcher used"},
        {{{"UseResultsetStreaming", "1"}}, "GetQueryResultsStream", "Deprecated parameter UseResultsetStreaming used"},
        {{{"EnableStrovaFetcher", "0"}}, "auto", "auto result fetcher used."},
        {{}, "auto", "auto result fetcher used."},
        {{{"ResultFetcher", ""}, {"UseResultsetStreaming", "1"}},
         "GetQueryResultsStream",
         "ResultFetcher=GetQueryResultsStream."},
        {{{"ResultFetcher", "Strova"}, {"UseResultsetStreaming", "1"}}, "Strova", nullptr},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case, so a line from one case can't satisfy the next.
        LogCapture log;
        ConnectionSettings settings(c.pairs, {});
        settings.UpgradeParameters();
        EXPECT_EQ(settings.GetAsString("ResultFetcher"), c.fetcher);
        if (c.line != nullptr) {
            EXPECT_NE(log.Text().find(c.line), std::string::npos) << log.Text();
        } else {
            // Looks for the function's name, which would catch any message it logs, not just the
            // known ones.
            EXPECT_EQ(log.Text().find("UpgradeParameters"), std::string::npos) << log.Text();
        }
    }
}

TEST(ConnectionSettings, SecretsAreMaskedInTheLogAndOtherValuesShown) {
    LogCapture log;
    LogConnectionAttributes("pwd", "hunter2");
    LogConnectionAttributes("ProxyPWD", "proxy-secret");
    // Even the empty value is expected as the mask.
    LogConnectionAttributes("SessionToken", "");
    LogConnectionAttributes("ProxyUID", "proxy-user");
    const std::string text = log.Text();
    EXPECT_NE(text.find("LogConnectionAttributes: Set attribute: pwd to value: ***** \n"), std::string::npos) << text;
    EXPECT_NE(text.find("Set attribute: ProxyPWD to value: ***** \n"), std::string::npos) << text;
    EXPECT_NE(text.find("Set attribute: SessionToken to value: ***** \n"), std::string::npos) << text;
    EXPECT_NE(text.find("Set attribute: ProxyUID to value: proxy-user \n"), std::string::npos) << text;
    // The lines above show that the mask is present; these two show that the secret is nowhere
    // else in the log.
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_EQ(text.find("proxy-secret"), std::string::npos);
}

TEST(ConnectionSettings, ConcurrentReadersAndWritersSeeWholeValues) {
    ConnectionSettings settings;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&settings, t] {
            for (int i = 0; i < 2000; ++i) {
                // Even threads write one text and odd threads the other. Replacing a value wipes
                // the old text and then assigns, so a reader let in between would see neither.
                settings.Set("Shared", t % 2 == 0 ? "aaaa" : "bbbb");
                const std::string value = settings.GetAsString("Shared");
                // Another thread may have written since the Set above, so either text is right,
                // but not a mixture or an empty one.
                EXPECT_TRUE(value == "aaaa" || value == "bbbb");
            }
        });
    }
    // All threads must end before the store is destroyed, since its destructor takes no lock.
    for (auto& thread : threads) thread.join();
}

}  // namespace
