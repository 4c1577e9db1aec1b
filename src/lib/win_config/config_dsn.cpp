// Data-source set-up entry points of the ODBC administrator. The dialogs that add, edit and remove data
// sources are not available on this platform yet; until they are, every request is refused with an
// installer error the administrator shows.

#include "src/lib/export_entry.h"

#include <odbcinst.h>

namespace {

constexpr const char* kNotAvailable =
    "Velarin Lumara ODBC Driver: the data-source setup is not available on this platform";

BOOL RefuseSetup() {
    SQLPostInstallerError(ODBC_ERROR_REQUEST_FAILED, kNotAvailable);
    return 0;
}

}  // namespace

extern "C" {

BOOL INSTAPI ConfigDSN(HWND hwndParent, WORD fRequest, LPCSTR lpszDriver, LPCSTR lpszAttributes) {
    ODBC_ENTRY();
    return RefuseSetup();
}

BOOL INSTAPI ConfigDSNW(HWND hwndParent, WORD fRequest, LPCWSTR lpszDriver, LPCWSTR lpszAttributes) {
    ODBC_ENTRY();
    return RefuseSetup();
}

}  // extern "C"
