/*
 * Runs event loops on their own threads and checks what callers rely on: the order in which tasks
 * run, the thread they run on, and what becomes of tasks still waiting when their group goes. The
 * tasks live on the test's stack and report to a shared log, so a test schedules them, waits for
 * the expected number of entries and then compares the whole log. That wait also keeps a task's
 * memory alive until its callback has reported. The last tests need no running task and check the
 * shutdown callback, default loop counts, thread names, type validation and error codes.
 */
#include "runtime/io/event_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/common/allocator.h"
#include "runtime/common/clock.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/common/testing/log_formats.h"
#include "runtime/io/io.h"
#include "runtime/io/testing/loop_journal.h"

namespace {

using TaskLog = runtime_testing::Journal;

// A task together with what its callback needs. The loop gets the address of `task` and the
// callback gets the address of the whole struct, so an instance must stay where it is from
// scheduling until its callback has run.
struct NamedTask {
    zuro_task task{};
    TaskLog* log = nullptr;
    std::string name;
    zuro_event_loop* loop = nullptr;
    bool ran_on_loop_thread = false;
};

void RecordTask(zuro_task*, void* arg, zuro_task_status status) {
    auto* named = static_cast<NamedTask*>(arg);
    // `loop` may be null, as in the wait test, and the flag then stays false. The flag is written
    // before the log entry because tests wait on the log and read the flag afterwards.
    named->ran_on_loop_thread = named->loop != nullptr && zuro_event_loop_thread_is_callers_thread(named->loop);
    named->log->Add(named->name + (status == ZURO_TASK_STATUS_RUN_READY ? ":run" : ":canceled"));
}

class EventLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        group_ = zuro_event_loop_group_new_default(zuro_default_allocator(), 1, nullptr);
        ASSERT_NE(group_, nullptr);
        loop_ = zuro_event_loop_group_get_next_loop(group_);
    }
    void TearDown() override {
        // A test that releases the group itself sets `group_` to null, which keeps this from
        // releasing the same reference twice.
        if (group_ != nullptr) zuro_event_loop_group_release(group_);
    }
    // The result is returned by value, so its final address is not settled here. The task
    // therefore starts with a null argument, and Arm fills it in once the object has its place.
    // Without Arm, RecordTask would be handed a null pointer.
    NamedTask Make(TaskLog& log, const std::string& name) {
        NamedTask named;
        named.log = &log;
        named.name = name;
        named.loop = loop_;
        zuro_task_init(&named.task, RecordTask, nullptr, "test_task");
        return named;
    }
    void Arm(NamedTask& named) { named.task.arg = &named; }

    zuro_event_loop_group* group_ = nullptr;
    zuro_event_loop* loop_ = nullptr;
};

TEST_F(EventLoopTest, TasksFromAnotherThreadRunOnTheLoopInOrder) {
    TaskLog log;
    NamedTask first = Make(log, "first");
    NamedTask second = Make(log, "second");
    Arm(first);
    Arm(second);
    EXPECT_FALSE(zuro_event_loop_thread_is_callers_thread(loop_));
    zuro_event_loop_schedule_task_now(loop_, &first.task);
    zuro_event_loop_schedule_task_now(loop_, &second.task);
    ASSERT_TRUE(log.WaitFor(2));
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"first:run", "second:run"}));
    EXPECT_TRUE(first.ran_on_loop_thread);
    EXPECT_TRUE(second.ran_on_loop_thread);
}

TEST_F(EventLoopTest, FutureTasksRunByTheirTimeNotTheirOrder) {
    TaskLog log;
    NamedTask late = Make(log, "late");
    NamedTask early = Make(log, "early");
    Arm(late);
    Arm(early);
    uint64_t now = 0;
    ASSERT_EQ(zuro_event_loop_current_clock_time(loop_, &now), ZURO_OP_SUCCESS);
    // Times are in nanoseconds: `late` is due 60 ms after `now` and `early` 20 ms after it, but
    // `late` is queued first. A loop that ran tasks in queue order would log late:run first.
    zuro_event_loop_schedule_task_future(loop_, &late.task, now + 60'000'000);
    zuro_event_loop_schedule_task_future(loop_, &early.task, now + 20'000'000);
    ASSERT_TRUE(log.WaitFor(2));
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"early:run", "late:run"}));
    uint64_t after = 0;
    zuro_event_loop_current_clock_time(loop_, &after);
    // `late` may not run before its due time, so a clock read after its entry must be at least 60
    // ms past `now`.
    EXPECT_GE(after - now, 60'000'000u);
}

