/*
 * Builds the driver's exceptions and throws them, with or without a trace line first.
 */
#include "src/lib/core/sql_exception.h"

#include "sdk/core/utils/secrets/live_secrets.h"
#include "src/lib/core/logger.h"

// The base class gets the masked copy, so what() does not give back a live secret; the state and
// the codes are stored as given.
SqlException::SqlException(const std::string& message, const std::string& sql_state, SQLRETURN return_code,
                           SQLINTEGER native_error)
    : std::runtime_error(Zuro::Utils::Secrets::Masked(message)),
      return_code_(return_code),
      sql_state_(sql_state),
      native_error_(native_error) {}

SqlException::SqlException(const char* message, const char* sql_state, SQLRETURN return_code)
    : std::runtime_error(Zuro::Utils::Secrets::Masked(message)),
      return_code_(return_code),
      sql_state_(sql_state),
      native_error_(0) {}

SqlException::~SqlException() = default;

void ThrowSqlException(const std::string& message, const std::string& sql_state, SQLRETURN return_code,
                       SQLINTEGER native_error) {
    Logger& logger = Logger::Instance();
    if (logger.IsEnabled()) {
        // The log line comes first, since nothing runs after the throw. LogNoThrow keeps a logger
        // failure from replacing the SqlException the caller expects.
        logger.LogNoThrow(Logger::TRACE, __FILE__, __LINE__, "ThrowSqlException", "Exception thrown, message:", message,
                          "code:", sql_state);
    }
    throw SqlException(message, sql_state, return_code, native_error);
}

void ThrowGeneralError(const std::string& message) {
    throw SqlException(message, "HY000", SQL_ERROR, 0);
}
