/*
 * Wraps the runtime's endpoint rule engines in owning C++ classes, so that rules are loaded once
 * and then evaluated against many request contexts. Both engine constructors get their parsed
 * partitions through a process-wide cache and leave the engine handle null when loading fails.
 * Resolve needs a live engine and a live context, and passes the runtime's answer to a
 * ResolutionOutcome, which owns it from then on. Runtime failures travel as null handles, false or
 * empty optionals, so callers have to test what they get back.
 */
#include "runtime/wrapper/endpoints.h"

#include "compat/thread/fork_guarded_mutex.h"
#include "runtime/common/allocator.h"
#include "runtime/common/array_list.h"
#include "runtime/common/hash_table.h"
#include "runtime/common/string.h"
#include "runtime/sdkutils/endpoints_bdd_engine.h"
#include "runtime/sdkutils/endpoints_rule_engine.h"
#include "runtime/sdkutils/endpoints_types.h"
#include "runtime/sdkutils/partitions.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace Zuro::Crt::Endpoints {
namespace {

// The cursor points into the caller's bytes, which must stay in place for as long as the runtime
// uses it.
zuro_byte_cursor Cursor(std::string_view text) {
    return zuro_byte_cursor_from_array(text.data(), text.size());
}

// Borrows the runtime's bytes; the length bounds the view, so no terminating zero is assumed.
std::string_view View(zuro_byte_cursor cursor) {
    return std::string_view(reinterpret_cast<const char*>(cursor.ptr), cursor.len);
}

// Every service's rules take the same partitions document, and parsing it cost more than loading most
// rules. Each distinct document is parsed once per process (with the default allocator, which outlives any
// start and stop of the runtime); engines only read it, each holding its own reference. A leaf lock: a document
// is parsed (which may log) outside it, and two threads that parse the same one at once keep the first.
class SharedPartitions {
public:
    ~SharedPartitions() {
        for (auto& [json, config] : m_parsed) zuro_partitions_config_release(config);
    }

    // A new reference to the parsed document, or null when it does not parse.
    zuro_partitions_config* Acquire(std::string_view json) {
        {
            const std::lock_guard<compat::thread::ForkGuardedMutex> lock(m_mutex);
            // The map's transparent comparison lets the view be looked up directly; a string key
            // is built only after a parse.
            const auto found = m_parsed.find(json);
            if (found != m_parsed.end()) return zuro_partitions_config_acquire(found->second);
        }
        zuro_partitions_config* config = zuro_partitions_config_new_from_string(zuro_default_allocator(), Cursor(json));
        // A failed parse is not remembered, so a later call with the same text parses it again.
        if (config == nullptr) return nullptr;
        zuro_partitions_config* kept = nullptr;
        {
            // The thread that stores first gives its parse's reference to the map and takes a
            // second one for its caller. If threads A and B both parsed the same text and A stored
            // first, B's emplace finds A's entry, B returns a reference to A's document, and B's
            // own parse stays in config to be released after the lock is dropped.
            const std::lock_guard<compat::thread::ForkGuardedMutex> lock(m_mutex);
            const auto [found, added] = m_parsed.emplace(std::string(json), config);
            kept = zuro_partitions_config_acquire(found->second);
            if (added) config = nullptr;
        }
        zuro_partitions_config_release(config);
        return kept;
    }

private:
    compat::thread::ForkGuardedMutex m_mutex;
    // Keyed by the whole JSON text, with one reference held per entry. Entries are added but not
    // removed while the object lives, so a document found here is still valid when its reference
    // is taken.
    std::map<std::string, zuro_partitions_config*, std::less<>> m_parsed;
};

// The partitions are only needed while an engine is built: the engine keeps its own reference.
class Partitions {
public:
    explicit Partitions(std::string_view json) : m_config(Shared().Acquire(json)) {}
    ~Partitions() { zuro_partitions_config_release(m_config); }
    Partitions(const Partitions&) = delete;
    Partitions& operator=(const Partitions&) = delete;
    zuro_partitions_config* Get() const { return m_config; }

private:
    // The static is initialised on first use, which the language does once even when several
    // threads arrive together.
    static SharedPartitions& Shared() {
        // Never destroyed: a call still running when the process exits may read it.
        static auto& shared = *new SharedPartitions();
        return shared;
    }

