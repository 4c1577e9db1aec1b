/*
 * Tells the application which ODBC functions the driver supports, either for one id or as a full
 * table in the ODBC 2 or ODBC 3 layout. The answers come from lumara::supported_functions; the
 * connection serves only to check the handle through Driver::call.
 */
#include "src/lib/odbc_api/driver_dispatch.h"
#include "src/lib/odbc_api/odbc_api.h"
#include "src/lib/odbc_api/supported_functions.h"

#include <algorithm>

namespace lumara::odbc_api {

SQLRETURN DriverGetFunctions(SQLHDBC connection, SQLUSMALLINT function_id, SQLUSMALLINT* supported) {
    if (Logger::Instance().IsEnabled()) {
        LOG_NOTHROW(Logger::TRACE, "DriverGetFunctions", "handle", connection, "function_id", function_id);
    }
    return Driver::call(
        connection,
        [&](Connection&) -> SQLRETURN {
            if (function_id == SQL_API_ALL_FUNCTIONS) {
                // No length is passed in, so the application's array must hold the whole table.
                if (supported != nullptr) std::ranges::copy(lumara::supported_functions::Odbc2Array(), supported);
            } else if (function_id == SQL_API_ODBC3_ALL_FUNCTIONS) {
                if (supported != nullptr) std::ranges::copy(lumara::supported_functions::Odbc3Bitmap(), supported);
            } else if (lumara::supported_functions::IsSupported(function_id)) {
                if (supported != nullptr) *supported = SQL_TRUE;
            } else {
                // An unsupported id is a valid question: the answer is SQL_FALSE, the result still
                // SQL_SUCCESS.
                if (supported != nullptr) *supported = SQL_FALSE;
                LOG_TRACE("operator ()", "Function id is not supported:", function_id);
            }
            return SQL_SUCCESS;
        },
        true);
}

}  // namespace lumara::odbc_api
