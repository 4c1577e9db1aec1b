/*
 * Traces a refusal when TRACE is on and then throws it; the logging comes first because nothing
 * after the throw would run, and both carry the same message and SQLSTATE.
 */
#include "src/lib/conversion/conversion_error.h"

#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

namespace lumara::conversion {

void ThrowConversionError(const char* function, const char* message, const char* sql_state) {
    Logger& logger = Logger::Instance();
    if (logger.ShouldLog(Logger::TRACE)) {
        logger.LogNoThrow(Logger::TRACE, __FILE__, __LINE__, function, "Exception thrown, message:", message,
                          "code:", sql_state);
    }
    throw SqlException(message, sql_state, SQL_ERROR);
}

}  // namespace lumara::conversion
