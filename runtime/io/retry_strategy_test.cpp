/*
 * Checks the back-off arithmetic directly, then drives both kinds of strategy on a real event loop
 * group. Callbacks arrive on a loop thread and store their results in an Outcomes object under its
 * mutex, where the test thread waits for them. A typical test builds a strategy, acquires tokens,
 * schedules retries and waits for each to become ready before the next one. Bucket levels are not
 * read directly: they are inferred from how many retries are granted before a refusal.
 */
#include "runtime/io/retry_strategy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/common/testing/log_formats.h"
#include "runtime/io/io.h"

namespace {

// Nanoseconds in a millisecond, as the back-off function takes nanoseconds.
constexpr uint64_t kMs = 1000000ULL;

TEST(ExponentialBackoffTest, DelaysGrowByPowersOfTwoUpToTheMaximumAndJitterStaysBelowThem) {
    struct Case {
        zuro_exponential_backoff_jitter_mode mode;
        size_t retry;
        uint64_t last;
        uint64_t random;
        uint64_t expected;
    };
    const uint64_t scale = 500 * kMs;
    const uint64_t max = 20000 * kMs;
    // Without jitter the delay is the scale times two to the retry number: retry 3 gives 500 * 8 =
    // 4000 ms, and retry 6 gives 500 * 64 = 32000 ms, cut to the maximum of 20000. Retry 200 shows
    // that a power too large for 64 bits still ends at the maximum. Full jitter takes the random
    // number modulo that delay, so 1000 ms + 5 at retry 1 leaves 5. A decorrelated delay after
    // 1000 ms spans 500 to 3000 ms, and with no last delay the lower bound does not apply: 3 stays
    // 3.
    const Case cases[] = {
        {ZURO_EXPONENTIAL_BACKOFF_JITTER_NONE, 0, 0, 7, 500 * kMs},
        {ZURO_EXPONENTIAL_BACKOFF_JITTER_NONE, 3, 0, 7, 4000 * kMs},
        {ZURO_EXPONENTIAL_BACKOFF_JITTER_NONE, 6, 0, 7, max},
        {ZURO_EXPONENTIAL_BACKOFF_JITTER_NONE, 200, 0, 7, max},
        {ZURO_EXPONENTIAL_BACKOFF_JITTER_FULL, 1, 0, 1000 * kMs + 5, 5},
        {ZURO_EXPONENTIAL_BACKOFF_JITTER_DEFAULT, 1, 0, 999, 999},
        // Decorrelated: between the scale and three times the last delay.
        {ZURO_EXPONENTIAL_BACKOFF_JITTER_DECORRELATED, 2, 1000 * kMs, 0, 500 * kMs},
        {ZURO_EXPONENTIAL_BACKOFF_JITTER_DECORRELATED, 2, 1000 * kMs, 2500 * kMs - 1, 3000 * kMs - 1},
        {ZURO_EXPONENTIAL_BACKOFF_JITTER_DECORRELATED, 2, 0, 3, 3},
    };
    for (const Case& c : cases) {
        // EXPECT lets the remaining cases run after a mismatch, and the message tells which one
        // failed.
        EXPECT_EQ(zuro_exponential_backoff_compute(c.mode, c.retry, scale, max, c.last, c.random), c.expected)
            << "mode " << c.mode << " retry " << c.retry;
    }
}

// Collects what the strategies hand back on their loop threads, and releases the token it was handed: a
// failed assertion that ends a test early must not leave a token holding the strategy and its loop group.
struct Outcomes {
    Outcomes() = default;
    // A copy would release the same token a second time, and the callbacks hold the address of
    // this one object.
    Outcomes(const Outcomes&) = delete;
    Outcomes& operator=(const Outcomes&) = delete;
    ~Outcomes() {
        if (token) zuro_retry_token_release(token);
    }

    std::mutex mutex;
    std::condition_variable changed;
    // Null until OnAcquired stores the token; from then on this object owns that reference.
    zuro_retry_token* token = nullptr;
    // -1 means that no callback has come yet. 0 cannot serve for that, since it is the code for
    // success.
    int acquire_error = -1;
    int ready_count = 0;
    int ready_error = -1;

