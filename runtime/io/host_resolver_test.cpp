/*
 * Runs the default host resolver against scripted DNS answers and a hand-moved clock, checking
 * rotation, failed addresses, expiry, errors and purging. The fixture builds a resolver on the
 * event loops of its client stack and turns its callbacks into a list of answers that tests wait
 * on. Callbacks may run on host threads, event-loop threads or the test's own thread, so what they
 * write is guarded by a mutex and announced through a condition variable. A test scripts the DNS
 * and adjusts the config before asking, since each request passes that config along. Teardown
 * releases the resolver and waits for its shutdown callback before the fixture goes away.
 */
#include "runtime/io/host_resolver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/string.h"
#include "runtime/common/thread.h"
#include "runtime/io/event_loop.h"
#include "runtime/io/io.h"
#include "runtime/io/testing/client_stack.h"
#include "runtime/io/testing/scripted_dns.h"

namespace {

using runtime_testing::ClientStack;
using runtime_testing::ScriptedDns;

// In nanoseconds, the unit of the test clock and of resolve_frequency_ns; max_ttl counts whole
// seconds instead.
constexpr uint64_t kResolverTestSecond = 1000000000ULL;

// The resolver's clock: it moves only when a test moves it.
std::atomic<uint64_t> g_resolver_test_clock{1000 * kResolverTestSecond};

// Reads an atomic because host threads can ask for the time while a test is moving it.
int ResolverTestClock(uint64_t* now) {
    *now = g_resolver_test_clock.load();
    return ZURO_OP_SUCCESS;
}

// Holds copies of the address strings, so a test can inspect them after the callback has returned
// without touching the resolver's list.
struct ResolverAnswer {
    int error = 0;
    std::vector<std::string> addresses;
    zuro_thread_id_t thread = 0;
};

class HostResolverTest : public ::testing::Test {
protected:
    void SetUp() override {
        zuro_shutdown_callback_options shutdown{};
        // The lambda captures nothing, so it converts to a plain function pointer; the fixture
        // travels through the user data instead.
        shutdown.shutdown_callback_fn = [](void* user_data) {
            auto* self = static_cast<HostResolverTest*>(user_data);
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->resolver_gone_ = true;
            self->changed_.notify_all();
        };
        shutdown.shutdown_callback_user_data = this;
        zuro_host_resolver_default_options options{};
        options.max_entries = 4;
        options.el_group = stack_.Group();
        options.shutdown_options = &shutdown;
        options.system_clock_override_fn = ResolverTestClock;
        resolver_ = zuro_host_resolver_new_default(zuro_default_allocator(), &options);
        config_ = dns_.Config();
    }

