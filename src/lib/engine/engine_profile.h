#pragma once

#include <cstdint>
#include <string_view>

class TransportResolutionTable;

// The SQL engines behind the query service.
enum class EngineKind : int32_t {
    kTrino = 0,
    kDuckDb = 1,
};

// The constant record of one engine. Engine-dependent code reaches the engine through it; the query
// execution layer adds its dialect, type vocabulary and capabilities.
struct EngineProfile {
    EngineKind kind;
    std::string_view name;
    const TransportResolutionTable& transports;
};

// The process-wide profile of the kind: "Lumara engine version 3" or "DuckDB". Any other kind is an
// HY000 "Unhandled engine version in profile selection.".
const EngineProfile& SelectEngineProfile(EngineKind kind);