    // A static function fits the C callback type, and user_data carries the object. Notifying with
    // the lock held keeps a waiter from returning, and its test from destroying the condition
    // variable, before notify_all is done.
    static void OnAcquired(zuro_retry_strategy*, int error, zuro_retry_token* token, void* user_data) {
        auto* self = static_cast<Outcomes*>(user_data);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->token = token;
        self->acquire_error = error;
        self->changed.notify_all();
    }
    // Counts calls instead of setting a flag, so that a test can tell a second retry on the same
    // token from the first.
    static void OnReady(zuro_retry_token*, int error, void* user_data) {
        auto* self = static_cast<Outcomes*>(user_data);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->ready_count += 1;
        self->ready_error = error;
        self->changed.notify_all();
    }
    // Waits on the error code, not on the token, so a failed acquisition ends the wait too. The
    // condition is checked before sleeping, so a callback that has already run is not missed.
    // False means that five seconds passed.
    bool WaitForToken() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return acquire_error != -1; });
    }
    // The count is the total since the object was made, not the number of further callbacks to
    // wait for.
    bool WaitForReady(int count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return ready_count >= count; });
    }
};

// Stands in for the random source. In the default jitter mode a small random number comes back as
// the delay, as 999 does in the table above, so 0 keeps the tests from waiting out a back-off.
uint64_t NoDelay() {
    return 0;
}

// Gives up one reference instead of deleting, because tokens may still hold the strategy.
struct StrategyRelease {
    void operator()(zuro_retry_strategy* strategy) const { zuro_retry_strategy_release(strategy); }
};
// Declared before the outcomes whose tokens hold it, so it is released after them.
using Strategy = std::unique_ptr<zuro_retry_strategy, StrategyRelease>;

// Gives each test its own event loop group. TearDown runs after the test body has ended, so the
// body's strategy and tokens have been released before the fixture gives up its reference to the
// group.
class RetryStrategyTest : public ::testing::Test {
protected:
    void SetUp() override { group_ = zuro_event_loop_group_new_default(zuro_default_allocator(), 1, nullptr); }
    void TearDown() override { zuro_event_loop_group_release(group_); }
    // Fields not set here stay zero or null, which leaves the jitter in its default mode.
    zuro_exponential_backoff_retry_options Backoff(size_t max_retries) {
        zuro_exponential_backoff_retry_options options{};
        options.el_group = group_;
        options.max_retries = max_retries;
        options.generate_random = NoDelay;
        return options;
    }
    zuro_event_loop_group* group_ = nullptr;
};

TEST_F(RetryStrategyTest, ExponentialTokensRetryUntilTheLimit) {
    zuro_exponential_backoff_retry_options options = Backoff(2);
    Strategy strategy(zuro_retry_strategy_new_exponential_backoff(zuro_default_allocator(), &options));
    ASSERT_NE(strategy, nullptr);
    Outcomes outcomes;
    ASSERT_EQ(zuro_retry_strategy_acquire_retry_token(strategy.get(), nullptr, Outcomes::OnAcquired, &outcomes, 0), 0);
    ASSERT_TRUE(outcomes.WaitForToken());
    ASSERT_EQ(outcomes.acquire_error, 0);
    // The counter starts at 1 because WaitForReady takes a running total. Waiting inside the loop
    // means that no retry is pending when the next one is scheduled.
    for (int i = 1; i <= 2; ++i) {
        ASSERT_EQ(zuro_retry_strategy_schedule_retry(outcomes.token, ZURO_RETRY_ERROR_TYPE_SERVER_ERROR,
                                                     Outcomes::OnReady, &outcomes),
                  0);
        ASSERT_TRUE(outcomes.WaitForReady(i));
        EXPECT_EQ(outcomes.ready_error, 0);
    }
    // The third retry is refused by the call itself, so there is no callback to wait for. Its
    // error type differs from the earlier ones: the limit counts retries of whatever kind.
    EXPECT_EQ(zuro_retry_strategy_schedule_retry(outcomes.token, ZURO_RETRY_ERROR_TYPE_TRANSIENT, Outcomes::OnReady,
                                                 &outcomes),
              ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_IO_MAX_RETRIES_EXCEEDED);
}

