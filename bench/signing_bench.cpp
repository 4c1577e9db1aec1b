// Cost of signing one request with Signature Version 4: a 0-byte body (key derivation and canonical
// request dominate) and a 1 MiB body (the body's SHA-256 dominates).
#include <benchmark/benchmark.h>

#include "sdk/core/auth/zuro_auth_v4_signer.h"
#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/utils/crypto/factories.h"

#include <memory>
#include <sstream>
#include <string>

namespace {

using namespace Zuro;

// The library calls this again for each body size and each trial iteration count, so every call
// does its own crypto setup and teardown. Only the loop is timed, leaving out the key objects and
// the body text.
void SignRequest(benchmark::State& state) {
    Utils::Crypto::InitCrypto();
    const auto provider = std::make_shared<Auth::SimpleZUROCredentialsProvider>(
        Auth::ZUROCredentials("AKIDZUROKEY", "LumaraSampleSecret/Zuro+Tokara+StrovaKey", "session-token"));
    const Client::ZUROAuthV4Signer signer(provider, "lumara", "us-east-1");
    const std::string body(static_cast<std::size_t>(state.range(0)), 'x');
    // One stream serves every iteration, so the time holds no copy of the 1 MiB text.
    const auto stream = std::make_shared<std::stringstream>(body);

    for (auto _ : state) {
        // Signing writes its headers into the request, so each pass signs a new one; building it
        // is part of the measured time.
        Http::Standard::StandardHttpRequest request(Http::URI("https://lumara.us-east-1.example.com/"),
                                                    Http::HttpMethod::HTTP_POST);
        request.SetHeaderValue("content-type", "application/x-vlr-json-1.1");
        request.SetHeaderValue("x-vlr-target", "LumaraService.StartQueryExecution");
        // For the 0-byte case no stream is attached at all.
        if (!body.empty()) request.AddContentBody(stream);
        if (!signer.SignRequest(request)) state.SkipWithError("signing failed");
        benchmark::DoNotOptimize(request.GetHeaderValue("authorization").data());
    }
    // Counts body bytes only: 100 iterations of 1,048,576 bytes report 104,857,600, while the
    // empty body reports 0, leaving time per iteration as its figure.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    Utils::Crypto::CleanupCrypto();
}
BENCHMARK(SignRequest)->Arg(0)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
