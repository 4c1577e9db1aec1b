/*
 * Exercises launching, naming, pinning, joining and forking with real threads. Most tests hand a
 * captureless lambda and a pointer to a local object to the launch, then join before reading what
 * the thread left there, which both orders the accesses and keeps the local alive long enough. The
 * managed tests share the process-wide count of unjoined threads, so each brings it back to zero
 * before it ends.
 */
#include "runtime/common/thread.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compat/thread/testing/forked_child.h"
#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/testing/trace_capture.h"

namespace {

// What a test's thread reports back. The mutex covers events; the tests read the vector without
// it, which is fine only after the thread has been joined.
struct Shared {
    std::mutex mutex;
    std::vector<std::string> events;
    std::atomic<zuro_thread_id_t> id{0};
    void Add(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
    }
};

TEST(Thread, LaunchWithoutOptionsIsJoinable) {
    zuro_thread thread;
    ASSERT_EQ(zuro_thread_init(&thread, zuro_default_allocator()), 0);
    EXPECT_EQ(zuro_thread_get_detach_state(&thread), ZURO_THREAD_NOT_CREATED);
    Shared shared;
    ASSERT_EQ(zuro_thread_launch(
                  &thread,
                  [](void* arg) {
                      auto* s = static_cast<Shared*>(arg);
                      s->id = zuro_thread_current_thread_id();
                      s->Add("ran");
                  },
                  &shared, nullptr),
              0);
    // Set by the launch itself after the thread was created, so it holds whether or not the lambda
    // has run yet.
    EXPECT_EQ(zuro_thread_get_detach_state(&thread), ZURO_THREAD_JOINABLE);
    EXPECT_EQ(zuro_thread_join(&thread), 0);
    EXPECT_EQ(zuro_thread_get_detach_state(&thread), ZURO_THREAD_JOIN_COMPLETED);
    // The record keeps thread_id after the join, so the comparison with the id the thread saw for
    // itself still works.
    EXPECT_TRUE(zuro_thread_thread_id_equal(shared.id, zuro_thread_get_id(&thread)));
    EXPECT_FALSE(zuro_thread_thread_id_equal(shared.id, zuro_thread_current_thread_id()));
    // The state is now JOIN_COMPLETED, so this returns success without a second pthread_join,
    // whose behaviour would be undefined.
    EXPECT_EQ(zuro_thread_join(&thread), 0);
    zuro_thread_clean_up(&thread);
    EXPECT_EQ(shared.events, (std::vector<std::string>{"ran"}));
}

TEST(Thread, DefaultOptionsWithANameAndAffinity) {
    const zuro_thread_options* defaults = zuro_default_thread_options();
    EXPECT_EQ(defaults->stack_size, 0u);
    EXPECT_EQ(defaults->cpu_id, -1);
    EXPECT_EQ(defaults->join_strategy, ZURO_THREAD_JOIN_MANUAL);
    EXPECT_EQ(defaults->name.len, 0u);

    // The defaults are shared and const, so a caller changes a copy.
    zuro_thread_options options = *defaults;
    options.name = zuro_byte_cursor_from_c_str("a-rather-long-thread-name");
    options.cpu_id = 0;
    options.stack_size = 1024 * 1024;
    zuro_thread thread;
    zuro_thread_init(&thread, zuro_default_allocator());
    std::string seen_name;
    ASSERT_EQ(zuro_thread_launch(
                  &thread,
                  [](void* arg) {
                      char name[32] = {};
                      pthread_getname_np(pthread_self(), name, sizeof(name));
                      *static_cast<std::string*>(arg) = name;
                  },
                  &seen_name, &options),
              0);
    zuro_thread_join(&thread);
    zuro_thread_clean_up(&thread);
    // The kernel keeps 15 bytes of a name; a launch never fails because of the name.
    EXPECT_FALSE(seen_name.empty());
    // Compares only as many bytes as came back: with 15 kept, both sides read "a-rather-long-t".
    EXPECT_EQ(seen_name, std::string("a-rather-long-thread-name").substr(0, seen_name.size()));
}

// Checks the arithmetic alone, without starting threads, so it can cover machines larger than the
// one it runs on.
TEST(Thread, AffinityNamesTheGroupAndTheProcessorInIt) {
    struct Case {
        int32_t cpu_id;
        size_t processors;
        uint64_t mask;
        uint16_t group;
        size_t processor;  // the one a launch pins its thread to
    };
    // 100 of 128 gives group 100 / 64 = 1 and bit 100 - 64 = 36; 1100 of 1280 gives group 17,
    // which starts at 1088, and bit 12. The ids 63 and 64 sit on either side of a group boundary,
    // and 8 of 8 is the first id out of range.
    const Case cases[] = {
        {3, 8, 0x8u, 0, 3},
        {8, 8, 0x1u, 0, 0},  // beyond the active processors: processor 0
        {100, 8, 0x1u, 0, 0},
        {-1, 8, 0x1u, 0, 0},
        {63, 128, uint64_t{1} << 63, 0, 63},
        {64, 128, 0x1u, 1, 64},
        {100, 128, uint64_t{1} << 36, 1, 100},
        {255, 256, uint64_t{1} << 63, 3, 255},
        {1100, 1280, uint64_t{1} << 12, 17, 1100},
    };
    for (const Case& c : cases) {
        zuro_thread_affinity affinity = zuro_thread_affinity_for(c.cpu_id, c.processors);
        EXPECT_EQ(affinity.mask, c.mask) << c.cpu_id << " of " << c.processors;
        EXPECT_EQ(affinity.group, c.group) << c.cpu_id << " of " << c.processors;
        EXPECT_EQ(zuro_thread_processor_for(c.cpu_id, c.processors), c.processor) << c.cpu_id << " of " << c.processors;
    }
}

// The processors the calling thread may run on.
std::vector<size_t> CallersProcessors() {
    // Holds the processors 0 to 1023 and lists them in ascending order, so callers can use front
    // and back as lowest and highest. If the query fails the result is empty.
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<size_t> processors;
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return processors;
    for (size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) processors.push_back(cpu);
    }
    return processors;
}

