#include "compat/thread/call_deadline.h"

#include <gtest/gtest.h>

#include <chrono>

namespace compat::thread {
namespace {

using std::chrono::milliseconds;
using DeadlineClock = std::chrono::steady_clock;

TEST(TimeLeftWithin, IsNothingOncePassedAndNeverMoreThanTheOwnLimit) {
    EXPECT_EQ(TimeLeftWithin(DeadlineClock::now() - milliseconds(5), milliseconds(250)), milliseconds(0));
    EXPECT_EQ(TimeLeftWithin(DeadlineClock::now() + std::chrono::hours(1), milliseconds(250)), milliseconds(250));
}

TEST(TimeLeftWithin, AWaitThatLongEndsNoSoonerThanTheDeadline) {
    const auto end = DeadlineClock::now() + std::chrono::microseconds(1500);
    const milliseconds left = TimeLeftWithin(end, milliseconds(1000));
    EXPECT_LE(left, milliseconds(2));
    EXPECT_GE(DeadlineClock::now() + left, end);
}

TEST(CallDeadlineScope, CutsAWaitOnlyWithinItsScope) {
    EXPECT_EQ(CallDeadlineScope::CutToDeadline(milliseconds(250)), milliseconds(250));
    {
        const CallDeadlineScope passed(DeadlineClock::now() - milliseconds(1));
        EXPECT_EQ(CallDeadlineScope::CutToDeadline(milliseconds(250)), milliseconds(0));
        {
            const CallDeadlineScope later(DeadlineClock::now() + std::chrono::hours(1));
            EXPECT_EQ(CallDeadlineScope::CutToDeadline(milliseconds(250)), milliseconds(250));
        }
        EXPECT_EQ(CallDeadlineScope::CutToDeadline(milliseconds(250)), milliseconds(0));
    }
    EXPECT_EQ(CallDeadlineScope::CutToDeadline(milliseconds(250)), milliseconds(250));
}

}  // namespace
}  // namespace compat::thread
