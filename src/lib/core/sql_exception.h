#pragma once

#include <sql.h>

#include <stdexcept>
#include <string>

// The one error type that carries an ODBC result. Thrown at the point of failure anywhere in the driver
// and caught only by the dispatch layer, which turns it into a diagnostic record on the handle. Its message
// has the live secrets masked from the start (Zuro::Utils::Secrets::Masked): the guard of a secret it
// quotes may be gone when the record is made.
class SqlException : public std::runtime_error {
public:
    SqlException(const std::string& message, const std::string& sql_state, SQLRETURN return_code,
                 SQLINTEGER native_error);
    SqlException(const char* message, const char* sql_state, SQLRETURN return_code = SQL_ERROR);
    SqlException(const SqlException& other) = default;
    ~SqlException() override;

    SQLRETURN GetReturnCode() const noexcept { return return_code_; }
    const std::string& GetSqlState() const noexcept { return sql_state_; }
    SQLINTEGER GetNativeError() const noexcept { return native_error_; }

private:
    SQLRETURN return_code_;
    std::string sql_state_;
    SQLINTEGER native_error_;
};

// Logs the failure at TRACE ("Exception thrown, message:", message, "code:", SQLSTATE) when the log is on,
// then throws. A failing logger is reported on the standard error stream and does not stop the throw.
[[noreturn]] void ThrowSqlException(const std::string& message, const std::string& sql_state,
                                    SQLRETURN return_code = SQL_ERROR, SQLINTEGER native_error = 0);

// Throws "HY000" with SQL_ERROR and the given message, without logging.
[[noreturn]] void ThrowGeneralError(const std::string& message);