TEST_F(RetryStrategyTest, StandardBucketsAreSharedByPartitionsThatDifferInCaseAndRunDry) {
    zuro_standard_retry_options options{};
    // A limit of 10 retries is more than this test schedules, so the refusals come from the
    // bucket.
    options.backoff_retry_options = Backoff(10);
    options.initial_bucket_capacity = 15;
    Strategy strategy(zuro_retry_strategy_new_standard(zuro_default_allocator(), &options));
    ASSERT_NE(strategy, nullptr);
    Outcomes first;
    Outcomes second;
    // The names differ only in case, so both tokens must end up with the same bucket for the costs
    // below to add up.
    zuro_byte_cursor upper = zuro_byte_cursor_from_c_str("Host.Example");
    zuro_byte_cursor lower = zuro_byte_cursor_from_c_str("host.example");
    ASSERT_EQ(zuro_retry_strategy_acquire_retry_token(strategy.get(), &upper, Outcomes::OnAcquired, &first, 0), 0);
    ASSERT_EQ(zuro_retry_strategy_acquire_retry_token(strategy.get(), &lower, Outcomes::OnAcquired, &second, 0), 0);
    ASSERT_TRUE(first.WaitForToken() && second.WaitForToken());

    // A transient failure costs 10 of the shared 15, the next costs the 5 left, then the bucket is dry.
    ASSERT_EQ(zuro_retry_strategy_schedule_retry(first.token, ZURO_RETRY_ERROR_TYPE_TRANSIENT, Outcomes::OnReady, &first),
              0);
    ASSERT_TRUE(first.WaitForReady(1));
    ASSERT_EQ(zuro_retry_strategy_schedule_retry(second.token, ZURO_RETRY_ERROR_TYPE_TRANSIENT, Outcomes::OnReady,
                                                 &second),
              0);
    ASSERT_TRUE(second.WaitForReady(1));
    // The other token spent the last units, so this refusal shows that the bucket is shared.
    EXPECT_EQ(zuro_retry_strategy_schedule_retry(first.token, ZURO_RETRY_ERROR_TYPE_THROTTLING, Outcomes::OnReady,
                                                 &first),
              ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_IO_RETRY_PERMISSION_DENIED);

    // A success gives the last cost back; client errors are never retried.
    EXPECT_EQ(zuro_retry_token_record_success(second.token), 0);
    // The last cost was 5, so the success put 5 back, which is just the price of one throttling
    // retry.
    EXPECT_EQ(zuro_retry_strategy_schedule_retry(first.token, ZURO_RETRY_ERROR_TYPE_THROTTLING, Outcomes::OnReady,
                                                 &first),
              0);
    // The refused attempt made no callback, so this is the second one for this token.
    ASSERT_TRUE(first.WaitForReady(2));
    EXPECT_EQ(zuro_retry_strategy_schedule_retry(first.token, ZURO_RETRY_ERROR_TYPE_CLIENT_ERROR, Outcomes::OnReady,
                                                 &first),
              ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_IO_RETRY_PERMISSION_DENIED);
}

// Schedules retries of one kind on a token until the bucket refuses one; the number that were granted.
int RetriesGranted(Outcomes& outcomes, zuro_retry_error_type type) {
    for (int granted = 0; granted < 1000; ++granted) {
        // Can be read without the lock because the previous retry has been waited for and no other
        // is pending.
        const int ready_before = outcomes.ready_count;
        if (zuro_retry_strategy_schedule_retry(outcomes.token, type, Outcomes::OnReady, &outcomes) != 0) {
            // Tells an empty bucket from a token that has reached its retry limit, which reports a
            // different error.
            EXPECT_EQ(zuro_last_error(), ZURO_IO_RETRY_PERMISSION_DENIED);
            return granted;
        }
        if (!outcomes.WaitForReady(ready_before + 1)) return -1;
    }
    return -1;
}

