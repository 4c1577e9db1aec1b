/*
 * Keeps callbacks in a mutex-guarded map for as long as their Registration lives. WakeAll holds
 * the mutex while it calls them, so a wake-up must not start or end a registration on the same
 * object.
 */
#include "src/lib/core/cancel_wakeups.h"

#include <utility>

CancelWakeups::Registration::Registration(CancelWakeups* wakeups, WakeUp wake_up) : wakeups_(wakeups) {
    if (wakeups_ == nullptr) return;
    std::lock_guard<std::mutex> lock(wakeups_->mutex_);
    id_ = wakeups_->next_id_++;
    wakeups_->wake_ups_.emplace(id_, std::move(wake_up));
}

CancelWakeups::Registration::~Registration() {
    if (wakeups_ == nullptr) return;
    std::lock_guard<std::mutex> lock(wakeups_->mutex_);
    wakeups_->wake_ups_.erase(id_);
}

void CancelWakeups::WakeAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [id, wake_up] : wake_ups_) wake_up();
}
