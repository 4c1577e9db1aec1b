#include "src/lib/query/service_error.h"

#include "sdk/core/client/core_errors.h"
#include "sdk/core/client/zuro_error.h"
#include "src/lib/core/sql_exception.h"

void ThrowOnFailureResponse(const Zuro::Client::ZUROError<Zuro::Client::CoreErrors>& error,
                            const std::string& sql_state) {
    ThrowSqlException("[VelarinLumara][LumaraClientError]: ExceptionName: " + error.GetExceptionName() +
                          ", ErrorType: " + std::to_string(static_cast<int>(error.GetErrorType())) +
                          ", ExceptionMessage: " + error.GetMessage(),
                      sql_state);
}