TEST_F(RetryStrategyTest, StandardBucketCostsByErrorTypeAndGivesTheLastCostBack) {
    // The counts give the prices: 500 / 50 = 10 for a transient retry and 500 / 100 = 5 for the
    // other two. A capacity of 12 pays for throttling retries of 5, 5 and the last 2, hence 3.
    const struct {
        const char* name;
        size_t capacity;  // 0: the default of 500
        zuro_retry_error_type type;
        int granted;
    } cases[] = {
        {"50 transient retries empty the default bucket", 0, ZURO_RETRY_ERROR_TYPE_TRANSIENT, 50},
        {"100 throttling retries empty it", 0, ZURO_RETRY_ERROR_TYPE_THROTTLING, 100},
        {"100 server-error retries empty it", 0, ZURO_RETRY_ERROR_TYPE_SERVER_ERROR, 100},
        {"a cost above what is left takes what is left", 12, ZURO_RETRY_ERROR_TYPE_THROTTLING, 3},
    };
    for (const auto& c : cases) {
        zuro_standard_retry_options options{};
        // Well above the 100 retries that the cheapest case needs, so the bucket runs out before
        // the limit is reached.
        options.backoff_retry_options = Backoff(1000);
        options.initial_bucket_capacity = c.capacity;
        Strategy strategy(zuro_retry_strategy_new_standard(zuro_default_allocator(), &options));
        ASSERT_NE(strategy, nullptr) << c.name;
        // A separate token records the success, which leaves the token used for counting without
        // any history.
        Outcomes full;
        Outcomes outcomes;
        ASSERT_EQ(zuro_retry_strategy_acquire_retry_token(strategy.get(), nullptr, Outcomes::OnAcquired, &full, 0), 0);
        ASSERT_EQ(zuro_retry_strategy_acquire_retry_token(strategy.get(), nullptr, Outcomes::OnAcquired, &outcomes, 0),
                  0);
        ASSERT_TRUE(full.WaitForToken() && outcomes.WaitForToken()) << c.name;
        // A success without retries adds one unit, but never above the bucket's maximum.
        EXPECT_EQ(zuro_retry_token_record_success(full.token), 0);
        // Were the bucket to rise to 501, the transient case would be granted 51 retries, the last
        // one paid with the single unit left over.
        EXPECT_EQ(RetriesGranted(outcomes, c.type), c.granted) << c.name;
    }
}

TEST_F(RetryStrategyTest, AShortenedRetryCostsWhatWasLeftAndASuccessGivesJustThatBack) {
    zuro_standard_retry_options options{};
    options.backoff_retry_options = Backoff(1000);
    // 13 pays for one transient retry in full and leaves 3 for the second, so the price asked and
    // the price paid differ.
    options.initial_bucket_capacity = 13;
    Strategy strategy(zuro_retry_strategy_new_standard(zuro_default_allocator(), &options));
    ASSERT_NE(strategy, nullptr);
    Outcomes first;
    Outcomes second;
    ASSERT_EQ(zuro_retry_strategy_acquire_retry_token(strategy.get(), nullptr, Outcomes::OnAcquired, &first, 0), 0);
    ASSERT_EQ(zuro_retry_strategy_acquire_retry_token(strategy.get(), nullptr, Outcomes::OnAcquired, &second, 0), 0);
    ASSERT_TRUE(first.WaitForToken() && second.WaitForToken());
    // 10 of 13, then the 3 left: the bucket is dry.
    EXPECT_EQ(RetriesGranted(first, ZURO_RETRY_ERROR_TYPE_TRANSIENT), 2);
    // Both tokens were acquired with a null partition and share one bucket, so the second finds it
    // empty.
    EXPECT_EQ(RetriesGranted(second, ZURO_RETRY_ERROR_TYPE_THROTTLING), 0);
    // The success gives back 3, not a transient retry's 10: one throttling retry takes them all.
    EXPECT_EQ(zuro_retry_token_record_success(first.token), 0);
    // Giving back 10 would have allowed two throttling retries here.
    EXPECT_EQ(RetriesGranted(second, ZURO_RETRY_ERROR_TYPE_THROTTLING), 1);
    // A second success of the same token has nothing more to give back.
    EXPECT_EQ(zuro_retry_token_record_success(first.token), 0);
    // Even a single unit put back would have allowed one more shortened retry.
    EXPECT_EQ(RetriesGranted(second, ZURO_RETRY_ERROR_TYPE_THROTTLING), 0);
}

// A refused constructor returns null, so there is nothing to release in this test.
TEST_F(RetryStrategyTest, OptionsWithoutAGroupOrWithAnUnknownJitterAreRefused) {
    zuro_exponential_backoff_retry_options options{};
    EXPECT_EQ(zuro_retry_strategy_new_exponential_backoff(zuro_default_allocator(), &options), nullptr);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    // With the group set, a missing group can no longer be the reason for the next refusal.
    options.el_group = group_;
    options.jitter_mode = static_cast<zuro_exponential_backoff_jitter_mode>(4);
    EXPECT_EQ(zuro_retry_strategy_new_exponential_backoff(zuro_default_allocator(), &options), nullptr);
}

