/*
 * Plays scripted users through the logging, advanced, proxy and endpoint dialogs, and checks both
 * the open form and the settings left in the context. Most tests walk a table of cases, with a new
 * context and a new script for each. The logging dialog also writes driver-wide settings, so its
 * tests set up an IniSandbox before they show it. A refused OK leaves the dialog open, so scripts
 * that expect one go on to inspect the focus and then press Cancel.
 */
#include "compat/dialog/scripted_front_end.h"
#include "compat/registry/registry.h"
#include "src/lib/connection_settings/driver_wide_settings.h"
#include "src/lib/connection_settings/testing/ini_sandbox.h"
#include "src/lib/core/logger.h"
#include "src/lib/win_config/dsn_dialog_context.h"
#include "src/lib/win_config/dsn_dialogs.h"
#include "src/lib/win_config/dsn_store.h"
#include "src/lib/win_config/testing/form_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using compat::dialog::Form;
using compat::dialog::Result;
using compat::dialog::ScriptedFrontEnd;

namespace {

TEST(LoggingDialog, OpensOnTheParsedLevelAndStoresItsNameDriverWide) {
    struct Case {
        const char* stored;
        const char* shown;
    };
    // A stored number is not a list position: "5" opens as DEBUG, while position 5 in the list is
    // TRACE. "log_trace" and "WARNING" show that other spellings of a level are understood. Text
    // that names no level, and an empty one, open as OFF.
    const std::vector<Case> cases = {
        {"5", "DEBUG"}, {"log_trace", "TRACE"}, {"WARNING", "WARN"}, {"loud", "OFF"}, {"", "OFF"}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.stored);
        // Made anew for each case, so that driver-wide values written by one case are not read by
        // the next.
        IniSandbox sandbox;
        DsnDialogContext context;
        context.settings.Set("LogLevel", test.stored);
        ScriptedFrontEnd user;
        user.Inspect([&](const Form& form) { EXPECT_EQ(SelectedChoice(form, 1048), test.shown); }).Press(kOkButton);
        ASSERT_EQ(ShowLoggingDialog(user, context), Result::kOk);
        // OK stores the name of the selected entry, so "5" becomes "DEBUG" and "loud" becomes
        // "OFF" even though the user changed nothing.
        EXPECT_EQ(context.settings.GetAsString("LogLevel"), test.shown);
        EXPECT_EQ(GetDriverWideSetting("LogLevel"), test.shown);
        // An empty path is never written driver-wide.
        EXPECT_FALSE(ReadDriverWideSettingFromReg("LogPath").has_value());
        // The box was never checked, and that is stored as an explicit "0".
        EXPECT_EQ(GetDriverWideSetting("UseZuroLogger"), "0");
        EXPECT_TRUE(user.Messages().empty());
    }
    // The logger is a single instance for the whole process, so it is left off and without a path
    // for the tests that follow.
    Logger::Instance().Configure(Logger::OFF, "");
}

TEST(LoggingDialog, TellsTheUserWhenTheDriverWideValuesCannotBeStored) {
    IniSandbox sandbox;
    // The installer cannot write odbcinst.ini where a folder stands.
    const std::filesystem::path file = std::filesystem::path(std::getenv("ODBCSYSINI")) / "odbcinst.ini";
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    DsnDialogContext context;
    ScriptedFrontEnd user;
    // Position 2 of the list is WARN, counted from OFF at 0.
    user.Choose(1048, 2).Press(kOkButton);
    // The failed write does not turn OK into a failure; the user is told and the dialog closes.
    EXPECT_EQ(ShowLoggingDialog(user, context), Result::kOk);
    // Removed before the ASSERT below, which could otherwise return and leave the folder behind.
    std::filesystem::remove(file);
    ASSERT_EQ(user.Messages().size(), 1u);
    EXPECT_EQ(user.Messages()[0].first, "Logging Options");
    // LogPath is not named because it is empty, and an empty path is not written driver-wide, so
    // it cannot fail.
    EXPECT_NE(user.Messages()[0].second.find("not saved (LogLevel, UseZuroLogger)"), std::string::npos)
        << user.Messages()[0].second;
    // The context keeps the choice even though the driver-wide copy was not stored.
    EXPECT_EQ(context.settings.GetAsString("LogLevel"), "WARN");
}

