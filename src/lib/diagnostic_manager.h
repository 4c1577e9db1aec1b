#pragma once

#include <sql.h>
#include <sqlext.h>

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
extern const std::unordered_set<std::string> OdbcSubclassSqlStates;

// The diagnostics of one handle: the header of the last call and its records. Every handle is one (it is
// the first base of OdbcHandle). No lock: only the thread running a call on the handle touches it, and
// cancelling from another thread leaves it alone.
class DiagnosticManager {
public:
    // Inline: every call on a handle starts here.
    void Clear() noexcept {
        dynamic_function_.clear();
        return_code_ = SQL_SUCCESS;
        number_ = 0;
        dynamic_function_code_ = 0;
        row_count_ = 0;
        cursor_row_count_ = 0;
        records_.clear();
    }
    void AddRecord(const std::string& sql_state, const std::string& message, SQLINTEGER native_error);
    // Record at a 0-based index; throws std::runtime_error past the end.
    const DiagnosticRecord& GetRecord(SQLSMALLINT index) const;
    SQLRETURN GetDiagnosticInfo(DiagnosticRequest& request) const;

    SQLRETURN GetReturnCode() const noexcept { return return_code_; }
    void SetReturnCode(SQLRETURN return_code) noexcept { return_code_ = return_code; }
    SQLINTEGER GetNumber() const noexcept { return number_; }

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
};
