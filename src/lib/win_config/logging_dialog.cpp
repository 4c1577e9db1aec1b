/*
 * Lets the user edit the log path, the log level and the logger check box. The constructor fills
 * the form from the context's settings; OK puts the answers back there, writes them driver-wide
 * and then loads the driver-wide log settings again. Cancel leaves both places as they were.
 */
#include "src/lib/connection_settings/driver_logging_settings.h"
#include "src/lib/core/logger.h"
#include "src/lib/win_config/dialog_form.h"
#include "src/lib/win_config/driver_wide_notice.h"
#include "src/lib/win_config/dsn_dialog_context.h"
#include "src/lib/win_config/dsn_dialogs.h"

using compat::dialog::FrontEnd;
using compat::dialog::PressOutcome;
using compat::dialog::Result;

namespace {

constexpr int kLevelList = 1048;
constexpr int kPathField = 1050;
constexpr int kZuroLoggerBox = 1052;

class LoggingDialog final : public DialogForm {
public:
    explicit LoggingDialog(DsnDialogContext& context)
        : DialogForm("Logging Options", LoggingDialogLayout(), OkCancelButtons()), context_(context) {
        LoadTextField(context_.settings, kPathField);
        LoadCheckBox(context_.settings, kZuroLoggerBox);
        // Nothing is preselected by text here, because the Select below decides the entry. The
        // order of the names matters: it must stay that of the Logger levels.
        FillChoices(kLevelList, {"OFF", "ERROR", "WARN", "INFO", "DEBUG", "TRACE"}, "");
        // The list's positions are the log levels; a value that names no level shows OFF.
        const auto level = Logger::ParseLogLevel(context_.settings.GetAsString("LogLevel"));
        Select(kLevelList, level.value_or(Logger::OFF));
    }

private:
    PressOutcome OnButton(int button, FrontEnd& front_end) override {
        if (button == kCancelButton) return PressOutcome::kEndCancel;
        if (button != kOkButton) return PressOutcome::kStayOpen;
        context_.settings.Set("LogPath", GetTextFieldFromDialog(kPathField));
        context_.settings.Set("LogLevel", GetTextFromComboBox(kLevelList));
        // An unchecked box is stored as "0", not left out.
        context_.settings.Set("UseZuroLogger", IsCheckboxChecked(kZuroLoggerBox) ? "1" : "0");
        // Driver-wide at once: these stay even when the main dialog is cancelled.
        const std::vector<std::string> not_stored = WriteDriverSettingsToReg(context_.settings);
        // Comes after the write, so that what it loads includes what was just stored.
        LoadDriverWideLogSettings();
        // A failed write is reported but does not keep the dialog open: the context already holds
        // the new values, and the result is still OK.
        if (!not_stored.empty()) front_end.ShowMessage(Caption(), DriverWideSettingsNotStored(not_stored));
        return PressOutcome::kEndOk;
    }

    DsnDialogContext& context_;
};

}  // namespace

Result ShowLoggingDialog(FrontEnd& front_end, DsnDialogContext& context) {
    LoggingDialog dialog(context);
    return front_end.Run(dialog);
}
