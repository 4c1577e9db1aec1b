#pragma once

#include "src/lib/core/ttl_single_flight_cache.h"
#include "src/lib/engine/engine_profile.h"

#include <optional>
#include <string>
#include <string_view>

struct WorkGroupFacts;

// The engine whose profile name is exactly the text (names compare case-sensitively).
std::optional<EngineKind> FindEngineKindByName(std::string_view name);

// The engine named by the text. HY000 "Unrecognized engine version '<text>' <source>. Accepted values are
// 'Lumara engine version 3' and 'DuckDB'." when no profile has that name.
EngineKind ParseEngineKind(const std::string& text, const std::string& source);

// The warning for an execution that ran on another engine than the connection resolved: "Query ran on
// '<effective>' but the connection resolved engine '<name>'. Results are interpreted with the resolved engine's
// dialect." Nothing when the effective engine is empty or is the connection's.
std::optional<std::string> DescribeEngineMismatch(std::string_view effective_engine, EngineKind connection_engine);

// The work-group facts shared by the connections with one connection cache key, for five minutes.
TtlSingleFlightCache<WorkGroupFacts>& GetWorkGroupFactsCache();