TEST(AdvancedDialog, QueryTimeoutMustBeAWholeNumberOfSeconds) {
    struct Case {
        const char* typed;
        bool accepted;
    };
    // 18446744073709551615 is the largest unsigned 64-bit value, and one more is refused. The
    // whole text must be digits, so "30s" and " 1" fail on a single extra character. An empty text
    // is accepted and stored as empty.
    const std::vector<Case> cases = {
        {"30", true},   {"0", true},    {"", true},    {"18446744073709551615", true},  {"-1", false},
        {"1.5", false}, {"30s", false}, {" 1", false}, {"18446744073709551616", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.typed);
        DsnDialogContext context;
        // A starting value that none of the cases types, so the check after a refusal can tell
        // that it was left alone.
        context.settings.Set("QueryTimeout", "7");
        ScriptedFrontEnd user;
        // A second field is edited as well, to show that a refused timeout keeps the other fields
        // from being stored too.
        user.Type(1203, test.typed).Type(1027, "500").Press(kOkButton);
        if (!test.accepted) {
            // The refused OK left the dialog open with the focus on the timeout; Cancel is needed
            // to end it.
            user.Inspect([](const Form& form) { EXPECT_EQ(form.FocusedControl(), 1203); }).Press(kCancelButton);
        }
        EXPECT_EQ(ShowAdvancedDialog(user, context), test.accepted ? Result::kOk : Result::kCancel);
        if (test.accepted) {
            EXPECT_TRUE(user.Messages().empty());
            EXPECT_EQ(context.settings.GetAsString("QueryTimeout"), test.typed);
            EXPECT_EQ(context.settings.GetAsString("RowsToFetchPerBlock"), "500");
        } else {
            ASSERT_EQ(user.Messages().size(), 1u);
            EXPECT_EQ(user.Messages()[0].first, "Invalid query timeout");
            EXPECT_EQ(user.Messages()[0].second,
                      "QueryTimeout must be a whole number of seconds between 0 and 18446744073709551615. Use 0 to "
                      "disable the statement timeout.");
            EXPECT_EQ(context.settings.GetAsString("QueryTimeout"), "7");
            // Compared with NE because the test sets no starting value for this field; it matters
            // only that the typed 500 did not arrive.
            EXPECT_NE(context.settings.GetAsString("RowsToFetchPerBlock"), "500");
        }
    }
}

TEST(AdvancedDialog, TheQueryTimeoutFieldHasItsHintUnderItAndTheHintStoresNothing) {
    DsnDialogContext context;
    context.settings.Set("QueryTimeout", "7");
    ScriptedFrontEnd user;
    user.Inspect([](const Form& form) {
            const auto& controls = form.Controls();
            const auto field = std::find_if(controls.begin(), controls.end(),
                                            [](const compat::dialog::Control& control) { return control.id == 1203; });
            // An ASSERT in a lambda leaves only the lambda, so the rest of the test still runs.
            // Both are needed before field[1] is read, because the timeout could be missing or be
            // the last control.
            ASSERT_NE(field, controls.end());
            ASSERT_NE(field + 1, controls.end());
            EXPECT_EQ(field[1].id, 1205);
            EXPECT_EQ(field[1].kind, compat::dialog::ControlKind::kStaticText);
            EXPECT_EQ(field[1].label, "Default for new statements; 0 = disabled.");
            // The hint has no settings key, so there is nothing to store its text under.
            EXPECT_EQ(field[1].name, "");
        })
        .Type(1205, "typed over the hint")
        .Press(kOkButton);
    ASSERT_EQ(ShowAdvancedDialog(user, context), Result::kOk);
    EXPECT_EQ(context.settings.GetAsString("QueryTimeout"), "7");
    // The hint's empty name must not turn up among the keys of a data source.
    for (const std::string& key : DataSourceKeys()) EXPECT_FALSE(key.empty());
}

