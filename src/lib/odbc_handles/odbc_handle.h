#pragma once

#include "src/lib/core/diagnostic_manager.h"

#include <sql.h>

// Base of the four handle classes. Its first base is the handle's diagnostics, so the object the registry
// yields is also the store the dispatch clears and posts to.
class OdbcHandle : public DiagnosticManager {
public:
    virtual ~OdbcHandle();
    // Releases the handle through its owner; the object is gone afterwards.
    virtual void DeallocateSelf() = 0;

    // The value the application holds: the address of the handle object itself.
    SQLHANDLE GetHandle() const noexcept { return const_cast<OdbcHandle*>(this); }
};
