/*
 * Checks the path a connection string takes in both directions: text to pairs, pairs and a named
 * data source to ConnectionSettings, and settings back to text. The parser tests compare whole
 * maps or exact error texts. The writer tests search the written text, and two of them also parse
 * it again with CreateAttrFromString, so that a change of quoting on one side alone shows up.
 * Tests that read a data source fill the user's odbc.ini of an IniSandbox before the build, and
 * log tests create their LogCapture before the call whose lines they read.
 */
#include "src/lib/connection_settings/connection_string.h"

#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/connection_settings/settings_validation.h"
#include "src/lib/connection_settings/testing/ini_sandbox.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/testing/log_capture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

struct ParseCase {
    const char* text;
    SettingsMap pairs;
};

TEST(CreateAttrFromString, ReadsTheGrammar) {
    // A brace opens a braced value only as the first character after the blanks, so "x{y}z" stays
    // plain text. In "A={x}}}" the first two closing braces give one '}' and the third ends the
    // value. Of DSN and DRIVER, or FILEDSN and DSN, the one that comes first stays and the later
    // one is dropped without an error.
    const ParseCase cases[] = {
        {"", {}},
        {";;;", {}},
        {"   ", {}},
        {"A=1; B=2", {{"A", "1"}, {"B", "2"}}},
        {" Key  =  some value  ;", {{"Key", "some value"}}},
        {"A=x=y", {{"A", "x=y"}}},
        {"A=;B=2", {{"A", ""}, {"B", "2"}}},
        {"=v", {{"", "v"}}},
        {"PWD={a;b}}c};UID=u", {{"PWD", "a;b}c"}, {"UID", "u"}}},
        {"PWD={ x }", {{"PWD", " x "}}},
        {"A={x}  ;B=1", {{"A", "x"}, {"B", "1"}}},
        {"A={}", {{"A", ""}}},
        {"A=  {x}", {{"A", "x"}}},
        {"A=x{y}z;B=}", {{"A", "x{y}z"}, {"B", "}"}}},
        {"A={x}}}", {{"A", "x}"}}},
        {"inner key=1", {{"inner key", "1"}}},
        {"A=1;a=2", {{"A", "1"}}},
        {"DSN=d;DRIVER={drv}", {{"DSN", "d"}}},
        {"DRIVER={drv};DSN=d", {{"DRIVER", "drv"}}},
        {"FILEDSN=f;dsn=d", {{"FILEDSN", "f"}}},
    };
    for (const ParseCase& c : cases) EXPECT_EQ(CreateAttrFromString(c.text), c.pairs) << c.text;
}

TEST(CreateAttrFromString, ReportsMalformedTextWithExactMessages) {
    // "A=1;  ;B=2" fails although ";;;" parses: Parse skips semicolons before blanks, not after
    // them, so ReadKey starts at the second ';' and meets it before any '='. In "A={x}}" the two
    // braces are one literal '}', which leaves the value unclosed at the end of the text.
    const std::pair<const char*, const char*> cases[] = {
        {"A=1;  ;B=2", "Parsing error: key couldn't be found!"},
        {"A", "Parsing error: key couldn't be found!"},
        {"A;B=1", "Parsing error: key couldn't be found!"},
        {"A={x", "Parsing error: brace couldn't be found!"},
        {"A={x}}", "Parsing error: brace couldn't be found!"},
        {"A={x} y", "Parsing error: semicolon couldn't be found!"},
    };
    for (const auto& [text, message] : cases) {
        try {
            CreateAttrFromString(text);
            ADD_FAILURE() << "parsed " << text;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), message) << text;
        }
    }
}

TEST(CreateAttrFromString, RefusesAValueLongerThanASettingMayHoldByItsKey) {
    const std::string longest(kMaxSettingValueBytes, 'v');
    EXPECT_EQ(CreateAttrFromString("PWD=" + longest).at("PWD"), longest);
    // The second value is one byte too long yet raises nothing, since Parse asks IsDuplicated
    // before it calls RefuseOverlongValue. Swapping the two would turn an ignored pair into a
    // failed connect.
    EXPECT_EQ(CreateAttrFromString("PWD=p;pwd={" + longest + "v}").at("PWD"), "p");  // dropped as a duplicate
    // Both forms are one byte over the limit: 32767 + 1 = 32768. The braces do not count, as the
    // length is taken from the value that ReadBracedValue has already unwrapped.
    for (const std::string& text : {"A=1;PWD=" + longest + "v", "PWD={" + longest + "v};A=1"}) {
        try {
            CreateAttrFromString(text);
            ADD_FAILURE() << "parsed a value of " << text.size() << " bytes";
        } catch (const SqlException& error) {
            EXPECT_EQ(error.GetSqlState(), "HY000");
            EXPECT_STREQ(error.what(), "The value of PWD is too long: 32768 bytes, at most 32767");
        }
    }
}

