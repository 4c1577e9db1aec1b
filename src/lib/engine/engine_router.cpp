/*
 * Maps engine names to kinds by comparing them with the profile names, so the profiles are the one
 * source of accepted names. Parsing throws on an unknown name, while the mismatch check turns it
 * into a warning text.
 */
#include "src/lib/engine/engine_router.h"

#include "src/lib/core/sql_exception.h"
#include "src/lib/engine/work_group_facts.h"

namespace {

constexpr EngineKind kEngineKinds[] = {EngineKind::kTrino, EngineKind::kDuckDb};
constexpr uint64_t kWorkGroupFactsTimeToLiveMs = 300000;

}  // namespace

std::optional<EngineKind> FindEngineKindByName(std::string_view name) {
    // A linear scan over the listed kinds; a kind left out of kEngineKinds is never found by name.
    for (const EngineKind kind : kEngineKinds) {
        if (SelectEngineProfile(kind).name == name) return kind;
    }
    return std::nullopt;
}

EngineKind ParseEngineKind(const std::string& text, const std::string& source) {
    if (const std::optional<EngineKind> kind = FindEngineKindByName(text)) return *kind;
    // The message names the first two entries of kEngineKinds explicitly, so a further engine has
    // to be added here too.
    ThrowSqlException("Unrecognized engine version '" + text + "' " + source + ". Accepted values are '" +
                          std::string(SelectEngineProfile(kEngineKinds[0]).name) + "' and '" +
                          std::string(SelectEngineProfile(kEngineKinds[1]).name) + "'.",
                      "HY000");
}

std::optional<std::string> DescribeEngineMismatch(std::string_view effective_engine, EngineKind connection_engine) {
    if (effective_engine.empty()) return std::nullopt;
    const std::optional<EngineKind> effective = FindEngineKindByName(effective_engine);
    // An unknown name gives no kind and therefore also counts as a mismatch.
    if (effective && *effective == connection_engine) return std::nullopt;
    return "Query ran on '" + std::string(effective_engine) + "' but the connection resolved engine '" +
           std::string(SelectEngineProfile(connection_engine).name) +
           "'. Results are interpreted with the resolved engine's dialect.";
}

TtlSingleFlightCache<WorkGroupFacts>& GetWorkGroupFactsCache() {
    // Never destroyed: a call still running when the process exits may read it.
    static auto& cache = *new TtlSingleFlightCache<WorkGroupFacts>(kWorkGroupFactsTimeToLiveMs);
    return cache;
}
