#include "src/lib/win_config/replace_confirmation.h"

#include "src/lib/win_config/dialog_form.h"

using compat::dialog::ControlKind;
using compat::dialog::FrontEnd;
using compat::dialog::PressOutcome;
using compat::dialog::Result;

namespace {

constexpr int kQuestion = 1;
constexpr ControlLayout kLayout[] = {{kQuestion, "", ControlKind::kNote}};

class ReplaceDialog final : public DialogForm {
public:
    explicit ReplaceDialog(const std::string& dsn)
        : DialogForm("Replace data source", kLayout, {{kOkButton, "Replace", true}, {kCancelButton, "Cancel", true}}) {
        SetTextFieldInDialog("A data source named " + dsn + " exists already. Replace it?", kQuestion);
    }

private:
    PressOutcome OnButton(int button, FrontEnd&) override {
        return button == kOkButton ? PressOutcome::kEndOk : PressOutcome::kEndCancel;
    }
};

}  // namespace

bool ConfirmReplace(FrontEnd& front_end, const std::string& dsn) {
    ReplaceDialog dialog(dsn);
    return front_end.Run(dialog) == Result::kOk;
}