TEST_F(RetryStrategyTest, TheStandardStrategyLogsEachStepOfATokensLifeAtItsLevel) {
    // Made before the strategy and kept beyond the inner block, so that it catches the lines of
    // both creation and destruction.
    runtime_testing::LogFormats lines(ZURO_LS_IO_STANDARD_RETRY_STRATEGY);
    {
        zuro_standard_retry_options options{};
        options.backoff_retry_options = Backoff(3);
        Strategy strategy(zuro_retry_strategy_new_standard(zuro_default_allocator(), &options));
        ASSERT_NE(strategy, nullptr);
        // The first name creates a bucket. The second, equal but for case, must find it, so both
        // log paths run in one test.
        const zuro_byte_cursor first = zuro_byte_cursor_from_c_str("Host-A");
        const zuro_byte_cursor second = zuro_byte_cursor_from_c_str("host-a");
        Outcomes created;
        Outcomes found;
        ASSERT_EQ(zuro_retry_strategy_acquire_retry_token(strategy.get(), &first, Outcomes::OnAcquired, &created, 0), 0);
        // Waiting here finishes the first acquisition before the second begins.
        ASSERT_TRUE(created.WaitForToken());
        ASSERT_EQ(zuro_retry_strategy_acquire_retry_token(strategy.get(), &second, Outcomes::OnAcquired, &found, 0), 0);
        ASSERT_TRUE(found.WaitForToken());
        ASSERT_EQ(zuro_retry_strategy_schedule_retry(created.token, ZURO_RETRY_ERROR_TYPE_TRANSIENT, Outcomes::OnReady,
                                                     &created),
                  0);
        ASSERT_TRUE(created.WaitForReady(1));
        // Needs the retry above: the units that it adds back are that retry's cost.
        EXPECT_EQ(zuro_retry_token_record_success(created.token), 0);
    }
    // The last reference may be dropped on the loop's thread, after the retry task ran; the buckets go last.
    EXPECT_TRUE(lines.WaitFor(ZURO_LL_TRACE, "id=%p: destroying bucket partition %.*s"));
    // These are format strings before their arguments are filled in, so addresses and sizes that
    // change from run to run do not matter. The level is part of the match.
    const std::pair<zuro_log_level, std::string> expected[] = {
        {ZURO_LL_INFO, "id=%p: creating backing exponential backoff strategy with max_retries of %zu"},
        {ZURO_LL_DEBUG, "id=%p: maximum bucket capacity set to %zu"},
        {ZURO_LL_DEBUG, "id=%p: bucket for partition_id %.*s does not exist, attempting to create one"},
        {ZURO_LL_DEBUG, "id=%p: bucket %p for partition_id %.*s created"},
        {ZURO_LL_DEBUG, "id=%p: bucket %p for partition_id %.*s found"},
        {ZURO_LL_TRACE, "id=%p: allocated token %p for partition_id %.*s"},
        {ZURO_LL_DEBUG, "id=%p: token acquired callback invoked with error %s with token %p and nested token %p"},
        {ZURO_LL_TRACE, "id=%p: invoking on_retry_token_acquired callback"},
        {ZURO_LL_TRACE, "id=%p: on_retry_token_acquired callback completed"},
        {ZURO_LL_TRACE, "id=%p: invoking on_retry_ready callback with error %s, token %p, and nested token %p"},
        {ZURO_LL_TRACE, "id=%p: on_retry_ready callback completed"},
        {ZURO_LL_DEBUG, "token_id=%p: partition=%.*s: recording successful operation and adding %zu units of capacity "
                        "back to the bucket."},
        {ZURO_LL_TRACE, "bucket_id=%p: partition=%.*s : new capacity is %zu."},
        {ZURO_LL_TRACE, "id=%p: releasing token"},
        {ZURO_LL_TRACE, "id=%p: destroying self"},
        {ZURO_LL_TRACE, "id=%p: destroying bucket partition %.*s"},
    };
    // Looks up each line on its own, so the order of the table is not checked, and one missing
    // line does not hide the others.
    for (const auto& [level, format] : expected) EXPECT_TRUE(lines.Logged(level, format)) << format;
}

}  // namespace
