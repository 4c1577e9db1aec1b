#include "sdk/core/config/random_refresh_offset.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(RandomRefreshOffsetTest, StaysWithinFiveToTenMinutesAndSpreads) {
    std::set<int64_t> seen;
    for (int draw = 0; draw < 2000; ++draw) {
        const int64_t offset = Zuro::Config::RandomRefreshOffsetMs();
        ASSERT_GE(offset, 300000);
        ASSERT_LE(offset, 600000);
        seen.insert(offset);
    }
    EXPECT_GT(seen.size(), 1000U) << "each draw is seeded afresh, so draws must not repeat in step";
}

}  // namespace
