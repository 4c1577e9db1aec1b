#pragma once

#include <string>
#include <string_view>

namespace Zuro::Client {
template <typename ERROR_TYPE>
class ZUROError;
enum class CoreErrors;
}  // namespace Zuro::Client

// "[VelarinLumara][<client>]: ExceptionName: <name>, ErrorType: <type>, ExceptionMessage: <message>", where
// `client` names the service client ("LumaraClientError", "LedraClientError"). A field the error leaves empty
// is left out with its label: a request that got no answer has no exception name to show.
std::string ServiceErrorText(std::string_view client, const Zuro::Client::ZUROError<Zuro::Client::CoreErrors>& error);

// The SQLSTATE of a failed service request: 08S01 when the request got no answer (the link failed, whatever
// the request was), else the one its caller chose for the service's refusal.
std::string ServiceFailureState(const Zuro::Client::ZUROError<Zuro::Client::CoreErrors>& error,
                                const std::string& refused_state);

// The SQLSTATE of an error the engine reports against the statement itself: 42S02 when its message says a
// table or view it names does not exist, 42S22 when a column is not found, else 42000.
std::string StatementErrorState(std::string_view message);

// A failed query-service request as the application sees it: SqlException with the LumaraClientError text of
// ServiceErrorText and ServiceFailureState's SQLSTATE.
[[noreturn]] void ThrowOnFailureResponse(const Zuro::Client::ZUROError<Zuro::Client::CoreErrors>& error,
                                         const std::string& sql_state);