TEST_F(EventLoopTest, DestroyingTheGroupCancelsTasksThatAreStillWaiting) {
    TaskLog log;
    NamedTask distant = Make(log, "distant");
    Arm(distant);
    uint64_t now = 0;
    zuro_event_loop_current_clock_time(loop_, &now);
    // One hour ahead, far beyond the length of the test, so the entry below can only come from the
    // release.
    zuro_event_loop_schedule_task_future(loop_, &distant.task, now + 3'600'000'000'000ULL);

    zuro_event_loop_group_release(group_);
    group_ = nullptr;
    ASSERT_TRUE(log.WaitFor(1));
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"distant:canceled"}));
}

// Queues another task through the cross-thread list, from whatever thread it runs on.
struct Queuer {
    zuro_task task{};
    zuro_event_loop* loop = nullptr;
    zuro_task* next = nullptr;
    // Picks the role: the stopper stops the loop and logs nothing, while the last-pass task logs
    // its status. Both then queue `next`.
    bool stops_the_loop = false;
    TaskLog* log = nullptr;

    static void Run(zuro_task*, void* arg, zuro_task_status status) {
        auto* self = static_cast<Queuer*>(arg);
        if (self->stops_the_loop) zuro_event_loop_stop(self->loop);
        else self->log->Add(std::string("last pass:") + (status == ZURO_TASK_STATUS_RUN_READY ? "run" : "canceled"));
        self->loop->vtable->schedule_task_now_queued(self->loop, self->next);
    }
};

// A task queued from the loop's last pass, after the stop, is still in the cross-thread list when the loop is
// destroyed: it runs there, cancelled, so its owner learns that it will never run.
TEST_F(EventLoopTest, DestroyingTheGroupCancelsTasksLeftInTheCrossThreadList) {
    TaskLog log;
    NamedTask left = Make(log, "left");
    Arm(left);
    // The stopper stops the loop and queues the last-pass task, which the loop's final pass runs; that one
    // queues `left`, which no pass will see.
    Queuer last_pass{{}, loop_, &left.task, false, &log};
    Queuer stopper{{}, loop_, &last_pass.task, true, &log};
    zuro_task_init(&last_pass.task, Queuer::Run, &last_pass, "last_pass_task");
    zuro_task_init(&stopper.task, Queuer::Run, &stopper, "stopper_task");
    zuro_event_loop_schedule_task_now(loop_, &stopper.task);
    // The stopper logs nothing, so this first entry comes from the last-pass task. Seeing it
    // before the release shows that the stop came from the stopper and not from the release.
    ASSERT_TRUE(log.WaitFor(1));

    zuro_event_loop_group_release(group_);
    group_ = nullptr;
    ASSERT_TRUE(log.WaitFor(2));
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"last pass:run", "left:canceled"}));
    EXPECT_TRUE(left.ran_on_loop_thread);  // the destroying thread counts as the loop thread then
}

// The loop waits until its next task is due, however far off, and 100 seconds when none is queued.
TEST(EventLoopWaitTest, TheWaitLastsUntilTheNextTaskOrTheDefaultTimeOut) {
    runtime_testing::LogFormats lines(ZURO_LS_IO_EVENT_LOOP);
    TaskLog log;
    zuro_shutdown_callback_options shutdown{};
    shutdown.shutdown_callback_fn = [](void* user_data) { static_cast<TaskLog*>(user_data)->Add("gone"); };
    shutdown.shutdown_callback_user_data = &log;
    zuro_event_loop_group* group = zuro_event_loop_group_new_default(zuro_default_allocator(), 1, &shutdown);
    ASSERT_NE(group, nullptr);
    zuro_event_loop* loop = zuro_event_loop_group_get_next_loop(group);
    EXPECT_TRUE(lines.WaitFor(ZURO_LL_INFO, "id=%p: default timeout %d"));
    EXPECT_TRUE(lines.AnyLineHolds(": default timeout 100000"));
    NamedTask first;
    first.log = &log;
    first.name = "first";
    zuro_task_init(&first.task, RecordTask, &first, "test_task");
    zuro_event_loop_schedule_task_now(loop, &first.task);
    EXPECT_TRUE(lines.WaitFor(ZURO_LL_TRACE, "id=%p: no more scheduled tasks using default timeout."));
    NamedTask distant;
    distant.log = &log;
    distant.name = "distant";
    zuro_task_init(&distant.task, RecordTask, &distant, "test_task");
    uint64_t now = 0;
    ASSERT_EQ(zuro_event_loop_current_clock_time(loop, &now), ZURO_OP_SUCCESS);
    const uint64_t three_hours_ns = 3ULL * 3600 * 1000 * 1000 * 1000;
    zuro_event_loop_schedule_task_future(loop, &distant.task, now + three_hours_ns);
    EXPECT_TRUE(lines.WaitFor(ZURO_LL_TRACE, "id=%p: detected more scheduled tasks with the next occurring at %llu, "
                                             "using timeout of %d."));
    // Three hours are 10,800,000 ms. The loop works out its timeout a little after `now` was read,
    // so the value may fall short, for example 10799998, which the first text matches by its
    // leading digits. The second text takes the exact value.
    EXPECT_TRUE(lines.AnyLineHolds("using timeout of 10799") || lines.AnyLineHolds("using timeout of 10800000."));
    EXPECT_TRUE(lines.Logged(ZURO_LL_TRACE, "id=%p: wake up with %lu events to process."));
    EXPECT_TRUE(lines.Logged(ZURO_LL_TRACE, "id=%p: running scheduled tasks."));
    zuro_event_loop_group_release(group);
    // The group is gone, with every line its loop had to write.
    ASSERT_TRUE(log.WaitFor(3));
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"first:run", "distant:canceled", "gone"}));
}