// Launches a thread asking for the processor; the processors it was then allowed to run on.
std::vector<size_t> ProcessorsOfAThreadAskingFor(int32_t cpu_id) {
    zuro_thread_options options = *zuro_default_thread_options();
    options.cpu_id = cpu_id;
    zuro_thread thread;
    zuro_thread_init(&thread, zuro_default_allocator());
    std::vector<size_t> processors;
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
    // returns void.
    EXPECT_EQ(zuro_thread_launch(
                  &thread, [](void* arg) { *static_cast<std::vector<size_t>*>(arg) = CallersProcessors(); },
                  &processors, &options),
              ZURO_OP_SUCCESS);
    zuro_thread_join(&thread);
    zuro_thread_clean_up(&thread);
    return processors;
}

TEST(Thread, ALaunchPinsItsThreadOnlyWithinTheProcessorsItsCreatorMayRunOn) {
    const std::vector<size_t> ours = CallersProcessors();
    ASSERT_FALSE(ours.empty());
    const size_t last = ours.back();
    EXPECT_EQ(ProcessorsOfAThreadAskingFor(static_cast<int32_t>(last)), std::vector<size_t>{last});
    // An id past every processor falls back to processor 0, so the expected pin needs 0 to be
    // among the processors this thread may use.
    if (ours.front() == 0) {
        EXPECT_EQ(ProcessorsOfAThreadAskingFor(100000), std::vector<size_t>{0}) << "beyond every processor";
    }
    if (ours.size() < 2) GTEST_SKIP() << "one processor: none lies outside";
    // A creator pinned to its first processor asks for its last: that one is outside what the creator may use.
    runtime_testing::TraceCapture capture;
    std::vector<size_t> child;
    // The pinning happens on a thread of its own, so the test's thread keeps its affinity for
    // later tests. The runtime thread launched inside inherits the single processor.
    std::thread creator([&] {
        cpu_set_t first;
        CPU_ZERO(&first);
        CPU_SET(ours.front(), &first);
        ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof(first), &first), 0);
        child = ProcessorsOfAThreadAskingFor(static_cast<int32_t>(last));
    });
    creator.join();
    EXPECT_EQ(child, std::vector<size_t>{ours.front()}) << "left on its creator's processors";
    // The processor list alone would not tell a refused pin from one that was never tried; the
    // warning shows that the check turned it down.
    EXPECT_NE(capture.Text().find("processor " + std::to_string(last) +
                                  " is outside the processors this process may run on; the thread is not pinned."),
              std::string::npos);
}

TEST(Thread, AtExitCallbacksRunInReverseAfterTheFunction) {
    Shared shared;
    zuro_thread thread;
    zuro_thread_init(&thread, zuro_default_allocator());
    ASSERT_EQ(zuro_thread_launch(
                  &thread,
                  [](void* arg) {
                      auto* s = static_cast<Shared*>(arg);
                      // Registered from inside the function, because callbacks attach to the
                      // calling thread. B is pushed in front of A, which gives the order body, B,
                      // A.
                      zuro_thread_current_at_exit([](void* a) { static_cast<Shared*>(a)->Add("A"); }, s);
                      zuro_thread_current_at_exit([](void* a) { static_cast<Shared*>(a)->Add("B"); }, s);
                      s->Add("body");
                  },
                  &shared, nullptr),
              0);
    zuro_thread_join(&thread);
    zuro_thread_clean_up(&thread);
    EXPECT_EQ(shared.events, (std::vector<std::string>{"body", "B", "A"}));
}

