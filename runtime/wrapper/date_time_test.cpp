/*
 * Checks that time points are cut, not rounded, to milliseconds and that a default DateTime holds
 * the current time.
 */
#include "runtime/wrapper/date_time.h"

#include <gtest/gtest.h>

namespace {

using Zuro::Crt::DateTime;
using namespace std::chrono;

// Ticks of 100 ns, the unit some platforms' system clock counts in.
using Ticks = duration<int64_t, std::ratio<1, 10'000'000>>;

// 15,000 ticks of 100 ns are 1.5 ms and give 1; 9,999 ticks are 0.9999 ms and give 0, where
// rounding would give 2 and 1.
TEST(DateTimeWrapper, ATimePointBecomesWholeMillisecondsWhateverItsTick) {
    const struct {
        system_clock::time_point timepoint;
        uint64_t millis;
    } cases[] = {
        {system_clock::time_point(duration_cast<system_clock::duration>(Ticks(15'000))), 1},
        {system_clock::time_point(duration_cast<system_clock::duration>(Ticks(9'999))), 0},
        {system_clock::time_point(nanoseconds(1'999'999)), 1},
        {system_clock::time_point(milliseconds(1'440'938'160'000)), 1'440'938'160'000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateTime(c.timepoint).Millis(), c.millis);
    }
}

// The bounds are inclusive because all three readings can fall within the same millisecond. The
// system clock must not be set back between them.
TEST(DateTimeWrapper, TheDefaultIsNow) {
    const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const uint64_t now = DateTime().Millis();
    const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_GE(now, static_cast<uint64_t>(before));
    EXPECT_LE(now, static_cast<uint64_t>(after));
}

}  // namespace
