#pragma once

#include <string>

namespace Zuro::Client {
template <typename ERROR_TYPE>
class ZUROError;
enum class CoreErrors;
}  // namespace Zuro::Client

// A refused query-service request as the application sees it: SqlException "[VelarinLumara][LumaraClientError]:
// ExceptionName: <name>, ErrorType: <type>, ExceptionMessage: <message>" with the given SQLSTATE.
[[noreturn]] void ThrowOnFailureResponse(const Zuro::Client::ZUROError<Zuro::Client::CoreErrors>& error,
                                         const std::string& sql_state);
