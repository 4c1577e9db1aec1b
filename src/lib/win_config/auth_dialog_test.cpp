#include "compat/dialog/scripted_front_end.h"
#include "src/lib/connection_settings/connection_keys.h"
#include "src/lib/core/testing/log_capture.h"
#include "src/lib/win_config/dsn_dialog_context.h"
#include "src/lib/win_config/dsn_dialogs.h"
#include "src/lib/win_config/testing/form_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using compat::dialog::ControlKind;
using compat::dialog::Form;
using compat::dialog::Result;
using compat::dialog::ScriptedFrontEnd;

namespace {

constexpr int kOk = 1;
constexpr int kCancel = 2;
constexpr int kType = 1072;

// The keys of the controls a form shows, check boxes included; the type list itself left out.
std::set<std::string> VisibleKeys(const Form& form) {
    std::set<std::string> keys;
    for (const auto& control : form.Controls()) {
        if (control.visible && control.id != kType) keys.insert(GetDsnNameField(control.id));
    }
    return keys;
}

std::set<std::string> EnabledKeys(const Form& form) {
    std::set<std::string> keys;
    for (const auto& control : form.Controls()) {
        if (control.visible && control.enabled && control.id != kType) keys.insert(GetDsnNameField(control.id));
    }
    return keys;
}

int ControlOfKey(const std::string& key) {
    for (const auto& [id, field_key] : DsnDialogFieldKeys()) {
        if (key == field_key) return id;
    }
    ADD_FAILURE() << "no control for " << key;
    return 0;
}

TEST(AuthDialog, EachTypeShowsItsFieldsAndWaitsForItsRequiredOnes) {
    struct Case {
        int entry;  // position in the type list
        const char* name;
        std::set<std::string> shown;  // beside the user name and password
        bool user_group_enabled;
        std::set<std::string> disabled;  // shown but greyed, beside a disabled user-name group
        std::vector<std::string> required;
    };
    const std::vector<Case> cases = {
        {0, "Wardix Credentials", {"SessionToken"}, true, {}, {}},
        {1, "Default Credentials", {}, false, {}, {}},
        {2,
         "Wardix Profile",
         {"SessionToken", "preferred_role", "duration", "ZuroProfile"},
         false,
         {"SessionToken"},
         {"ZuroProfile"}},
        {3,
         "External Credentials",
         {"ExecutablePath", "ArgumentList", "preferred_role"},
         false,
         {},
         {"ExecutablePath"}},
        {4,
         "AzureAD",
         {"preferred_role", "duration", "idp_tenant", "client_id", "client_secret", "UseProxyForIdP", "LochmereEnabled",
          "SSL_Insecure"},
         true,
         {},
         {"idp_tenant", "client_id", "client_secret"}},
        {5,
         "BrowserAzureAD",
         {"preferred_role", "duration", "idp_tenant", "client_id", "timeout", "browser_azure_cache", "UseProxyForIdP",
          "LochmereEnabled", "SSL_Insecure"},
         false,
         {},
         {}},
        {6,
         "BrowserSAML",
         {"preferred_role", "duration", "login_url", "listen_port", "timeout", "LochmereEnabled"},
         false,
         {},
         {}},
        {7,
         "Okta",
         {"preferred_role", "duration", "idp_host", "idp_port", "app_id", "app_name", "okta_mfa_wait_time",
          "okta_mfa_type", "okta_mfa_phone_number", "okta_cache", "UseProxyForIdP", "LochmereEnabled", "SSL_Insecure"},
         true,
         {},
         {}},
        {8,
         "JWT",
         {"preferred_role", "duration", "web_identity_token", "role_session_name"},
         false,
         {},
         {"preferred_role", "web_identity_token", "role_session_name"}},
        {9,
         "JWT_TIP",
         {"ApplicationRoleQrid", "WorkgroupQrid", "duration", "web_identity_token", "role_session_name",
          "CustomerHubraApplicationQrid", "AccessRoleQrid", "JwtTipFileCache"},
         false,
         {},
         {"ApplicationRoleQrid", "WorkgroupQrid", "web_identity_token", "role_session_name"}},
        {10,
         "BrowserOidcTip",
         {"WorkgroupQrid", "ApplicationRoleQrid", "role_session_name", "duration", "AccessRoleQrid",
          "CustomerHubraApplicationQrid", "IdpWellKnownConfigurationUrl", "client_id", "client_secret", "listen_port",
          "Scope", "IdpResponseTimeout", "JwtTipFileCache", "SSL_Insecure", "UseProxyForIdP"},
         false,
         {},
         {"client_id", "IdpWellKnownConfigurationUrl", "ApplicationRoleQrid", "WorkgroupQrid", "role_session_name"}},
        {11,
         "Ping",
         {"preferred_role", "duration", "idp_host", "idp_port", "partner_spid", "ping_uri_param", "UseProxyForIdP",
          "LochmereEnabled", "SSL_Insecure"},
         true,
         {},
         {"idp_host", "idp_port", "partner_spid"}},
        {12, "Instance Profile", {}, false, {}, {}},
        {13,
         "ADFS",
         {"preferred_role", "duration", "idp_host", "idp_port", "LoginToRP", "UseProxyForIdP", "LochmereEnabled",
          "SSL_Insecure"},
         true,
         {},
         {}},
        {14,
         "BrowserAvenorOIDC",
         {"avenor_oidc_start_url", "avenor_oidc_region", "avenor_oidc_timeout", "avenor_oidc_account_id",
          "avenor_oidc_role_name", "avenor_oidc_scopes", "listen_port", "avenor_oidc_cache"},
         false,
         {},
         {"avenor_oidc_start_url", "avenor_oidc_region", "avenor_oidc_account_id", "avenor_oidc_role_name"}},
        {15,
         "LorvikWardix",
         {"LorvikDomainId", "LorvikProjectId", "LorvikDomainRegion", "LorvikCredentialsCache"},
         true,
         {},
         {"LorvikDomainId", "LorvikProjectId", "LorvikDomainRegion"}},
        {16,
         "LorvikBrowserHubra",
         {"LorvikDomainId", "LorvikProjectId", "LorvikDomainRegion", "avenor_oidc_start_url", "avenor_oidc_region",
          "avenor_oidc_cache", "LorvikCredentialsCache"},
         false,
         {},
         {"LorvikDomainId", "LorvikProjectId", "LorvikDomainRegion", "avenor_oidc_start_url", "avenor_oidc_region"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        DsnDialogContext context;
        context.settings.Set("AuthenticationType", "Okta");
        ScriptedFrontEnd user;
        user.Choose(kType, test.entry);
        user.Inspect([&](const Form& form) {
            EXPECT_EQ(SelectedChoice(form, kType), test.name);
            std::set<std::string> shown = test.shown;
            shown.insert({"UID", "PWD"});
            EXPECT_EQ(VisibleKeys(form), shown);
            std::set<std::string> enabled;
            for (const std::string& key : shown) {
                const bool user_key = key == "UID" || key == "PWD";
                if ((!user_key || test.user_group_enabled) && test.disabled.count(key) == 0) enabled.insert(key);
            }
            EXPECT_EQ(EnabledKeys(form), enabled);
            EXPECT_EQ(ButtonEnabled(form, kOk), test.required.empty());
        });
        // OK waits for the last required field, whichever it is.
        for (const std::string& key : test.required) {
            user.Inspect([key](const Form& form) {
                EXPECT_FALSE(ButtonEnabled(form, kOk)) << key;
                const std::vector<int> empty = form.EmptyRequiredControls();
                EXPECT_NE(std::find(empty.begin(), empty.end(), ControlOfKey(key)), empty.end()) << key;
            });
            user.Type(ControlOfKey(key), "value");
        }
        user.Inspect([](const Form& form) { EXPECT_TRUE(ButtonEnabled(form, kOk)); }).Press(kOk);
        ASSERT_EQ(ShowAuthDialog(user, context), Result::kOk);
        EXPECT_EQ(context.settings.GetAsString("AuthenticationType"), test.name);
        for (const std::string& key : test.required) EXPECT_EQ(context.settings.GetAsString(key), "value") << key;
    }
}

TEST(AuthDialog, SwitchingFromOktaToAProfileGreysTheUserNameAndWaitsForTheProfile) {
    DsnDialogContext context;
    context.settings.Set("AuthenticationType", "Okta");
    ScriptedFrontEnd user;
    user.Inspect([](const Form& form) { EXPECT_TRUE(ControlOf(form, 1094).visible); });
    user.Choose(kType, 2);
    user.Inspect([](const Form& form) {
        EXPECT_FALSE(ControlOf(form, 1094).visible);
        EXPECT_TRUE(ControlOf(form, 1119).visible);
        EXPECT_TRUE(ControlOf(form, 1074).visible);
        EXPECT_FALSE(ControlOf(form, 1074).enabled);
        EXPECT_TRUE(ControlOf(form, 1078).visible);
        EXPECT_FALSE(ControlOf(form, 1078).enabled);
        EXPECT_FALSE(ButtonEnabled(form, kOk));
    });
    user.Type(1119, "dev").Press(kOk);
    ASSERT_EQ(ShowAuthDialog(user, context), Result::kOk);
    EXPECT_EQ(context.settings.GetAsString("ZuroProfile"), "dev");
}

TEST(AuthDialog, StoredTypesAreMatchedByPrefixAndAnUnknownTypeShowsTheFirstTypesControls) {
    struct Case {
        const char* stored;
        const char* selected;
        bool logs_unknown;
    };
    const std::vector<Case> cases = {
        {"Default", "Default Credentials", false},
        {"okta", "Okta", false},
        {"SAML2", "", true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.stored);
        LogCapture log;
        DsnDialogContext context;
        context.settings.Set("AuthenticationType", test.stored);
        ScriptedFrontEnd user;
        user.Inspect([&](const Form& form) {
            EXPECT_EQ(SelectedChoice(form, kType), test.selected);
            if (test.logs_unknown) {
                EXPECT_TRUE(ControlOf(form, 1078).visible);
                EXPECT_TRUE(ControlOf(form, 1074).enabled);
                EXPECT_TRUE(ButtonEnabled(form, kOk));
            }
        });
        user.Press(kOk);
        ASSERT_EQ(ShowAuthDialog(user, context), Result::kOk);
        EXPECT_EQ(context.settings.GetAsString("AuthenticationType"), test.selected);
        EXPECT_EQ(log.Text().find("Valid authentication type is not found.") != std::string::npos, test.logs_unknown);
    }
}

// Only the fields a type can wait for re-check OK: an edit of another one (the user name, the password, the
// session token) neither re-checks nor logs the unknown type again.
TEST(AuthDialog, OnlyTheWatchedFieldsRecheckTheOkButton) {
    const auto unknown_lines = [](const std::string& text) {
        std::size_t count = 0;
        for (std::size_t at = text.find("Valid authentication type is not found."); at != std::string::npos;
             at = text.find("Valid authentication type is not found.", at + 1))
            ++count;
        return count;
    };
    LogCapture log;
    DsnDialogContext context;
    context.settings.Set("AuthenticationType", "SAML2");
    ScriptedFrontEnd user;
    std::size_t opened = 0;
    user.Inspect([&](const Form&) { opened = unknown_lines(log.Text()); })
        .Type(1074, "someone")
        .Type(1076, "secret")
        .Type(1078, "token")
        .Inspect([&](const Form&) { EXPECT_EQ(unknown_lines(log.Text()), opened); })
        .Press(kOk);
    ASSERT_EQ(ShowAuthDialog(user, context), Result::kOk);
    EXPECT_EQ(opened, 2u);
}

TEST(AuthDialog, OkStoresHiddenFieldsAsLoadedAndOnlyListedFactors) {
    DsnDialogContext context;
    context.settings.Set("AuthenticationType", "Wardix Credentials");
    context.settings.Set("idp_host", "hidden.example");
    context.settings.Set("UID", "bob");
    context.settings.Set("okta_cache", "0");
    context.settings.Set("SSL_Insecure", "true");
    context.settings.Set("okta_mfa_type", "oktaverifywithtotp");
    ScriptedFrontEnd user;
    user.Type(1074, "").Choose(kType, 7).Type(1100, "oktaverifywithpush").Press(kOk);
    ASSERT_EQ(ShowAuthDialog(user, context), Result::kOk);
    EXPECT_EQ(context.settings.GetAsString("idp_host"), "hidden.example");
    EXPECT_EQ(context.settings.GetAsString("UID"), "");
    EXPECT_EQ(context.settings.GetAsString("okta_cache"), "0");
    EXPECT_EQ(context.settings.GetAsString("SSL_Insecure"), "0");
    // Typed rather than picked from the list.
    EXPECT_EQ(context.settings.GetAsString("okta_mfa_type"), "");
}

TEST(AuthDialog, SecretsAreSecretFieldsAndCancelStoresNothing) {
    DsnDialogContext context;
    context.settings.Set("PWD", "old");
    ScriptedFrontEnd user;
    user.Inspect([](const Form& form) {
        for (const int id : {1076, 1078, 1092, 1115}) EXPECT_EQ(ControlOf(form, id).kind, ControlKind::kSecret) << id;
    });
    user.Type(1076, "new").Press(kCancel);
    EXPECT_EQ(ShowAuthDialog(user, context), Result::kCancel);
    EXPECT_EQ(context.settings.GetAsString("PWD"), "old");
}

}  // namespace
