#include "src/lib/auth/base/authentication_type.h"
#include "src/lib/core/logger.h"
#include "src/lib/win_config/dialog_form.h"
#include "src/lib/win_config/dsn_dialog_context.h"
#include "src/lib/win_config/dsn_dialogs.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

using compat::dialog::FrontEnd;
using compat::dialog::PressOutcome;
using compat::dialog::Result;

namespace {

constexpr int kTypeCombo = 1072;
constexpr int kFactorCombo = 1100;
constexpr int kUserName = 1074;
constexpr int kPassword = 1076;
constexpr int kSessionToken = 1078;

// The text fields in loading and storing order; 1100 is the factor list's field.
constexpr int kTextFields[] = {1074, 1076, 1078, 1080, 1082, 1119, 1088, 1090, 1092, 1084, 1086, 1094, 1096, 1115,
                               1117, 1104, 1182, 1106, 1109, 1113, 1111, 1161, 1122, 1120, 1124, 1127, 1129, 1131,
                               1098, 1100, 1102, 1148, 1150, 1173, 1175, 1177, 1179, 1184, 1186, 1189, 1191, 1195};
constexpr int kCheckBoxes[] = {1132, 1133, 1134, 1152, 1153, 1154, 1181, 1206};
// The controls whose edits re-check OK: every field some type waits for, among others.
constexpr int kOkButtonWatchers[] = {1080, 1082, 1084, 1086, 1088, 1090, 1092, 1104, 1106, 1109, 1111,
                                     1113, 1115, 1117, 1119, 1120, 1122, 1124, 1127, 1129, 1148, 1152,
                                     1153, 1154, 1173, 1175, 1177, 1179, 1181, 1182, 1189, 1191, 1195, 1206};

// The entries of the type list, in the order the list shows them.
constexpr const char* kTypeNames[] = {"Wardix Credentials",
                                      "Default Credentials",
                                      "Wardix Profile",
                                      "External Credentials",
                                      "AzureAD",
                                      "BrowserAzureAD",
                                      "BrowserSAML",
                                      "Okta",
                                      "JWT",
                                      "JWT_TIP",
                                      "BrowserOidcTip",
                                      "Ping",
                                      "Instance Profile",
                                      "ADFS",
                                      "BrowserAvenorOIDC",
                                      "LorvikWardix",
                                      "LorvikBrowserHubra"};

constexpr const char* kFactorNames[] = {"oktaverifywithpush", "oktaverifywithtotp", "smsauthentication",
                                        "googleauthenticator"};

// What one authentication type shows: its fields, whether the user name and password are usable, its
// check boxes, and the fields OK waits for.
struct TypeControls {
    std::vector<int> fields;
    bool user_group_enabled;
    std::vector<int> check_boxes;
    std::vector<int> required;
};

// Indexed by the type's number. Never destroyed: a dialog still open as the process exits reads it.
const std::array<TypeControls, 17>& TypeTable() {
    static const auto& table = *new const std::array<TypeControls, 17>{{
        /* 0 Wardix Credentials */ {{1078}, true, {}, {}},
        /* 1 Default Credentials */ {{}, false, {}, {}},
        /* 2 Wardix Profile */ {{1078, 1080, 1082, 1119}, false, {}, {1119}},
        /* 3 ADFS */ {{1080, 1082, 1084, 1086, 1111}, true, {1132, 1133, 1134}, {}},
        /* 4 AzureAD */ {{1080, 1082, 1088, 1090, 1092}, true, {1132, 1133, 1134}, {1088, 1090, 1092}},
        /* 5 JWT */ {{1080, 1082, 1115, 1117}, false, {}, {1080, 1115, 1117}},
        /* 6 JWT_TIP */
        {{1173, 1175, 1082, 1115, 1117, 1177, 1179}, false, {1181}, {1173, 1175, 1115, 1117}},
        /* 7 BrowserOidcTip */
        {{1175, 1173, 1117, 1082, 1179, 1177, 1182, 1090, 1092, 1106, 1184, 1186},
         false,
         {1181, 1134, 1132},
         {1090, 1182, 1173, 1175, 1117}},
        /* 8 Okta */
        {{1080, 1082, 1084, 1086, 1094, 1096, 1098, 1100, 1102}, true, {1154, 1132, 1133, 1134}, {}},
        /* 9 Ping */ {{1080, 1082, 1084, 1086, 1113, 1161}, true, {1132, 1133, 1134}, {1084, 1086, 1113}},
        /* 10 Instance Profile */ {{}, false, {}, {}},
        /* 11 BrowserAzureAD */ {{1080, 1082, 1088, 1090, 1109}, false, {1153, 1132, 1133, 1134}, {}},
        /* 12 BrowserSAML */ {{1080, 1082, 1104, 1106, 1109}, false, {1133}, {}},
        /* 13 BrowserAvenorOIDC */
        {{1120, 1122, 1124, 1127, 1129, 1131, 1106}, false, {1152}, {1120, 1122, 1127, 1129}},
        /* 14 External Credentials */ {{1148, 1150, 1080}, false, {}, {1148}},
        /* 15 LorvikWardix */ {{1189, 1191, 1195}, true, {1206}, {1189, 1191, 1195}},
        /* 16 LorvikBrowserHubra */
        {{1189, 1191, 1195, 1120, 1122}, false, {1152, 1206}, {1189, 1191, 1195, 1120, 1122}},
    }};
    return table;
}

class AuthDialog final : public DialogForm {
public:
    explicit AuthDialog(DsnDialogContext& context)
        : DialogForm("Authentication Options", AuthDialogLayout(), OkCancelButtons()), context_(context) {
        HideAuthControls();
        Find(kTypeCombo)->editable = true;
        Find(kFactorCombo)->editable = true;
        LoadAuthDialog();
        ShowAuthControls();
    }

private:
    // The selected type; none (logged) when the list's selection names no type.
    std::optional<AuthenticationType> SelectedType() const {
        const auto type = StringToAuthenticationType(GetTextFromComboBox(kTypeCombo));
        if (!type) LOG_ERROR("AuthDialogProc", "Valid authentication type is not found.");
        return type;
    }

