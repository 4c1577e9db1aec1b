/*
 * Checks the pacing settings, the wait limit and the sliced wait without a service or a real
 * sleep. The first two tests run tables of inputs and expected results, and the third passes in a
 * hook that records the slices it is asked to sleep.
 */
#include "src/lib/query/query_polling.h"

#include "src/lib/connection_settings/connection_settings.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ReadPollingSettings, DefaultsAndTheCapOnTheFirstInterval) {
    struct Case {
        const char* minimum;
        const char* multiplier;
        const char* maximum;
        PollingSettings expected;
    };
    const Case cases[] = {
        {"100", nullptr, nullptr, {100, 1.25, 5000}},
        {"100", "not a number", nullptr, {100, 1.25, 5000}},
        // A multiplier below 1 would shrink the waits to a poll per millisecond: the default applies.
        {"100", "0.5", "2000", {100, 1.25, 2000}},
        {"9000", "2", "3000", {3000, 2, 3000}},
        {"0", "1.25", nullptr, {0, 1.25, 5000}},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so a setting made by one case cannot hide a default that the
        // next one expects.
        ConnectionSettings settings;
        settings.Set("MinQueryExecutionPollingInterval", c.minimum);
        // A null entry leaves the setting unset, which is how a case reaches the default.
        if (c.multiplier != nullptr) settings.Set("QueryExecutionPollingIntervalMultiplier", c.multiplier);
        if (c.maximum != nullptr) settings.Set("MaxQueryExecutionPollingInterval", c.maximum);
        const PollingSettings polling = ReadPollingSettings(settings);
        EXPECT_EQ(polling.initial_ms, c.expected.initial_ms) << c.minimum;
        EXPECT_EQ(polling.multiplier, c.expected.multiplier) << c.minimum;
        EXPECT_EQ(polling.maximum_ms, c.expected.maximum_ms) << c.minimum;
    }
}

TEST(ComputePollLimit, TheEarlierOfQueryTimeoutAndMaxPollDuration) {
    struct Case {
        uint64_t timeout_s;
        int64_t max_poll_ms;
        int64_t spent_ms;
        int64_t limit_ms;
        bool stop;
    };
    // 3600 s is 3600000 ms and loses to 1800000. 9223372036854776 s is one past the largest value
    // that converts and so sets no limit, while 9223372036854775 s converts but is far longer than
    // 1000 ms.
    const Case cases[] = {
        {0, 1800000, 10, 1800000, false},
        {5, 1800000, 40, 4960, true},
        {3600, 1800000, 0, 1800000, false},
        {1800, 1800000, 0, 1800000, true},  // a tie goes to the statement's timeout
        {9223372036854776ULL, 1000, 0, 1000, false},
        {9223372036854775ULL, 1000, 0, 1000, false},
        {1, 1800000, 1500, -500, true},
    };
    for (const Case& c : cases) {
        const PollLimit limit = ComputePollLimit(c.timeout_s, c.max_poll_ms, c.spent_ms);
        EXPECT_EQ(limit.limit_ms, c.limit_ms) << c.timeout_s;
        EXPECT_EQ(limit.stop_on_timeout, c.stop) << c.timeout_s;
    }
}

TEST(WaitInSlices, SlicesOfAtMost100MsStoppingAtACancel) {
    std::vector<int64_t> slices;
    const SleepHook record = [&slices](int64_t ms) { slices.push_back(ms); };
    WaitInSlices(250, nullptr, record);
    EXPECT_EQ(slices, (std::vector<int64_t>{100, 100, 50}));
    slices.clear();
    // An exact multiple of the slice must not end with an extra slice of 0 ms.
    WaitInSlices(100, nullptr, record);
    EXPECT_EQ(slices, (std::vector<int64_t>{100}));

    std::atomic<bool> cancel{false};
    slices.clear();
    // The flag goes up inside the second sleep, so the check before the third slice ends the wait
    // after 2 of 10 slices.
    WaitInSlices(1000, &cancel, [&](int64_t ms) {
        slices.push_back(ms);
        if (slices.size() == 2) cancel = true;
    });
    EXPECT_EQ(slices.size(), 2u) << "the remaining slices are skipped once the flag is raised";
}

}  // namespace
