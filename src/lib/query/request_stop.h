#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

class ConnectionSettings;

namespace Zuro {
class VelarinWebServiceRequest;
}  // namespace Zuro

// What ends a request to the service made while a statement waits for it: the statement's cancel and its
// time-out. Every wait of a statement (the start of its query, the polls of its state, each piece of its
// results) is ended the same way, and answers the same SQLSTATEs.
namespace lumara::query {

using RequestDeadline = std::optional<std::chrono::steady_clock::time_point>;

// `limit_ms` after `from`; none when that lies beyond the steady clock's range.
RequestDeadline DeadlineAfter(std::chrono::steady_clock::time_point from, int64_t limit_ms);

// Whether `deadline` is still ahead; none never passes.
bool BeforeDeadline(const RequestDeadline& deadline);

// A raised `cancel_flag` (when given), or `deadline` passing, ends the request at its next network wait, instead
// of its waiting for the service's answer, the client's own request time-out and its retries. The failure it
// then comes back with names neither: the caller answers the cancel or the time-out itself.
void StopOnCancelOrDeadline(Zuro::VelarinWebServiceRequest& request, const std::atomic<bool>* cancel_flag,
                            RequestDeadline deadline);

// "Operation canceled", HY008 ("S1008" for an ODBC 2 application).
[[noreturn]] void ThrowOperationCanceled(const ConnectionSettings& settings);
// "Timeout expired", HYT00 ("S1T00" for an ODBC 2 application).
[[noreturn]] void ThrowTimeoutExpired(const ConnectionSettings& settings);

}  // namespace lumara::query