    void HideAuthControls() {
        for (const auto& control : Controls()) {
            if (control.id != kTypeCombo) ShowControl(control.id, false);
        }
    }

    void ShowAuthControls() {
        for (const int field : {kUserName, kPassword}) {
            ShowControl(field, true);
            EnableControl(field, true);
        }
        const auto type = SelectedType().value_or(AuthenticationType::kWardixCredentials);
        const TypeControls& row = TypeTable()[static_cast<std::size_t>(type)];
        for (const auto& group : {row.fields, row.check_boxes}) {
            for (const int control : group) {
                ShowControl(control, true);
                EnableControl(control, true);
            }
        }
        if (!row.user_group_enabled) {
            EnableControl(kUserName, false);
            EnableControl(kPassword, false);
        }
        if (type == AuthenticationType::kWardixProfile) EnableControl(kSessionToken, false);
        UpdateAuthOkButton();
    }

    void UpdateAuthOkButton() {
        const auto type = SelectedType();
        const std::vector<int> none;
        const std::vector<int>& required = type ? TypeTable()[static_cast<std::size_t>(*type)].required : none;
        EnableButton(kOkButton, CheckRequiredFields(required));
    }

    void LoadAuthDialog() {
        for (const int field : kTextFields) LoadTextField(context_.settings, field);
        for (const int box : kCheckBoxes) LoadCheckBox(context_.settings, box);
        FillChoices(kTypeCombo, {std::begin(kTypeNames), std::end(kTypeNames)},
                    context_.settings.GetAsString("AuthenticationType"));
        FillChoices(kFactorCombo, {std::begin(kFactorNames), std::end(kFactorNames)},
                    context_.settings.GetAsString("okta_mfa_type"));
    }

    void SaveAuthDialog() {
        // Every field is stored, the hidden ones with the values they were loaded with.
        for (const int field : kTextFields) SaveTextField(context_.settings, field);
        for (const int box : kCheckBoxes) SaveCheckBox(context_.settings, box);
        context_.settings.Set("AuthenticationType", GetTextFromComboBox(kTypeCombo));
        // Only a list entry counts as a factor: typed text is stored as the empty text.
        context_.settings.Set("okta_mfa_type", GetTextFromComboBox(kFactorCombo));
    }

    void OnNotify(int control) override {
        if (control == kTypeCombo) {
            HideAuthControls();
            ShowAuthControls();
            return;
        }
        if (std::find(std::begin(kOkButtonWatchers), std::end(kOkButtonWatchers), control) !=
            std::end(kOkButtonWatchers))
            UpdateAuthOkButton();
    }

    PressOutcome OnButton(int button, FrontEnd&) override {
        if (button == kOkButton) {
            SaveAuthDialog();
            return PressOutcome::kEndOk;
        }
        return button == kCancelButton ? PressOutcome::kEndCancel : PressOutcome::kStayOpen;
    }

    DsnDialogContext& context_;
};

}  // namespace

Result ShowAuthDialog(FrontEnd& front_end, DsnDialogContext& context) {
    AuthDialog dialog(context);
    return front_end.Run(dialog);
}
