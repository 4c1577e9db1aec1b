#include "src/lib/win_config/config_dsn_request.h"

#include "compat/dialog/scripted_front_end.h"
#include "src/lib/connection_settings/connection_keys.h"
#include "src/lib/connection_settings/dsn_reader.h"
#include "src/lib/connection_settings/testing/ini_sandbox.h"
#include "src/lib/win_config/dsn_dialogs.h"
#include "src/lib/win_config/dsn_store.h"
#include "src/lib/win_config/installer_error.h"
#include "src/lib/win_config/testing/form_probe.h"

#include <gtest/gtest.h>
#include <odbcinst.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using compat::dialog::Form;
using compat::dialog::ScriptedFrontEnd;

namespace {

constexpr const char* kDriver = "Velarin Lumara ODBC Driver";
// What the default authentication type needs to sign in: a dialog saves these settings without asking.
const AttributePairs kSignInValues = {{"UID", "u"}, {"PWD", "p"}};

std::string UserFile() {
    return std::getenv("ODBCINI");
}

std::string SystemFile() {
    return std::string(std::getenv("ODBCSYSINI")) + "/odbc.ini";
}

std::string FileText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The entry's text as stored, or "<absent>".
std::string Stored(const std::string& dsn, const std::string& key) {
    return ReadDsnValue(dsn, key, "<absent>");
}

// The installer errors posted since the last installer call, one "code: message" line each.
std::string TakeInstallerErrors() {
    std::string errors;
    for (WORD index = 1; index <= 8; ++index) {
        DWORD code = 0;
        char message[1024] = {};
        WORD length = 0;
        if (SQLInstallerError(index, &code, message, sizeof message, &length) != SQL_SUCCESS) break;
        errors += std::to_string(code) + ": " + message + "\n";
    }
    // Installer calls start by dropping the errors posted before.
    UWORD mode = 0;
    SQLGetConfigMode(&mode);
    return errors;
}

class ConfigDsnRequest : public ::testing::Test {
protected:
    void SetUp() override {
        SQLSetConfigMode(ODBC_BOTH_DSN);
        TakeInstallerErrors();
    }
    void TearDown() override { SQLSetConfigMode(ODBC_BOTH_DSN); }

