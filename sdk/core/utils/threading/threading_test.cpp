/*
 * Exercises the semaphore, the reader-writer lock, both executors and the component registry.
 * Blocking is observed by running the blocked call on a second thread and checking it through
 * timed future waits, sleeps and atomic flags. The DefaultExecutor tests install a capturing log
 * system before they create the executor, search its lines for the expected message and remove it
 * at the end. The registry test counts callbacks in plain integers passed as the component
 * pointers.
 */
#include "sdk/core/utils/logging/formatted_log_system.h"
#include "sdk/core/utils/logging/zuro_logging.h"
#include "sdk/core/utils/threading/component_registry.h"
#include "sdk/core/utils/threading/executor.h"
#include "sdk/core/utils/threading/reader_writer_lock.h"
#include "sdk/core/utils/threading/semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace Zuro::Utils::Threading;
using namespace std::chrono_literals;

class CapturingLogSystem : public Zuro::Utils::Logging::FormattedLogSystem {
public:
    CapturingLogSystem() : FormattedLogSystem(Zuro::Utils::Logging::LogLevel::Trace) {}
    void Flush() override {}
    // Returns a copy made under the mutex, so a test can walk the lines while worker threads still
    // append through WriteLine.
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }

protected:
    void WriteLine(const std::string& line) override {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    }

private:
    std::mutex mutex;
    std::vector<std::string> lines;
};

TEST(Semaphore, CountStopsAtTheCeiling) {
    Semaphore semaphore(0, 1);
    semaphore.Release();
    semaphore.Release();
    semaphore.WaitOne();
    auto second = std::async(std::launch::async, [&semaphore] { semaphore.WaitOne(); });
    // The two releases above left a single permit, which the first WaitOne took, so this second
    // wait has to time out.
    EXPECT_EQ(second.wait_for(50ms), std::future_status::timeout);
    // Without this permit the task would stay blocked and get() would never return.
    semaphore.Release();
    second.get();
}

TEST(ReaderWriterLock, WriterWaitsForReadersAndBlocksNewOnes) {
    ReaderWriterLock lock;
    for (int i = 0; i < 3; ++i) lock.LockReader();
    std::atomic<bool> writerIn{false};
    // Stays set once the writer got in: on a busy machine the writer may come and go before this thread
    // looks, and waiting for writerIn itself would then never end.
    std::atomic<bool> writerEntered{false};
    auto writer = std::async(std::launch::async, [&] {
        lock.LockWriter();
        writerIn = true;
        writerEntered = true;
        std::this_thread::sleep_for(30ms);
        writerIn = false;
        lock.UnlockWriter();
    });
    // Gives the writer time to reach LockWriter while all three read locks are held.
    std::this_thread::sleep_for(30ms);
    lock.UnlockReader();
    lock.UnlockReader();
    std::this_thread::sleep_for(30ms);
    // Two of the three readers have left, so one holdout must still keep the writer out.
    EXPECT_FALSE(writerEntered.load());
    lock.UnlockReader();
    while (!writerEntered.load()) std::this_thread::yield();
    lock.LockReader();  // waits for UnlockWriter
    // The writer clears writerIn before UnlockWriter, so a reader admitted after it cannot see
    // true.
    EXPECT_FALSE(writerIn.load());
    lock.UnlockReader();
    writer.get();
}

TEST(DefaultExecutor, RunsTasksAndRefusesAfterStop) {
    auto logSystem = std::make_shared<CapturingLogSystem>();
    Zuro::Utils::Logging::InstallLogSystem(logSystem);
    std::atomic<int> ran{0};
    {
        DefaultExecutor executor;
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(executor.Submit([&ran] {
                std::this_thread::sleep_for(10ms);
                ++ran;
            }));
        executor.StopAndWait();
        // All five tasks must have finished by now, including those still queued when the stop
        // began.
        EXPECT_EQ(ran.load(), 5);
        EXPECT_FALSE(executor.Submit([&ran] { ++ran; }));
    }
    // Checked again after the executor's destructor has run: a count of 6 would mean the refused
    // task was executed after all.
    EXPECT_EQ(ran.load(), 5);
    int refusals = 0;
    for (const auto& line : logSystem->Lines()) {
        // The comparison adds 1 for a matching line and 0 otherwise, so the sum is the number of
        // refusals logged.
        refusals += line.find("Unable to submit async task: the executor is shut down!") != std::string::npos;
    }
    EXPECT_EQ(refusals, 1);
    Zuro::Utils::Logging::RemoveLogSystem();
}

TEST(DefaultExecutor, DestroyedFromItsOwnTaskDoesNotWaitForItself) {
    auto logSystem = std::make_shared<CapturingLogSystem>();
    Zuro::Utils::Logging::InstallLogSystem(logSystem);
    auto* executor = new DefaultExecutor();
    std::promise<void> done;
    executor->Submit([executor, &done] {
        // The destructor runs on the executor's own worker here; if it joined that thread, the
        // promise below would not be set and the five-second wait would fail.
        delete executor;
        done.set_value();
    });
    EXPECT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
    std::this_thread::sleep_for(20ms);
    bool warned = false;
    for (const auto& line : logSystem->Lines()) {
        warned = warned || line.find("DefaultExecutor is getting destructed from one of it's worker threads!") !=
                               std::string::npos;
    }
    EXPECT_TRUE(warned);
    Zuro::Utils::Logging::RemoveLogSystem();
}

TEST(SameThreadExecutor, RunsQueuedTasksInOrderOnStop) {
    std::vector<int> order;
    SameThreadExecutor executor;
    executor.Submit([&] { order.push_back(1); });
    executor.Submit([&] {
        order.push_back(2);
        // Submitted while the queue is being drained by StopAndWait, this task must still run,
        // after the two queued before it.
        executor.Submit([&] { order.push_back(3); });
    });
    EXPECT_TRUE(order.empty());
    executor.StopAndWait();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// Adds 1 for the reason -1 and 100 for another value, so a total of 1 proves exactly one call with
// the expected reason.
int CountTermination(void* component, int64_t reason) {
    *static_cast<int*>(component) += reason == -1 ? 1 : 100;
    return 0;
}

TEST(ComponentRegistry, RecordsOnlyWhileInitialised) {
    namespace registry = Zuro::Utils::ComponentRegistry;
    int before = 0;
    int during = 0;
    // No registry exists yet, so this entry must be dropped; otherwise termination would raise the
    // counter before.
    registry::RegisterComponent("early", &before, CountTermination);
    registry::CreateComponentRegistry();
    registry::RegisterComponent("client", &during, CountTermination);
    registry::RegisterComponent("gone", &before, CountTermination);
    // Removal goes by component pointer, which takes out "gone" and leaves "client" as the only
    // entry to terminate.
    registry::DeRegisterComponent(&before);
    registry::TerminateComponents();
    registry::DestroyComponentRegistry();
    EXPECT_EQ(before, 0);
    EXPECT_EQ(during, 1);
    registry::DeRegisterComponent(&during);  // after shut-down: logged, no effect
}

}  // namespace
