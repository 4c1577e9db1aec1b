#pragma once

#include "src/lib/engine/result_transport.h"

#include <string>

// What the query service reports of a work group: the effective engine version its queries run on (empty when
// it reports none; read as an engine only when the EngineVersion setting chooses none) and where it keeps their
// results.
struct WorkGroupFacts {
    std::string engine_version;
    ResultStorage storage;
};