    IniSandbox sandbox_;
    compat::dialog::NoFrontEnd nobody_;
};

TEST(DataSourceKeys, AreTheKeysOfEveryDialogFieldOnce) {
    std::set<std::string> fields;
    for (const auto& [control, key] : DsnDialogFieldKeys()) fields.insert(key);
    const std::vector<std::string>& written = DataSourceKeys();
    EXPECT_EQ(std::set<std::string>(written.begin(), written.end()), fields);
    EXPECT_EQ(written.size(), fields.size());
    EXPECT_EQ(written.size(), 103u);
}

TEST_F(ConfigDsnRequest, UnsupportedRequestsAndNamelessRemovalsAreQuietButNamelessAddsSayWhy) {
    sandbox_.SetUserOdbcIni("[Sales]\nDriver=x\n");
    EXPECT_FALSE(DriverConfigDsn(nullptr, 7, kDriver, {{"DSN", "Sales"}}, nobody_));
    EXPECT_FALSE(DriverConfigDsn(nullptr, kRemoveDsn, kDriver, {{"Description", "x"}}, nobody_));
    EXPECT_EQ(TakeInstallerErrors(), "");
    EXPECT_EQ(Stored("Sales", "Driver"), "x");
    // An add or configure without a usable name says why.
    for (const char* name : {"", "Sales;Other", "a_name_longer_than_thirty_two_chars"}) {
        try {
            DriverConfigDsn(nullptr, kAddDsn, kDriver, {{"DSN", name}}, nobody_);
            ADD_FAILURE() << name;
        } catch (const InstallerError& failure) {
            EXPECT_EQ(failure.code(), ODBC_ERROR_INVALID_DSN);
            EXPECT_EQ(std::string(failure.what()).rfind(std::string("Invalid data-source name: \"") + name + "\".", 0),
                      0u);
        }
    }
    EXPECT_TRUE(DriverConfigDsn(nullptr, kRemoveDsn, kDriver, {{"DSN", "Sales"}}, nobody_));
    EXPECT_EQ(FileText(UserFile()).find("[Sales]"), std::string::npos);
}

TEST_F(ConfigDsnRequest, AnAddWithoutAWindowWritesTheKeysWithValuesWithThePasswordInBase64InAPrivateFile) {
    ASSERT_TRUE(DriverConfigDsn(nullptr, kAddDsn, kDriver,
                                {{"DSN", "Sales"}, {"PWD", "hunter2"}, {"ZuroRegion", "eu-1"}, {"client_secret", "cs"}},
                                nobody_));
    EXPECT_EQ(Stored("Sales", "PWD"), "aHVudGVyMg==");
    EXPECT_EQ(Stored("Sales", "client_secret"), "cs");
    EXPECT_EQ(Stored("Sales", "ZuroRegion"), "eu-1");
    EXPECT_EQ(Stored("Sales", "UID"), "<absent>");
    EXPECT_EQ(Stored("Sales", "Workgroup"), "<absent>");
    EXPECT_EQ(Stored("Sales", "LogLevel"), "<absent>");
    EXPECT_EQ(Stored("Sales", "MaxQueryExecutionPollingInterval"), "<absent>");
    struct stat facts {};
    ASSERT_EQ(::stat(UserFile().c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 0777, 0600u);
    EXPECT_EQ(FileText(UserFile()).find("hunter2"), std::string::npos);
}

TEST_F(ConfigDsnRequest, AConfigureWithoutAWindowKeepsTheKeysItDoesNotName) {
    ASSERT_TRUE(DriverConfigDsn(nullptr, kAddDsn, kDriver,
                                {{"DSN", "Sales"}, {"Workgroup", "analysts"}, {"PWD", "pw"}, {"Description", "old"}},
                                nobody_));
    ASSERT_TRUE(DriverConfigDsn(nullptr, kConfigDsn, kDriver, {{"DSN", "Sales"}, {"Description", "new"}}, nobody_));
    EXPECT_EQ(Stored("Sales", "Description"), "new");
    EXPECT_EQ(Stored("Sales", "Workgroup"), "analysts");
    EXPECT_EQ(Stored("Sales", "PWD"), "cHc=");
}

TEST_F(ConfigDsnRequest, ASystemDataSourceIsWrittenWithoutSecretsAndSaysSo) {
    SQLSetConfigMode(ODBC_SYSTEM_DSN);
    ASSERT_TRUE(DriverConfigDsn(nullptr, kAddSystemDsn, kDriver,
                                {{"DSN", "Shared"}, {"PWD", "hunter2"}, {"SessionToken", "tok"}, {"UID", "u"}},
                                nobody_));
    const std::string text = FileText(SystemFile());
    EXPECT_NE(text.find("[Shared]"), std::string::npos);
    EXPECT_NE(text.find("UID=u"), std::string::npos);
    for (const char* secret : {"PWD", "SessionToken", "aHVudGVyMg", "tok"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
    EXPECT_EQ(TakeInstallerErrors(),
              "19: The data source Shared was saved without PWD, SessionToken: a system data source is readable by "
              "every user. Give them in the connection string instead.\n");
}

TEST_F(ConfigDsnRequest, ValuesThatCannotBeStoredWholeFailTheRequestNamingTheKey) {
    struct Case {
        std::string value;
        std::string message;
    };
    const std::vector<Case> cases = {
        {std::string(1200, 'j'), "The value of web_identity_token is too long to keep in a data source: 1200 "
                                 "characters, at most 979."},
        // One character past the longest: the entry would be as long as the installer keeps, and a connect
        // could not tell it from one cut there.
        {std::string(980, 'j'), "The value of web_identity_token is too long to keep in a data source: 980 "
                                "characters, at most 979."},
        {"line\nPWD=stolen", "The value of web_identity_token holds a line break, which a data source cannot keep."},
    };
    for (const Case& test : cases) {
        try {
            DriverConfigDsn(nullptr, kAddDsn, kDriver, {{"DSN", "Sales"}, {"web_identity_token", test.value}},
                            nobody_);
            ADD_FAILURE() << "stored";
        } catch (const InstallerError& failure) {
            EXPECT_EQ(failure.code(), ODBC_ERROR_INVALID_KEYWORD_VALUE);
            EXPECT_EQ(std::string(failure.what()), test.message);
        }
        EXPECT_EQ(FileText(UserFile()).find("stolen"), std::string::npos);
    }
}

// The longest value the dialog keeps is one a connect reads back whole.
TEST_F(ConfigDsnRequest, TheLongestValueKeptReadsBackWhole) {
    const std::string longest(979, 'j');
    DriverConfigDsn(nullptr, kAddDsn, kDriver, {{"DSN", "Sales"}, {"web_identity_token", longest}}, nobody_);
    EXPECT_EQ(CreateAttrFromDSN("Sales").at("web_identity_token"), longest);
}

TEST_F(ConfigDsnRequest, AKeyTheDriverDoesNotReadIsRefusedByName) {
    for (const int request : {kAddDsn, kConfigDsn}) {
        try {
            DriverConfigDsn(nullptr, request, kDriver, {{"DSN", "Sales"}, {"ZuroRegion", "eu-1"}, {"Workgrup", "t"}},
                            nobody_);
            ADD_FAILURE() << "stored";
        } catch (const InstallerError& failure) {
            EXPECT_EQ(failure.code(), ODBC_ERROR_INVALID_KEYWORD_VALUE);
            EXPECT_EQ(std::string(failure.what()).rfind("Unknown key: Workgrup.", 0), 0u) << failure.what();
        }
        EXPECT_EQ(FileText(UserFile()).find("Sales"), std::string::npos);
    }
}

TEST_F(ConfigDsnRequest, TheDialogStoresOnOkOnly) {
    for (const bool confirm : {true, false}) {
        IniSandbox fresh;
        ScriptedFrontEnd user;
        user.Type(1001, "Sales").Type(1005, "eu-1").Press(confirm ? kOkButton : kCancelButton);
        EXPECT_EQ(DriverConfigDsn(kParentWindow, kAddDsn, kDriver, kSignInValues, user), confirm);
        EXPECT_EQ(Stored("Sales", "ZuroRegion"), confirm ? "eu-1" : "<absent>");
    }
    ScriptedFrontEnd nobody_there;
    nobody_there.FailNextForm();
    EXPECT_THROW(DriverConfigDsn(kParentWindow, kAddDsn, kDriver, {{"DSN", "Sales"}}, nobody_there), InstallerError);
}

TEST_F(ConfigDsnRequest, ARenameMovesTheDataSourceAndALetterCaseChangeKeepsIt) {
    // The installer matches names without regard to case: removing "Sales" after writing "SALES" would
    // remove the data source just written.
    for (const char* new_name : {"SALES", "Revenue"}) {
        IniSandbox fresh;
        ASSERT_TRUE(DriverConfigDsn(nullptr, kAddDsn, kDriver,
                                    {{"DSN", "Sales"}, {"ZuroRegion", "eu-1"}, {"UID", "u"}, {"PWD", "p"}}, nobody_));
        ScriptedFrontEnd user;
        user.Type(1001, new_name).Press(kOkButton);
        ASSERT_TRUE(DriverConfigDsn(kParentWindow, kConfigDsn, kDriver, {{"DSN", "Sales"}}, user));
        const std::string text = FileText(UserFile());
        EXPECT_NE(text.find(std::string("[") + new_name + "]"), std::string::npos) << text;
        EXPECT_EQ(text.find("[Sales]"), std::string::npos) << text;
        EXPECT_EQ(Stored(new_name, "ZuroRegion"), "eu-1");
    }
}

TEST_F(ConfigDsnRequest, TheDialogAsksBeforeReplacingAnotherDataSource) {
    for (const bool replace : {false, true}) {
        IniSandbox fresh;
        ASSERT_TRUE(DriverConfigDsn(nullptr, kAddDsn, kDriver, {{"DSN", "Sales"}, {"Workgroup", "kept"}}, nobody_));
        ASSERT_TRUE(DriverConfigDsn(nullptr, kAddDsn, kDriver,
                                    {{"DSN", "Revenue"}, {"ZuroRegion", "eu-1"}, {"UID", "u"}, {"PWD", "p"}}, nobody_));
        ScriptedFrontEnd user;
        user.Type(1001, "Sales").Press(kOkButton).Press(replace ? kOkButton : kCancelButton);
        EXPECT_EQ(DriverConfigDsn(kParentWindow, kConfigDsn, kDriver, {{"DSN", "Revenue"}}, user), replace);
        EXPECT_EQ(user.FormsShown().back(), "Replace data source");
        EXPECT_EQ(Stored("Sales", "Workgroup"), replace ? "<absent>" : "kept");
        EXPECT_EQ(Stored("Revenue", "ZuroRegion"), replace ? "<absent>" : "eu-1");
    }
}

// Reading a data source takes an empty entry as an absent one, and an absent key as its default, so the
// section holds only what has a value of its own: not the defaults, not its own name, not the driver-wide
// logging settings (the driver's section holds those), not a flag left off.
TEST_F(ConfigDsnRequest, ASavedDataSourceHoldsOnlyTheKeysWithValues) {
    ASSERT_TRUE(DriverConfigDsn(nullptr, kAddDsn, kDriver,
                                {{"DSN", "Sales"}, {"ZuroRegion", "eu-1"}, {"Catalog", "sales"}, {"UID", ""},
                                 {"Workgroup", "primary"}, {"LogLevel", "WARN"}, {"LogPath", "/tmp"},
                                 {"LochmereEnabled", "0"}, {"UseProxy", "1"}},
                                nobody_));
    const std::string text = FileText(UserFile());
    std::istringstream lines(text.substr(text.find("[Sales]")));
    std::string line;
    std::getline(lines, line);
    std::vector<std::string> entries;
    while (std::getline(lines, line) && !line.starts_with("[")) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) entries.push_back(line.substr(0, line.find_last_not_of(' ', equals - 1) + 1));
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"Driver", "ZuroRegion", "Catalog", "UseProxy"})) << text;

