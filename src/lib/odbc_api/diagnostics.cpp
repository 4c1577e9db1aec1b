/*
 * Answers the application's questions about the diagnostic records of a handle, one record at a
 * time or one field at a time. Both entry points hand a reading closure to CallByType, which runs
 * it on the handle's own records or on a temporary set holding a refused free. The closure copies
 * its answer straight into the application's buffers and returns the ODBC code. Reading neither
 * clears nor adds records, so the same record can be fetched again.
 */
#include "src/lib/core/string_converter.h"
#include "src/lib/odbc_api/driver_dispatch.h"
#include "src/lib/odbc_api/odbc_api.h"

#include <cstring>

namespace {

// The diagnostic functions take the handle type from the application; their closures accept every class. A
// thread whose last call on the handle was a free refused for a call inside it reads that refusal.
template <typename Operation>
SQLRETURN CallByType(SQLSMALLINT handle_type, SQLHANDLE handle, Operation&& operation) {
    // The final argument must stay false: with true, the dispatch clears the handle's records
    // before running the closure, which would then find nothing to read.
    return Driver::call(
        handle_type, handle,
        [&](OdbcHandle& object) -> SQLRETURN {
            if (!lumara::driver_dispatch::LastCallWasRefusedFree(object)) return operation(object);
            DiagnosticManager refusal;
            lumara::driver_dispatch::PostFreeRefusal(refusal);
            return operation(refusal);
        },
        false);
}

// Writes without raising the truncation warning: SQLGetDiagRec reports a cut message by its return code.
int WriteText(const std::string& text, SQLPOINTER buffer, SQLSMALLINT buffer_length, SQLSMALLINT* length, bool wide) {
    if (wide) {
        return CopyWideStringToBuffer(Utf8ToUtf16(text), static_cast<char16_t*>(buffer), buffer_length, length, 1);
    }
    return CopyStringToBuffer(text, static_cast<SQLCHAR*>(buffer), buffer_length, length);
}

}  // namespace

namespace lumara::odbc_api {

SQLRETURN DriverGetDiagRec(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT record_number, SQLPOINTER sql_state,
                           SQLINTEGER* native_error, SQLPOINTER message, SQLSMALLINT buffer_length,
                           SQLSMALLINT* text_length, bool wide) {
    return CallByType(handle_type, handle, [&](DiagnosticManager& diagnostics) -> SQLRETURN {
        // The upper bound is tested first, so record 1 on an empty list is SQL_NO_DATA, while
        // record 0 falls through to SQL_ERROR.
        if (record_number > diagnostics.GetNumber()) return SQL_NO_DATA;
        // This check precedes the first write, so a refused call leaves the application's buffers
        // untouched.
        if (record_number < 1 || buffer_length < 0) return SQL_ERROR;
        // ODBC numbers records from 1, the store from 0: record 1 is index 0.
        const DiagnosticRecord& record = diagnostics.GetRecord(static_cast<SQLSMALLINT>(record_number - 1));
        if (native_error != nullptr) *native_error = record.native_error;
        int state_truncated = 0;
        if (sql_state != nullptr) {
            // Six is five SQLSTATE characters plus the terminator.
            state_truncated = WriteText(record.sql_state.substr(0, 5), sql_state, 6, nullptr, wide);
        }
        if (state_truncated != 0) return SQL_SUCCESS_WITH_INFO;
        if (message == nullptr) return SQL_SUCCESS;
        const int message_truncated = WriteText(record.message, message, buffer_length, text_length, wide);
        return message_truncated != 0 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    });
}

SQLRETURN DriverGetDiagField(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT record_number,
                             SQLSMALLINT identifier, SQLPOINTER info, SQLSMALLINT buffer_length,
                             SQLSMALLINT* string_length, bool wide) {
    return CallByType(handle_type, handle, [&](DiagnosticManager& diagnostics) -> SQLRETURN {
        DiagnosticRequest request;
        request.record_number = record_number;
        request.identifier = identifier;
        request.handle_type = handle_type;
        const SQLRETURN result = diagnostics.GetDiagnosticInfo(request);
        // A refusal or a missing record passes through unchanged, with nothing written to the
        // outputs.
        if (result != SQL_SUCCESS) return result;
        return std::visit(
            [&](const auto& value) -> SQLRETURN {
                using Value = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<Value, std::string>) {
                    return WriteStringOutput<SQLSMALLINT>{info, buffer_length, string_length, 0, wide}(value);
                } else {
                    // Numeric fields ignore buffer_length: the value's full width is copied, so
                    // the application must provide a variable of the field's type.
                    if (info != nullptr) std::memcpy(info, &value, sizeof value);
                    if (string_length != nullptr) *string_length = sizeof value;
                    return SQL_SUCCESS;
                }
            },
            request.value);
    });
}

}  // namespace lumara::odbc_api
