// One operation call's endpoint resolution as a client makes it: the provider's parameter lists into a
// fresh request context, the engine's walk, and the answer turned into an endpoint (URL parse, properties
// document, headers).

#include <benchmark/benchmark.h>

#include "sdk/core/endpoint/crt_endpoint_provider.h"
#include "sdk/core/endpoint/testing/test_service_rules.h"
#include "sdk/core/zuro_init.h"

namespace {

using Zuro::Endpoint::BDDEndpointProvider;
using Zuro::Endpoint::EndpointParameter;
using Zuro::Endpoint::EndpointParameters;

struct Sdk {
    Sdk() { Zuro::InitAPI(options); }
    ~Sdk() { Zuro::ShutdownAPI(options); }
    Zuro::InitApiOptions options;
};

void Resolve(benchmark::State& state, const EndpointParameters& parameters) {
    static Sdk sdk;
    BDDEndpointProvider<> provider(reinterpret_cast<const char*>(kTestServiceRules), sizeof(kTestServiceRules));
    Zuro::Client::GenericClientConfiguration config;
    config.region = "eu-west-1";
    provider.InitBuiltInParameters(config);
    for (auto _ : state) {
        auto outcome = provider.ResolveEndpoint(parameters);
        if (!outcome.IsSuccess()) {
            state.SkipWithError("resolution failed");
            break;
        }
        benchmark::DoNotOptimize(outcome);
    }
}

// An endpoint with one auth scheme in its properties.
void BM_ProviderResolveRegional(benchmark::State& state) {
    Resolve(state, {});
}
BENCHMARK(BM_ProviderResolveRegional);

// An operation parameter, two listed auth schemes and two rule headers.
void BM_ProviderResolveWithPropertiesAndHeaders(benchmark::State& state) {
    Resolve(state, {EndpointParameter("Tenant", "acme", EndpointParameter::kOperationContext)});
}
BENCHMARK(BM_ProviderResolveWithPropertiesAndHeaders);

}  // namespace

BENCHMARK_MAIN();
