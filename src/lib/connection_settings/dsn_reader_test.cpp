/*
 * Checks how data source entries become a settings map, along two routes. An in-memory reader
 * handed to CreateAttrFromDSN isolates the filtering, the password decoding and the logging, while
 * a sandboxed odbc.ini goes through the real installer and shows where it cuts long entries. The
 * reading functions are tested alone as well, and the last test carries a data source on into
 * ConnectionSettings.
 */
#include "src/lib/connection_settings/dsn_reader.h"

#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/connection_settings/testing/ini_sandbox.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/testing/log_capture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// A data source held in memory, read through the reader callback.
SettingReader FakeDsn(std::map<std::string, std::string> values) {
    // The closure owns the moved map, so it outlives the caller's temporary. It ignores the data
    // source name, and an absent key gives back the default it was passed, the text by which
    // CreateAttrFromDSN recognises absence.
    return [values = std::move(values)](const std::string&, std::string_view key, std::string_view default_value) {
        const auto found = values.find(std::string(key));
        return found == values.end() ? std::string(default_value) : found->second;
    };
}

TEST(CreateAttrFromDSN, KeepsOnlyUsableValues) {
    // "unknown" means absent for Catalog but is a real value for QueryTimeout, which is read with
    // the absence marker. LogLevel and LogPath are trimmed before the empty check, so a path of
    // blanks is dropped. "2.0" stays because stale defaults are matched as exact text, and a key
    // outside DsnKeys is never asked for.
    const SettingsMap pairs = CreateAttrFromDSN("ds", FakeDsn({
                                                          {"Workgroup", "wg"},
                                                          {"Catalog", "unknown"},
                                                          {"Schema", ""},
                                                          {"QueryTimeout", "unknown"},
                                                          {"LogLevel", "  4 "},
                                                          {"LogPath", "   "},
                                                          {"MaxQueryExecutionPollingInterval", "60000"},
                                                          {"QueryExecutionPollingIntervalMultiplier", "2.0"},
                                                          {"NotAKeyOfTheList", "x"},
                                                      }));
    const SettingsMap expected{
        {"Workgroup", "wg"},
        {"QueryTimeout", "unknown"},
        {"LogLevel", "4"},
        {"QueryExecutionPollingIntervalMultiplier", "2.0"},
    };
    EXPECT_EQ(pairs, expected);
}

TEST(CreateAttrFromDSN, SkipsTheDefaultsEarlierDriversSavedWithALogLine) {
    LogCapture log;
    const SettingsMap pairs = CreateAttrFromDSN("ds", FakeDsn({{"MaxQueryExecutionPollingInterval", "60000"},
                                                               {"QueryExecutionPollingIntervalMultiplier", "2"}}));
    EXPECT_TRUE(pairs.empty());
    EXPECT_NE(log.Text().find("Ignoring DSN value that earlier drivers saved by default: "
                              "MaxQueryExecutionPollingInterval = 60000 \n"),
              std::string::npos)
        << log.Text();
    // One digit or one trailing blank makes the value differ from the stale default, and blanks
    // are trimmed for the two log keys alone, so both values are kept.
    EXPECT_EQ(CreateAttrFromDSN("ds", FakeDsn({{"MaxQueryExecutionPollingInterval", "60001"}})).size(), 1u);
    EXPECT_EQ(CreateAttrFromDSN("ds", FakeDsn({{"MaxQueryExecutionPollingInterval", "60000 "}})).size(), 1u);
}

TEST(CreateAttrFromDSN, DecodesThePasswordAndNeverLogsIt) {
    LogCapture log;
    EXPECT_EQ(CreateAttrFromDSN("ds", FakeDsn({{"PWD", "aHVudGVyMg=="}})).at("PWD"), "hunter2");
    EXPECT_EQ(log.Text().find("hunter2"), std::string::npos);
    // The search text leaves out the "==" padding, so the encoded form would be found in the log
    // with or without it.
    EXPECT_EQ(log.Text().find("aHVudGVyMg"), std::string::npos);
    EXPECT_NE(log.Text().find("Set attribute: PWD to value: ***** \n"), std::string::npos);
}

// A plain password would decode to other bytes and fail later as a sign-in mismatch; the error says the rule
// and never shows the value.
TEST(CreateAttrFromDSN, APasswordThatIsNotBase64SaysTheRule) {
    // "abcde" and "abc====" fail on length, 5 and 7 characters being no multiple of four. "plain
    // text password!" has 20 characters and passes that check, but its blanks are outside the
    // alphabet. "ab=c" has its "=" before the last data character, where padding may not stand.
    for (const char* stored : {"abcde", "plain text password!", "ab=c", "abc===="}) {
        try {
            CreateAttrFromDSN("Sales", FakeDsn({{"PWD", stored}}));
            ADD_FAILURE() << stored;
        } catch (const SqlException& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("The PWD of data source 'Sales' is not valid Base64: a data source's PWD is "
                                   "stored Base64-encoded"),
                      std::string::npos)
                << message;
            EXPECT_EQ(message.find(stored), std::string::npos) << message;
            EXPECT_EQ(error.GetSqlState(), "08001");
        }
    }
    EXPECT_EQ(CreateAttrFromDSN("Sales", FakeDsn({{"PWD", "aGk="}})).at("PWD"), "hi");
}

