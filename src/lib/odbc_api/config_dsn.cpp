// Data-source set-up entry points, through which the installer (SQLConfigDataSource, odbcinst) adds,
// configures and removes the data sources of this driver.

#include "compat/dialog/terminal_front_end.h"
#include "src/lib/core/string_converter.h"
#include "src/lib/odbc_api/export_entry.h"
#include "src/lib/win_config/config_dsn_request.h"
#include "src/lib/win_config/installer_error.h"

#include <odbcinst.h>

#include <exception>

namespace {

// No exception leaves the entry points: each becomes an installer error and FALSE.
template <typename Char>
BOOL ConfigDsnNoThrow(HWND window, WORD request, const Char* driver, const Char* attributes) noexcept {
    try {
        const std::string description = driver == nullptr ? std::string() : [&] {
            if constexpr (sizeof(Char) == 1) {
                return SqlCharToString(reinterpret_cast<const SQLCHAR*>(driver), SQL_NTS);
            } else {
                return SqlWcharToString(reinterpret_cast<const char16_t*>(driver), SQL_NTS, "The driver name");
            }
        }();
        AttributePairs pairs;
        if constexpr (sizeof(Char) == 1) {
            pairs = ParseAttributeList(reinterpret_cast<const char*>(attributes));
        } else {
            pairs = ParseAttributeList(reinterpret_cast<const char16_t*>(attributes));
        }
        // A window asks for the dialogs; here they run on the controlling terminal, when there is one.
        const auto front_end = window != nullptr ? compat::dialog::OpenInteractiveFrontEnd()
                                                 : std::make_unique<compat::dialog::NoFrontEnd>();
        return DriverConfigDsn(window, request, description, pairs, *front_end) ? 1 : 0;
    } catch (const InstallerError& failure) {
        SQLPostInstallerError(failure.code(), failure.what());
    } catch (const std::exception& failure) {
        SQLPostInstallerError(ODBC_ERROR_REQUEST_FAILED, failure.what());
    } catch (...) {
        SQLPostInstallerError(ODBC_ERROR_REQUEST_FAILED, "Unknown installer error");
    }
    return 0;
}

}  // namespace

extern "C" {

BOOL INSTAPI ConfigDSN(HWND hwndParent, WORD fRequest, LPCSTR lpszDriver, LPCSTR lpszAttributes) {
    ODBC_ENTRY();
    return ConfigDsnNoThrow(hwndParent, fRequest, lpszDriver, lpszAttributes);
}

BOOL INSTAPI ConfigDSNW(HWND hwndParent, WORD fRequest, LPCWSTR lpszDriver, LPCWSTR lpszAttributes) {
    ODBC_ENTRY();
    return ConfigDsnNoThrow(hwndParent, fRequest, lpszDriver, lpszAttributes);
}

}  // extern "C"
