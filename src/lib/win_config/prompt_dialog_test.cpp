#include "src/lib/win_config/prompt_dialog.h"

#include "compat/dialog/scripted_front_end.h"
#include "src/lib/auth/base/authentication_type.h"
#include "src/lib/auth/base/connection_parameter_validation.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/win_config/dialog_layouts.h"
#include "src/lib/win_config/dsn_dialogs.h"
#include "src/lib/win_config/passcode_dialog.h"
#include "src/lib/win_config/testing/form_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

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

    // Neither the page of missing keys nor the main dialog can be shown.
    user.FailNextForm().FailNextForm();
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

// Only the missing keys are asked first, each in its dialog's field and named by its key (the password
// hidden); the main dialog then opens at its buttons, with the name locked and not required.
TEST(HandleDialogWithUser, AsksForTheMissingKeysFirstThenOffersTheForm) {
    ConnectionSettings settings;
    FillWardixBasics(settings);
    ScriptedFrontEnd user;
    user.Inspect([](const Form& form) {
        EXPECT_EQ(form.Caption(), kMissingSettingsCaption);
        ASSERT_EQ(form.Controls().size(), 2u);
        EXPECT_EQ(ControlOf(form, 1074).name, "UID");
        EXPECT_EQ(ControlOf(form, 1074).label, "Username:");
        EXPECT_EQ(ControlOf(form, 1076).name, "PWD");
        EXPECT_EQ(ControlOf(form, 1076).kind, compat::dialog::ControlKind::kSecret);
    });
    user.Type(1074, "alice").Type(1076, "pw").Press(kOkButton);
    user.Inspect([](const Form& form) {
        EXPECT_EQ(form.Caption(), kMainDialogCaption);
        EXPECT_TRUE(form.OpensAtTheButtons());
        EXPECT_FALSE(ControlOf(form, 1001).enabled);
        EXPECT_FALSE(ControlOf(form, 1003).enabled);
        EXPECT_TRUE(ButtonEnabled(form, kOkButton));
    });
    user.Press(kOkButton);
    EXPECT_EQ(HandleDialogWithUser(kParentWindow, settings, user), SQL_SUCCESS);
    EXPECT_TRUE(user.Finished());
    EXPECT_EQ(settings.GetAsString("UID"), "alice");
    EXPECT_EQ(settings.GetAsString("PWD"), "pw");

    // Prompting with nothing missing asks each field of the main dialog, as before.
    ScriptedFrontEnd prompted;
    prompted.Inspect([](const Form& form) { EXPECT_FALSE(form.OpensAtTheButtons()); }).Press(kOkButton);
    EXPECT_EQ(HandleDialogWithUser(kParentWindow, settings, prompted), SQL_SUCCESS);
    EXPECT_EQ(prompted.FormsShown(), std::vector<std::string>{kMainDialogCaption});
}

// Every key a connect can find missing, whatever the authentication type, has a field to ask it in.
TEST(HandleDialogWithUser, EveryRequiredKeyHasAField) {
    for (const std::string_view type : AuthenticationTypeNames()) {
        ConnectionSettings settings;
        settings.Set("AuthenticationType", std::string(type));
        for (const std::string& key : ListMissingRequiredParameters(settings)) {
            EXPECT_TRUE(FindFieldOfKey(key).has_value()) << type << ": " << key;
        }
    }
}

TEST(HandleDialogWithUser, ReopensUntilCompleteAndGivesUpAfterTenAttempts) {
    ConnectionSettings settings;
    FillWardixBasics(settings);
    settings.Set("DSN", "Sales");
    ScriptedFrontEnd user;
    for (int attempt = 0; attempt < 10; ++attempt) {
        user.Press(kOkButton);  // the missing keys left empty
        user.Type(1011, "wg" + std::to_string(attempt)).Press(kOkButton);
    }
    EXPECT_EQ(DialogFailure([&] { HandleDialogWithUser(kParentWindow, settings, user); }),
              "Dialog failed: the connection settings were still incomplete after 10 attempts. Missing connection "
              "settings: UID, PWD");
    EXPECT_EQ(user.FormsShown().size(), 20u);
    EXPECT_EQ(settings.GetAsString("Workgroup"), "primary");
}

TEST(HandleDialogWithUser, CancelDropsEverythingTypedInEarlierAttempts) {
    ConnectionSettings settings;
    FillWardixBasics(settings);
    ScriptedFrontEnd user;
    user.Press(kOkButton).Type(1011, "first").Press(kOkButton);
    // The second attempt asks only for what is still missing.
    user.Inspect([](const Form& form) { EXPECT_EQ(form.Controls().size(), 2u); }).Type(1074, "alice").Press(kOkButton);
    user.Press(kOkButton);
    user.Inspect([](const Form& form) {
        ASSERT_EQ(form.Controls().size(), 1u);
        EXPECT_EQ(form.Controls()[0].name, "PWD");
    });
    user.Press(kOkButton);
    user.Inspect([](const Form& form) { EXPECT_EQ(ControlOf(form, 1011).text, "first"); }).Press(kCancelButton);
    EXPECT_EQ(HandleDialogWithUser(kParentWindow, settings, user), SQL_NO_DATA);
    EXPECT_EQ(user.FormsShown().size(), 6u);
    EXPECT_EQ(settings.GetAsString("Workgroup"), "primary");
    EXPECT_EQ(settings.GetAsString("UID"), "");
}

TEST(HandleDialogWithUser, CompletingInTheSecondAttemptKeepsTheOptionDialogsValues) {
    ConnectionSettings settings;
    FillWardixBasics(settings);
    settings.Set("DSN", "Sales");
    ScriptedFrontEnd user;
    // Each attempt first shows the page of missing keys, left empty here: the option dialogs fill them.
    user.Press(kOkButton);
    user.Press(1023).Check(1063, true).Type(1053, "proxy").Type(1055, "3128").Press(kOkButton).Press(kOkButton);
    user.Press(kOkButton);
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