TEST(EventLoopGroupTest, ShutdownCallbackRunsAfterTheLoopsAreGone) {
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool called = false;
    } done;
    zuro_shutdown_callback_options shutdown{};
    shutdown.shutdown_callback_fn = [](void* user_data) {
        auto* state = static_cast<Done*>(user_data);
        std::lock_guard<std::mutex> lock(state->mutex);
        state->called = true;
        // Notified with the mutex held: the waiting test needs that mutex to return, so it cannot
        // destroy `changed` while notify_all is still using it.
        state->changed.notify_all();
    };
    shutdown.shutdown_callback_user_data = &done;
    zuro_event_loop_group* group = zuro_event_loop_group_new_default(zuro_default_allocator(), 2, &shutdown);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(zuro_event_loop_group_get_loop_count(group), 2u);
    // With two loops the valid indexes are 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ(zuro_event_loop_group_get_loop_at(group, 2), nullptr);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_INDEX);
    zuro_event_loop_group_release(group);
    std::unique_lock<std::mutex> lock(done.mutex);
    EXPECT_TRUE(done.changed.wait_for(lock, std::chrono::seconds(5), [&] { return done.called; }));
}

TEST(EventLoopGroupTest, DefaultLoopCountAndThreadNames) {
    EXPECT_EQ(zuro_event_loop_default_loop_count(1), 1);
    EXPECT_EQ(zuro_event_loop_default_loop_count(2), 1);
    // Half the argument rounded down, but at least 1: 9 gives 4, and 1 gives 1 rather than 0.
    EXPECT_EQ(zuro_event_loop_default_loop_count(9), 4);
    EXPECT_EQ(zuro_event_loop_default_loop_count(16), 8);
    char name[32];
    zuro_event_loop_thread_name(name, 1);
    EXPECT_STREQ(name, "ZuroEventLoop1");
    zuro_event_loop_thread_name(name, 99);
    EXPECT_STREQ(name, "ZuroEventLoop99");
    zuro_event_loop_thread_name(name, 100);
    EXPECT_STREQ(name, "ZuroEventLoop");
}

TEST(EventLoopGroupTest, LoopTypesOtherThanThisPlatformsAreRefused) {
    EXPECT_EQ(zuro_event_loop_type_validate(ZURO_EVENT_LOOP_EPOLL), ZURO_OP_SUCCESS);
    EXPECT_EQ(zuro_event_loop_type_validate(ZURO_EVENT_LOOP_IOCP), ZURO_OP_SUCCESS);
    EXPECT_EQ(zuro_event_loop_type_validate(ZURO_EVENT_LOOP_KQUEUE), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_PLATFORM_NOT_SUPPORTED);
    // A known type that is not supported here and a number outside the known types both fail, but
    // with different errors, so a caller can tell them apart.
    EXPECT_EQ(zuro_event_loop_type_validate(static_cast<zuro_event_loop_type>(9)), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
}

TEST(IoLibraryTest, ErrorTextsAndRetryableCodes) {
    EXPECT_STREQ(zuro_error_debug_str(ZURO_IO_READ_WOULD_BLOCK),
                 "zuro-c-io: ZURO_IO_READ_WOULD_BLOCK, Read operation would block, try again later");
    // The codes are compared as plain numbers, so a change that shifts the numbering fails here.
    EXPECT_EQ(ZURO_IO_READ_WOULD_BLOCK, 1043);
    EXPECT_EQ(ZURO_IO_L4_PROXY_SERVER_FIRST_DATA, 1205);
    EXPECT_EQ(ZURO_ERROR_IO_PINNED_EVENT_LOOP_MISMATCH, 1171);
    EXPECT_FALSE(zuro_error_code_is_retryable_io(ZURO_IO_TLS_ERROR_NEGOTIATION_FAILURE));
    EXPECT_TRUE(zuro_error_code_is_retryable_io(ZURO_IO_TLS_NEGOTIATION_TIMEOUT));
    EXPECT_TRUE(zuro_error_code_is_retryable_io(ZURO_IO_SOCKET_CLOSED));
}

}  // namespace
