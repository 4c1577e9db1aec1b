/*
 * Checks the mutex, condition variable, clock conversion, reference count and call-once
 * primitives, partly on one thread and partly with several competing. The waiting tests lock the
 * mutex before they wait and unlock it afterwards, as the condition variable requires. Threads use
 * objects on the test's stack, so each test joins them before it returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "runtime/common/call_once.h"
#include "runtime/common/clock.h"
#include "runtime/common/condition_variable.h"
#include "runtime/common/error.h"
#include "runtime/common/mutex.h"
#include "runtime/common/ref_count.h"

namespace {

// Objects with static storage start out zero-filled, and no init function is called on these two
// on purpose.
zuro_mutex g_static_mutex;
zuro_condition_variable g_static_condition;

TEST(Synchronisation, ZeroFilledStaticsWorkWithoutInit) {
    ASSERT_EQ(zuro_mutex_lock(&g_static_mutex), 0);
    // Nobody notifies, so a wait of 0 can only time out. The mutex must be held again on return
    // even then, or the unlock at the end would fail.
    EXPECT_EQ(zuro_condition_variable_wait_for(&g_static_condition, &g_static_mutex, 0), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_COND_VARIABLE_TIMED_OUT);
    EXPECT_EQ(zuro_condition_variable_notify_all(&g_static_condition), 0);
    ASSERT_EQ(zuro_mutex_unlock(&g_static_mutex), 0);
}

TEST(Synchronisation, CleanUpZeroesTheRecord) {
    zuro_mutex mutex;
    zuro_mutex_init(&mutex);
    zuro_mutex_clean_up(&mutex);
    zuro_mutex zero{};
    EXPECT_EQ(std::memcmp(&mutex, &zero, sizeof(mutex)), 0);
}

TEST(Synchronisation, TimeoutsCountInWholeMilliseconds) {
    // The conversion rounds down: 1.5 ms gives 1, and one nanosecond short of a millisecond gives
    // 0.
    EXPECT_EQ(zuro_timestamp_convert(1500000, ZURO_TIMESTAMP_NANOS, ZURO_TIMESTAMP_MILLIS, nullptr), 1u);
    EXPECT_EQ(zuro_timestamp_convert(999999, ZURO_TIMESTAMP_NANOS, ZURO_TIMESTAMP_MILLIS, nullptr), 0u);
    // 2^32 ms and more must not wrap to a short wait.
    EXPECT_EQ(zuro_timestamp_convert(4294967296000000ULL, ZURO_TIMESTAMP_NANOS, ZURO_TIMESTAMP_MILLIS, nullptr),
              4294967296ULL);
    // The result would be a thousand times the largest 64-bit value, so it stays at the maximum
    // instead of wrapping.
    EXPECT_EQ(zuro_timestamp_convert_u64(UINT64_MAX, 1, 1000, nullptr), UINT64_MAX);
    uint64_t remainder = 0;
    // 1234 ms is 1 s, and the 234 left over is reported in the source unit.
    EXPECT_EQ(zuro_timestamp_convert(1234, ZURO_TIMESTAMP_MILLIS, ZURO_TIMESTAMP_SECS, &remainder), 1u);
    EXPECT_EQ(remainder, 234u);
}

// The mutex guards ready, which is the state that the condition announces.
struct Flag {
    zuro_mutex mutex = ZURO_MUTEX_INIT;
    zuro_condition_variable condition = ZURO_CONDITION_VARIABLE_INIT;
    bool ready = false;
};

bool IsReady(void* ctx) {
    return static_cast<Flag*>(ctx)->ready;
}

TEST(Synchronisation, WaitForPredAlreadyTrueReturnsAtOnce) {
    Flag flag;
    flag.ready = true;
    zuro_mutex_lock(&flag.mutex);
    // With a wait of 0, success is possible only if the predicate is asked before the time-out
    // counts.
    EXPECT_EQ(zuro_condition_variable_wait_for_pred(&flag.condition, &flag.mutex, 0, IsReady, &flag), 0);
    zuro_mutex_unlock(&flag.mutex);
}

TEST(Synchronisation, WaitForPredTimesOutWhenThePredicateStaysFalse) {
    Flag flag;
    zuro_mutex_lock(&flag.mutex);
    EXPECT_EQ(zuro_condition_variable_wait_for_pred(&flag.condition, &flag.mutex, 1000000, IsReady, &flag),
              ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_COND_VARIABLE_TIMED_OUT);
    zuro_mutex_unlock(&flag.mutex);
}

// A predicate that turns true exactly as the wait runs out must count as success, not as a time-out.
TEST(Synchronisation, WaitForPredSucceedsWhenThePredicateTurnedTrueAtTheTimeOut) {
    struct Late {
        int calls = 0;
    } late;
    zuro_mutex mutex = ZURO_MUTEX_INIT;
    zuro_condition_variable condition = ZURO_CONDITION_VARIABLE_INIT;
    zuro_mutex_lock(&mutex);
    // The predicate is false on its first call and true from the second on. The wait must
    // therefore ask once more after running out of time before it reports a failure.
    EXPECT_EQ(zuro_condition_variable_wait_for_pred(
                  &condition, &mutex, 0, [](void* ctx) { return ++static_cast<Late*>(ctx)->calls > 1; }, &late),
              ZURO_OP_SUCCESS);
    zuro_mutex_unlock(&mutex);
}

TEST(Synchronisation, WaitPredWakesOnNotify) {
    Flag flag;
    // Either thread may get the mutex first. If the setter does, the waiter finds ready already
    // true and need not sleep; otherwise the notification wakes it. Setting ready under the mutex
    // keeps the change from falling between the waiter's check and its sleep.
    std::thread setter([&] {
        zuro_mutex_lock(&flag.mutex);
        flag.ready = true;
        zuro_condition_variable_notify_one(&flag.condition);
        zuro_mutex_unlock(&flag.mutex);
    });
    zuro_mutex_lock(&flag.mutex);
    EXPECT_EQ(zuro_condition_variable_wait_pred(&flag.condition, &flag.mutex, IsReady, &flag), 0);
    zuro_mutex_unlock(&flag.mutex);
    setter.join();
}

TEST(RefCount, ReleaseCallsOnZeroOnce) {
    int zero_calls = 0;
    // zuro_ref_counted_acquire gets only the object's address and has to find the count from
    // there, so the order of the members matters: one pointer, then the count.
    struct Counted {
        void* allocator;
        zuro_ref_count ref_count;
        int* calls;
    } counted{nullptr, {}, &zero_calls};
    zuro_ref_count_init(&counted.ref_count, &counted, [](void* object) { ++*static_cast<Counted*>(object)->calls; });
    EXPECT_EQ(zuro_ref_count_acquire(&counted.ref_count), &counted);
    EXPECT_EQ(zuro_ref_counted_acquire(&counted), &counted);
    EXPECT_EQ(zuro_ref_counted_acquire(nullptr), nullptr);
    // The count starts at 1 and two acquires make it 3, while the null one adds nothing. The
    // releases return what is left: 2, 1 and 0.
    EXPECT_EQ(zuro_ref_count_release(&counted.ref_count), 2u);
    EXPECT_EQ(zuro_ref_count_release(&counted.ref_count), 1u);
    EXPECT_EQ(zero_calls, 0);
    EXPECT_EQ(zuro_ref_count_release(&counted.ref_count), 0u);
    EXPECT_EQ(zero_calls, 1);
}

TEST(RefCount, ConcurrentAcquireAndRelease) {
    std::atomic<int> zero_calls{0};
    zuro_ref_count count;
    // The counter itself serves as the counted object, so the callback can record its call without
    // any other state.
    zuro_ref_count_init(&count, &zero_calls, [](void* object) { ++*static_cast<std::atomic<int>*>(object); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                // Each thread releases only what it has just acquired, and the test keeps the
                // first reference throughout. The count cannot reach zero while the threads run; a
                // lost update would make the callback come too early or not at all.
                zuro_ref_count_acquire(&count);
                zuro_ref_count_release(&count);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(zero_calls.load(), 0);
    zuro_ref_count_release(&count);
    EXPECT_EQ(zero_calls.load(), 1);
}

TEST(CallOnce, RunsOnceAndLateArrivalsWaitForTheEnd) {
    zuro_thread_once once = ZURO_THREAD_ONCE_STATIC_INIT;
    std::atomic<int> runs{0};
    std::atomic<bool> finished{false};
    auto body = [](void* data) {
        auto* state = static_cast<std::pair<std::atomic<int>*, std::atomic<bool>*>*>(data);
        ++*state->first;
        // Keeps the first run open long enough for the other threads to arrive while it is still
        // going on.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        *state->second = true;
    };
    std::pair<std::atomic<int>*, std::atomic<bool>*> state{&runs, &finished};
    std::vector<std::thread> threads;
    std::atomic<int> saw_unfinished{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            zuro_thread_call_once(&once, body, &state);
            // Checked after the call has returned: a thread let through before the body ended
            // would still find finished false.
            if (!finished) ++saw_unfinished;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(saw_unfinished.load(), 0);
}

}  // namespace
