#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

class ConnectionSettings;

// How the wait for a query execution's end paces its polls: the first interval, its growth per poll and its cap,
// in milliseconds.
struct PollingSettings {
    double initial_ms = 0;
    double multiplier = 1.25;
    double maximum_ms = 5000;
};

// MinQueryExecutionPollingInterval, QueryExecutionPollingIntervalMultiplier (1.25 when absent or not a decimal
// number) and MaxQueryExecutionPollingInterval (5000 when unset); a first interval above the cap starts at the cap.
PollingSettings ReadPollingSettings(const ConnectionSettings& settings);

// How long the wait may last, and whether the service is asked to stop the execution when it does.
struct PollLimit {
    int64_t limit_ms = 0;
    // The limit is the statement's own query timeout (not MaxPollDuration).
    bool stop_on_timeout = false;
};

// The statement's query timeout in milliseconds: none for 0, nor for one whose milliseconds do not fit 64 bits.
std::optional<int64_t> QueryTimeoutMilliseconds(uint64_t query_timeout_s);

// The wait limit: MaxPollDuration, unless the statement's query timeout (whose clock started before the
// execution was requested, `spent_ms` ago) ends earlier or at the same time. A timeout of 0, or one whose
// milliseconds do not fit 64 bits, sets no limit of its own.
PollLimit ComputePollLimit(uint64_t query_timeout_s, int64_t max_poll_duration_ms, int64_t spent_ms);

// Performs one wait slice of the given milliseconds; replaceable so tests need not sleep.
using SleepHook = std::function<void(int64_t milliseconds)>;

// The wait between two polls: in slices of at most 100 ms, stopping at once when the cancel flag is raised.
void WaitInSlices(int64_t wait_ms, const std::atomic<bool>* cancel_flag, const SleepHook& sleep);
