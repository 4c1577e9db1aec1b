/*
 * Turns a statement's query time-out and cancel flag into one condition that a running service
 * request keeps checking. CallClock stores the call's start in the QueryContext, WaitDeadline adds
 * the time-out to it, and StopOnCancelOrDeadline hands the result to the request. The start must
 * therefore be set before the first deadline is taken.
 */
#include "src/lib/query/request_stop.h"

#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/query/query_context.h"
#include "src/lib/query/query_polling.h"

#include "sdk/core/http/http_request.h"
#include "sdk/core/velarin_web_service_request.h"

namespace lumara::query {

RequestDeadline DeadlineAfter(std::chrono::steady_clock::time_point from, int64_t limit_ms) {
    using Clock = std::chrono::steady_clock;
    // Comparing with the room left keeps the addition below from overflowing: with 5000 ms left, a
    // limit of 5000 or more gives no deadline.
    const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - from);
    if (limit_ms >= room.count()) return std::nullopt;
    return from + std::chrono::milliseconds(limit_ms);
}

bool BeforeDeadline(const RequestDeadline& deadline) {
    return !deadline || std::chrono::steady_clock::now() < *deadline;
}

// An inner clock finds the start already set and leaves it alone, here and in its destructor, so
// the outer call's time-out keeps running.
CallClock::CallClock(QueryContext& query) : query_(query), outermost_(!query.call_started) {
    if (outermost_) query_.call_started = std::chrono::steady_clock::now();
}

CallClock::~CallClock() {
    if (outermost_) query_.call_started.reset();
}

std::chrono::steady_clock::time_point WaitOrigin(const QueryContext& query) {
    return query.call_started.value_or(std::chrono::steady_clock::now());
}

RequestDeadline WaitDeadline(const QueryContext& query) {
    const std::optional<int64_t> limit_ms = QueryTimeoutMilliseconds(query.query_timeout);
    if (!limit_ms) return std::nullopt;
    return DeadlineAfter(WaitOrigin(query), *limit_ms);
}

void StopOnCancelOrDeadline(Zuro::VelarinWebServiceRequest& request, const std::atomic<bool>* cancel_flag,
                            RequestDeadline deadline) {
    if (cancel_flag == nullptr && !deadline) return;
    // The handler returns true to let the request go on. It holds the flag by pointer, so the flag
    // must outlive the request.
    request.SetContinueRequestHandler([cancel_flag, deadline](const Zuro::Http::HttpRequest*) {
        return (cancel_flag == nullptr || !cancel_flag->load(std::memory_order_acquire)) && BeforeDeadline(deadline);
    });
}

void ThrowOperationCanceled(const ConnectionSettings& settings) {
    ThrowSqlException("Operation canceled", settings.GetOdbcVersion() == 2 ? "S1008" : "HY008");
}

void ThrowTimeoutExpired(const ConnectionSettings& settings) {
    ThrowSqlException("Timeout expired", settings.GetOdbcVersion() == 2 ? "S1T00" : "HYT00");
}

}  // namespace lumara::query
