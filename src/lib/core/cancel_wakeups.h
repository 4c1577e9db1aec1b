#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

// What a statement's cancel wakes besides raising its flag: a wait that no flag can reach (a read blocked on
// the service's bytes) registers a wake-up here for as long as it can wait. SQLCancel calls every wake-up on
// its own thread after raising the flag, so the woken wait sees the flag when it looks.
class CancelWakeups {
public:
    using WakeUp = std::function<void()>;

    // Keeps `wake_up` until the registration ends.
    class Registration {
    public:
        Registration() = default;
        Registration(CancelWakeups* wakeups, WakeUp wake_up);
        ~Registration();
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    private:
        CancelWakeups* wakeups_ = nullptr;
        uint64_t id_ = 0;
    };

    // Calls every registered wake-up. A registration that ends meanwhile waits until its wake-up returned.
    void WakeAll();

private:
    std::mutex mutex_;
    std::map<uint64_t, WakeUp> wake_ups_;
    uint64_t next_id_ = 1;
};
