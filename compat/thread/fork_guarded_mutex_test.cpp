#include "compat/thread/fork_guarded_mutex.h"

#include "compat/thread/testing/forked_child.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace compat::thread {
namespace {

constexpr auto kHeldFor = std::chrono::milliseconds(100);
constexpr auto kChildLimit = std::chrono::seconds(2);

// A thread of the parent's that holds a lock for a moment while the test forks, then waits, allocating nothing,
// until the test lets it end: neither its hold nor its end may meet the fork by luck.
class ForkGuardHolder {
public:
    template <typename Hold>
    explicit ForkGuardHolder(Hold hold)
        : thread_([this, hold] {
              hold(held_);
              released_.wait(false);
          }) {
        held_.wait(false);
    }
    ~ForkGuardHolder() {
        released_ = true;
        released_.notify_one();
        thread_.join();
    }
    ForkGuardHolder(const ForkGuardHolder&) = delete;
    ForkGuardHolder& operator=(const ForkGuardHolder&) = delete;

private:
    std::atomic<bool> held_{false};
    std::atomic<bool> released_{false};
    std::thread thread_;
};

// Says the lock is held, then keeps it a moment, sleeping.
template <typename Lockable>
void HoldForAMoment(Lockable& lock, std::atomic<bool>& held) {
    const std::lock_guard<Lockable> hold(lock);
    held = true;
    held.notify_one();
    std::this_thread::sleep_for(kHeldFor);
}

// The fork waits for the holder to let the lock go, so the child finds it free and the parent's holder goes on.
TEST(ForkGuardedMutex, AChildForkedWhileAnotherThreadHoldsItTakesItAtOnce) {
    static auto& mutex = *new ForkGuardedMutex();
    const ForkGuardHolder holder([](std::atomic<bool>& held) { HoldForAMoment(mutex, held); });
    const int child = testing::RunInForkedChild(
        [] {
            const std::lock_guard<ForkGuardedMutex> lock(mutex);
            return 0;
        },
        kChildLimit);
    EXPECT_EQ(child, 0);
    const std::lock_guard<ForkGuardedMutex> lock(mutex);
}

// A leaf lock may be taken while a piece's lock is held (a log line masks the live secrets under the log's lock),
// never the other way round: the fork takes the piece's lock first, whatever the order they were registered in,
// so it never holds the leaf lock that the piece's holder waits for. The whole scene runs in a child of its own:
// in the wrong order the fork of its grandchild would wait for ever.
TEST(ForkGuardedMutex, AForkTakesTheLeafLocksAfterThoseOfThePiecesTheirHoldersMayHold) {
    const int scene = testing::RunInForkedChild(
        [] {
            std::mutex piece;
            const ForkRegistration piece_registration(LockAroundForkHandlers(piece));
            ForkGuardedMutex leaf;
            const ForkGuardHolder holder([&piece, &leaf](std::atomic<bool>& held) {
                const std::lock_guard<std::mutex> outer(piece);
                held = true;
                held.notify_one();
                std::this_thread::sleep_for(kHeldFor);
                const std::lock_guard<ForkGuardedMutex> inner(leaf);
            });
            return testing::RunInForkedChild(
                [&piece, &leaf] {
                    const std::scoped_lock both(piece, leaf);
                    return 0;
                },
                kChildLimit);
        },
        2 * kChildLimit);
    EXPECT_EQ(scene, 0);
}

}  // namespace
}  // namespace compat::thread
