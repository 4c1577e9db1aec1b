#pragma once

#include <memory>
#include <string_view>

namespace Zuro::Crt::Endpoints {
class BddEngine;
class RuleEngine;
}  // namespace Zuro::Crt::Endpoints

namespace Zuro::Endpoint {

// One loaded engine per distinct rule set for the whole process, shared by every provider over those
// rules: a service's rules are its generated client's constant data, and loading them (parsing the rules
// and the partitions document) was most of what creating a client cost. An engine is never changed once
// loaded and resolutions only read it, so providers on several threads may share it. Engines are keyed by
// the rule bytes themselves, not by where they lie, so rules that differ never share an engine. Engines
// are made with the runtime's default allocator, which outlives any start and stop of the SDK. Rules that
// do not load give a fresh (invalid) engine each time instead of a shared one. Made for the two engines,
// Crt::Endpoints::BddEngine (compiled rules) and Crt::Endpoints::RuleEngine (a JSON rule set).
template <typename EngineT>
std::shared_ptr<const EngineT> SharedRuleEngine(std::string_view rules);

}  // namespace Zuro::Endpoint