TEST(AdvancedDialog, ResultFetcherOpensOnItsEntryOrAuto) {
    struct Case {
        const char* stored;
        const char* selected;
    };
    // An empty value opens as "auto". Matching ignores letter case ("strova") and accepts the
    // beginning of an entry ("GetQueryResultsS"). "Paged" matches nothing, so no entry is
    // selected.
    const std::vector<Case> cases = {
        {"", "auto"}, {"strova", "Strova"}, {"GetQueryResultsS", "GetQueryResultsStream"}, {"Paged", ""}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.stored);
        DsnDialogContext context;
        context.settings.Set("ResultFetcher", test.stored);
        ScriptedFrontEnd user;
        user.Inspect([&](const Form& form) { EXPECT_EQ(SelectedChoice(form, 1025), test.selected); }).Press(kOkButton);
        ASSERT_EQ(ShowAdvancedDialog(user, context), Result::kOk);
        // OK stores the selected entry in its full spelling; with no selection it stores an empty
        // text, so "Paged" is not kept.
        EXPECT_EQ(context.settings.GetAsString("ResultFetcher"), test.selected);
    }
}

TEST(ProxyDialog, OkNeedsHostAndPortOnlyWhileTheProxyIsOn) {
    struct Case {
        bool on;
        const char* host;
        const char* port;
        bool ok_enabled;
    };
    // With the proxy on, host and port must both be filled. With it off, OK is enabled even when
    // both are empty.
    const std::vector<Case> cases = {
        {true, "proxy", "3128", true}, {true, "", "3128", false},  {true, "proxy", "", false},
        {false, "", "", true},         {false, "proxy", "", true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.host) + ":" + test.port);
        DsnDialogContext context;
        context.settings.Set("ProxyHost", test.host);
        context.settings.Set("ProxyPort", test.port);
        context.settings.Set("UseProxy", test.on ? "1" : "0");
        ScriptedFrontEnd user;
        user.Inspect([&](const Form& form) {
            EXPECT_EQ(ButtonEnabled(form, kOkButton), test.ok_enabled);
            // The form must agree with its button: it reports empty required fields exactly when
            // OK is disabled.
            EXPECT_EQ(form.EmptyRequiredControls().empty(), test.ok_enabled);
            // All five proxy fields follow the check box, not just the two required ones.
            for (const int field : {1053, 1055, 1057, 1059, 1061}) EXPECT_EQ(ControlOf(form, field).enabled, test.on);
        });
        user.Press(kCancelButton);
        ShowProxyDialog(user, context);
    }
}

TEST(ProxyDialog, TurningTheProxyOffKeepsItsFields) {
    DsnDialogContext context;
    ScriptedFrontEnd user;
    // Checking the box makes the empty host and port required at once, so OK goes off before
    // anything is typed.
    user.Check(1063, true).Inspect([](const Form& form) { EXPECT_FALSE(ButtonEnabled(form, kOkButton)); });
    user.Type(1053, "proxy").Type(1055, "3128").Type(1059, "secret");
    user.Inspect([](const Form& form) { EXPECT_TRUE(ButtonEnabled(form, kOkButton)); });
    // Emptying the port again disables OK, so the state is recomputed on every edit and not only
    // when the box changes.
    user.Type(1055, "").Inspect([](const Form& form) { EXPECT_FALSE(ButtonEnabled(form, kOkButton)); });
    // With the port still empty, only turning the proxy off makes this OK possible.
    user.Check(1063, false).Press(kOkButton);
    ASSERT_EQ(ShowProxyDialog(user, context), Result::kOk);
    EXPECT_EQ(context.settings.GetAsString("UseProxy"), "0");
    // The fields are disabled at this point but are saved all the same, the password included, so
    // the proxy can be turned on again later without typing them anew.
    EXPECT_EQ(context.settings.GetAsString("ProxyHost"), "proxy");
    EXPECT_EQ(context.settings.GetAsString("ProxyPWD"), "secret");
}

