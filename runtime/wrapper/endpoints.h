#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct zuro_allocator;
struct zuro_endpoints_bdd_engine;
struct zuro_endpoints_request_context;
struct zuro_endpoints_resolved_endpoint;
struct zuro_endpoints_rule_engine;
struct zuro_endpoints_ruleset;
struct zuro_partitions_config;

// The runtime wrapper's endpoint-rules engines: a service's rules loaded once, then one request context
// of named values per resolution.
namespace Zuro::Crt::Endpoints {

class RequestContext {
public:
    explicit RequestContext(zuro_allocator* allocator);
    ~RequestContext();
    RequestContext(const RequestContext&) = delete;
    RequestContext& operator=(const RequestContext&) = delete;

    explicit operator bool() const { return m_context != nullptr; }
    // Names and values are copied; a later value under the same name replaces the earlier one.
    bool AddString(std::string_view name, std::string_view value);
    bool AddBoolean(std::string_view name, bool value);
    bool AddStringArray(std::string_view name, const std::vector<std::string_view>& values);

    const zuro_endpoints_request_context* GetNativeHandle() const { return m_context; }

private:
    zuro_allocator* m_allocator;
    zuro_endpoints_request_context* m_context;
};

// The engine's answer: an endpoint, or the error text a rule raised. The views stay valid while the
// outcome lives.
class ResolutionOutcome {
public:
    explicit ResolutionOutcome(zuro_endpoints_resolved_endpoint* resolved);
    ~ResolutionOutcome();
    ResolutionOutcome(ResolutionOutcome&& other) noexcept;
    ResolutionOutcome& operator=(ResolutionOutcome&& other) noexcept;
    ResolutionOutcome(const ResolutionOutcome&) = delete;
    ResolutionOutcome& operator=(const ResolutionOutcome&) = delete;

    bool IsEndpoint() const;
    bool IsError() const;
    std::optional<std::string_view> GetUrl() const;
    std::optional<std::string_view> GetProperties() const;
    std::optional<std::string_view> GetError() const;
    // Header name to its values in the engine's order; empty when the answer has no header table.
    std::optional<std::unordered_map<std::string, std::vector<std::string>>> AccessHeaders() const;

private:
    zuro_endpoints_resolved_endpoint* m_resolved;
};

// Rules compiled into a binary decision diagram. The rule bytes must outlive the engine.
class BddEngine {
public:
    BddEngine(std::string_view rules, std::string_view partitions, zuro_allocator* allocator);
    ~BddEngine();
    BddEngine(const BddEngine&) = delete;
    BddEngine& operator=(const BddEngine&) = delete;

    // False when the partitions or the rules failed to load.
    explicit operator bool() const { return m_engine != nullptr; }
    // Empty when the rules could not be evaluated; the runtime's last error says why.
    std::optional<ResolutionOutcome> Resolve(const RequestContext& context) const;

private:
    zuro_endpoints_bdd_engine* m_engine = nullptr;
};

// Rules given as a JSON rule set.
class RuleEngine {
public:
    RuleEngine(std::string_view ruleset, std::string_view partitions, zuro_allocator* allocator);
    ~RuleEngine();
    RuleEngine(const RuleEngine&) = delete;
    RuleEngine& operator=(const RuleEngine&) = delete;

    explicit operator bool() const { return m_engine != nullptr; }
    std::optional<ResolutionOutcome> Resolve(const RequestContext& context) const;

private:
    zuro_endpoints_ruleset* m_ruleset = nullptr;
    zuro_endpoints_rule_engine* m_engine = nullptr;
};

}  // namespace Zuro::Crt::Endpoints
