#include "sdk/core/endpoint/shared_rule_engines.h"

#include "compat/thread/fork_guarded_mutex.h"
#include "runtime/common/allocator.h"
#include "runtime/wrapper/endpoints.h"
#include "sdk/core/endpoint/endpoint_partitions.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace Zuro::Endpoint {
namespace {

// The engine reads the document with its terminating zero byte.
std::string_view PartitionsBytes() {
    const char* json = GetPartitionsJson();
    return std::string_view(json, std::strlen(json) + 1);
}

}  // namespace

template <typename EngineT>
std::shared_ptr<const EngineT> SharedRuleEngine(std::string_view rules) {
    // Never destroyed: a call still running when the process exits may read them. A leaf lock: an engine is
    // built (which parses, and may log) outside it, and two threads that build the same one at once keep the
    // first.
    static auto& mutex = *new compat::thread::ForkGuardedMutex();
    static auto& engines = *new std::map<std::string, std::shared_ptr<const EngineT>, std::less<>>();
    {
        const std::lock_guard<compat::thread::ForkGuardedMutex> lock(mutex);
        const auto found = engines.find(rules);
        if (found != engines.end()) return found->second;
    }
    auto engine = std::make_shared<const EngineT>(rules, PartitionsBytes(), zuro_default_allocator());
    if (!*engine) return engine;
    const std::lock_guard<compat::thread::ForkGuardedMutex> lock(mutex);
    return engines.emplace(std::string(rules), engine).first->second;
}

template std::shared_ptr<const Crt::Endpoints::BddEngine> SharedRuleEngine(std::string_view);
template std::shared_ptr<const Crt::Endpoints::RuleEngine> SharedRuleEngine(std::string_view);

}  // namespace Zuro::Endpoint