TEST(ReadDsnValue, ReadsTheInstallersOdbcIni) {
    IniSandbox sandbox;
    sandbox.SetUserOdbcIni("[Sales]\nWorkgroup=sales_wg\nEmpty=\nLong=" + std::string(5000, 'x') + "\n");
    EXPECT_EQ(ReadDsnValue("Sales", "Workgroup", "unknown"), "sales_wg");
    EXPECT_EQ(ReadDsnValue("Sales", "Missing", "unknown"), "unknown");
    // With no such section the default comes back unchanged, even a control character.
    EXPECT_EQ(ReadDsnValue("Nowhere", "Workgroup", "\x01"), "\x01");
    // An entry that is present but empty gives the empty text, not the default; CreateAttrFromDSN
    // later drops both.
    EXPECT_EQ(ReadDsnValue("Sales", "Empty", "unknown"), "");
    // The installer library cuts long lines well below the reader's 4095 characters.
    const std::string cut = ReadDsnValue("Sales", "Long", "unknown");
    // Only an upper bound is checked, since the exact length depends on the installer: a buffer of
    // 4096 holds 4095 characters and the ending zero.
    EXPECT_LE(cut.size(), 4095u);
    EXPECT_EQ(cut, std::string(cut.size(), 'x'));
    EXPECT_TRUE(CreateAttrFromDSN("Nowhere").empty());
}

TEST(ListDsnEntryNames, NamesEveryEntryInFileOrder) {
    IniSandbox sandbox;
    std::string many = "[Many]\n";
    std::vector<std::string> names;
    // The 400 names take 10690 bytes with their ending zeros, more than buffers of 4096 and 8192
    // hold, so the list is complete only at 16384.
    for (int number = 0; number < 400; ++number) {
        names.push_back("Entry_with_a_long_name_" + std::to_string(number));
        many += names.back() + "=v\n";
    }
    sandbox.SetUserOdbcIni("[Sales]\nDriver=Lumara\nZuroRegoin=r\nEmpty=\n" + many);
    // Names come as the file spells them, whether or not DsnKeys has them and even when the value
    // is empty.
    EXPECT_EQ(ListDsnEntryNames("Sales"), (std::vector<std::string>{"Driver", "ZuroRegoin", "Empty"}));
    // More names than the first buffer holds arrive all the same.
    EXPECT_EQ(ListDsnEntryNames("Many"), names);
    EXPECT_TRUE(ListDsnEntryNames("Nowhere").empty());
    EXPECT_TRUE(ListDsnEntryNames("").empty());
}

// The installer cuts a long entry without a word; a cut token once reached the sign-in.
TEST(CreateAttrFromDSN, RefusesAValueTheInstallerMayHaveCut) {
    IniSandbox sandbox;
    // "SessionToken=" takes 13 characters, so this is 999 - 13 - 1 = 985. Key, "=" and value then
    // make 998, the most ReadWholeDsnValue accepts below its limit of 999.
    const std::string longest(999 - std::string("SessionToken=").size() - 1, 't');
    sandbox.SetUserOdbcIni("[Whole]\nSessionToken=" + longest + "\n[Cut]\nWorkgroup=w\nSessionToken=" +
                           std::string(5000, 't') + "\n[Edge]\nSessionToken=" + longest + "t\n");
    EXPECT_EQ(CreateAttrFromDSN("Whole").at("SessionToken"), longest);
    // "Edge" holds 986 characters, making exactly 999. It may have arrived whole, but it cannot be
    // told from a cut entry such as "Cut", so both are refused with the same message.
    for (const char* dsn : {"Cut", "Edge"}) {
        try {
            CreateAttrFromDSN(dsn);
            ADD_FAILURE() << dsn;
        } catch (const SqlException& error) {
            EXPECT_EQ(error.GetSqlState(), "HY000");
            EXPECT_EQ(std::string(error.what()), "The value of SessionToken in data source '" + std::string(dsn) +
                                                     "' is too long to be read whole: the installer keeps at most " +
                                                     std::to_string(longest.size()) + " characters of it");
        }
    }
    // A value the reader is handed whole is held to the longest value a setting may hold.
    EXPECT_THROW(CreateAttrFromDSN("Any", FakeDsn({{"Workgroup", std::string(40000, 'w')}})), SqlException);
}

TEST(LoadDSN, StoresTheDataSourceOverTheSettingsWithoutDefaults) {
    IniSandbox sandbox;
    sandbox.SetUserOdbcIni("[Legacy]\nUseSQLUnicodeTypes=1\nWorkgroup=legacy_wg\n");
    ConnectionSettings settings;
    // Schema is set before the load and is missing from the data source, so its survival shows
    // that LoadDSN replaces just the keys it read.
    settings.Set("Schema", "kept");
    settings.LoadDSN("Legacy");
    // The data source writes UseSQLUnicodeTypes, yet the value is read back under
    // UseWCharForStringTypes: the older key must land on the newer one.
    EXPECT_EQ(settings.GetAsString("UseWCharForStringTypes"), "1");
    EXPECT_EQ(settings.GetAsString("Workgroup"), "legacy_wg");
    EXPECT_EQ(settings.GetAsString("Schema"), "kept");
}

}  // namespace
