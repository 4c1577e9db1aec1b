/*
 * Drives the scheduler with made-up times and checks which callbacks ran, in what order and with
 * what status. Most tests build named tasks through the fixture, and these write to one shared
 * Recorder, so its event list shows the order across tasks. Tests whose callbacks must schedule
 * further work use local structs instead, handed to the callback through its argument.
 */
#include "runtime/common/task_scheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/common/allocator.h"

namespace {

struct Recorder {
    std::vector<std::string> events;
};

// The task's argument points back to this whole struct, so it must not move or be destroyed while
// its task is queued.
struct NamedTask {
    zuro_task task;
    Recorder* recorder;
    std::string name;
};

void RecordRun(zuro_task* task, void* arg, zuro_task_status status) {
    auto* named = static_cast<NamedTask*>(arg);
    named->recorder->events.push_back(named->name + (status == ZURO_TASK_STATUS_CANCELED ? ":canceled" : ":ran"));
    (void)task;
}

// Gives each test a fresh scheduler. Tasks still waiting at the end are canceled in TearDown,
// while the recorder and the tasks they use still exist.
class TaskSchedulerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(zuro_task_scheduler_init(&scheduler_, zuro_default_allocator()), 0); }
    void TearDown() override { zuro_task_scheduler_clean_up(&scheduler_); }

    NamedTask* Make(const std::string& name) {
        // Each task is allocated on its own, because growing the vector moves its elements while
        // the scheduler still holds the tasks' addresses.
        tasks_.push_back(std::make_unique<NamedTask>());
        NamedTask* named = tasks_.back().get();
        named->recorder = &recorder_;
        named->name = name;
        zuro_task_init(&named->task, RecordRun, named, "test");
        return named;
    }

    zuro_task_scheduler scheduler_;
    Recorder recorder_;
    std::vector<std::unique_ptr<NamedTask>> tasks_;
};

TEST_F(TaskSchedulerTest, EmptySchedulerHasNoTasks) {
    // Starts at a value other than the expected one, to show that the call writes it even when
    // there are no tasks.
    uint64_t next = 0;
    EXPECT_FALSE(zuro_task_scheduler_has_tasks(&scheduler_, &next));
    EXPECT_EQ(next, UINT64_MAX);
}

TEST_F(TaskSchedulerTest, TimedTasksRunByTimeAfterImmediateOnes) {
    zuro_task_scheduler_schedule_future(&scheduler_, &Make("t30")->task, 30);
    zuro_task_scheduler_schedule_future(&scheduler_, &Make("t10")->task, 10);
    zuro_task_scheduler_schedule_future(&scheduler_, &Make("t40")->task, 40);
    zuro_task_scheduler_schedule_future(&scheduler_, &Make("t20")->task, 20);
    zuro_task_scheduler_schedule_now(&scheduler_, &Make("now")->task);
    uint64_t next = 1;
    EXPECT_TRUE(zuro_task_scheduler_has_tasks(&scheduler_, &next));
    EXPECT_EQ(next, 0u);
    // 39 lies between the last two times, so 30 is due and 40 must stay queued.
    zuro_task_scheduler_run_all(&scheduler_, 39);
    EXPECT_EQ(recorder_.events, (std::vector<std::string>{"now:ran", "t10:ran", "t20:ran", "t30:ran"}));
    EXPECT_TRUE(zuro_task_scheduler_has_tasks(&scheduler_, &next));
    EXPECT_EQ(next, 40u);
}

// The first run moves the immediate list aside before calling back, so the follow-up lands in the
// emptied list and only the second run sees it.
TEST_F(TaskSchedulerTest, TaskScheduledFromARunningTaskWaitsForTheNextRun) {
    struct Rescheduler {
        zuro_task task;
        zuro_task follow_up;
        zuro_task_scheduler* scheduler;
        int follow_up_runs = 0;
    } state;
    state.scheduler = &scheduler_;
    zuro_task_init(
        &state.follow_up,
        [](zuro_task*, void* arg, zuro_task_status) { ++static_cast<Rescheduler*>(arg)->follow_up_runs; }, &state,
        "follow-up");
    // The lambda captures nothing, as it must convert to a plain function pointer; the state
    // arrives through arg.
    zuro_task_init(
        &state.task,
        [](zuro_task*, void* arg, zuro_task_status) {
            auto* s = static_cast<Rescheduler*>(arg);
            zuro_task_scheduler_schedule_now(s->scheduler, &s->follow_up);
        },
        &state, "first");
    zuro_task_scheduler_schedule_now(&scheduler_, &state.task);
    zuro_task_scheduler_run_all(&scheduler_, 0);
    EXPECT_EQ(state.follow_up_runs, 0);
    zuro_task_scheduler_run_all(&scheduler_, 0);
    EXPECT_EQ(state.follow_up_runs, 1);
}