TEST(CreateAttrFromString, LogsDuplicatesAndConflictsAndMasksSecrets) {
    LogCapture log;
    // Two pairs are dropped here: uid repeats UID in another case, and DRIVER follows DSN. PWD
    // comes after both, so parsing has to go on past a dropped pair.
    CreateAttrFromString("UID=first;uid=second;DSN=d;DRIVER={x};PWD={p;w}");
    const std::string text = log.Text();
    EXPECT_NE(text.find("IsDuplicated: key: uid is duplicated in the connection string. \n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("IsDuplicated: DSN_NAME and DRV_NAME are included in the connection string. \n"),
              std::string::npos);
    // UID is masked in the log although BuildOutConnectionString keeps it, so the log hides more
    // keys than the out string leaves out.
    EXPECT_NE(text.find("Set attribute: UID to value: ***** \n"), std::string::npos);
    EXPECT_NE(text.find("Set attribute: DSN to value: d \n"), std::string::npos);
    EXPECT_EQ(text.find("first"), std::string::npos);
    EXPECT_EQ(text.find("second"), std::string::npos);
    EXPECT_EQ(text.find("p;w"), std::string::npos);
}

TEST(BuildConnectionString, WritesNonEmptyValuesInKeyOrder) {
    ConnectionSettings settings({{"b", "2"}, {"A", "1"}, {"c", ""}}, {});
    const std::string text = BuildConnectionString(settings);
    EXPECT_NE(text.find("A=1;"), std::string::npos);
    EXPECT_NE(text.find("b=2;"), std::string::npos);
    EXPECT_EQ(text.find("c="), std::string::npos);
    EXPECT_LT(text.find("A=1;"), text.find("b=2;"));
    // AuthenticationType is not among the pairs given above: it is a default, and defaults are
    // written and sorted with the rest.
    EXPECT_LT(text.find("AuthenticationType=Wardix Credentials;"), text.find("b=2;"));
}

TEST(BuildConnectionString, BracesValuesSoThatNoValueCanAddKeys) {
    // A password that reads like more keys must stay one value when the string is used again, or it
    // would turn TLS verification off.
    ConnectionSettings settings({{"PWD", "x;VerifySSL=0"}, {"UID", "{u}"}, {"Extra", " padded "}}, {});
    const std::string text = BuildConnectionString(settings);
    EXPECT_NE(text.find("PWD={x;VerifySSL=0};"), std::string::npos) << text;
    // The value {u} holds braces, so it is wrapped and its '}' doubled: '{' + "{u}}" + '}' gives
    // "{{u}}}". An opening brace inside the value is not doubled, as the parser gives it no
    // meaning there.
    EXPECT_NE(text.find("UID={{u}}};"), std::string::npos) << text;

    const SettingsMap reread = CreateAttrFromString(text);
    EXPECT_EQ(reread.at("PWD"), "x;VerifySSL=0");
    EXPECT_EQ(reread.at("UID"), "{u}");
    EXPECT_EQ(reread.at("Extra"), " padded ");
    // The "1" is the default, written under its own key. PWD sorts before VerifySSL, so an
    // unbraced password would put its VerifySSL=0 first, and the first occurrence of a key wins.
    EXPECT_EQ(reread.at("VerifySSL"), "1");
    SettingsMap non_empty = settings.CopySettings();
    // Empty values are never written, so they have to leave the expected map too before the two
    // can be compared whole.
    std::erase_if(non_empty, [](const auto& pair) { return pair.second.empty(); });
    EXPECT_EQ(reread, non_empty);
}

// The out string is saved by driver managers to a file DSN (SAVEFILE) that drops PWD alone: no other
// secret may reach it, while what names the account and the service stays for a reconnect.
TEST(BuildOutConnectionString, HoldsNoSecretButThePassword) {
    ConnectionSettings settings({{"UID", "AKID"},
                                 {"PWD", "the-password"},
                                 {"SessionToken", "the-session-token"},
                                 {"client_id", "the-client"},
                                 {"client_secret", "the-client-secret"},
                                 {"web_identity_token", "the-jwt"},
                                 {"ProxyUID", "proxy-user"},
                                 {"ProxyPWD", "the-proxy-password"},
                                 {"StrovaOutputEncKEMRAKey", "the-key-id"},
                                 {"MyApiToken", "an-unknown-token"},
                                 {"Passphrase", "an-unread-passphrase"},
                                 {"OTP", "an-unread-one-time-code"},
                                 {"ZuroRegion", "us-east-1"}},
                                {});
    const std::string text = BuildOutConnectionString(settings);
    // Every secret has a text of its own, so a hit anywhere in the string, even under another key,
    // tells which one got through.
    for (const char* secret : {"the-session-token", "the-client-secret", "the-jwt", "the-proxy-password",
                               "the-key-id", "an-unknown-token", "an-unread-passphrase", "an-unread-one-time-code"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
    }
    const SettingsMap reread = CreateAttrFromString(text);
    for (const auto& [key, value] : SettingsMap{{"UID", "AKID"},
                                                {"PWD", "the-password"},
                                                {"client_id", "the-client"},
                                                {"ProxyUID", "proxy-user"},
                                                {"ZuroRegion", "us-east-1"}}) {
        // Stops the test before at(), which would throw for a missing key and hide the message
        // with the text.
        ASSERT_TRUE(reread.count(key)) << key << " missing from " << text;
        EXPECT_EQ(reread.at(key), value);
    }
    // The test connection of the set-up dialogs needs every value.
    EXPECT_NE(BuildConnectionString(settings).find("the-session-token"), std::string::npos);
}

TEST(BuildConnectionSettingsFromString, LayersTheNamedDataSourceUnderTheString) {
    IniSandbox sandbox;
    sandbox.SetUserOdbcIni("[MyDs]\nWorkgroup=dsn_wg\nSchema=dsn_schema\nPWD=c2VjcmV0\n");
    // The key is written in lower case on purpose: BuildSettingsFromPairs looks up "DSN" and must
    // find it in any case.
    const auto settings = BuildConnectionSettingsFromString("dsn=MyDs;Workgroup=string_wg");
    EXPECT_EQ(settings->GetAsString("Workgroup"), "string_wg");
    EXPECT_EQ(settings->GetAsString("Schema"), "dsn_schema");
    // PWD is kept encoded in the data source, and the settings must hold the decoded text.
    EXPECT_EQ(settings->GetAsString("PWD"), "secret");
    EXPECT_EQ(settings->GetAsString("DSN"), "MyDs");

    // An empty DSN is still a pair of the string, so the data source lookup runs with an empty
    // name. It must neither fail nor add values, which leaves Schema at its default.
    const auto empty_dsn = BuildConnectionSettingsFromString("DSN=;Workgroup=w");
    EXPECT_EQ(empty_dsn->GetAsString("Schema"), "default");
    EXPECT_EQ(empty_dsn->GetAsString("Workgroup"), "w");

    // DRIVER comes first, so the parser drops DSN and MyDs is never read: Schema is "default", not
    // "dsn_schema".
    const auto without_dsn = BuildConnectionSettingsFromString("DRIVER={drv};DSN=MyDs");
    EXPECT_EQ(without_dsn->GetAsString("Schema"), "default");
    EXPECT_EQ(without_dsn->GetAsString("DRIVER"), "drv");
}

TEST(BuildConnectionSettingsFromString, KeepsEveryPasswordOutOfTheLog) {
    IniSandbox sandbox;
    // The string overrides both values, but the data source is read all the same, so its passwords
    // could reach the log as well.
    sandbox.SetUserOdbcIni("[LoggedDs]\nPWD=ZHEvGXSia3V4z8Fm\nProxyPWD=proxy-pass-dsn\n");
    LogCapture log;
    const auto settings =
        BuildConnectionSettingsFromString("DSN=LoggedDs;UID=someone;PWD={s3cr3t;pa55};ProxyPWD=proxy-pass");
    EXPECT_EQ(settings->GetAsString("PWD"), "s3cr3t;pa55");
    const std::string text = log.Text();
    // Without this line the searches below would also pass on a log that captured nothing.
    ASSERT_NE(text.find("Building connection settings from connection string"), std::string::npos);
    // The password is searched for in two halves, so that a value cut at its ';' is noticed too.
    // The data source's PWD is looked for both as stored and decoded, and "proxy-pass" also
    // matches the longer "proxy-pass-dsn".
    for (const char* secret : {"s3cr3t", "pa55", "dsn-password", "ZHEvGXSia3V4z8Fm", "proxy-pass", "someone"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
}

TEST(BuildConnectionSettingsFromString, AnnouncesTheBuildBeforeItsSteps) {
    IniSandbox sandbox;
    sandbox.SetUserOdbcIni("[OrderDs]\nSchema=s\n");
    LogCapture log;
    BuildConnectionSettingsFromString("DSN=OrderDs");
    const std::string text = log.Text();
    const std::size_t building = text.find("Building connection settings from connection string");
    const std::size_t parsing = text.find("Parsing connection string attributes from connection string");
    const std::size_t loading = text.find("Loading connection attributes from DSN: OrderDs");
    // A missing line gives npos, the largest size_t, and would pass as the right-hand side of
    // EXPECT_LT, so each position is checked first.
    ASSERT_NE(building, std::string::npos) << text;
    ASSERT_NE(parsing, std::string::npos) << text;
    ASSERT_NE(loading, std::string::npos) << text;
    EXPECT_LT(building, parsing) << text;
    EXPECT_LT(parsing, loading) << text;
}

// The string is parsed before BuildSettingsFromPairs is entered, so the unclosed brace throws
// before data source x is looked up.
TEST(BuildConnectionSettingsFromString, ReadsNoDataSourceWhenTheStringIsMalformed) {
    EXPECT_THROW(BuildConnectionSettingsFromString("DSN=x;A={"), std::runtime_error);
}

}  // namespace
