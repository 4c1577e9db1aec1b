#include "src/lib/win_config/dialog_form.h"

#include <sys/stat.h>

#include <string>
#include "src/lib/win_config/dsn_dialog_context.h"
#include "src/lib/win_config/dsn_dialogs.h"

using compat::dialog::FrontEnd;
using compat::dialog::PressOutcome;
using compat::dialog::Result;

namespace {

constexpr int kTrustedCertsField = 1043;

// Whether TLS can read trusted certificates at the path: a file (a PEM bundle) or a folder of them.
bool NamesCertificateFileOrFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode));
}

// The addresses are checked when a connection uses them, not here; the CA file is checked when it is entered,
// since an address typed into it (the field sits below them) would otherwise fail every connection later.
class EndpointDialog final : public DialogForm {
public:
    explicit EndpointDialog(DsnDialogContext& context)
        : DialogForm("Endpoint Overrides", EndpointDialogLayout(), OkCancelButtons()), context_(context) {
        for (const ControlLayout& field : EndpointDialogLayout()) LoadTextField(context_.settings, field.id);
    }

private:
    PressOutcome OnButton(int button, FrontEnd& front_end) override {
        if (button == kCancelButton) return PressOutcome::kEndCancel;
        if (button != kOkButton) return PressOutcome::kStayOpen;
        const std::string trusted_certs = GetTextFieldFromDialog(kTrustedCertsField);
        if (!trusted_certs.empty() && !NamesCertificateFileOrFolder(trusted_certs)) {
            front_end.ShowMessage("Invalid trusted CA certificate",
                                  "Trusted CA Certificate (TrustedCerts): " + trusted_certs +
                                      " is not a file. Give the path of a PEM file of the trusted CA certificates "
                                      "(or of a folder of them), or leave it empty to trust the system's.");
            SetFocus(kTrustedCertsField);
            return PressOutcome::kStayOpen;
        }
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