    // One owned reference, or null when the document did not parse. Copying is deleted because a
    // copy would release the same reference twice.
    zuro_partitions_config* m_config;
};

}  // namespace

// When the runtime cannot make a context the handle stays null, and the Add methods then return
// false without calling the runtime.
RequestContext::RequestContext(zuro_allocator* allocator)
    : m_allocator(allocator), m_context(zuro_endpoints_request_context_new(allocator)) {}

RequestContext::~RequestContext() {
    zuro_endpoints_request_context_release(m_context);
}

bool RequestContext::AddString(std::string_view name, std::string_view value) {
    return m_context != nullptr &&
           zuro_endpoints_request_context_add_string(m_allocator, m_context, Cursor(name), Cursor(value)) == 0;
}

bool RequestContext::AddBoolean(std::string_view name, bool value) {
    return m_context != nullptr &&
           zuro_endpoints_request_context_add_boolean(m_allocator, m_context, Cursor(name), value) == 0;
}

bool RequestContext::AddStringArray(std::string_view name, const std::vector<std::string_view>& values) {
    if (m_context == nullptr) return false;
    // The cursors point at the caller's text and this array holds just the cursors. Both need to
    // last only until the call returns, because the context copies what it is given.
    std::vector<zuro_byte_cursor> cursors;
    cursors.reserve(values.size());
    for (std::string_view value : values) cursors.push_back(Cursor(value));
    return zuro_endpoints_request_context_add_string_array(m_allocator, m_context, Cursor(name), cursors.data(),
                                                           cursors.size()) == 0;
}

// Takes over the reference the caller holds; the caller must not release it afterwards.
ResolutionOutcome::ResolutionOutcome(zuro_endpoints_resolved_endpoint* resolved) : m_resolved(resolved) {}

ResolutionOutcome::~ResolutionOutcome() {
    zuro_endpoints_resolved_endpoint_release(m_resolved);
}

// Leaves the source with null, so the answer is not released a second time when the source is
// destroyed.
ResolutionOutcome::ResolutionOutcome(ResolutionOutcome&& other) noexcept
    : m_resolved(std::exchange(other.m_resolved, nullptr)) {}

ResolutionOutcome& ResolutionOutcome::operator=(ResolutionOutcome&& other) noexcept {
    // Without this check a self-assignment would release the answer and then keep the pointer to
    // it.
    if (this != &other) {
        zuro_endpoints_resolved_endpoint_release(m_resolved);
        m_resolved = std::exchange(other.m_resolved, nullptr);
    }
    return *this;
}

// A moved-from outcome is neither an endpoint nor an error, so a false here does not imply
// IsError.
bool ResolutionOutcome::IsEndpoint() const {
    return m_resolved != nullptr &&
           zuro_endpoints_resolved_endpoint_get_type(m_resolved) == ZURO_ENDPOINTS_RESOLVED_ENDPOINT;
}

bool ResolutionOutcome::IsError() const {
    return m_resolved != nullptr &&
           zuro_endpoints_resolved_endpoint_get_type(m_resolved) == ZURO_ENDPOINTS_RESOLVED_ERROR;
}

std::optional<std::string_view> ResolutionOutcome::GetUrl() const {
    zuro_byte_cursor url{};
    // An empty optional means there was no URL to read, as after a move; a URL of length zero
    // would come back as an empty view instead.
    if (m_resolved == nullptr || zuro_endpoints_resolved_endpoint_get_url(m_resolved, &url) != 0) return std::nullopt;
    return View(url);
}

std::optional<std::string_view> ResolutionOutcome::GetProperties() const {
    zuro_byte_cursor properties{};
    if (m_resolved == nullptr || zuro_endpoints_resolved_endpoint_get_properties(m_resolved, &properties) != 0) {
        return std::nullopt;
    }
    return View(properties);
}

