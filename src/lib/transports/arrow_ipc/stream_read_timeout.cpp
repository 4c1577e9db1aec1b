/*
 * Bounds blocking reads with one deadline, which the reading side sets and clears and a loop on a
 * pooled thread watches. Both sides meet on one mutex and condition variable, which also let the
 * destructor wait for the loop to leave the object.
 */
#include "src/lib/transports/arrow_ipc/stream_read_timeout.h"

#include "sdk/core/utils/threading/idle_thread_pool.h"

#include <utility>

namespace lumara::stream {

std::chrono::milliseconds QueryTimeoutLimit(uint64_t seconds) {
    // A hundred years: far beyond any wait, far within the steady clock's range.
    constexpr uint64_t kLongestSeconds = 100ULL * 366 * 24 * 3600;
    if (seconds > kLongestSeconds) return std::chrono::milliseconds(0);
    return std::chrono::seconds(static_cast<int64_t>(seconds));
}

StreamReadTimeout::StreamReadTimeout(std::chrono::milliseconds limit, std::function<void()> wake_up)
    : limit_(limit), wake_up_(std::move(wake_up)) {
    if (limit_.count() <= 0) return;
    // Set before the task is handed to the pool, so a destructor that runs before Watch has begun
    // still waits for it.
    watching_ = true;
    Zuro::Utils::Threading::IdleThreadPool::Shared().Run([this] { Watch(); });
}

StreamReadTimeout::~StreamReadTimeout() {
    std::unique_lock<std::mutex> lock(mutex_);
    ending_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !watching_; });
}

void StreamReadTimeout::Start(Clock::time_point origin) {
    if (limit_.count() <= 0) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        deadline_ = origin + limit_;
        woken_ = false;
    }
    changed_.notify_all();
}

void StreamReadTimeout::Stop() {
    if (limit_.count() <= 0) return;
    // The watch thread wakes under the same lock, so a wake-up still running finishes before this returns.
    std::lock_guard<std::mutex> lock(mutex_);
    deadline_.reset();
}

bool StreamReadTimeout::Expired() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return deadline_.has_value() && Clock::now() >= *deadline_;
}

void StreamReadTimeout::Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!ending_) {
        if (!deadline_ || woken_) {
            // Without the check of woken_, a passed deadline would call the wake-up again on each
            // turn until Stop.
            changed_.wait(lock);
        } else if (Clock::now() < *deadline_) {
            changed_.wait_until(lock, *deadline_);
        } else {
            woken_ = true;
            // Runs with mutex_ held, so a callback that calls Start, Stop or Expired would
            // deadlock.
            wake_up_();
        }
    }
    watching_ = false;
    changed_.notify_all();
}

}  // namespace lumara::stream
