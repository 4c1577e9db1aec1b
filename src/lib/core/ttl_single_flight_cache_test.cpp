#include "src/lib/core/ttl_single_flight_cache.h"

#include "compat/thread/testing/forked_child.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <condition_variable>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// A steady clock that only moves when a test moves it.
struct ManualClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ManualClock>;
    // A clock's member the standard asks for, though no test reads it.
    [[maybe_unused]] static constexpr bool is_steady = true;

    static inline std::atomic<int64_t> ticks{0};
    static time_point now() noexcept { return time_point(duration(ticks.load())); }
    static void Advance(std::chrono::milliseconds by) { ticks += std::chrono::nanoseconds(by).count(); }
};

using ManualCache = TtlSingleFlightCache<int, ManualClock>;

// A fetch that blocks until released, so followers can pile up behind it.
class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        condition_.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        condition_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool open_ = false;
};

// Counts the callers that joined another caller's fetch.
class CountingCache : public TtlSingleFlightCache<int> {
public:
    using TtlSingleFlightCache::TtlSingleFlightCache;
    std::atomic<int> joined{0};

protected:
    void OnJoinInFlight(const std::string&) override { ++joined; }
};

TEST(TtlSingleFlightCache, ThirtyTwoConcurrentCallersShareOneFetch) {
    CountingCache cache(300000);
    std::atomic<int> fetches{0};
    Gate gate;
    constexpr int kThreads = 32;
    std::vector<int> results(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            results[i] = cache.GetOrFetch("key", [&] {
                ++fetches;
                gate.Wait();
                return 42;
            });
        });
    }
    // Let the other callers find the fetch in flight before it ends.
    while (cache.joined.load() < kThreads - 1) std::this_thread::yield();
    gate.Open();
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(fetches.load(), 1);
    for (int result : results) EXPECT_EQ(result, 42);
    EXPECT_EQ(cache.GetOrFetch("key", [&] { return ++fetches; }), 42);
    EXPECT_EQ(fetches.load(), 1);
}

TEST(TtlSingleFlightCache, FailedFetchIsRetriedByTheNextCaller) {
    ManualCache cache(300000);
    EXPECT_THROW(cache.GetOrFetch("key", []() -> int { throw std::runtime_error("listing failed"); }),
                 std::runtime_error);
    int fetches = 0;
    EXPECT_EQ(cache.GetOrFetch("key",
                               [&] {
                                   ++fetches;
                                   return 7;
                               }),
              7);
    EXPECT_EQ(fetches, 1);
}

TEST(TtlSingleFlightCache, FollowerOfAFailedFetchRunsItsOwn) {
    CountingCache cache(300000);
    Gate gate;
    std::atomic<int> fetches{0};
    std::thread leader([&] {
        EXPECT_THROW(cache.GetOrFetch("key",
                                      [&]() -> int {
                                          ++fetches;
                                          gate.Wait();
                                          throw std::runtime_error("first fetch failed");
                                      }),
                     std::runtime_error);
    });
    while (fetches.load() == 0) std::this_thread::yield();
    int follower_result = 0;
    std::thread follower([&] { follower_result = cache.GetOrFetch("key", [&] { return ++fetches * 10; }); });
    while (cache.joined.load() == 0) std::this_thread::yield();
    gate.Open();
    leader.join();
    follower.join();
    EXPECT_EQ(follower_result, 20);
    EXPECT_EQ(fetches.load(), 2);
}

TEST(TtlSingleFlightCache, ValueExpiresAfterItsTimeToLive) {
    ManualCache cache(300000);
    int fetches = 0;
    auto fetch = [&] { return ++fetches; };
    EXPECT_EQ(cache.GetOrFetch("key", fetch), 1);
    ManualClock::Advance(std::chrono::milliseconds(299999));
    EXPECT_EQ(cache.GetOrFetch("key", fetch), 1);
    ManualClock::Advance(std::chrono::milliseconds(1));
    EXPECT_EQ(cache.GetOrFetch("key", fetch), 2);
    EXPECT_EQ(cache.GetOrFetch("key", fetch), 2);
}

TEST(TtlSingleFlightCache, RejectedValueIsReturnedButNotStored) {
    ManualCache cache(300000);
    int fetches = 0;
    auto fetch = [&] { return ++fetches; };
    auto never = [](const int&) { return false; };
    EXPECT_EQ(cache.GetOrFetch("key", fetch, never), 1);
    EXPECT_EQ(cache.GetOrFetch("key", fetch, never), 2);
    EXPECT_EQ(cache.GetOrFetch("key", fetch), 3);
    EXPECT_EQ(cache.GetOrFetch("key", fetch), 3);
}

TEST(TtlSingleFlightCache, ConditionalEraseLeavesAValueStoredMeanwhile) {
    ManualCache cache(300000);
    cache.GetOrFetch("key", [] { return 1; });
    // A caller that found 7 stale must not drop the 1 someone else stored.
    EXPECT_FALSE(cache.EraseIfEquals("key", 7));
    EXPECT_FALSE(cache.EraseIfEquals("other", 1));
    EXPECT_EQ(cache.GetOrFetch("key", [] { return 2; }), 1);
    EXPECT_TRUE(cache.EraseIfEquals("key", 1));
    EXPECT_EQ(cache.GetOrFetch("key", [] { return 2; }), 2);
}

// A fetch of "slow" under way on a thread of its own, held inside the fetch until Finish.
class SlowFetch {
public:
    explicit SlowFetch(TtlSingleFlightCache<int>& cache)
        : fetcher_([this, &cache] {
              cache.GetOrFetch("slow", [this] {
                  started_ = true;
                  gate_.Wait();
                  return 1;
              });
          }) {
        while (!started_.load()) std::this_thread::yield();
    }
    ~SlowFetch() { Finish(); }

    void Finish() {
        gate_.Open();
        if (fetcher_.joinable()) fetcher_.join();
    }

private:
    Gate gate_;
    std::atomic<bool> started_{false};
    // Last: started once the members it uses are.
    std::thread fetcher_;
};

TEST(TtlSingleFlightCache, SlowFetchOfOneKeyDoesNotBlockAnother) {
    TtlSingleFlightCache<int> cache(300000);
    SlowFetch slow(cache);
    EXPECT_EQ(cache.GetOrFetch("fast", [] { return 2; }), 2);
}

// A fetch under way in the parent at a fork runs on a thread the child does not have: the child's caller of the
// key fetches on its own instead of waiting for it, and keeps the values stored before the fork.
TEST(TtlSingleFlightCache, AForkedChildDoesNotWaitForItsParentsFetch) {
    TtlSingleFlightCache<int> cache(300000);
    EXPECT_EQ(cache.GetOrFetch("stored", [] { return 7; }), 7);
    SlowFetch slow(cache);
    const int child = compat::thread::testing::RunInForkedChild(
        [&cache] {
            const bool own = cache.GetOrFetch("slow", [] { return 2; }) == 2;
            const bool kept = cache.GetOrFetch("stored", [] { return 0; }) == 7;
            return own && kept ? 0 : 1;
        },
        std::chrono::seconds(3));
    EXPECT_EQ(child, 0);
    slow.Finish();
    EXPECT_EQ(cache.GetOrFetch("slow", [] { return 3; }), 1);
}

}  // namespace
