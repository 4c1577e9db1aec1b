#include "src/lib/win_config/dialog_form.h"
#include "src/lib/win_config/dsn_dialog_context.h"
#include "src/lib/win_config/dsn_dialogs.h"
#include "src/lib/win_config/test_connection.h"

using compat::dialog::ControlKind;
using compat::dialog::FrontEnd;
using compat::dialog::PressOutcome;
using compat::dialog::Result;

namespace {

constexpr int kReportField = 1135;
constexpr ControlLayout kLayout[] = {{kReportField, "", ControlKind::kNote}};

// The connection is attempted while the dialog is made, so it shows only the outcome.
class TestDialog final : public DialogForm {
public:
    explicit TestDialog(DsnDialogContext& context)
        : DialogForm("Connection test", kLayout, {{kOkButton, "OK", true}}) {
        std::string report;
        TestConnection(context.settings, report);
        SetTextFieldInDialog(report, kReportField);
    }

private:
    PressOutcome OnButton(int button, FrontEnd&) override {
        return button == kOkButton ? PressOutcome::kEndOk : PressOutcome::kEndCancel;
    }
};

}  // namespace

Result ShowTestDialog(FrontEnd& front_end, DsnDialogContext& context) {
    TestDialog dialog(context);
    return front_end.Run(dialog);
}
