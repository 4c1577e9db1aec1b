/*
 * Runs the main data-source form and opens the option and test dialogs from it. All of them share
 * one context: the form loads its fields from the context's settings when it is built and writes
 * them back on OK or Test. Edits to the fields that matter recompute which controls and buttons
 * are enabled. Only OK and Cancel end the form; the other buttons return to it.
 */
#include "src/lib/win_config/dialog_form.h"
#include "src/lib/win_config/dsn_dialog_context.h"
#include "src/lib/win_config/dsn_dialogs.h"
#include "src/lib/win_config/dsn_store.h"

using compat::dialog::FrontEnd;
using compat::dialog::PressOutcome;
using compat::dialog::Result;

namespace {

constexpr int kNameField = 1001;
constexpr int kDescriptionField = 1003;
constexpr int kEncryptionCombo = 1015;
constexpr int kKeyField = 1017;
constexpr int kAuthButton = 1019;
constexpr int kAdvancedButton = 1020;
constexpr int kLoggingButton = 1021;
constexpr int kEndpointButton = 1022;
constexpr int kProxyButton = 1023;
constexpr int kTestButton = 1024;

// Fields that are loaded and saved as plain text. The encryption combo (1015) is not among them,
// because it is filled from a list of choices and saved on its own.
constexpr int kTextFields[] = {1001, 1003, 1005, 1007, 1009, 1011, 1199, 1013, 1017};
// The name must stay first: without a data source the check skips exactly the first entry.
constexpr int kRequiredFields[] = {kNameField, 1005, 1007, 1009};

class MainDialog final : public DialogForm {
public:
    MainDialog(DsnDialogContext& context, MainDialogOpening opening)
        : DialogForm(kMainDialogCaption, MainDialogLayout(),
                     {{kOkButton, "OK", true},
                      {kCancelButton, "Cancel", true},
                      {kTestButton, "Test", true},
                      {kAuthButton, "Authentication Options", true},
                      {kAdvancedButton, "Advanced Options", true},
                      {kLoggingButton, "Logging Options", true},
                      {kEndpointButton, "Endpoint Overrides", true},
                      {kProxyButton, "Proxy Options", true}}),
          context_(context),
          opening_(opening) {
        for (const int field : kTextFields) LoadTextField(context_.settings, field);
        // Makes the combo accept text that is not in its list, which is later stored as typed.
        Find(kEncryptionCombo)->editable = true;
        FillChoices(kEncryptionCombo, {"NOT_SET", "SSE_STROVA", "SSE_KEMRA", "CSE_KEMRA"},
                    context_.settings.GetAsString("StrovaOutputEncOption"));
        // Must come last, since it reads the field texts and the encryption filled in above.
        UpdateMainDialogState();
    }

    std::string Banner() const override { return std::string("v") + "4.0.0.0" + " (64-bit)"; }
    bool OpensAtTheButtons() const override { return opening_ == MainDialogOpening::kAtTheButtons; }

private:
    // Recomputes every enabled state from the current texts, so it can be called at any time and
    // in any number.
    void UpdateMainDialogState() {
        const std::string encryption = GetTextFieldFromDialog(kEncryptionCombo);
        // The key is off only for these two exact spellings. Any other text enables it, including
        // an empty one or "sse_strova" in small letters.
        EnableControl(kKeyField, encryption != "NOT_SET" && encryption != "SSE_STROVA");
        // Without a data source there is no name to give.
        const bool complete =
            CheckRequiredFields(std::span<const int>(kRequiredFields).subspan(context_.dsn_less ? 1 : 0));
        if (context_.dsn_less) {
            EnableControl(kNameField, false);
            EnableControl(kDescriptionField, false);
        }
        EnableButton(kOkButton, complete);
        EnableButton(kTestButton, complete);
    }

    // Shared by OK and Test. It changes only the context's settings, not the stored data source.
    void SaveMainDialog() {
        for (const int field : kTextFields) SaveTextField(context_.settings, field);
        // Typed text counts as well as a list entry.
        context_.settings.Set("StrovaOutputEncOption", GetTextFieldFromDialog(kEncryptionCombo));
    }

    // Lists the controls whose edits trigger a new check. A field added to kRequiredFields needs a
    // case here too, or OK and Test would keep their old state while it is edited.
    void OnNotify(int control) override {
        switch (control) {
            case 1001:
            case 1005:
            case 1007:
            case 1009:
            case 1013:
            case 1015: UpdateMainDialogState(); break;
            default: break;
        }
    }

    PressOutcome OnButton(int button, FrontEnd& front_end) override {
        switch (button) {
            case kOkButton:
                // A name the installer refuses would end the request with nothing stored and nothing said.
                if (!context_.dsn_less && !IsValidDsn(GetTextFieldFromDialog(kNameField))) {
                    front_end.ShowMessage("Invalid data-source name",
                                          InvalidDsnNameMessage(GetTextFieldFromDialog(kNameField)));
                    SetFocus(kNameField);
                    // Returns before SaveMainDialog, so a refused name does not reach the
                    // settings.
                    return PressOutcome::kStayOpen;
                }
                SaveMainDialog();
                return PressOutcome::kEndOk;
            case kCancelButton: return PressOutcome::kEndCancel;
            // The option dialogs edit the context's settings themselves; what they store stays even when this
            // dialog is cancelled afterwards.
            case kAuthButton: ShowAuthDialog(front_end, context_); break;
            case kAdvancedButton: ShowAdvancedDialog(front_end, context_); break;
            case kLoggingButton: ShowLoggingDialog(front_end, context_); break;
            case kEndpointButton: ShowEndpointDialog(front_end, context_); break;
            case kProxyButton: ShowProxyDialog(front_end, context_); break;
            case kTestButton:
                // The test dialog sees only the context, so the fields must be saved first for it
                // to use what is on screen. The saved values remain there even if the user then
                // cancels.
                SaveMainDialog();
                ShowTestDialog(front_end, context_);
                break;
            default: break;
        }
        // Reached after an option dialog or the test, whatever its result was, and for unknown
        // buttons.
        return PressOutcome::kStayOpen;
    }

    DsnDialogContext& context_;
    MainDialogOpening opening_;
};

}  // namespace

// The limits are repeated here as text while IsValidDsn makes the decision, so a change to one
// needs the other. The escaped backslash shows as a single one.
std::string InvalidDsnNameMessage(const std::string& name) {
    return "Invalid data-source name: \"" + name + "\". Give a DSN of at most 32 characters without []{}(),;?*=!@\\.";
}

Result ShowMainDialog(FrontEnd& front_end, DsnDialogContext& context, MainDialogOpening opening) {
    // The dialog keeps a reference to the context, which therefore has to outlive the run.
    MainDialog dialog(context, opening);
    return front_end.Run(dialog);
}
