// Endpoint resolution with the compiled-rules engine on a blob of the size of the largest service rules
// (about 20 KB: a regional ruleset behind 150 region-specific endpoints), and with the JSON rule engine.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench/endpoint_bench_rules.h"
#include "runtime/common/allocator.h"
#include "runtime/sdkutils/endpoints_bdd_engine.h"
#include "runtime/sdkutils/endpoints_rule_engine.h"
#include "runtime/sdkutils/endpoints_types.h"
#include "runtime/sdkutils/partitions.h"
#include "runtime/sdkutils/sdkutils.h"

namespace {

// Times endpoint resolution through two engines, one loaded from a binary rules blob and one built
// from a JSON ruleset. Shared() sets up the library, the partitions and the blob engine on its
// first call, and the benchmarks make that call ahead of their timed loops, so setup stays out of
// the figures. RequestFor turns a region and a FIPS flag into a request context, which an engine
// resolves into an endpoint that the loop releases in the same iteration. What a benchmark creates
// it also releases, while the objects in Shared() stay until the process ends.
zuro_byte_cursor Cursor(const char* text) {
    return zuro_byte_cursor_from_c_str(text);
}

// The library, the partitions and the engine are set up once, as an SDK client holds them.
struct Engines {
    // The order matters: the library is initialised before its objects are made, and the
    // partitions come before the blob engine, which takes them as an argument.
    Engines() {
        zuro_sdkutils_library_init(zuro_default_allocator());
        partitions = zuro_partitions_config_new_from_string(zuro_default_allocator(), zuro_partitions_builtin_json());
        // sizeof gives the blob's length only while kLargeRulesBlob is a real array; for a pointer
        // it would give the pointer's size.
        blob = zuro_byte_cursor_from_array(kLargeRulesBlob, sizeof(kLargeRulesBlob));
        bdd = zuro_endpoints_bdd_engine_new_from_blob(zuro_default_allocator(), blob, partitions);
    }
    zuro_partitions_config* partitions = nullptr;
    zuro_byte_cursor blob{};
    // ResolveLoop checks this for null before its first resolve, so a blob that fails to load is
    // reported as an error.
    zuro_endpoints_bdd_engine* bdd = nullptr;
};

Engines& Shared() {
    // A function-local static is built once, on the first call, even if several threads arrive
    // together.
    static Engines engines;
    return engines;
}

// The caller must release the returned context. UseDualStack is fixed at false, so requests differ
// only in region and FIPS flag.
zuro_endpoints_request_context* RequestFor(const char* region, bool fips) {
    zuro_allocator* allocator = zuro_default_allocator();
    zuro_endpoints_request_context* context = zuro_endpoints_request_context_new(allocator);
    zuro_endpoints_request_context_add_string(allocator, context, Cursor("Region"), Cursor(region));
    zuro_endpoints_request_context_add_boolean(allocator, context, Cursor("UseFIPS"), fips);
    zuro_endpoints_request_context_add_boolean(allocator, context, Cursor("UseDualStack"), false);
    return context;
}

// One context serves all iterations, so the loop times just the resolve call, its check and the
// release of the result.
void ResolveLoop(benchmark::State& state, const char* region, bool fips) {
    Engines& engines = Shared();
    if (engines.bdd == nullptr) {
        state.SkipWithError("rules blob did not load");
        return;
    }
    zuro_endpoints_request_context* context = RequestFor(region, fips);
    for (auto _ : state) {
        zuro_endpoints_resolved_endpoint* resolved = nullptr;
        if (zuro_endpoints_bdd_engine_resolve(engines.bdd, context, &resolved) != 0) {
            state.SkipWithError("resolution failed");
            // Leaves the loop with break, not return, so that the context is still released below.
            break;
        }
        benchmark::DoNotOptimize(resolved != nullptr);
        zuro_endpoints_resolved_endpoint_release(resolved);
    }
    zuro_endpoints_request_context_release(context);
}

// A region of its own near the front of the chain: a short walk.
void BM_BddResolveDedicatedRegion(benchmark::State& state) {
    ResolveLoop(state, "xr-north-1", false);
}
BENCHMARK(BM_BddResolveDedicatedRegion);

// An ordinary region walks past every dedicated region to the regional rules: the longest walk.
void BM_BddResolveRegionalFips(benchmark::State& state) {
    ResolveLoop(state, "eu-west-1", true);
}
BENCHMARK(BM_BddResolveRegionalFips);

// What the request path adds around the walk: building the request context for every request.
void BM_BddResolveWithFreshContext(benchmark::State& state) {
    Engines& engines = Shared();
    for (auto _ : state) {
        zuro_endpoints_request_context* context = RequestFor("us-east-1", false);
        zuro_endpoints_resolved_endpoint* resolved = nullptr;
        zuro_endpoints_bdd_engine_resolve(engines.bdd, context, &resolved);
        benchmark::DoNotOptimize(resolved != nullptr);
        zuro_endpoints_resolved_endpoint_release(resolved);
        zuro_endpoints_request_context_release(context);
    }
}
BENCHMARK(BM_BddResolveWithFreshContext);

// Each iteration builds a complete engine and releases it. The blob and the partitions come ready
// from Shared(), so parsing the partitions' JSON is not part of the figure.
void BM_BddLoad(benchmark::State& state) {
    Engines& engines = Shared();
    for (auto _ : state) {
        zuro_endpoints_bdd_engine* engine =
            zuro_endpoints_bdd_engine_new_from_blob(zuro_default_allocator(), engines.blob, engines.partitions);
        benchmark::DoNotOptimize(engine != nullptr);
        zuro_endpoints_bdd_engine_release(engine);
    }
    // Total input is iterations times blob length: 1,000 loads of a 20,000-byte blob count as
    // 20,000,000 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(engines.blob.len));
}
BENCHMARK(BM_BddLoad);

// For the request used below (us-west-2, no FIPS, no Endpoint) the first rule fails its isSet
// test. The tree is entered because Region is set, and P receives that region's partition. The
// FIPS rule does not match, so the rule without conditions answers with host svc.us-west-2 plus
// P's dnsSuffix.
const char* const kStreamingRuleset = R"({"version":"1.0","parameters":{
  "Region":{"type":"string","builtIn":"ZURO::Region"},
  "UseFIPS":{"type":"boolean","required":true,"default":false},
  "Endpoint":{"type":"string","builtIn":"SDK::Endpoint"}},
  "rules":[
    {"type":"endpoint","conditions":[{"fn":"isSet","argv":[{"ref":"Endpoint"}]}],"endpoint":{"url":{"ref":"Endpoint"}}},
    {"type":"tree","conditions":[{"fn":"isSet","argv":[{"ref":"Region"}]},
                                 {"fn":"zuro.partition","argv":[{"ref":"Region"}],"assign":"P"}],
     "rules":[
       {"type":"endpoint","conditions":[{"fn":"booleanEquals","argv":[{"ref":"UseFIPS"},true]}],
        "endpoint":{"url":"https://svc-fips.{Region}.{P#dnsSuffix}"}},
       {"type":"endpoint","conditions":[],"endpoint":{"url":"https://svc.{Region}.{P#dnsSuffix}"}}]},
    {"type":"error","conditions":[],"error":"Invalid Configuration: Missing Region"}]})";

