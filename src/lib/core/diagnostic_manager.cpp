/*
 * Collects the diagnostic records posted on a handle and answers questions about them field by
 * field. AddRecord prepares a record and appends it under the lock, GetRecord hands back a copy,
 * and GetDiagnosticInfo sends a field request on to the header or the record lookup. Those two
 * private lookups rely on GetDiagnosticInfo holding the lock; std::mutex can't be taken twice by
 * one thread, so neither may lock it or call a public method that does. Records count from 0 in
 * GetRecord and PlaceRecord, but from 1 in a DiagnosticRequest.
 */
#include "src/lib/core/diagnostic_manager.h"

#include "sdk/core/utils/secrets/live_secrets.h"
#include "src/lib/core/driver_constants.h"
#include "src/lib/core/logger.h"

#include <sqlext.h>

#include <stdexcept>
#include <string_view>

// Never destroyed: a call still under way as the process exits posts its diagnostics through it.
const std::unordered_set<std::string>& OdbcSubclassSqlStates = *new const std::unordered_set<std::string>{
    "01S00", "01S01", "01S02", "01S06", "01S07", "07S01", "08S01", "21S01", "21S02", "25S01", "25S02",
    "25S03", "42S01", "42S02", "42S11", "42S12", "42S21", "42S22", "HY095", "HY097", "HY098", "HY099",
    "HY100", "HY101", "HY105", "HY107", "HY109", "HY110", "HY111", "HYT00", "HYT01", "IM001", "IM002",
    "IM003", "IM004", "IM005", "IM006", "IM007", "IM008", "IM010", "IM011", "IM012",
};

namespace {

// Every message the driver writes names its source as "[vendor][component]", the way the service errors name
// the client that met them ("[VelarinLumara][LumaraClientError]: "): the driver's own texts name the driver.
// A driver manager puts its own name before a text that carries none, which would blame it for the driver's.
std::string WithSourcePrefix(const std::string& message) {
    // The open bracket at the end demands that a component follows: "[VelarinLumara] gone" doesn't
    // match and gets the driver's prefix, while a text that names a component after the vendor is
    // returned as it came.
    static constexpr std::string_view kVendorPrefix = "[VelarinLumara][";
    if (message.starts_with(kVendorPrefix)) return message;
    std::string prefixed(kVendorPrefix);
    prefixed.append(kDriverName).append("]: ").append(message);
    return prefixed;
}

}  // namespace

// Masking, prefixing and the origin lookup run before the lock is taken, so other threads wait
// only for the append. The mask comes before the prefix: where it replaces the whole text, the
// source is still named.
void DiagnosticManager::AddRecord(const std::string& sql_state, const std::string& message, SQLINTEGER native_error,
                                  SQLLEN row_number, SQLINTEGER column_number) {
    DiagnosticRecord record;
    // Masked now: the secret's guard may be gone by the time the application reads the record.
    record.message = WithSourcePrefix(Zuro::Utils::Secrets::Masked(message));
    record.sql_state = sql_state;
    record.class_origin = kIsoClassOrigin;
    // 42S02 is in the set and gives "ODBC 3.0"; HY000 isn't and gives "ISO 9075".
    record.subclass_origin = OdbcSubclassSqlStates.count(sql_state) != 0 ? kOdbcSubclassOrigin : kIsoClassOrigin;
    record.native_error = native_error;
    record.row_number = row_number;
    record.column_number = column_number;
    std::lock_guard<std::mutex> guard(lock_);
    records_.push_back(std::move(record));
    // Updated under the same lock as the vector, so a record number checked against number_ is
    // also a valid position in records_.
    number_ = static_cast<SQLINTEGER>(records_.size());
    // Without this store Clear could take its early return and leave the record standing for the
    // next call on the handle.
    has_content_.store(true, std::memory_order_release);
}

void DiagnosticManager::PlaceRecord(std::size_t index, SQLLEN row_number, SQLINTEGER column_number) noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    // An index that passes this test means AddRecord has already set has_content_, so no store is
    // needed here.
    if (index >= records_.size()) return;
    records_[index].row_number = row_number;
    records_[index].column_number = column_number;
}

