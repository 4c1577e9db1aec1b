#pragma once

#include "src/lib/engine/engine_profile.h"
#include "src/lib/engine/result_transport.h"

// What the query service reports of a work group, in the driver's terms: the engine that runs its
// queries and where it keeps their results.
struct WorkGroupFacts {
    EngineKind engine;
    ResultStorage storage;
};
