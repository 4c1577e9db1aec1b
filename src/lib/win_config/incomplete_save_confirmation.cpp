#include "src/lib/win_config/incomplete_save_confirmation.h"

#include "src/lib/win_config/dialog_form.h"

using compat::dialog::ControlKind;
using compat::dialog::FrontEnd;
using compat::dialog::PressOutcome;
using compat::dialog::Result;

namespace {

constexpr int kQuestion = 1;
constexpr ControlLayout kLayout[] = {{kQuestion, "", ControlKind::kNote}};

std::string Joined(const std::vector<std::string>& keys) {
    std::string text;
    for (std::size_t i = 0; i < keys.size(); ++i) text += (i == 0 ? "" : i + 1 == keys.size() ? " and " : ", ") + keys[i];
    return text;
}

class IncompleteSaveDialog final : public DialogForm {
public:
    IncompleteSaveDialog(const std::string& dsn, const std::vector<std::string>& missing)
        : DialogForm("Save a data source that cannot connect?", kLayout,
                     {{kOkButton, "Save anyway", true}, {kCancelButton, "Back", true}}) {
        SetTextFieldInDialog("The data source " + dsn + " has no " + Joined(missing) +
                                 ", which a connection needs to sign in: every connection with it would then have "
                                 "to give them in its connection string. Save it anyway, or go back to the form "
                                 "(Authentication Options)?",
                             kQuestion);
    }

    // Enter goes back: saving what cannot connect is the choice to make on purpose.
    int DefaultButton() const override { return kCancelButton; }

private:
    PressOutcome OnButton(int button, FrontEnd&) override {
        return button == kOkButton ? PressOutcome::kEndOk : PressOutcome::kEndCancel;
    }
};

}  // namespace

bool ConfirmSaveWithout(FrontEnd& front_end, const std::string& dsn, const std::vector<std::string>& missing) {
    IncompleteSaveDialog dialog(dsn, missing);
    return front_end.Run(dialog) == Result::kOk;
}
