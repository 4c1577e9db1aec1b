#pragma once

// A free that meets another thread's call inside the very handle it is asked to free is refused (HY010) without
// a word written to the handle; so is a disconnect, which frees what the connection holds, that meets a call on
// the connection itself: the handle's diagnostics belong to the call that runs on it, which reports them once it
// returns, and a refusal posted there would stand before that call's own records or replace them.
//
// The refusal is kept for the thread that asked for the free instead. To that thread the free is the last
// function it called on the handle, so SQLGetDiagRec and SQLGetDiagField on the handle from that thread read the
// refusal, up to the thread's next call on the handle that leaves diagnostics of its own. Every other thread
// reads the handle's own records. A thread keeps one refusal, its last.

#include "src/lib/core/diagnostic_manager.h"
#include "src/lib/odbc_handles/handle_call_gate.h"
#include "src/lib/odbc_handles/odbc_handle.h"

#include <sql.h>

#include <cstdint>

namespace lumara::driver_dispatch {

// The handle a free of this thread was refused on, by its gate and the generation the gate had for it: a gate
// serves later handles under later generations.
struct RefusedFree {
    const HandleCallGate* gate = nullptr;
    uint64_t generation = 0;
};

// Trivially destructible: nothing of it runs at a thread's exit.
inline thread_local RefusedFree t_refused_free;

// Called by the refused free, which is admitted on the handle.
inline void RememberRefusedFree(const OdbcHandle& handle) noexcept {
    t_refused_free = RefusedFree{&handle.CallGate(), handle.CallGate().Generation()};
}

// The thread's call on the handle leaves its own diagnostics there.
inline void ForgetRefusedFree(const OdbcHandle& handle) noexcept {
    if (t_refused_free.gate == &handle.CallGate()) t_refused_free = RefusedFree{};
}

// Whether the last call this thread made on the handle, which it is admitted on, was a refused free.
inline bool LastCallWasRefusedFree(const OdbcHandle& handle) noexcept {
    return t_refused_free.gate == &handle.CallGate() && t_refused_free.generation == handle.CallGate().Generation();
}

// The diagnostics the refused free's caller reads: the header of a call that failed, and the refusal's record.
inline void PostFreeRefusal(DiagnosticManager& diagnostics) {
    diagnostics.AddRecord(ClosingHandles::kRefusalState, ClosingHandles::kRefusalText, 0);
    diagnostics.SetReturnCode(SQL_ERROR);
}

}  // namespace lumara::driver_dispatch
