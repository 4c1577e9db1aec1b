#include "src/lib/win_config/config_dsn_request.h"

#include "compat/dialog/form.h"
#include "src/lib/auth/base/connection_parameter_validation.h"
#include "src/lib/connection_settings/connection_keys.h"
#include "src/lib/connection_settings/driver_logging_settings.h"
#include "src/lib/core/logger.h"
#include "src/lib/win_config/driver_wide_notice.h"
#include "src/lib/win_config/dsn_dialog_context.h"
#include "src/lib/win_config/dsn_dialogs.h"
#include "src/lib/win_config/dsn_store.h"
#include "src/lib/win_config/incomplete_save_confirmation.h"
#include "src/lib/win_config/installer_error.h"
#include "src/lib/win_config/replace_confirmation.h"

#include <odbcinst.h>

#include <vector>

using compat::dialog::FrontEnd;
using compat::dialog::Result;

namespace {

constexpr const char* kFunction = "DriverConfigDsn";

void ApplyAttributes(const AttributePairs& attributes, ConnectionSettings& settings) {
    for (const auto& [key, value] : attributes) settings.Set(key, value);
}

// Notices of a request that was carried out reach the application as installer errors beside TRUE.
void PostNotices(const std::vector<std::string>& notices) {
    for (const std::string& notice : notices) SQLPostInstallerError(ODBC_ERROR_WRITING_SYSINFO_FAILED, notice.c_str());
}

bool ConfigureWithDialog(DsnDialogContext& context, const AttributePairs& attributes, bool is_add,
                         FrontEnd& front_end) {
    LOG_TRACE(kFunction, "Read DSN and Driver settings before entering to the main dialog box handler");
    ReadDriverSettingsFromReg(context.settings);
    context.settings.LoadDSN(context.previous_dsn);
    ApplyAttributes(attributes, context.settings);

    Result ended = ShowMainDialog(front_end, context);
    // Enter at the menu would otherwise save a data source no connection can sign in with: the user says
    // so first, or goes back to the form.
    while (ended == Result::kOk) {
        const std::vector<std::string> missing = ListMissingRequiredParameters(context.settings);
        if (missing.empty() || ConfirmSaveWithout(front_end, context.settings.GetAsString("DSN"), missing)) break;
        ended = ShowMainDialog(front_end, context, MainDialogOpening::kAtTheButtons);
    }
    if (ended == Result::kCannotCreate) {
        throw InstallerError(ODBC_ERROR_REQUEST_FAILED,
                             "The data-source dialog cannot be shown: no terminal is available. Configure the data "
                             "source without a window, from its attributes.");
    }
    const std::string new_dsn = context.settings.GetAsString("DSN");
    if (ended != Result::kOk || !IsValidDsn(new_dsn)) return false;
    // Writing the section replaces any data source of that name: the user decides first.
    const bool takes_other_name = is_add || IsDsnRename(context.previous_dsn, new_dsn);
    if (takes_other_name && DataSourceExists(new_dsn) && !ConfirmReplace(front_end, new_dsn)) return false;

    std::vector<std::string> notices;
    LOG_TRACE(kFunction, "Writing driver settings to registry");
    const std::vector<std::string> not_stored = WriteDriverSettingsToReg(context.settings);
    if (!not_stored.empty()) notices.push_back(DriverWideSettingsNotStored(not_stored));
    bool done = WriteDsnSettings(context.settings, context.driver_description, notices);
    if (done && !is_add && IsDsnRename(context.previous_dsn, new_dsn)) {
        done = SQLRemoveDSNFromIni(context.previous_dsn.c_str());
    }
    for (const std::string& notice : notices) front_end.ShowMessage(kMainDialogCaption, notice);
    PostNotices(notices);
    return done;
}

bool ConfigureFromAttributes(DsnDialogContext& context, const AttributePairs& attributes, bool is_add) {
    if (!is_add) {
        // Keys the attributes do not name keep their stored values.
        context.settings.LoadDSN(context.previous_dsn);
        ApplyAttributes(attributes, context.settings);
    }
    if (!IsValidDsn(context.previous_dsn)) {
        throw InstallerError(ODBC_ERROR_INVALID_DSN, InvalidDsnNameMessage(context.previous_dsn));
    }
    std::vector<std::string> notices;
    const bool done = WriteDsnSettings(context.settings, context.driver_description, notices);
    PostNotices(notices);
    return done;
}

// A data source keeps only the keys the driver reads, so a misspelled key would be lost while the request
// reports success: it is refused by name instead.
void RefuseUnknownKeys(const AttributePairs& attributes) {
    for (const auto& [key, value] : attributes) {
        if (IsKnownConnectionKey(key)) continue;
        throw InstallerError(ODBC_ERROR_INVALID_KEYWORD_VALUE,
                             "Unknown key: " + key + ". A data source keeps only the keys the driver reads; check "
                                                     "its spelling.");
    }
}

}  // namespace

bool DriverConfigDsn(void* window, int request, const std::string& driver_description, const AttributePairs& attributes,
                     FrontEnd& front_end) {
    DsnDialogContext context;
    ApplyAttributes(attributes, context.settings);
    context.previous_dsn = context.settings.GetAsString("DSN");
    context.driver_description = driver_description;
    context.parent_window = window;

    switch (request) {
        case kRemoveDsn:
        case kRemoveSystemDsn:
            return IsValidDsn(context.previous_dsn) && SQLRemoveDSNFromIni(context.previous_dsn.c_str());
        case kAddDsn:
        case kAddSystemDsn:
        case kConfigDsn:
        case kConfigSystemDsn: break;
        default: LOG_TRACE(kFunction, "Request not supported."); return false;
    }
    RefuseUnknownKeys(attributes);
    const bool is_add = request == kAddDsn || request == kAddSystemDsn;
    if (window != nullptr) return ConfigureWithDialog(context, attributes, is_add, front_end);
    return ConfigureFromAttributes(context, attributes, is_add);
}