void BM_RuleEngineResolve(benchmark::State& state) {
    Engines& engines = Shared();
    zuro_allocator* allocator = zuro_default_allocator();
    // Parsing the JSON and building the engine happen once, before the loop, so only evaluation of
    // the rules is timed.
    zuro_endpoints_ruleset* ruleset =
        zuro_endpoints_ruleset_new_from_string(allocator, zuro_byte_cursor_from_c_str(kStreamingRuleset));
    zuro_endpoints_rule_engine* engine = zuro_endpoints_rule_engine_new(allocator, ruleset, engines.partitions);
    zuro_endpoints_request_context* context = RequestFor("us-west-2", false);
    for (auto _ : state) {
        zuro_endpoints_resolved_endpoint* resolved = nullptr;
        zuro_endpoints_rule_engine_resolve(engine, context, &resolved);
        benchmark::DoNotOptimize(resolved != nullptr);
        zuro_endpoints_resolved_endpoint_release(resolved);
    }
    // Released in reverse order of creation: the engine goes before the ruleset it was built from.
    zuro_endpoints_request_context_release(context);
    zuro_endpoints_rule_engine_release(engine);
    zuro_endpoints_ruleset_release(ruleset);
}
BENCHMARK(BM_RuleEngineResolve);

}  // namespace

BENCHMARK_MAIN();
