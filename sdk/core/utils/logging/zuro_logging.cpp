/*
 * Holds the process-wide log system in two owning slots, current and parked, and lets log sites
 * reach the current one through an atomic pointer. Installing, parking and removing move
 * shared_ptrs between the slots and locals. Each of them changes the current slot and its raw
 * mirror in the same locked section, so that concurrent changes can't leave the two naming
 * different systems.
 */
#include "sdk/core/utils/logging/zuro_logging.h"

#include "compat/thread/fork_guarded_mutex.h"
#include "sdk/core/utils/logging/log_system_interface.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace Zuro::Utils::Logging {
namespace {

// A leaf lock: under it the slots are only swapped; what they held is let go after it.
struct LogSystemSlots {
    compat::thread::ForkGuardedMutex mutex;
    std::shared_ptr<LogSystemInterface> current;
    std::shared_ptr<LogSystemInterface> parked;
    // Mirrors `current` for the lock-free reads of every log site.
    std::atomic<LogSystemInterface*> currentRaw{nullptr};
};

LogSystemSlots& Slots() {
    static LogSystemSlots* slots = new LogSystemSlots();  // outlives every static that may log at exit
    return *slots;
}

}  // namespace

LogSystemInterface* GetLogSystem() {
    return Slots().currentRaw.load(std::memory_order_acquire);
}

void InstallLogSystem(std::shared_ptr<LogSystemInterface> logSystem) {
    auto& slots = Slots();
    std::shared_ptr<LogSystemInterface> previous;
    {
        const std::lock_guard<compat::thread::ForkGuardedMutex> lock(slots.mutex);
        previous = std::move(slots.current);
        slots.current = std::move(logSystem);
        // Pairs with the acquire load in GetLogSystem: a thread that sees the new pointer also
        // sees what was written to the system before this store. An empty argument stores null,
        // which turns logging off.
        slots.currentRaw.store(slots.current.get(), std::memory_order_release);
    }
}

void ParkLogSystem(std::shared_ptr<LogSystemInterface> logSystem) {
    auto& slots = Slots();
    std::shared_ptr<LogSystemInterface> previouslyParked;
    {
        const std::lock_guard<compat::thread::ForkGuardedMutex> lock(slots.mutex);
        // Each slot is emptied before it is filled. With A current and B parked, parking for C
        // leaves C current and A parked, and B's reference is dropped on return.
        previouslyParked = std::move(slots.parked);
        slots.parked = std::move(slots.current);
        slots.current = std::move(logSystem);
        slots.currentRaw.store(slots.current.get(), std::memory_order_release);
    }
}

void RemoveLogSystem() {
    auto& slots = Slots();
    std::shared_ptr<LogSystemInterface> current;
    {
        const std::lock_guard<compat::thread::ForkGuardedMutex> lock(slots.mutex);
        slots.currentRaw.store(nullptr, std::memory_order_release);
        current = std::move(slots.current);
    }
    current.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::shared_ptr<LogSystemInterface> parked;
    {
        const std::lock_guard<compat::thread::ForkGuardedMutex> lock(slots.mutex);
        parked = std::move(slots.parked);
    }
}

}  // namespace Zuro::Utils::Logging
