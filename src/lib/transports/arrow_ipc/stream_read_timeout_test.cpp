#include "src/lib/transports/arrow_ipc/stream_read_timeout.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <set>
#include <thread>

namespace lumara::stream {
namespace {

using namespace std::chrono_literals;

// A read that outlasts the limit is woken once, at the limit, and is expired from then on; the next read is
// timed afresh.
TEST(StreamReadTimeoutTest, WakesAReadThatOutlastsTheLimitOnce) {
    std::atomic<int> wake_ups{0};
    StreamReadTimeout timeout(100ms, [&wake_ups] { ++wake_ups; });
    const auto started = std::chrono::steady_clock::now();
    timeout.Start(std::chrono::steady_clock::now());
    while (wake_ups == 0 && std::chrono::steady_clock::now() - started < 5s) std::this_thread::sleep_for(1ms);
    const auto woken = std::chrono::steady_clock::now() - started;
    EXPECT_GE(woken, 100ms);
    EXPECT_LT(woken, 1s);
    EXPECT_TRUE(timeout.Expired());
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(wake_ups, 1);
    timeout.Stop();
    EXPECT_FALSE(timeout.Expired());

    timeout.Start(std::chrono::steady_clock::now());
    EXPECT_FALSE(timeout.Expired());
    timeout.Stop();
}

// Reads that end within the limit are never woken, however long the cursor lives: the cursor outlives the
// limit while each read stays far below it (a busy machine may stretch a short sleep by a good deal).
TEST(StreamReadTimeoutTest, ReadsWithinTheLimitAreNeverWoken) {
    std::atomic<int> wake_ups{0};
    StreamReadTimeout timeout(500ms, [&wake_ups] { ++wake_ups; });
    for (int i = 0; i < 4; ++i) {
        {
            const StreamReadTimeout::TimedRead read(timeout, std::chrono::steady_clock::now());
            std::this_thread::sleep_for(10ms);
            EXPECT_FALSE(timeout.Expired());
        }
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(wake_ups, 0);
}

// A read counts its limit from the start of its call: one that starts when the call has used up the limit on
// other waits is expired at once and woken, instead of being given a whole limit of its own.
TEST(StreamReadTimeoutTest, AReadLateInItsCallHasOnlyWhatIsLeft) {
    std::promise<void> woken;
    StreamReadTimeout timeout(1s, [&woken] { woken.set_value(); });
    const auto call_started = std::chrono::steady_clock::now() - 2s;
    const StreamReadTimeout::TimedRead read(timeout, call_started);
    EXPECT_TRUE(timeout.Expired());
    EXPECT_EQ(woken.get_future().wait_for(5s), std::future_status::ready);
}

TEST(StreamReadTimeoutTest, WithoutALimitNothingIsTimed) {
    std::atomic<int> wake_ups{0};
    StreamReadTimeout timeout(0ms, [&wake_ups] { ++wake_ups; });
    timeout.Start(std::chrono::steady_clock::now());
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(timeout.Expired());
    timeout.Stop();
    EXPECT_EQ(wake_ups, 0);
}

// A timed stream per query does not start a watch thread per query: timed reads of streams one after another
// are woken on fewer threads than there are streams (kernel thread ids are not handed out again at once).
TEST(StreamReadTimeoutTest, StreamsInTurnReuseTheirWatchThreads) {
    constexpr int kStreams = 20;
    std::set<pid_t> threads;
    for (int turn = 0; turn < kStreams; ++turn) {
        std::promise<pid_t> woken;
        StreamReadTimeout timeout(1ms, [&woken] { woken.set_value(gettid()); });
        const StreamReadTimeout::TimedRead timed(timeout, std::chrono::steady_clock::now());
        threads.insert(woken.get_future().get());
    }
    EXPECT_LT(threads.size(), static_cast<std::size_t>(kStreams));
}

TEST(StreamReadTimeoutTest, QueryTimeOutLimits) {
    const struct {
        uint64_t seconds;
        std::chrono::milliseconds limit;
    } cases[] = {
        {0, 0ms},
        {1, 1000ms},
        {86400, 86400000ms},
        // Deadlines this far out would overflow the clock: such a time-out is none.
        {UINT64_MAX, 0ms},
        {uint64_t{1} << 40, 0ms},
    };
    for (const auto& c : cases) EXPECT_EQ(QueryTimeoutLimit(c.seconds), c.limit) << c.seconds;
}

}  // namespace
}  // namespace lumara::stream
