#include "src/lib/win_config/prompt_dialog.h"

#include "compat/dialog/scripted_front_end.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/win_config/dsn_dialogs.h"
#include "src/lib/win_config/passcode_dialog.h"
#include "src/lib/win_config/testing/form_probe.h"

#include <gtest/gtest.h>

#include <string>

using compat::dialog::Form;
using compat::dialog::ScriptedFrontEnd;

namespace {

// The IM008 error's message, or a failure when the call did not throw it.
template <typename Call>
std::string DialogFailure(Call&& call) {
    try {
        call();
    } catch (const SqlException& failure) {
        EXPECT_EQ(failure.GetSqlState(), "IM008");
        return failure.what();
    }
    ADD_FAILURE() << "no IM008";
    return {};
}

void FillWardixBasics(ConnectionSettings& settings) {
    settings.Set("ZuroRegion", "eu-1");
    settings.Set("AuthenticationType", "Wardix Credentials");
}

TEST(HandleDialogWithUser, WithoutAWindowOrATerminalItFailsNamingTheMissingKeys) {
    ConnectionSettings settings;
    settings.Set("UID", "alice");
    ScriptedFrontEnd user;
    EXPECT_EQ(DialogFailure([&] { HandleDialogWithUser(nullptr, settings, user); }),
              "Dialog failed: the application gave no window to prompt with. Missing connection settings: ZuroRegion, "
              "PWD");
    EXPECT_TRUE(user.FormsShown().empty());

    user.FailNextForm();
    EXPECT_EQ(DialogFailure([&] { HandleDialogWithUser(kParentWindow, settings, user); }),
              "Dialog failed: no terminal is available to prompt for the connection settings. Missing connection "
              "settings: ZuroRegion, PWD");

    // Nothing to ask for: the connect goes on with what it has.
    settings.Set("ZuroRegion", "eu-1");
    settings.Set("PWD", "pw");
    compat::dialog::NoFrontEnd nobody;
    EXPECT_EQ(HandleDialogWithUser(kParentWindow, settings, nobody), SQL_SUCCESS);
    EXPECT_EQ(settings.GetAsString("UID"), "alice");
}

TEST(HandleDialogWithUser, WithoutADataSourceTheNameIsLockedAndNotRequired) {
    ConnectionSettings settings;
    FillWardixBasics(settings);
    ScriptedFrontEnd user;
    user.Inspect([](const Form& form) {
        EXPECT_FALSE(ControlOf(form, 1001).enabled);
        EXPECT_FALSE(ControlOf(form, 1003).enabled);
        EXPECT_TRUE(ButtonEnabled(form, kOkButton));
    });
    user.Press(kAuthButton).Type(1074, "alice").Type(1076, "pw").Press(kOkButton).Press(kOkButton);
    EXPECT_EQ(HandleDialogWithUser(kParentWindow, settings, user), SQL_SUCCESS);
    EXPECT_EQ(settings.GetAsString("UID"), "alice");
    EXPECT_EQ(settings.GetAsString("PWD"), "pw");
}

TEST(HandleDialogWithUser, ReopensUntilCompleteAndGivesUpAfterTenAttempts) {
    ConnectionSettings settings;
    FillWardixBasics(settings);
    settings.Set("DSN", "Sales");
    ScriptedFrontEnd user;
    for (int attempt = 0; attempt < 10; ++attempt) user.Type(1011, "wg" + std::to_string(attempt)).Press(kOkButton);
    EXPECT_EQ(DialogFailure([&] { HandleDialogWithUser(kParentWindow, settings, user); }),
              "Dialog failed: the connection settings were still incomplete after 10 attempts. Missing connection "
              "settings: UID, PWD");
    EXPECT_EQ(user.FormsShown().size(), 10u);
    EXPECT_EQ(settings.GetAsString("Workgroup"), "primary");
}

TEST(HandleDialogWithUser, CancelDropsEverythingTypedInEarlierAttempts) {
    ConnectionSettings settings;
    FillWardixBasics(settings);
    ScriptedFrontEnd user;
    user.Type(1011, "first").Press(kOkButton);
    user.Press(kAuthButton).Type(1074, "alice").Press(kOkButton).Press(kOkButton);
    user.Inspect([](const Form& form) { EXPECT_EQ(ControlOf(form, 1011).text, "first"); }).Press(kCancelButton);
    EXPECT_EQ(HandleDialogWithUser(kParentWindow, settings, user), SQL_NO_DATA);
    EXPECT_EQ(user.FormsShown().size(), 4u);
    EXPECT_EQ(settings.GetAsString("Workgroup"), "primary");
    EXPECT_EQ(settings.GetAsString("UID"), "");
}

TEST(HandleDialogWithUser, CompletingInTheSecondAttemptKeepsTheOptionDialogsValues) {
    ConnectionSettings settings;
    FillWardixBasics(settings);
    settings.Set("DSN", "Sales");
    ScriptedFrontEnd user;
    user.Press(1023).Check(1063, true).Type(1053, "proxy").Type(1055, "3128").Press(kOkButton).Press(kOkButton);
    user.Press(kAuthButton).Type(1074, "alice").Type(1076, "pw").Press(kOkButton).Press(kOkButton);
    EXPECT_EQ(HandleDialogWithUser(kParentWindow, settings, user), SQL_SUCCESS);
    EXPECT_TRUE(user.Finished());
    EXPECT_EQ(settings.GetAsString("UseProxy"), "1");
    EXPECT_EQ(settings.GetAsString("ProxyHost"), "proxy");
    EXPECT_EQ(settings.GetAsString("PWD"), "pw");
    EXPECT_EQ(settings.GetAsString("DSN"), "Sales");
}

TEST(PasscodeDialog, AnswersTheTypedCodeOrTheEmptyTextAndRefusesToGuessWithoutATerminal) {
    ScriptedFrontEnd typed;
    typed.Inspect([](const Form& form) {
        EXPECT_EQ(form.Caption(), "One-time Passcode");
        EXPECT_EQ(ControlOf(form, 1138).label, "Passcode:");
        EXPECT_EQ(ControlOf(form, 1138).kind, compat::dialog::ControlKind::kSecret);
        EXPECT_EQ(ControlOf(form, 1138).text, "");
    });
    typed.Type(1138, "123456").Press(kOkButton);
    EXPECT_EQ(GetPasscodeFromDialog(typed), "123456");

    ScriptedFrontEnd closed;
    closed.Type(1138, "123456");
    EXPECT_EQ(GetPasscodeFromDialog(closed), "");

    compat::dialog::NoFrontEnd nobody;
    try {
        GetPasscodeFromDialog(nobody);
        ADD_FAILURE() << "no error without a terminal";
    } catch (const SqlException& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "A one-time passcode is required to sign in, but no terminal is available to ask for it.");
    }
}

}  // namespace
