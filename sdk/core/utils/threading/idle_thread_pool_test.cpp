#include "sdk/core/utils/threading/idle_thread_pool.h"

#include "compat/thread/testing/forked_child.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

namespace {

using Zuro::Utils::Threading::IdleThreadPool;
using namespace std::chrono_literals;

// Tasks run one after another reuse the threads of those before: fewer threads than tasks, where a thread per
// task would give every task its own (kernel thread ids are not handed out again at once).
TEST(IdleThreadPoolTest, TasksInTurnReuseTheirThreads) {
    IdleThreadPool pool(2, 60s);
    constexpr int kTasks = 50;
    std::set<pid_t> threads;
    for (int task = 0; task < kTasks; ++task) {
        std::promise<pid_t> ran;
        pool.Run([&ran] { ran.set_value(gettid()); });
        threads.insert(ran.get_future().get());
    }
    EXPECT_LT(threads.size(), static_cast<std::size_t>(kTasks));
}

// A task never waits for another: one that waits for a later task's answer gets it, whether the pool has an
// idle thread or none, and tasks started while all threads are busy all run.
TEST(IdleThreadPoolTest, ATaskThatWaitsForALaterOneDoesNotBlockIt) {
    for (const std::size_t most_idle : {std::size_t{0}, std::size_t{1}, std::size_t{4}}) {
        IdleThreadPool pool(most_idle, 60s);
        for (int round = 0; round < 3; ++round) {
            std::promise<void> later_ran;
            std::promise<void> first_done;
            pool.Run([&later_ran, &first_done] {
                later_ran.get_future().wait();
                first_done.set_value();
            });
            pool.Run([&later_ran] { later_ran.set_value(); });
            first_done.get_future().wait();
        }
    }
}

// Destroying the pool waits for a task still running, and idle threads end with it.
TEST(IdleThreadPoolTest, DestructionWaitsForARunningTask) {
    std::atomic<bool> go{false};
    std::atomic<bool> done{false};
    {
        IdleThreadPool pool(4, 60s);
        std::promise<void> idle_ran;
        pool.Run([&idle_ran] { idle_ran.set_value(); });
        idle_ran.get_future().wait();
        pool.Run([&go, &done] {
            while (!go) std::this_thread::yield();
            done = true;
        });
        go = true;
    }
    EXPECT_TRUE(done);
}

// A forked child has none of its parent's threads: its tasks run on threads of its own, however many of the
// parent's were idle at the fork (and waiting on the pool's condition variable), a task handed to an idle
// thread of the child's runs at once, and the child's pool's end does not wait for the parent's threads. The
// parent's pool goes on as before.
TEST(IdleThreadPoolTest, AForkedChildRunsItsTasksOnThreadsOfItsOwn) {
    auto* pool = new IdleThreadPool(4, 60s);
    // Two of the parent's threads idle at the fork: two tasks at once, the first waiting for the second.
    std::promise<void> second_ran;
    std::promise<void> first_done;
    pool->Run([&second_ran, &first_done] {
        second_ran.get_future().wait();
        first_done.set_value();
    });
    pool->Run([&second_ran] { second_ran.set_value(); });
    first_done.get_future().wait();
    const int child = compat::thread::testing::RunInForkedChild([pool] {
        for (int task = 0; task < 3; ++task) {
            std::promise<pid_t> ran;
            auto answer = ran.get_future();
            pool->Run([&ran] { ran.set_value(gettid()); });
            if (answer.wait_for(5s) != std::future_status::ready || answer.get() == getpid()) return 1;
            // Time for the thread to wait idle, so that the next task is handed to it.
            std::this_thread::sleep_for(50ms);
        }
        delete pool;
        return 0;
    });
    EXPECT_EQ(child, 0);
    std::promise<void> parent_ran;
    pool->Run([&parent_ran] { parent_ran.set_value(); });
    EXPECT_EQ(parent_ran.get_future().wait_for(5s), std::future_status::ready);
    delete pool;
}

}  // namespace
