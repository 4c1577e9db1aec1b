#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

class OdbcHandle;

// The gate every call on one handle passes: how many calls are inside the handle, and whether a free is taking
// it. ODBC lets an application use a handle from several threads, so a free may meet a call that another thread
// still runs on the handle, or on a handle the free takes with it. The rule is:
//
//   A free closes the gates of the handle and of every handle it takes with it (a statement's implicit
//   descriptors; a connection's statements, their descriptors and its explicit descriptors) only where no call
//   but the free's own is inside. Where one is, the free answers HY010 and frees nothing: the application lets
//   the call return (SQLCancel ends a running query) and frees again. A call that meets a closed gate waits
//   until the free has either gone through, when it answers SQL_INVALID_HANDLE, or given up.
//
// A free of a descriptor the application allocated also closes, for as long as it runs, the gates of the
// statements that use it as their row or parameter descriptor (their calls read and write it), and reopens
// them once the descriptor is gone.
//
// A free never waits for a call, so a free that meets a call that waits for the service answers at once.
//
// The gate lives in memory that is never given back: a thread holding a handle value that the application has
// just freed may still read and write it. A handle holds its gate from its registration until it is destroyed;
// the gate then serves a later handle under a new generation, so that an admission asked for the old handle is
// refused. An admission and its end are one atomic add each, on the gate's own cache line.
class alignas(64) HandleCallGate {
public:
    enum class Admission { kAdmitted, kGone, kClosing };

    HandleCallGate() noexcept = default;
    HandleCallGate(const HandleCallGate&) = delete;
    HandleCallGate& operator=(const HandleCallGate&) = delete;

    // A gate for a new handle, taken from the gates no handle holds.
    static HandleCallGate& Acquire();

    // The generation of the handle that holds the gate now.
    uint64_t Generation() const noexcept { return state_.load(std::memory_order_acquire) >> kGenerationShift; }

    // Admits a call on the handle of `generation`: kAdmitted, and the handle stays whole until Leave. kGone once
    // that handle has been destroyed; kClosing while a free is taking it (WaitWhileClosing, then ask again).
    Admission Enter(uint64_t generation) noexcept {
        // A value kept from a handle long gone does not touch the count of the handle that holds the gate now.
        if ((state_.load(std::memory_order_relaxed) >> kGenerationShift) != generation) return Admission::kGone;
        const uint64_t before = state_.fetch_add(kCall, std::memory_order_acquire);
        if ((before & ~kCallMask) == generation << kGenerationShift) return Admission::kAdmitted;
        Leave();
        return (before >> kGenerationShift) == generation ? Admission::kClosing : Admission::kGone;
    }
    void Leave() noexcept {
        const uint64_t before = state_.fetch_sub(kCall, std::memory_order_release);
        if ((before & kRetired) != 0) [[unlikely]] ReleaseIfIdle(before - kCall);
    }
    void WaitWhileClosing(uint64_t generation) const noexcept;

    // For a free (ClosingHandles): closes the gate when exactly `own_calls` calls are inside (the free's own
    // call on the handle, or none), else leaves it open and answers false.
    bool Close(uint64_t own_calls) noexcept;
    // The free gave up: calls are admitted again.
    void Reopen() noexcept;
    // The handle is destroyed: calls asked for it are refused from now on, and the gate goes back to the
    // gates no handle holds once the last call inside has left.
    void Retire() noexcept;

private:
    // Calls inside, a free taking the handle, the handle destroyed with calls still inside, and the generation.
    static constexpr uint64_t kCall = 1;
    static constexpr uint64_t kCallMask = (uint64_t{1} << 24) - 1;
    static constexpr uint64_t kClosing = uint64_t{1} << 24;
    static constexpr uint64_t kRetired = uint64_t{1} << 25;
    static constexpr int kGenerationShift = 26;

    // Gives a retired gate that no call holds back, once.
    void ReleaseIfIdle(uint64_t state) noexcept;

    std::atomic<uint64_t> state_{0};
    // The next gate no handle holds.
    HandleCallGate* next_idle_ = nullptr;
    friend class HandleCallGatePool;
};

// The gates one free closes, reopened when the free gives up (an exception, or no Keep) and kept closed when it
// goes through: the handles' destruction then retires them.
class ClosingHandles {
public:
    ClosingHandles() = default;
    ~ClosingHandles();
    ClosingHandles(const ClosingHandles&) = delete;
    ClosingHandles& operator=(const ClosingHandles&) = delete;

    // The SQLSTATE and text of a free refused because a call is inside a handle it would take.
    static constexpr const char* kRefusalState = "HY010";
    static constexpr const char* kRefusalText =
        "Function sequence error: a call on this handle, or on a statement or descriptor that goes with it, is "
        "still running on another thread; let it return (SQLCancel ends a running query), then call again.";

    // The handle the free is called on; false when another call is inside it too. Nothing is thrown: the
    // caller then must not write to the handle, whose diagnostics are that other call's.
    [[nodiscard]] bool CloseCalledHandle(const OdbcHandle& handle) noexcept;
    // A handle the free takes with it; HY010 when a call is inside it.
    void CloseTakenHandle(const OdbcHandle& handle);
    // The free goes through.
    void Keep() noexcept {
        closed_.clear();
        called_ = nullptr;
    }

private:
    std::vector<HandleCallGate*> closed_;
    HandleCallGate* called_ = nullptr;
};
