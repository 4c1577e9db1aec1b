#include "src/lib/win_config/dialog_form.h"
#include "src/lib/win_config/dsn_dialog_context.h"
#include "src/lib/win_config/dsn_dialogs.h"

using compat::dialog::FrontEnd;
using compat::dialog::PressOutcome;
using compat::dialog::Result;

namespace {

// The overrides are checked when a connection uses them, not here.
class EndpointDialog final : public DialogForm {
public:
    explicit EndpointDialog(DsnDialogContext& context)
        : DialogForm("Endpoint Overrides", EndpointDialogLayout(), OkCancelButtons()), context_(context) {
        for (const ControlLayout& field : EndpointDialogLayout()) LoadTextField(context_.settings, field.id);
    }

private:
    PressOutcome OnButton(int button, FrontEnd&) override {
        if (button == kCancelButton) return PressOutcome::kEndCancel;
        if (button != kOkButton) return PressOutcome::kStayOpen;
        for (const ControlLayout& field : EndpointDialogLayout()) SaveTextField(context_.settings, field.id);
        return PressOutcome::kEndOk;
    }

    DsnDialogContext& context_;
};

}  // namespace

Result ShowEndpointDialog(FrontEnd& front_end, DsnDialogContext& context) {
    EndpointDialog dialog(context);
    return front_end.Run(dialog);
}
