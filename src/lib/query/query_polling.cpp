/*
 * Turns connection settings into the pacing of polls and a statement's timeout into a limit on the
 * whole wait, and splits the pause between polls into short sleeps. The functions keep no state:
 * the caller passes in the time already spent, the cancel flag and the sleep itself.
 */
#include "src/lib/query/query_polling.h"

#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/connection_settings/value_parsers.h"

#include <algorithm>
#include <optional>

namespace {

constexpr double kDefaultMultiplier = 1.25;
constexpr double kDefaultMaximumMs = 5000;
constexpr int64_t kSliceMs = 100;
// The largest timeout in seconds whose milliseconds fit a signed 64-bit count.
constexpr uint64_t kLargestTimeoutSeconds = 9223372036854775ULL;

}  // namespace

PollingSettings ReadPollingSettings(const ConnectionSettings& settings) {
    PollingSettings polling;
    polling.initial_ms = settings.GetAsInteger("MinQueryExecutionPollingInterval");
    const std::optional<double> multiplier =
        ParseDouble(settings.GetAsString("QueryExecutionPollingIntervalMultiplier"));
    polling.multiplier = multiplier.value_or(kDefaultMultiplier);
    polling.maximum_ms = settings.IsUnset("MaxQueryExecutionPollingInterval")
                             ? kDefaultMaximumMs
                             : settings.GetAsInteger("MaxQueryExecutionPollingInterval");
    polling.initial_ms = std::min(polling.initial_ms, polling.maximum_ms);
    return polling;
}

std::optional<int64_t> QueryTimeoutMilliseconds(uint64_t query_timeout_s) {
    // The bound is checked before multiplying: 9223372036854775 s gives 9223372036854775000 ms,
    // which fits, while one second more would overflow the signed product.
    if (query_timeout_s < 1 || query_timeout_s > kLargestTimeoutSeconds) return std::nullopt;
    return static_cast<int64_t>(query_timeout_s) * 1000;
}

PollLimit ComputePollLimit(uint64_t query_timeout_s, int64_t max_poll_duration_ms, int64_t spent_ms) {
    PollLimit limit{max_poll_duration_ms, false};
    if (const std::optional<int64_t> timeout_ms = QueryTimeoutMilliseconds(query_timeout_s)) {
        const int64_t remaining = *timeout_ms - spent_ms;
        // The remainder may be negative: 1 s with 1500 ms spent gives -500, which still replaces
        // the longer limit.
        if (remaining <= limit.limit_ms) limit = PollLimit{remaining, true};
    }
    return limit;
}

void WaitInSlices(int64_t wait_ms, const std::atomic<bool>* cancel_flag, const SleepHook& sleep) {
    for (; wait_ms > 0; wait_ms -= kSliceMs) {
        // Read before each slice, so a flag raised during a sleep takes effect when that slice
        // ends.
        if (cancel_flag != nullptr && cancel_flag->load(std::memory_order_acquire)) return;
        sleep(std::min(wait_ms, kSliceMs));
    }
}
