#include "src/lib/win_config/dialog_form.h"
#include "src/lib/win_config/dsn_dialog_context.h"
#include "src/lib/win_config/dsn_dialogs.h"

using compat::dialog::FrontEnd;
using compat::dialog::PressOutcome;
using compat::dialog::Result;

namespace {

constexpr int kHostField = 1053;
constexpr int kPortField = 1055;
constexpr int kEnableBox = 1063;
constexpr int kTextFields[] = {1053, 1055, 1057, 1059, 1061};

class ProxyDialog final : public DialogForm {
public:
    explicit ProxyDialog(DsnDialogContext& context)
        : DialogForm("HTTP Proxy Options", ProxyDialogLayout(), OkCancelButtons()), context_(context) {
        for (const int field : kTextFields) LoadTextField(context_.settings, field);
        LoadCheckBox(context_.settings, kEnableBox);
        UpdateProxyFields();
    }

private:
    void UpdateProxyFields() {
        for (const int field : kTextFields) EnableControl(field, IsCheckboxChecked(kEnableBox));
        UpdateProxyOkButton();
    }

    void UpdateProxyOkButton() {
        // The address is needed only while the proxy is on.
        const int address[] = {kHostField, kPortField};
        const std::size_t needed = IsCheckboxChecked(kEnableBox) ? std::size(address) : 0;
        EnableButton(kOkButton, CheckRequiredFields(std::span<const int>(address).first(needed)));
    }

    void OnNotify(int control) override {
        if (control == kHostField || control == kPortField) UpdateProxyOkButton();
        if (control == kEnableBox) UpdateProxyFields();
    }

    PressOutcome OnButton(int button, FrontEnd&) override {
        if (button == kCancelButton) return PressOutcome::kEndCancel;
        if (button != kOkButton) return PressOutcome::kStayOpen;
        // Disabled fields are stored too: turning the proxy off keeps its address for later.
        for (const int field : kTextFields) SaveTextField(context_.settings, field);
        SaveCheckBox(context_.settings, kEnableBox);
        return PressOutcome::kEndOk;
    }

    DsnDialogContext& context_;
};

}  // namespace

Result ShowProxyDialog(FrontEnd& front_end, DsnDialogContext& context) {
    ProxyDialog dialog(context);
    return front_end.Run(dialog);
}
