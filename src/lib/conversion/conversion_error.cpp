#include "src/lib/conversion/conversion_error.h"

#include "src/lib/driver.h"
#include "src/lib/sql_exception.h"

namespace conversion {

void ThrowConversionError(const char* function, const char* message, const char* sql_state) {
    Logger& logger = Driver::Instance().GetLogger();
    if (logger.ShouldLog(Logger::TRACE)) {
        logger.LogNoThrow(Logger::TRACE, __FILE__, __LINE__, function, "Exception thrown, message:", message,
                          "code:", sql_state);
    }
    throw SqlException(message, sql_state, SQL_ERROR);
}

}  // namespace conversion