// The test's own thread was not started by a launch and so has no record to hang a callback on.
TEST(Thread, AtExitOffARuntimeThreadFails) {
    EXPECT_EQ(zuro_thread_current_at_exit([](void*) {}, nullptr), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_THREAD_NOT_JOINABLE);
}

TEST(Thread, ManagedThreadsAreJoinedByTheRuntime) {
    std::atomic<int> finished{0};
    zuro_thread_options options = *zuro_default_thread_options();
    options.join_strategy = ZURO_THREAD_JOIN_MANAGED;
    zuro_thread first, second;
    zuro_thread_init(&first, zuro_default_allocator());
    zuro_thread_init(&second, zuro_default_allocator());
    auto body = [](void* arg) { ++*static_cast<std::atomic<int>*>(arg); };
    ASSERT_EQ(zuro_thread_launch(&first, body, &finished, &options), 0);
    EXPECT_EQ(zuro_thread_get_detach_state(&first), ZURO_THREAD_MANAGED);
    EXPECT_FALSE(first.has_handle);
    // Returns at once for a managed thread and does not wait for the body.
    EXPECT_EQ(zuro_thread_join(&first), 0);
    ASSERT_EQ(zuro_thread_launch(&second, body, &finished, &options), 0);
    ASSERT_EQ(zuro_thread_join_all_managed(), 0);
    // Certain only because the join of all came first: it returns once both threads have been
    // joined, whichever of them finished last.
    EXPECT_EQ(finished.load(), 2);
    EXPECT_EQ(zuro_thread_get_managed_thread_count(), 0u);
}

TEST(Thread, JoinAllAlsoWaitsForCountedJoinableThreads) {
    // An owner that counts its own joinable thread keeps the join of all waiting until it has joined it.
    std::atomic<bool> release{false};
    zuro_thread owned;
    zuro_thread_init(&owned, zuro_default_allocator());
    // Raised before the launch, so the join of all below cannot find zero while the owned thread
    // is still running.
    zuro_thread_increment_unjoined_count();
    ASSERT_EQ(zuro_thread_launch(
                  &owned,
                  [](void* arg) {
                      while (!*static_cast<std::atomic<bool>*>(arg)) std::this_thread::yield();
                  },
                  &release, nullptr),
              0);
    std::thread joiner([&] {
        release = true;
        zuro_thread_join(&owned);
        zuro_thread_clean_up(&owned);
        // Comes last: lowering the count earlier would let the join of all return while the owned
        // thread might still be in use.
        zuro_thread_decrement_unjoined_count();
    });
    EXPECT_EQ(zuro_thread_join_all_managed(), 0);
    EXPECT_EQ(zuro_thread_get_managed_thread_count(), 0u);
    joiner.join();
}

// A forked child has none of its parent's managed threads: the runtime's join of them all returns in the child at
// once, while the parent's join still waits for its own.
TEST(Thread, AForkedChildJoinsNoneOfItsParentsManagedThreads) {
    std::atomic<bool> release{false};
    zuro_thread_options options = *zuro_default_thread_options();
    options.join_strategy = ZURO_THREAD_JOIN_MANAGED;
    zuro_thread running;
    zuro_thread_init(&running, zuro_default_allocator());
    ASSERT_EQ(zuro_thread_launch(
                  &running,
                  [](void* arg) {
                      while (!*static_cast<std::atomic<bool>*>(arg)) std::this_thread::yield();
                  },
                  &release, &options),
              0);
    // The child checks the count first and then that the join returns success, and answers 0 only
    // if both hold.
    const int child = compat::thread::testing::RunInForkedChild(
        [] { return zuro_thread_get_managed_thread_count() == 0 && zuro_thread_join_all_managed() == 0 ? 0 : 1; },
        std::chrono::seconds(3));
    EXPECT_EQ(child, 0);
    // The parent's thread still spins on release, so it must be counted; what the child reset was
    // its own copy of the memory.
    EXPECT_EQ(zuro_thread_get_managed_thread_count(), 1u);
    // Has to come before the join, which would otherwise wait for a thread that never leaves its
    // loop.
    release = true;
    EXPECT_EQ(zuro_thread_join_all_managed(), 0);
}

}  // namespace
