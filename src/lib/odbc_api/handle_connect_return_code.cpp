/*
 * Hands the completed connection string back to the application after a connect, in a narrow and a
 * UTF-16 form. Both copy first and then let ThrowIfTruncated raise the warning, so the shortened
 * text and the full length are already in place when the exception leaves.
 */
#include "src/lib/odbc_api/handle_connect_return_code.h"

#include "src/lib/connection_settings/secret_text.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/string_converter.h"
#include "src/lib/odbc_handles/connect_request.h"

namespace {

// The warning travels as an exception that carries its own return code; without the SQL_NEED_DATA
// case a truncation would hide that the connect is still waiting for input.
void ThrowIfTruncated(int truncated, const void* buffer, SQLRETURN result) {
    if (!IsReportedTruncation(truncated, buffer)) return;
    ThrowSqlException("String data, right-truncated", "01004",
                      result == SQL_NEED_DATA ? SQL_NEED_DATA : SQL_SUCCESS_WITH_INFO);
}

}  // namespace

void HandleConnectReturnCode(SQLRETURN result, const ConnectRequest& request, SQLCHAR* buffer,
                             SQLSMALLINT buffer_length, SQLSMALLINT* out_length) {
    LOG_TRACE("HandleConnectReturnCode");
    if (result == SQL_ERROR) return;
    const int truncated = CopyStringToBuffer(request.completed_connection_string, buffer, buffer_length, out_length);
    ThrowIfTruncated(truncated, buffer, result);
}

void HandleConnectReturnCode(SQLRETURN result, const ConnectRequest& request, char16_t* buffer,
                             SQLSMALLINT buffer_length, SQLSMALLINT* out_length) {
    LOG_TRACE("HandleConnectReturnCode");
    if (result == SQL_ERROR) return;
    // The completed string holds the password: so does its UTF-16 copy.
    std::u16string wide = Utf8ToUtf16(request.completed_connection_string);
    // Declared after the string, so it is destroyed first, while the string still exists, even
    // when the truncation warning throws.
    const WipedAtExit<std::u16string> wiped(wide);
    const int truncated = CopyWideStringToBuffer(wide, buffer, buffer_length, out_length, 1);
    ThrowIfTruncated(truncated, buffer, result);
}