TEST(EndpointDialog, StoresAnyTextOnOkOnly) {
    for (const bool confirm : {true, false}) {
        DsnDialogContext context;
        ScriptedFrontEnd user;
        // The first text is no address at all: this dialog checks only the CA field on OK, which
        // stays empty here.
        user.Type(1064, "not an address").Type(1197, "https://lorvik.test").Press(confirm ? kOkButton : kCancelButton);
        ShowEndpointDialog(user, context);
        EXPECT_EQ(context.settings.GetAsString("EndpointOverride"), confirm ? "not an address" : "");
        EXPECT_EQ(context.settings.GetAsString("LorvikEndpointOverride"), confirm ? "https://lorvik.test" : "");
    }
}

// A service at an address of one's own often has a certificate of its own CA: the connection test fails on
// it until the CA file is given, so the field sits on the page where the addresses are typed, below them, not
// among the advanced options.
TEST(EndpointDialog, HoldsTheTrustedCaFileBelowTheEndpoints) {
    const std::filesystem::path ca_file = std::filesystem::temp_directory_path() / "endpoint-dialog-ca.pem";
    // The dialog looks only at whether the path is a file or a folder, not at the content, so one
    // line is enough. The file must exist before OK is pressed.
    std::ofstream(ca_file) << "-----BEGIN CERTIFICATE-----\n";
    DsnDialogContext context;
    ScriptedFrontEnd user;
    std::vector<int> endpoint_fields;
    user.Inspect([&](const Form& form) {
            for (const auto& control : form.Controls()) endpoint_fields.push_back(control.id);
        })
        .Type(1064, "https://127.0.0.1:8443")
        .Type(1043, ca_file.string())
        .Press(kOkButton);
    ASSERT_EQ(ShowEndpointDialog(user, context), Result::kOk);
    ASSERT_GE(endpoint_fields.size(), 2u);
    // The controls are collected in form order, so the first and the last one prove that the CA
    // field sits below the addresses.
    EXPECT_EQ(endpoint_fields.front(), 1064);
    EXPECT_EQ(endpoint_fields.back(), 1043);
    EXPECT_EQ(context.settings.GetAsString("TrustedCerts"), ca_file.string());
    std::filesystem::remove(ca_file);

    ScriptedFrontEnd advanced;
    // Starts as true and is cleared only inside the inspection, so the test fails if the advanced
    // form is never looked at.
    bool advanced_holds_it = true;
    advanced.Inspect([&](const Form& form) {
        advanced_holds_it = false;
        for (const auto& control : form.Controls()) advanced_holds_it |= control.id == 1043;
    });
    ShowAdvancedDialog(advanced, context);
    EXPECT_FALSE(advanced_holds_it);
}

// An address typed into the CA file's field, or a path that names nothing, is refused when it is entered; a
// folder of certificates is taken, as TLS takes one.
TEST(EndpointDialog, RefusesATrustedCaFileThatIsNotAFile) {
    // The address and the missing file name nothing on disk and are refused. The temporary folder
    // passes as a folder, and an empty text skips the check altogether.
    const struct {
        std::string typed;
        bool accepted;
    } cases[] = {
        {"https://127.0.0.1:8443", false},
        {"/no/such/ca.pem", false},
        {std::filesystem::temp_directory_path().string(), true},
        {"", true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.typed);
        DsnDialogContext context;
        ScriptedFrontEnd user;
        user.Type(1043, test.typed).Press(kOkButton);
        if (!test.accepted) {
            // After a refusal the dialog is still open with the focus on the CA field, and the
            // script has to cancel it.
            user.Inspect([](const Form& form) { EXPECT_EQ(form.FocusedControl(), 1043); }).Press(kCancelButton);
        }
        EXPECT_EQ(ShowEndpointDialog(user, context), test.accepted ? Result::kOk : Result::kCancel);
        if (test.accepted) {
            EXPECT_TRUE(user.Messages().empty());
            EXPECT_EQ(context.settings.GetAsString("TrustedCerts"), test.typed);
        } else {
            ASSERT_EQ(user.Messages().size(), 1u);
            EXPECT_NE(user.Messages()[0].second.find("Trusted CA Certificate (TrustedCerts): " + test.typed +
                                                     " is not a file."),
                      std::string::npos);
            // The check comes before any field is saved, so the refused path never reached the
            // settings.
            EXPECT_EQ(context.settings.GetAsString("TrustedCerts"), "");
        }
    }
}

}  // namespace
