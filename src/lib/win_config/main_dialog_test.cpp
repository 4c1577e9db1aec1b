/*
 * Drives the main dialog with a scripted user and checks the form and the settings it leaves in
 * the context. Each script is queued before ShowMainDialog is called and played during that call,
 * so the lambdas given to Inspect run inside it and see the form as it is at that step. A script
 * without a closing press ends as Cancel. Fields are addressed by their control numbers.
 */
#include "compat/dialog/scripted_front_end.h"
#include "src/lib/odbc_handles/connect_dependencies.h"
#include "src/lib/testing/scripted_connect.h"
#include "src/lib/win_config/dsn_dialog_context.h"
#include "src/lib/win_config/dsn_dialogs.h"
#include "src/lib/win_config/testing/form_probe.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using compat::dialog::Form;
using compat::dialog::Result;
using compat::dialog::ScriptedFrontEnd;

namespace {

constexpr int kTest = 1024;
constexpr int kEncryption = 1015;
constexpr int kKemraKey = 1017;

TEST(MainDialog, OkAndTestWaitForTheRequiredFields) {
    struct Case {
        const char* name;
        const char* region;
        const char* catalog;
        const char* database;
        bool dsn_less;
        bool enabled;
        // The fields a refused OK names.
        std::vector<int> waits_for;
    };
    // The expected numbers follow the order of the required fields: with name, region and database
    // empty, 1001, 1005 and 1009 are reported. With dsn_less set, an empty name is not reported,
    // but an empty region still is.
    const std::vector<Case> cases = {
        {"Sales", "eu-1", "cat", "db", false, true, {}},
        {"", "eu-1", "cat", "db", false, false, {1001}},
        {"Sales", "", "cat", "db", false, false, {1005}},
        {"Sales", "eu-1", "", "db", false, false, {1007}},
        {"Sales", "eu-1", "cat", "", false, false, {1009}},
        {"", "", "cat", "", false, false, {1001, 1005, 1009}},
        // Without a data source the name is neither asked for nor required.
        {"", "eu-1", "cat", "db", true, true, {}},
        {"", "", "cat", "db", true, false, {1005}},
    };
    for (const Case& test : cases) {
        DsnDialogContext context;
        context.dsn_less = test.dsn_less;
        // The tests below set only a name and a region and can still press OK, so these two
        // settings do not start empty. They are cleared so that the typed texts alone decide.
        context.settings.Set("Catalog", "");
        context.settings.Set("Schema", "");
        ScriptedFrontEnd user;
        // Shows that the inspection ran; otherwise the expectations inside the lambda could be
        // skipped without a failure.
        bool checked = false;
        user.Type(1001, test.name).Type(1005, test.region).Type(1007, test.catalog).Type(1009, test.database);
        user.Inspect([&](const Form& form) {
            checked = true;
            EXPECT_EQ(ButtonEnabled(form, kOkButton), test.enabled) << test.name << "/" << test.region;
            EXPECT_EQ(ButtonEnabled(form, kTest), test.enabled) << test.name << "/" << test.region;
            EXPECT_EQ(form.EmptyRequiredControls(), test.waits_for) << test.name << "/" << test.region;
            EXPECT_EQ(ControlOf(form, 1001).enabled, !test.dsn_less);
            // The description is switched off together with the name, though it is not a required
            // field.
            EXPECT_EQ(ControlOf(form, 1003).enabled, !test.dsn_less);
        });
        // The script presses no button, so the dialog ends as cancelled.
        EXPECT_EQ(ShowMainDialog(user, context), Result::kCancel);
        EXPECT_TRUE(checked);
    }
}

TEST(MainDialog, TheKemraKeyIsOnlyForEncryptionThatUsesIt) {
    struct Case {
        int choose;  // list entry, or -1 to type `typed`
        const char* typed;
        bool key_enabled;
    };
    // The key is off only for the exact texts NOT_SET and SSE_STROVA. An empty text equals
    // neither, so the last case enables it.
    const std::vector<Case> cases = {
        {0, "", false},          // NOT_SET
        {1, "", false},          // SSE_STROVA
        {2, "", true},           // SSE_KEMRA
        {3, "", true},           // CSE_KEMRA
        {-1, "sse_strova", true},  // compared with letter case
        {-1, "", true},
    };
    for (const Case& test : cases) {
        DsnDialogContext context;
        ScriptedFrontEnd user;
        if (test.choose >= 0) {
            user.Choose(kEncryption, test.choose);
        } else {
            // Typing goes through the combo's edit text, which need not match an entry.
            user.Type(kEncryption, test.typed);
        }
        user.Inspect([&](const Form& form) { EXPECT_EQ(ControlOf(form, kKemraKey).enabled, test.key_enabled); });
        ShowMainDialog(user, context);
        // Checks that the script was played to its end, inspection included.
        EXPECT_TRUE(user.Finished());
    }
}

// A stored value is matched to an entry by its beginning and without regard to letter case:
// "sse_k" opens as SSE_KEMRA. "bogus" matches none and shows an empty text.
TEST(MainDialog, StoredEncryptionSelectsByPrefixAndTypedTextIsStoredAsTyped) {
    struct Case {
        const char* stored;
        const char* shown;
    };
    for (const Case& test : std::vector<Case>{{"sse_k", "SSE_KEMRA"}, {"CSE_KEMRA", "CSE_KEMRA"}, {"bogus", ""}}) {
        DsnDialogContext context;
        // Name and region are filled so that OK is enabled.
        context.settings.Set("DSN", "Sales");
        context.settings.Set("ZuroRegion", "eu-1");
        context.settings.Set("StrovaOutputEncOption", test.stored);
        ScriptedFrontEnd user;
        user.Inspect([&](const Form& form) { EXPECT_EQ(ControlOf(form, kEncryption).text, test.shown); }).Press(kOkButton);
        ASSERT_EQ(ShowMainDialog(user, context), Result::kOk);
        // OK stores what was shown, not what was there before: "sse_k" is replaced by the full
        // name, and "bogus" by an empty text.
        EXPECT_EQ(context.settings.GetAsString("StrovaOutputEncOption"), test.shown);
    }
    DsnDialogContext context;
    context.settings.Set("DSN", "Sales");
    context.settings.Set("ZuroRegion", "eu-1");
    ScriptedFrontEnd user;
    // Text outside the list is stored unchanged, with no matching to an entry.
    user.Type(kEncryption, "MY_OWN").Press(kOkButton);
    ASSERT_EQ(ShowMainDialog(user, context), Result::kOk);
    EXPECT_EQ(context.settings.GetAsString("StrovaOutputEncOption"), "MY_OWN");
}

TEST(MainDialog, OkStoresTheFieldsWholeAndCancelStoresNothing) {
    // Long enough to reveal a field that cuts its text at some fixed length on the way through the
    // form.
    const std::string token(5000, 't');
    for (const bool confirm : {true, false}) {
        DsnDialogContext context;
        context.settings.Set("DSN", "Sales");
        context.settings.Set("ZuroRegion", "eu-1");
        context.settings.Set("StrovaOutputLocation", token);
        ScriptedFrontEnd user;
        user.Type(1011, "analysts").Type(1199, "3").Press(confirm ? kOkButton : kCancelButton);
        EXPECT_EQ(ShowMainDialog(user, context), confirm ? Result::kOk : Result::kCancel);
        // "primary" is what a new context holds for Workgroup, so seeing it after Cancel means the
        // typed text was dropped. EngineVersion starts empty.
        EXPECT_EQ(context.settings.GetAsString("Workgroup"), confirm ? "analysts" : "primary");
        EXPECT_EQ(context.settings.GetAsString("EngineVersion"), confirm ? "3" : "");
        // Holds in both runs: OK must carry the text through the form whole, and Cancel must leave
        // it alone.
        EXPECT_EQ(context.settings.GetAsString("StrovaOutputLocation"), token);
    }
}

// OK with a name the installer refuses says why and asks the name again, instead of ending the request
// with nothing stored and nothing said.
TEST(MainDialog, OkWithANameTheInstallerRefusesSaysWhyAndStaysOpen) {
    DsnDialogContext context;
    context.settings.Set("ZuroRegion", "eu-1");
    ScriptedFrontEnd user;
    // The semicolon is among the characters the message forbids. The field is not empty, so OK is
    // enabled and the refusal comes from the press itself.
    user.Type(1001, "Sales;Other").Press(kOkButton);
    // Runs after the refused press, which proves that the form is still open and that the focus
    // went back to the name.
    user.Inspect([](const Form& form) { EXPECT_EQ(form.FocusedControl(), 1001); });
    user.Type(1001, "Sales").Press(kOkButton);
    EXPECT_EQ(ShowMainDialog(user, context), Result::kOk);
    // Only the first OK gives a message; the second, with the corrected name, closes the form
    // silently.
    ASSERT_EQ(user.Messages().size(), 1u);
    EXPECT_EQ(user.Messages()[0].first, "Invalid data-source name");
    EXPECT_EQ(user.Messages()[0].second,
              "Invalid data-source name: \"Sales;Other\". Give a DSN of at most 32 characters without "
              "[]{}(),;?*=!@\\.");
    EXPECT_EQ(context.settings.GetAsString("DSN"), "Sales");
}

TEST(MainDialog, TestStoresTheFieldsAndReportsTheConnectionWithoutClosing) {
    // The test connects without a network.
    InstallConnectDependenciesSource([] {
        return testing_support::MakeScriptedConnectDependencies(std::make_shared<testing_support::ConnectScript>());
    });
    DsnDialogContext context;
    context.settings.Set("DSN", "Sales");
    context.settings.Set("ZuroRegion", "eu-1");
    context.settings.Set("UID", "AKID");
    context.settings.Set("PWD", "secret");
    ScriptedFrontEnd user;
    std::string report;
    user.Type(1011, "tested").Press(kTest);
    // After the press the front end shows the connection test, so this looks at that form's report
    // field, and its OK closes only that form. The next inspection finds the main form again.
    user.Inspect([&](const Form& form) { report = ControlOf(form, 1135).text; }).Press(kOkButton);
    user.Inspect([&](const Form& form) { EXPECT_EQ(form.Caption(), kMainDialogCaption); }).Press(kCancelButton);
    EXPECT_EQ(ShowMainDialog(user, context), Result::kCancel);
    // The source is shared by the whole process and has to be put back for later tests. The checks
    // since it was replaced are EXPECT, not ASSERT, so none of them can return before this line.
    InstallConnectDependenciesSource(MakeDefaultConnectDependencies);
    EXPECT_EQ((std::vector<std::string>{kMainDialogCaption, "Connection test"}), user.FormsShown());
    // The line breaks on both sides make the match cover a whole line, so a longer value that
    // merely starts with "tested" does not pass.
    EXPECT_NE(report.find("\r\nWorkgroup: tested\r\n"), std::string::npos) << report;
    // Test stored the field; the caller decides whether anything reaches the data source.
    EXPECT_EQ(context.settings.GetAsString("Workgroup"), "tested");
}

TEST(MainDialog, OptionDialogChangesStayWhenTheMainDialogIsCancelled) {
    DsnDialogContext context;
    ScriptedFrontEnd user;
    // The first OK closes the authentication dialog, which stores the user name; Cancel then
    // closes the main dialog.
    user.Press(kAuthButton).Type(1074, "alice").Press(kOkButton).Press(kCancelButton);
    EXPECT_EQ(ShowMainDialog(user, context), Result::kCancel);
    EXPECT_EQ(context.settings.GetAsString("UID"), "alice");
}

TEST(MainDialog, ShowsTheVersion) {
    DsnDialogContext context;
    ScriptedFrontEnd user;
    user.Inspect([](const Form& form) { EXPECT_EQ(form.Banner(), "v4.0.0.0 (64-bit)"); });
    ShowMainDialog(user, context);
}

}  // namespace
