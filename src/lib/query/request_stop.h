#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

class ConnectionSettings;
struct QueryContext;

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

// One application call that may wait for the service several times (an execute: the start, the polls and the
// first piece of the results; a fetch: its pages, stream reads and object blocks): for as long as the object
// lives, every wait of `query` counts the query time-out from the call's start, so that the call answers
// HYT00 once the time-out has passed however its waits share it. A call inside another is part of it.
class CallClock {
public:
    explicit CallClock(QueryContext& query);
    ~CallClock();
    CallClock(const CallClock&) = delete;
    CallClock& operator=(const CallClock&) = delete;

private:
    QueryContext& query_;
    bool outermost_;
};

// Where the query time-out of a wait of `query` that starts now counts from: the start of the call it belongs
// to, or now for a wait outside any call (it is then timed on its own).
std::chrono::steady_clock::time_point WaitOrigin(const QueryContext& query);

// The deadline of a wait of `query` that starts now: the query time-out counted from WaitOrigin; none without
// a time-out.
RequestDeadline WaitDeadline(const QueryContext& query);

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
