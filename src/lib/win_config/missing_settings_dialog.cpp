#include "src/lib/win_config/dialog_form.h"
#include "src/lib/win_config/dsn_dialog_context.h"
#include "src/lib/win_config/dsn_dialogs.h"

#include <optional>
#include <string>
#include <vector>

using compat::dialog::ControlKind;
using compat::dialog::FrontEnd;
using compat::dialog::PressOutcome;
using compat::dialog::Result;

namespace {

// The fields that edit the keys, as the dialogs show them; a secret stays a secret, everything else is asked
// as a line of text. A key without a field is left to the option dialogs.
std::vector<ControlLayout> FieldsOfKeys(const std::vector<std::string>& keys) {
    std::vector<ControlLayout> fields;
    for (const std::string& key : keys) {
        if (std::optional<ControlLayout> field = FindFieldOfKey(key)) {
            if (field->kind != ControlKind::kSecret) field->kind = ControlKind::kText;
            fields.push_back(*field);
        }
    }
    return fields;
}

// One page of the fields a connect still lacks, so that the user answers exactly those (a password without
// echo) before the whole form is offered.
class MissingSettingsDialog final : public DialogForm {
public:
    MissingSettingsDialog(DsnDialogContext& context, const std::vector<ControlLayout>& fields)
        : DialogForm(kMissingSettingsCaption, fields, {{kOkButton, "OK", true}}), context_(context) {
        for (const auto& control : Controls()) LoadTextField(context_.settings, control.id);
    }

private:
    PressOutcome OnButton(int button, FrontEnd&) override {
        if (button != kOkButton) return PressOutcome::kEndCancel;
        for (const auto& control : Controls()) SaveTextField(context_.settings, control.id);
        return PressOutcome::kEndOk;
    }

    DsnDialogContext& context_;
};

}  // namespace

Result ShowMissingSettingsDialog(FrontEnd& front_end, DsnDialogContext& context,
                                 const std::vector<std::string>& keys) {
    const std::vector<ControlLayout> fields = FieldsOfKeys(keys);
    // Nothing this page could ask: the whole form asks instead.
    if (fields.empty()) return Result::kCannotCreate;
    MissingSettingsDialog dialog(context, fields);
    return front_end.Run(dialog);
}