    void TearDown() override {
        // Release comes before the lock is taken: the shutdown callback locks the same mutex, and
        // would deadlock if it ran on this thread during the release.
        zuro_host_resolver_release(resolver_);
        std::unique_lock<std::mutex> lock(mutex_);
        // The flag in the predicate catches a shutdown that finished before the wait began.
        // Waiting is needed because the callback uses the mutex and condition variable of this
        // fixture, which are destroyed soon after.
        EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(5), [&] { return resolver_gone_; }))
            << "the resolver finishes once its host threads have ended";
    }

    // Asks for the host; the answer may come on this thread (a cache hit) or the host's thread.
    void Ask(const char* host) {
        zuro_string* name = zuro_string_new_from_c_str(zuro_default_allocator(), host);
        auto on_resolved = [](zuro_host_resolver*, const zuro_string*, int error, const zuro_array_list* list,
                              void* user_data) {
            auto* self = static_cast<HostResolverTest*>(user_data);
            ResolverAnswer answer;
            answer.error = error;
            answer.thread = zuro_thread_current_thread_id();
            // A failed resolve may come without a list, and then the addresses stay empty.
            for (size_t i = 0; list != nullptr && i < zuro_array_list_length(list); ++i) {
                zuro_host_address* address = nullptr;
                zuro_array_list_get_at_ptr(list, reinterpret_cast<void**>(&address), i);
                answer.addresses.emplace_back(zuro_string_c_str(address->address));
            }
            // On a cache hit this runs inside Ask on the test thread, so Ask must not be called
            // with the mutex held.
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->answers_.push_back(answer);
            self->changed_.notify_all();
        };
        EXPECT_EQ(zuro_host_resolver_resolve_host(resolver_, name, on_resolved, &config_, this), ZURO_OP_SUCCESS);
        // The name goes away even if the answer is still pending, which is why the callback
        // ignores its host argument and works from the fixture alone.
        zuro_string_destroy(name);
    }

    // The n-th answer (from 1), once it has come.
    ResolverAnswer Answer(size_t n) {
        // Answers are numbered in order of arrival, which for different hosts need not be the
        // order of asking. After five seconds without the n-th one, the expectation fails and the
        // result carries error -1, so the caller does not index past the end.
        std::unique_lock<std::mutex> lock(mutex_);
        EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(5), [&] { return answers_.size() >= n; }));
        return answers_.size() >= n ? answers_[n - 1] : ResolverAnswer{-1, {}, 0};
    }

    // Does not wait, which lets a test tell an answer given during Ask from one that comes later.
    size_t AnswerCount() {
        std::lock_guard<std::mutex> lock(mutex_);
        return answers_.size();
    }

    size_t Count(const char* host, uint32_t flags) {
        zuro_string* name = zuro_string_new_from_c_str(zuro_default_allocator(), host);
        size_t count = zuro_host_resolver_get_host_address_count(resolver_, name, flags);
        zuro_string_destroy(name);
        return count;
    }

    // Describes the failed address by host, address text and family; the remaining fields stay
    // zero. The strings belong to the local record, so they are cleaned up once the call has
    // returned.
    void RecordFailure(const char* host, const char* address, zuro_address_record_type type) {
        zuro_host_address failed{};
        failed.allocator = zuro_default_allocator();
        failed.host = zuro_string_new_from_c_str(failed.allocator, host);
        failed.address = zuro_string_new_from_c_str(failed.allocator, address);
        failed.record_type = type;
        EXPECT_EQ(zuro_host_resolver_record_connection_failure(resolver_, &failed), ZURO_OP_SUCCESS);
        zuro_host_address_clean_up(&failed);
    }

    // Polls until the host's address count is the one wanted (the host thread works at its own pace).
    bool CountBecomes(const char* host, uint32_t flags, size_t wanted) {
        // Uses real time, since the resolver's test clock stands still here and a deadline on it
        // would not pass.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Count(host, flags) != wanted) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Declared first and so destroyed last, after the other members; the resolver runs on its
    // event loops.
    ClientStack stack_;
    ScriptedDns dns_;
    zuro_host_resolution_config config_{};
    zuro_host_resolver* resolver_ = nullptr;
    // Guards answers_ and resolver_gone_, which callbacks write from other threads.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ResolverAnswer> answers_;
    bool resolver_gone_ = false;
};

constexpr uint32_t kCountA = ZURO_GET_HOST_ADDRESS_COUNT_RECORD_TYPE_A;
constexpr uint32_t kCountAaaa = ZURO_GET_HOST_ADDRESS_COUNT_RECORD_TYPE_AAAA;

