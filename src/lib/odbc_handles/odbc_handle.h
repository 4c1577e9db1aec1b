#pragma once

#include "src/lib/core/diagnostic_manager.h"

#include <sql.h>

class HandleCallGate;

// Base of the four handle classes. Its first base is the handle's diagnostics, so the object the registry
// yields is also the store the dispatch clears and posts to.
class OdbcHandle : public DiagnosticManager {
public:
    virtual ~OdbcHandle();
    // Releases the handle through its owner, with the handles it takes with it; the object is gone afterwards.
    // The free's call has closed the handle's own gate; this closes the gates of the handles it takes (HY010
    // when a call is inside one, see HandleCallGate). It throws only while nothing is freed yet: the dispatch
    // posts a failure on the handle.
    virtual void DeallocateSelf() = 0;

    // The value the application holds: the address of the handle object itself.
    SQLHANDLE GetHandle() const noexcept { return const_cast<OdbcHandle*>(this); }
    // The gate of the calls on this handle, from its registration on.
    HandleCallGate& CallGate() const noexcept { return *call_gate_; }

private:
    friend class HandleRegistry;
    HandleCallGate* call_gate_ = nullptr;
};