// Covers both ways out of the queues: the timed task is normally removed from the heap, the
// immediate one is unlinked from its list.
TEST_F(TaskSchedulerTest, CancelRunsOnceWithCanceledStatus) {
    NamedTask* timed = Make("timed");
    zuro_task_scheduler_schedule_future(&scheduler_, &timed->task, 5);
    zuro_task_scheduler_cancel_task(&scheduler_, &timed->task);
    NamedTask* now = Make("now");
    zuro_task_scheduler_schedule_now(&scheduler_, &now->task);
    zuro_task_scheduler_cancel_task(&scheduler_, &now->task);
    // Time 100 is past the 5 of the canceled task, so a task left behind would run here and add an
    // event.
    zuro_task_scheduler_run_all(&scheduler_, 100);
    EXPECT_EQ(recorder_.events, (std::vector<std::string>{"timed:canceled", "now:canceled"}));
    EXPECT_FALSE(timed->task.scheduled);
    EXPECT_FALSE(zuro_task_scheduler_has_tasks(&scheduler_, nullptr));
}

// Clean-up needs two passes: the first cancels the task at 500, whose callback queues another at
// 1000, and the second finds and cancels that one. Both structs of state live on the stack, so
// everything must be finished before the test returns.
TEST_F(TaskSchedulerTest, CleanUpCancelsEverythingIncludingWhatCallbacksSchedule) {
    struct Chain {
        zuro_task task;
        zuro_task next;
        zuro_task_scheduler* scheduler;
        std::vector<std::string> statuses;
    } chain;
    chain.scheduler = &scheduler_;
    zuro_task_init(
        &chain.next,
        [](zuro_task*, void* arg, zuro_task_status status) {
            static_cast<Chain*>(arg)->statuses.push_back(std::string("next:") + zuro_task_status_to_c_str(status));
        },
        &chain, "next");
    zuro_task_init(
        &chain.task,
        [](zuro_task*, void* arg, zuro_task_status status) {
            auto* c = static_cast<Chain*>(arg);
            c->statuses.push_back(std::string("first:") + zuro_task_status_to_c_str(status));
            zuro_task_scheduler_schedule_future(c->scheduler, &c->next, 1000);
        },
        &chain, "first");
    zuro_task_scheduler_schedule_future(&scheduler_, &chain.task, 500);
    zuro_task_scheduler_clean_up(&scheduler_);
    EXPECT_EQ(chain.statuses, (std::vector<std::string>{"first:<Canceled>", "next:<Canceled>"}));
}

// Clean-up is safe on a scheduler that was never set up and on one already cleaned; a task it cancelled
// is not cancelled a second time.
TEST(TaskScheduler, CleanUpIsSafeOnZeroedAndCleanedSchedulers) {
    // The braces zero the struct, so alloc is null and clean-up returns before it touches the
    // queue or the lists.
    zuro_task_scheduler scheduler{};
    zuro_task_scheduler_clean_up(&scheduler);
    EXPECT_FALSE(zuro_task_scheduler_is_valid(&scheduler));

    ASSERT_EQ(zuro_task_scheduler_init(&scheduler, zuro_default_allocator()), 0);
    EXPECT_TRUE(zuro_task_scheduler_is_valid(&scheduler));
    Recorder recorder;
    NamedTask pending{{}, &recorder, "pending"};
    zuro_task_init(&pending.task, RecordRun, &pending, "test");
    zuro_task_scheduler_schedule_future(&scheduler, &pending.task, 50);
    zuro_task_scheduler_clean_up(&scheduler);
    EXPECT_FALSE(zuro_task_scheduler_is_valid(&scheduler));
    // The first clean-up zeroed the scheduler, so this call does nothing and the event list below
    // still has one entry.
    zuro_task_scheduler_clean_up(&scheduler);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"pending:canceled"}));
}

}  // namespace
