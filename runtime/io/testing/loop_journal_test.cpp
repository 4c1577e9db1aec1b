#include "runtime/io/testing/loop_journal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "runtime/common/allocator.h"
#include "runtime/common/task_scheduler.h"
#include "runtime/io/event_loop.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kShortWait = 100ms;

// A loop whose thread a test can hold in a task of its own, as a loaded machine holds it.
class HeldLoop : public ::testing::Test {
protected:
    HeldLoop() {
        group_ = zuro_event_loop_group_new_default(zuro_default_allocator(), 1, nullptr);
        loop_ = zuro_event_loop_group_get_next_loop(group_);
    }
    ~HeldLoop() override {
        Release();
        zuro_event_loop_group_release(group_);
    }

    // Keeps the loop's thread busy until Release.
    void Hold() {
        zuro_task_init(
            &hold_task_,
            [](zuro_task*, void* arg, zuro_task_status) { static_cast<HeldLoop*>(arg)->released_.wait(); },
            this, "held_loop");
        zuro_event_loop_schedule_task_now(loop_, &hold_task_);
    }
    void Release() {
        if (!release_opened_) release_.set_value();
        release_opened_ = true;
    }

    zuro_event_loop_group* group_ = nullptr;
    zuro_event_loop* loop_ = nullptr;

private:
    zuro_task hold_task_{};
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
    bool release_opened_ = false;
};

// The wait gives up while the call is still queued: the call must never run afterwards, since what it
// captured by reference is gone by then.
TEST_F(HeldLoop, ACallStillQueuedWhenTheWaitEndsNeverRuns) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    Hold();
    {
        int written = 0;
        EXPECT_FALSE(runtime_testing::RunOnLoop(
            loop_,
            [&written, calls] {
                written = 1;
                ++*calls;
            },
            kShortWait));
    }
    Release();
    ASSERT_TRUE(runtime_testing::RunOnLoop(loop_, [] {}));
    EXPECT_EQ(*calls, 0);
}

// The call started before the wait ended: the caller must not return while it still runs.
TEST_F(HeldLoop, ACallRunningWhenTheWaitEndsIsWaitedFor) {
    bool finished = false;
    EXPECT_TRUE(runtime_testing::RunOnLoop(
        loop_,
        [&finished] {
            std::this_thread::sleep_for(kShortWait * 3);
            finished = true;
        },
        kShortWait));
    EXPECT_TRUE(finished) << "returned while the call ran";
}

}  // namespace
