#include "src/lib/win_config/passcode_dialog.h"

#include "compat/dialog/terminal_front_end.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/win_config/dialog_form.h"

using compat::dialog::ControlKind;
using compat::dialog::FrontEnd;
using compat::dialog::PressOutcome;
using compat::dialog::Result;

namespace {

constexpr int kPasscodeField = 1138;
constexpr ControlLayout kLayout[] = {{kPasscodeField, "Passcode:", ControlKind::kSecret}};

class PasscodeDialog final : public DialogForm {
public:
    explicit PasscodeDialog(std::string& passcode)
        : DialogForm("One-time Passcode", kLayout, {{kOkButton, "Enter", true}}), passcode_(passcode) {
        SetTextFieldInDialog("", kPasscodeField);
    }

private:
    PressOutcome OnButton(int button, FrontEnd&) override {
        if (button != kOkButton) return PressOutcome::kEndCancel;
        passcode_ = GetTextFieldFromDialog(kPasscodeField);
        return PressOutcome::kEndOk;
    }

    std::string& passcode_;
};

}  // namespace

std::string GetPasscodeFromDialog(FrontEnd& front_end) {
    std::string passcode;
    PasscodeDialog dialog(passcode);
    if (front_end.Run(dialog) == Result::kCannotCreate) {
        ThrowSqlException("A one-time passcode is required to sign in, but no terminal is available to ask for it.",
                          "HY000");
    }
    return passcode;
}

std::string GetPasscodeFromDialog() {
    const auto front_end = compat::dialog::OpenInteractiveFrontEnd();
    return GetPasscodeFromDialog(*front_end);
}
