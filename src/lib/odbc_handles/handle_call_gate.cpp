#include "src/lib/odbc_handles/handle_call_gate.h"

#include "compat/thread/fork_guarded_mutex.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/odbc_handles/odbc_handle.h"

#include <cstddef>
#include <mutex>

// The gates no handle holds. Gates are made a block at a time and never destroyed, not even by the process's
// exit: a thread may allocate or free a handle while the exit runs. Any application thread may be inside an
// allocation or a free as the process forks, and the child allocates handles of its own: a leaf lock, under
// which a gate is only linked in or out (and a block of them allocated).
class HandleCallGatePool {
public:
    static HandleCallGatePool& Instance() {
        static HandleCallGatePool* const pool = new HandleCallGatePool();
        return *pool;
    }

    HandleCallGate& Take() {
        const std::lock_guard<compat::thread::ForkGuardedMutex> lock(mutex_);
        if (idle_ == nullptr) {
            HandleCallGate* const block = new HandleCallGate[kBlockGates];
            for (std::size_t index = 0; index < kBlockGates; ++index) Give(block[index]);
        }
        HandleCallGate& gate = *idle_;
        idle_ = gate.next_idle_;
        gate.next_idle_ = nullptr;
        return gate;
    }

    void Return(HandleCallGate& gate) noexcept {
        const std::lock_guard<compat::thread::ForkGuardedMutex> lock(mutex_);
        Give(gate);
    }

private:
    static constexpr std::size_t kBlockGates = 64;

    void Give(HandleCallGate& gate) noexcept {
        gate.next_idle_ = idle_;
        idle_ = &gate;
    }

    compat::thread::ForkGuardedMutex mutex_;
    HandleCallGate* idle_ = nullptr;
};

HandleCallGate& HandleCallGate::Acquire() {
    return HandleCallGatePool::Instance().Take();
}

void HandleCallGate::WaitWhileClosing(uint64_t generation) const noexcept {
    uint64_t state = state_.load(std::memory_order_acquire);
    while ((state >> kGenerationShift) == generation && (state & kClosing) != 0) {
        state_.wait(state, std::memory_order_acquire);
        state = state_.load(std::memory_order_acquire);
    }
}

bool HandleCallGate::Close(uint64_t own_calls) noexcept {
    // The generation is the live one: the free holds the handle.
    const uint64_t state = state_.load(std::memory_order_relaxed);
    uint64_t open = (state & ~(kCallMask | kClosing | kRetired)) | own_calls;
    return state_.compare_exchange_strong(open, open | kClosing, std::memory_order_acq_rel, std::memory_order_relaxed);
}

void HandleCallGate::Reopen() noexcept {
    state_.fetch_and(~kClosing, std::memory_order_release);
    state_.notify_all();
}

void HandleCallGate::Retire() noexcept {
    uint64_t state = state_.load(std::memory_order_relaxed);
    uint64_t retired = 0;
    do {
        // A call that leaves later finds kRetired and gives the gate back if it is the last one.
        retired = (((state >> kGenerationShift) + 1) << kGenerationShift) | kRetired | (state & kCallMask);
    } while (!state_.compare_exchange_weak(state, retired, std::memory_order_acq_rel, std::memory_order_relaxed));
    state_.notify_all();
    ReleaseIfIdle(retired);
}

void HandleCallGate::ReleaseIfIdle(uint64_t state) noexcept {
    if ((state & (kRetired | kCallMask)) != kRetired) return;
    // Of the threads that saw the gate retired and idle, the one whose exchange clears kRetired gives it back.
    if (state_.compare_exchange_strong(state, state & ~kRetired, std::memory_order_acq_rel,
                                       std::memory_order_relaxed)) {
        HandleCallGatePool::Instance().Return(*this);
    }
}

ClosingHandles::~ClosingHandles() {
    for (HandleCallGate* gate : closed_) gate->Reopen();
    if (called_ != nullptr) called_->Reopen();
}

bool ClosingHandles::CloseCalledHandle(const OdbcHandle& handle) noexcept {
    HandleCallGate& gate = handle.CallGate();
    if (!gate.Close(1)) return false;
    called_ = &gate;
    return true;
}

void ClosingHandles::CloseTakenHandle(const OdbcHandle& handle) {
    HandleCallGate& gate = handle.CallGate();
    closed_.reserve(closed_.size() + 1);
    if (!gate.Close(0)) ThrowSqlException(kRefusalText, kRefusalState);
    closed_.push_back(&gate);
}