    // A value cleared in a configure leaves the section, which is written anew.
    ASSERT_TRUE(DriverConfigDsn(nullptr, kConfigDsn, kDriver, {{"DSN", "Sales"}, {"Catalog", ""}}, nobody_));
    EXPECT_EQ(Stored("Sales", "Catalog"), "<absent>");
    EXPECT_EQ(Stored("Sales", "ZuroRegion"), "eu-1");
}

// Enter at the menu presses OK: a data source that no connection could sign in with is saved only when the
// user says so, and "Back" returns to the form to give what it lacks.
TEST_F(ConfigDsnRequest, TheDialogAsksBeforeSavingADataSourceThatCannotSignIn) {
    for (const bool save_anyway : {true, false}) {
        IniSandbox fresh;
        ScriptedFrontEnd user;
        std::string question;
        user.Type(1001, "Sales").Type(1005, "eu-1").Press(kOkButton).Inspect([&](const Form& form) {
            question = form.Caption() + " " + ControlOf(form, 1).text;
        });
        if (save_anyway) {
            user.Press(kOkButton);
        } else {
            user.Press(kCancelButton).Press(kAuthButton).Type(1074, "alice").Type(1076, "pw").Press(kOkButton).Press(
                kOkButton);
        }
        EXPECT_TRUE(DriverConfigDsn(kParentWindow, kAddDsn, kDriver, {}, user));
        EXPECT_TRUE(user.Finished());
        EXPECT_EQ(question.rfind("Save a data source that cannot connect? The data source Sales has no UID and PWD, "
                                 "which a connection needs to sign in",
                                 0),
                  0u)
            << question;
        EXPECT_EQ(Stored("Sales", "ZuroRegion"), "eu-1");
        EXPECT_EQ(Stored("Sales", "UID"), save_anyway ? "<absent>" : "alice");
    }
    // A form complete for its sign-in is saved without the question.
    IniSandbox fresh;
    ScriptedFrontEnd user;
    user.Type(1001, "Sales").Type(1005, "eu-1").Press(kOkButton);
    EXPECT_TRUE(DriverConfigDsn(kParentWindow, kAddDsn, kDriver, kSignInValues, user));
    EXPECT_EQ(user.FormsShown(), std::vector<std::string>{kMainDialogCaption});
}

}  // namespace
