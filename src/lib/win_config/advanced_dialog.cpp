#include "src/lib/connection_settings/value_parsers.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/engine/result_transport.h"
#include "src/lib/win_config/dialog_form.h"
#include "src/lib/win_config/dsn_dialog_context.h"
#include "src/lib/win_config/dsn_dialogs.h"

using compat::dialog::FrontEnd;
using compat::dialog::PressOutcome;
using compat::dialog::Result;

namespace {

constexpr int kFetcherList = 1025;
constexpr int kQueryTimeoutField = 1203;
constexpr int kTextFields[] = {1027, 1029, 1031, 1033, 1035, 1041, 1037, 1039, 1142, 1162, 1164, 1201, 1203};
constexpr int kCheckBoxes[] = {1046, 1045, 1047, 1145, 1151, 1166, 1167, 1207};

std::vector<std::string> ResultFetcherNames() {
    std::vector<std::string> names{"auto", "Strova", "GetQueryResults", "GetQueryResultsStream"};
    if (IsResultTransportRegistered(ResultTransportId::kGetQueryResultStream))
        names.emplace_back("GetQueryResultStream");
    return names;
}

class AdvancedDialog final : public DialogForm {
public:
    explicit AdvancedDialog(DsnDialogContext& context)
        : DialogForm("Advanced options", AdvancedDialogLayout(), OkCancelButtons()), context_(context) {
        const std::string fetcher = context_.settings.GetAsString("ResultFetcher");
        FillChoices(kFetcherList, ResultFetcherNames(), fetcher.empty() ? "auto" : fetcher);
        for (const int field : kTextFields) LoadTextField(context_.settings, field);
        for (const int box : kCheckBoxes) LoadCheckBox(context_.settings, box);
    }

private:
    PressOutcome OnButton(int button, FrontEnd& front_end) override {
        if (button == kCancelButton) return PressOutcome::kEndCancel;
        if (button != kOkButton) return PressOutcome::kStayOpen;
        try {
            ParseQueryTimeout(GetTextFieldFromDialog(kQueryTimeoutField));
        } catch (const SqlException& refused) {
            front_end.ShowMessage("Invalid query timeout", refused.what());
            SetFocus(kQueryTimeoutField);
            return PressOutcome::kStayOpen;
        }
        context_.settings.Set("ResultFetcher", GetTextFromComboBox(kFetcherList));
        for (const int field : kTextFields) SaveTextField(context_.settings, field);
        for (const int box : kCheckBoxes) SaveCheckBox(context_.settings, box);
        return PressOutcome::kEndOk;
    }

    DsnDialogContext& context_;
};

}  // namespace

Result ShowAdvancedDialog(FrontEnd& front_end, DsnDialogContext& context) {
    AdvancedDialog dialog(context);
    return front_end.Run(dialog);
}