std::optional<std::string_view> ResolutionOutcome::GetError() const {
    zuro_byte_cursor error{};
    if (m_resolved == nullptr || zuro_endpoints_resolved_endpoint_get_error(m_resolved, &error) != 0) {
        return std::nullopt;
    }
    return View(error);
}

// Copies the table into standard containers, so this result may outlive the outcome, unlike the
// views from the other getters.
std::optional<std::unordered_map<std::string, std::vector<std::string>>> ResolutionOutcome::AccessHeaders() const {
    const zuro_hash_table* table = nullptr;
    if (m_resolved == nullptr || zuro_endpoints_resolved_endpoint_get_headers(m_resolved, &table) != 0 ||
        table == nullptr) {
        return std::nullopt;
    }
    std::unordered_map<std::string, std::vector<std::string>> headers;
    for (zuro_hash_iter iter = zuro_hash_iter_begin(table); !zuro_hash_iter_done(&iter); zuro_hash_iter_next(&iter)) {
        auto* name = static_cast<const zuro_string*>(iter.element.key);
        auto* values = static_cast<const zuro_array_list*>(iter.element.value);
        // Looking the name up creates its entry before any value is read, so a header without
        // values still appears, with an empty list. Values a, null, b give the list a, b.
        std::vector<std::string>& out = headers[std::string(View(zuro_byte_cursor_from_string(name)))];
        for (size_t i = 0; i < zuro_array_list_length(values); ++i) {
            zuro_string* value = nullptr;
            if (zuro_array_list_get_at(values, &value, i) == 0 && value != nullptr) {
                out.emplace_back(View(zuro_byte_cursor_from_string(value)));
            }
        }
    }
    return headers;
}

BddEngine::BddEngine(std::string_view rules, std::string_view partitions, zuro_allocator* allocator) {
    Partitions config(partitions);
    // The handle keeps its null initialiser when the partitions fail, which is what operator bool
    // and Resolve test.
    if (config.Get() == nullptr) return;
    m_engine = zuro_endpoints_bdd_engine_new_from_blob(allocator, Cursor(rules), config.Get());
}

BddEngine::~BddEngine() {
    zuro_endpoints_bdd_engine_release(m_engine);
}

std::optional<ResolutionOutcome> BddEngine::Resolve(const RequestContext& context) const {
    zuro_endpoints_resolved_endpoint* resolved = nullptr;
    if (m_engine == nullptr || context.GetNativeHandle() == nullptr ||
        zuro_endpoints_bdd_engine_resolve(m_engine, context.GetNativeHandle(), &resolved) != 0) {
        return std::nullopt;
    }
    // The temporary outcome takes the reference and is moved into the optional, which leaves the
    // temporary with null.
    return ResolutionOutcome(resolved);
}

RuleEngine::RuleEngine(std::string_view ruleset, std::string_view partitions, zuro_allocator* allocator) {
    Partitions config(partitions);
    if (config.Get() == nullptr) return;
    m_ruleset = zuro_endpoints_ruleset_new_from_string(allocator, Cursor(ruleset));
    // If the rule set loads but the engine cannot be made, the rule set stays held until the
    // destructor runs.
    if (m_ruleset == nullptr) return;
    m_engine = zuro_endpoints_rule_engine_new(allocator, m_ruleset, config.Get());
}

RuleEngine::~RuleEngine() {
    // Released in the reverse order of creation, since the engine was built on the rule set.
    zuro_endpoints_rule_engine_release(m_engine);
    zuro_endpoints_ruleset_release(m_ruleset);
}

std::optional<ResolutionOutcome> RuleEngine::Resolve(const RequestContext& context) const {
    zuro_endpoints_resolved_endpoint* resolved = nullptr;
    if (m_engine == nullptr || context.GetNativeHandle() == nullptr ||
        zuro_endpoints_rule_engine_resolve(m_engine, context.GetNativeHandle(), &resolved) != 0) {
        return std::nullopt;
    }
    return ResolutionOutcome(resolved);
}

}  // namespace Zuro::Crt::Endpoints
