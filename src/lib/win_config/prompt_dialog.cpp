#include "src/lib/win_config/prompt_dialog.h"

#include "compat/dialog/terminal_front_end.h"
#include "src/lib/auth/base/connection_parameter_validation.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/win_config/dsn_dialog_context.h"
#include "src/lib/win_config/dsn_dialogs.h"

#include <string>
#include <vector>

using compat::dialog::FrontEnd;
using compat::dialog::Result;

namespace {

constexpr const char* kFunction = "HandleDialogWithUser";
constexpr int kMaxAttempts = 10;

[[noreturn]] void ThrowDialogFailed(const std::string& reason, ConnectionSettings& settings) {
    std::string message = "Dialog failed: " + reason;
    const std::vector<std::string> missing = ListMissingRequiredParameters(settings);
    if (!missing.empty()) {
        message += " Missing connection settings:";
        for (std::size_t i = 0; i < missing.size(); ++i) message += (i == 0 ? " " : ", ") + missing[i];
    }
    ThrowSqlException(message, "IM008");
}

void CopySettings(const ConnectionSettings& from, ConnectionSettings& to) {
    to.Clear();
    to.Merge(from);
}

}  // namespace

SQLRETURN HandleDialogWithUser(SQLHWND window, ConnectionSettings& settings, FrontEnd& front_end) {
    if (window == nullptr) {
        LOG_TRACE(kFunction, "Windows handler is nullptr!");
        ThrowDialogFailed("the application gave no window to prompt with.", settings);
    }
    DsnDialogContext context;
    context.parent_window = window;
    context.previous_dsn = settings.GetAsString("DSN");
    CopySettings(settings, context.settings);
    context.dsn_less = context.previous_dsn.empty();

    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        LOG_TRACE(kFunction, "Get connection parameter from dialog box:", attempt);
        // What is missing is asked first, by name, so that a user who lacks only a password types it where
        // it is not echoed instead of walking the whole form; the form is offered after it.
        MainDialogOpening opening = MainDialogOpening::kAskEachField;
        if (const std::vector<std::string> missing = ListMissingRequiredParameters(context.settings);
            !missing.empty()) {
            const Result asked = ShowMissingSettingsDialog(front_end, context, missing);
            if (asked == Result::kCancel) return SQL_NO_DATA;
            if (asked == Result::kOk) opening = MainDialogOpening::kAtTheButtons;
        }
        const Result ended = ShowMainDialog(front_end, context, opening);
        if (ended == Result::kCancel) return SQL_NO_DATA;
        const bool missing = IsRequiredParameterMissing(context.settings);
        // A dialog that cannot be shown now will not be shown on the next attempt either.
        if (ended == Result::kCannotCreate && missing) {
            ThrowDialogFailed("no terminal is available to prompt for the connection settings.", context.settings);
        }
        if (!missing) {
            CopySettings(context.settings, settings);
            return SQL_SUCCESS;
        }
    }
    LOG_TRACE(kFunction, "Reached the limit for the get parameters attempts.");
    ThrowDialogFailed(
        "the connection settings were still incomplete after " + std::to_string(kMaxAttempts) + " attempts.",
        context.settings);
}

SQLRETURN HandleDialogWithUser(SQLHWND window, ConnectionSettings& settings) {
    const auto front_end = compat::dialog::OpenInteractiveFrontEnd();
    return HandleDialogWithUser(window, settings, *front_end);
}