TEST_F(HostResolverTest, TheFirstRequestIsAnsweredByTheHostThreadAndLaterOnesFromTheCacheInTurn) {
    config_.resolve_frequency_ns = 60 * kResolverTestSecond;  // no refresh while the test runs
    dns_.Set({{"10.0.0.1", ZURO_ADDRESS_RECORD_TYPE_A},
              {"10.0.0.2", ZURO_ADDRESS_RECORD_TYPE_A},
              {"fd00::1", ZURO_ADDRESS_RECORD_TYPE_AAAA}});
    Ask("service.test");
    ResolverAnswer first = Answer(1);
    EXPECT_EQ(first.error, 0);
    EXPECT_NE(first.thread, zuro_thread_current_thread_id());
    ASSERT_EQ(first.addresses.size(), 2u) << "one address of each family, AAAA first";
    EXPECT_EQ(first.addresses[0], "fd00::1");

    std::vector<std::string> ipv4;
    ipv4.push_back(first.addresses[1]);
    for (size_t n = 2; n <= 4; ++n) {
        Ask("service.test");
        // Checked before Answer, whose waiting would hide an answer that came late from another
        // thread.
        ASSERT_EQ(AnswerCount(), n) << "a cached host is answered before the call returns";
        ResolverAnswer cached = Answer(n);
        EXPECT_EQ(cached.thread, zuro_thread_current_thread_id());
        ASSERT_EQ(cached.addresses.size(), 2u);
        ipv4.push_back(cached.addresses[1]);
    }
    // Requires the third and fourth picks to repeat the first two without fixing which address
    // leads: .1, .2, .1, .2 passes, and so does .2, .1, .2, .1.
    EXPECT_EQ(ipv4, (std::vector<std::string>{ipv4[0], ipv4[1], ipv4[0], ipv4[1]}));
    EXPECT_NE(ipv4[0], ipv4[1]) << "the two IPv4 addresses are handed out in turn";
    // Four requests cost a single lookup: the first one fills the cache and the other three use
    // it.
    EXPECT_EQ(dns_.Calls(), 1);

    EXPECT_EQ(Count("service.test", kCountA), 2u);
    EXPECT_EQ(Count("service.test", kCountAaaa), 1u);
    EXPECT_EQ(Count("service.test", kCountA | kCountAaaa), 3u);
    EXPECT_EQ(Count("unknown.test", kCountA | kCountAaaa), 0u);
}

TEST_F(HostResolverTest, AHostWhoseEveryAddressFailedStillGetsOneBack) {
    dns_.Set({{"10.0.0.7", ZURO_ADDRESS_RECORD_TYPE_A}});
    Ask("flaky.test");
    ASSERT_EQ(Answer(1).addresses, std::vector<std::string>{"10.0.0.7"});
    RecordFailure("flaky.test", "10.0.0.7", ZURO_ADDRESS_RECORD_TYPE_A);
    EXPECT_EQ(Count("flaky.test", kCountA), 0u) << "the failed address left the good list";
    // Nothing good is cached: the request waits for the host thread, whose next pass promotes the bad one.
    Ask("flaky.test");
    ResolverAnswer second = Answer(2);
    EXPECT_EQ(second.error, 0);
    EXPECT_EQ(second.addresses, std::vector<std::string>{"10.0.0.7"});
    // The promoted address counts as good again by the time its answer is delivered.
    EXPECT_EQ(Count("flaky.test", kCountA), 1u);
}

TEST_F(HostResolverTest, ExpiredAddressesLeaveButTheLastOneStays) {
    config_.resolve_frequency_ns = 50000000;  // a pass every 100 ms
    config_.max_ttl = 10;
    dns_.Set({{"10.0.0.1", ZURO_ADDRESS_RECORD_TYPE_A}, {"10.0.0.2", ZURO_ADDRESS_RECORD_TYPE_A}});
    Ask("aging.test");
    ASSERT_EQ(Answer(1).error, 0);
    EXPECT_EQ(Count("aging.test", kCountA), 2u);
    // From now on the name resolves to nothing new, so nothing refreshes the cached expiry.
    dns_.Set({});
    // Used half a time-to-live later, then the time-to-live passes: the addresses expire, the host is not idle.
    g_resolver_test_clock += 5 * kResolverTestSecond;
    Ask("aging.test");
    // With the first lookup at time T, the addresses expire at T+10. The second request came at
    // T+5 and the clock now reads T+11, so they have expired, yet the host was asked for only 6
    // seconds ago, less than the 10 that would end its thread.
    g_resolver_test_clock += 6 * kResolverTestSecond;
    EXPECT_TRUE(CountBecomes("aging.test", kCountA, 1u));
    // Leaves the host thread time for further passes, which must not remove the remaining address.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Count("aging.test", kCountA), 1u) << "the last address is kept although it expired";
}

TEST_F(HostResolverTest, AFailedResolveWithNothingCachedAnswersWithItsError) {
    dns_.Fail(ZURO_IO_DNS_INVALID_NAME);
    Ask("missing.test");
    ResolverAnswer answer = Answer(1);
    EXPECT_EQ(answer.error, ZURO_IO_DNS_INVALID_NAME);
    EXPECT_TRUE(answer.addresses.empty());
}

