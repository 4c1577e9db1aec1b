#pragma once

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

// One diagnostic record of a handle, as SQLGetDiagRec and SQLGetDiagField report it.
struct DiagnosticRecord {
    std::string message;
    std::string sql_state;
    std::string class_origin;
    std::string subclass_origin;
    SQLINTEGER native_error = 0;
    SQLINTEGER column_number = SQL_COLUMN_NUMBER_UNKNOWN;
    SQLLEN row_number = SQL_ROW_NUMBER_UNKNOWN;
};

// A header or record field asked for by SQLGetDiagField, with its answer.
struct DiagnosticRequest {
    SQLSMALLINT record_number = 0;
    SQLSMALLINT identifier = 0;
    SQLSMALLINT handle_type = 0;
    std::variant<SQLSMALLINT, SQLINTEGER, SQLLEN, std::string> value{SQLSMALLINT{0}};
};

// The SQLSTATEs whose subclass origin is "ODBC 3.0"; every other SQLSTATE has "ISO 9075".
extern const std::unordered_set<std::string>& OdbcSubclassSqlStates;

// The diagnostics of one handle: the header of the last call and its records. Every handle is one (it is
// the first base of OdbcHandle). Calls on one handle from several threads each clear and post its
// diagnostics outside the handle's own lock, so the records are guarded here. A handle whose last call left
// nothing behind is cleared without taking the lock: that is every call of a fetch loop.
class DiagnosticManager {
public:
    // Inline: every call on a handle starts here.
    void Clear() noexcept {
        if (!has_content_.load(std::memory_order_acquire)) return;
        std::lock_guard<std::mutex> guard(lock_);
        dynamic_function_.clear();
        return_code_ = SQL_SUCCESS;
        number_ = 0;
        dynamic_function_code_ = 0;
        row_count_ = 0;
        cursor_row_count_ = 0;
        records_.clear();
        has_content_.store(false, std::memory_order_release);
    }
    // `row_number` and `column_number` name the rowset row (1-based) and the column a record concerns, for
    // the records of a fetch's cells; unknown for every other record. A message without the vendor's
    // "[VelarinLumara][...]" prefix gets the driver's, "[VelarinLumara][Velarin Lumara ODBC Driver]: ".
    // The live secrets are masked in the message (Zuro::Utils::Secrets::Masked).
    void AddRecord(const std::string& sql_state, const std::string& message, SQLINTEGER native_error,
                   SQLLEN row_number = SQL_ROW_NUMBER_UNKNOWN, SQLINTEGER column_number = SQL_COLUMN_NUMBER_UNKNOWN);
    std::size_t RecordCount() const noexcept {
        std::lock_guard<std::mutex> guard(lock_);
        return records_.size();
    }
    // Names the row and column of a record already added (0-based index), for callers that learn where a
    // record belongs only after the code that added it has returned. An index past the end is ignored.
    void PlaceRecord(std::size_t index, SQLLEN row_number, SQLINTEGER column_number) noexcept;
    // Copy of the record at a 0-based index (another thread may clear the records meanwhile); throws
    // std::runtime_error past the end.
    DiagnosticRecord GetRecord(SQLSMALLINT index) const;
    SQLRETURN GetDiagnosticInfo(DiagnosticRequest& request) const;

    SQLRETURN GetReturnCode() const noexcept {
        std::lock_guard<std::mutex> guard(lock_);
        return return_code_;
    }
    // Inline: every call on a handle ends here, and a plain success after a clear changes nothing.
    void SetReturnCode(SQLRETURN return_code) noexcept {
        if (return_code == SQL_SUCCESS && !has_content_.load(std::memory_order_acquire)) return;
        std::lock_guard<std::mutex> guard(lock_);
        return_code_ = return_code;
        has_content_.store(true, std::memory_order_release);
    }
    SQLINTEGER GetNumber() const noexcept {
        std::lock_guard<std::mutex> guard(lock_);
        return number_;
    }

private:
    SQLRETURN GetHeaderDiagnosticInfo(DiagnosticRequest& request) const;
    SQLRETURN GetRecordDiagnosticInfo(DiagnosticRequest& request) const;

    std::string dynamic_function_;
    SQLRETURN return_code_ = SQL_SUCCESS;
    SQLINTEGER number_ = 0;
    SQLINTEGER dynamic_function_code_ = 0;
    SQLLEN row_count_ = 0;
    SQLLEN cursor_row_count_ = 0;
    std::vector<DiagnosticRecord> records_;
    // Set whenever a member differs from its cleared value; read without the lock.
    std::atomic<bool> has_content_{false};
    mutable std::mutex lock_;
};