DiagnosticRecord DiagnosticManager::GetRecord(SQLSMALLINT index) const {
    std::lock_guard<std::mutex> guard(lock_);
    if (index < 0 || static_cast<std::size_t>(index) >= records_.size()) {
        throw std::runtime_error("Diagnostic record size is incorrect.");
    }
    return records_[static_cast<std::size_t>(index)];
}

SQLRETURN DiagnosticManager::GetDiagnosticInfo(DiagnosticRequest& request) const {
    LOG_TRACE("GetDiagnosticInfo");
    std::lock_guard<std::mutex> guard(lock_);
    switch (request.identifier) {
        case SQL_DIAG_RETURNCODE:
        case SQL_DIAG_NUMBER:
        case SQL_DIAG_ROW_COUNT:
        case SQL_DIAG_DYNAMIC_FUNCTION:
        case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
        // Header fields ignore record_number. A new one needs a case here and in
        // GetHeaderDiagnosticInfo: missing here, it is looked up as a record field; missing there,
        // it ends in SQL_ERROR.
        case SQL_DIAG_CURSOR_ROW_COUNT: return GetHeaderDiagnosticInfo(request);
        default: return GetRecordDiagnosticInfo(request);
    }
}

SQLRETURN DiagnosticManager::GetHeaderDiagnosticInfo(DiagnosticRequest& request) const {
    LOG_TRACE("GetHeaderDiagnosticInfo");
    const bool statement = request.handle_type == SQL_HANDLE_STMT;
    switch (request.identifier) {
        // The assigned type picks the variant's alternative: SQLRETURN is a SQLSMALLINT, number_ a
        // SQLINTEGER. A reader must ask std::get for exactly that type.
        case SQL_DIAG_RETURNCODE: request.value = return_code_; return SQL_SUCCESS;
        case SQL_DIAG_NUMBER: request.value = number_; return SQL_SUCCESS;
        case SQL_DIAG_ROW_COUNT:
            if (!statement) return SQL_ERROR;
            request.value = row_count_;
            return SQL_SUCCESS;
        case SQL_DIAG_DYNAMIC_FUNCTION:
            if (!statement) return SQL_ERROR;
            request.value = dynamic_function_;
            return SQL_SUCCESS;
        case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
            if (!statement) return SQL_ERROR;
            request.value = dynamic_function_code_;
            return SQL_SUCCESS;
        case SQL_DIAG_CURSOR_ROW_COUNT:
            if (!statement) return SQL_ERROR;
            request.value = cursor_row_count_;
            return SQL_SUCCESS;
        default: return SQL_ERROR;
    }
}

SQLRETURN DiagnosticManager::GetRecordDiagnosticInfo(DiagnosticRequest& request) const {
    LOG_TRACE("GetRecordDiagnosticInfo");
    // With one record posted, number 2 gives SQL_NO_DATA, the usual end of a loop over the
    // records, and number 0 gives SQL_ERROR.
    if (request.record_number > number_) return SQL_NO_DATA;
    if (request.record_number < 1) return SQL_ERROR;
    const DiagnosticRecord& record = records_[static_cast<std::size_t>(request.record_number - 1)];
    switch (request.identifier) {
        case SQL_DIAG_SQLSTATE: request.value = record.sql_state; break;
        case SQL_DIAG_NATIVE: request.value = record.native_error; break;
        case SQL_DIAG_MESSAGE_TEXT: request.value = record.message; break;
        case SQL_DIAG_CLASS_ORIGIN: request.value = record.class_origin; break;
        case SQL_DIAG_SUBCLASS_ORIGIN: request.value = record.subclass_origin; break;
        case SQL_DIAG_CONNECTION_NAME:
        case SQL_DIAG_SERVER_NAME: request.value = kDbmsName; break;
        case SQL_DIAG_ROW_NUMBER: request.value = record.row_number; break;
        case SQL_DIAG_COLUMN_NUMBER: request.value = record.column_number; break;
        // The request's value keeps what it held before.
        default: LOG_TRACE("GetRecordDiagnosticInfo", "Unknown identifier:", request.identifier); return SQL_ERROR;
    }
    return SQL_SUCCESS;
}
