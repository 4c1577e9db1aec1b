// Signed service calls per second through the service-client base against the service stand-in: HTTPS on
// the loopback, every signature recomputed by the stand-in, on 1 and 8 threads sharing one client.
#include "sdk/core/client/core_errors_mapper.h"
#include "sdk/core/client/testing/stand_in_client.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/utils/crypto/factories.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace Zuro;

// Started once for the whole program; the stand-in stops when its pipe closes at exit.
struct Environment {
    Environment() {
        Utils::Crypto::InitCrypto();
        Http::InitHttp();
        Client::CoreErrorsMapper::InitCoreErrorsMapper();
        standIn = std::make_unique<Http::Testing::ServiceStandIn>();
        standIn->RegisterCredentials(Client::Testing::kStandInAccessKey, Client::Testing::kStandInSecret);
        client = std::make_unique<Client::Testing::StandInJsonClient>(Client::Testing::StandInConfiguration());
        endpoint = Http::URI(standIn->Url("/"));
    }

    std::unique_ptr<Http::Testing::ServiceStandIn> standIn;
    std::unique_ptr<Client::Testing::StandInJsonClient> client;
    Http::URI endpoint;
};

Environment& Shared() {
    static Environment environment;
    return environment;
}

void SignedJsonCalls(benchmark::State& state) {
    Environment& environment = Shared();
    const Client::Testing::StandInJsonRequest request;
    for (auto _ : state) {
        const JsonOutcome outcome = environment.client->MakeRequest(environment.endpoint, request);
        if (!outcome.IsSuccess()) {
            state.SkipWithError(outcome.GetError().GetMessage().c_str());
            break;
        }
        benchmark::DoNotOptimize(outcome.GetResult().GetPayload());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SignedJsonCalls)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