// Records a purge callback for a test to wait on. The loop must be set before the purge is
// requested, because Done compares its own thread with it.
struct PurgeSignal {
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    bool on_loop_thread = false;
    zuro_event_loop* loop = nullptr;

    static void Done(void* user_data) {
        auto* self = static_cast<PurgeSignal*>(user_data);
        std::lock_guard<std::mutex> lock(self->mutex);
        // A counter rather than a flag, so that a repeated callback shows up.
        self->calls += 1;
        self->on_loop_thread = zuro_event_loop_thread_is_callers_thread(self->loop);
        // Notifying under the lock keeps the waiter from returning, and the signal on its stack
        // from going out of scope, while the condition variable is still in use.
        self->changed.notify_all();
    }
    bool WaitForCall() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return calls > 0; });
    }
};

TEST_F(HostResolverTest, PurgingAHostEndsItsThreadAndALaterRequestResolvesAnew) {
    dns_.Set({{"10.0.0.3", ZURO_ADDRESS_RECORD_TYPE_A}});
    Ask("purged.test");
    ASSERT_EQ(Answer(1).error, 0);

    PurgeSignal purged;
    purged.loop = zuro_event_loop_group_get_next_loop(stack_.Group());
    zuro_string* name = zuro_string_new_from_c_str(zuro_default_allocator(), "purged.test");
    zuro_host_resolver_purge_host_options options{name, PurgeSignal::Done, &purged};
    ASSERT_EQ(zuro_host_resolver_purge_host_cache(resolver_, &options), ZURO_OP_SUCCESS);
    // The new request must wait for this, so that it meets an empty cache rather than the old
    // entry.
    EXPECT_TRUE(purged.WaitForCall());
    EXPECT_EQ(Count("purged.test", kCountA), 0u);
    Ask("purged.test");
    EXPECT_EQ(Answer(2).addresses, std::vector<std::string>{"10.0.0.3"});
    // One lookup before the purge and one after it; a surviving entry would have left the count at
    // 1.
    EXPECT_EQ(dns_.Calls(), 2);

    // An unknown host has no thread to wait for: the callback still comes, from an event-loop thread.
    PurgeSignal unknown;
    unknown.loop = zuro_event_loop_group_get_next_loop(stack_.Group());
    zuro_string* other = zuro_string_new_from_c_str(zuro_default_allocator(), "never-asked.test");
    zuro_host_resolver_purge_host_options unknown_options{other, PurgeSignal::Done, &unknown};
    ASSERT_EQ(zuro_host_resolver_purge_host_cache(resolver_, &unknown_options), ZURO_OP_SUCCESS);
    EXPECT_TRUE(unknown.WaitForCall());
    EXPECT_TRUE(unknown.on_loop_thread);
    EXPECT_EQ(zuro_host_resolver_purge_host_cache(resolver_, nullptr), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    zuro_string_destroy(name);
    zuro_string_destroy(other);
}

TEST_F(HostResolverTest, PurgingEverythingCallsBackOnceAfterEveryHostThreadEnded) {
    dns_.Set({{"10.0.0.4", ZURO_ADDRESS_RECORD_TYPE_A}});
    Ask("one.test");
    Ask("two.test");
    // A second answer means that both hosts have been resolved and have an entry to purge.
    ASSERT_EQ(Answer(2).error, 0);
    PurgeSignal purged;
    purged.loop = zuro_event_loop_group_get_next_loop(stack_.Group());
    ASSERT_EQ(zuro_host_resolver_purge_cache_with_callback(resolver_, PurgeSignal::Done, &purged), ZURO_OP_SUCCESS);
    // No waiting here: the entries leave the cache during the purge call, though their threads may
    // still be ending.
    EXPECT_EQ(Count("one.test", kCountA) + Count("two.test", kCountA), 0u);
    EXPECT_TRUE(purged.WaitForCall());
    // Gives a surplus callback time to arrive; one call per host would make the count 2.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(purged.calls, 1);
}

}  // namespace
