// Cost of serving credentials from a provider that holds valid ones, from 8 threads at once (the reader
// side of the reload lock and one copy of the value; no I/O), beside the standard library's shared mutex
// guarding the same copy; and of SigV4 and SigV4a signatures over a 1 MiB body beside OpenSSL hashing that
// body, which dominates both.
#include <benchmark/benchmark.h>

#include "runtime/wrapper/auth_credentials.h"
#include "runtime/wrapper/http_request.h"
#include "runtime/wrapper/sigv4_signing.h"
#include "sdk/core/auth/crt_credentials_provider.h"
#include "sdk/core/auth/zuro_auth_v4_signer.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/utils/crypto/factories.h"

#include <openssl/evp.h>

#include <memory>
#include <shared_mutex>
#include <sstream>
#include <string>

namespace {

using namespace Zuro;

// A runtime source whose credentials stay valid for the whole run.
class LongLivedSource : public Crt::Auth::ICredentialsProvider {
public:
    bool GetCredentials(const Crt::Auth::OnCredentialsResolved& done) const override {
        done(std::make_shared<Crt::Auth::Credentials>("AKIDZUROKEY", "LumaraSampleSecret/Zuro+Tokara+StrovaKey",
                                                      "session-token", UINT64_MAX),
             0);
        return true;
    }
};

Auth::CrtCredentialsProvider& CachedProvider() {
    static Auth::CrtCredentialsProvider provider([] { return std::make_shared<LongLivedSource>(); },
                                                 std::chrono::milliseconds(1000),
                                                 Client::UserAgentFeature::CREDENTIALS_PROFILE);
    return provider;
}

void GetCredentialsFromCachedProvider(benchmark::State& state) {
    Auth::CrtCredentialsProvider& provider = CachedProvider();
    for (auto _ : state) {
        const Auth::ZUROCredentials credentials = provider.GetZUROCredentials();
        benchmark::DoNotOptimize(credentials.GetZUROAccessKeyId().data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(GetCredentialsFromCachedProvider)->Threads(8)->UseRealTime();

// Peer: the same copy under std::shared_mutex.
void PeerSharedMutexCopy(benchmark::State& state) {
    static std::shared_mutex mutex;
    static const Auth::ZUROCredentials held("AKIDZUROKEY", "LumaraSampleSecret/Zuro+Tokara+StrovaKey", "session-token");
    for (auto _ : state) {
        std::shared_lock<std::shared_mutex> lock(mutex);
        const Auth::ZUROCredentials credentials = held;
        benchmark::DoNotOptimize(credentials.GetZUROAccessKeyId().data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PeerSharedMutexCopy)->Threads(8)->UseRealTime();

void SigV4SignOneMebibyte(benchmark::State& state) {
    Utils::Crypto::InitCrypto();
    const auto provider = std::make_shared<Auth::SimpleZUROCredentialsProvider>(
        Auth::ZUROCredentials("AKIDZUROKEY", "LumaraSampleSecret/Zuro+Tokara+StrovaKey", "session-token"));
    const Client::ZUROAuthV4Signer signer(provider, "lumara", "us-east-1");
    const auto body = std::make_shared<std::stringstream>(std::string(1 << 20, 'x'));
    for (auto _ : state) {
        Http::Standard::StandardHttpRequest request(Http::URI("https://lumara.us-east-1.example.com/"),
                                                    Http::HttpMethod::HTTP_POST);
        request.SetHeaderValue("content-type", "application/x-vlr-json-1.1");
        request.AddContentBody(body);
        if (!signer.SignRequest(request)) state.SkipWithError("signing failed");
        benchmark::DoNotOptimize(request.GetHeaderValue("authorization").data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) << 20);
    Utils::Crypto::CleanupCrypto();
}
BENCHMARK(SigV4SignOneMebibyte);

// The runtime's asymmetric signature (ECDSA P-256 over the same canonical form) of the same request; the
// signer derives the key pair from the secret at every signature, which this figure includes.
void SigV4aSignOneMebibyte(benchmark::State& state) {
    Crt::Auth::SigningConfig config;
    config.algorithm = Crt::Auth::SigningAlgorithm::SigV4Asymmetric;
    config.region = "us-east-1";
    config.service = "lumara";
    config.dateMillis = 1700000000000;
    config.credentials = {"AKIDZUROKEY", "LumaraSampleSecret/Zuro+Tokara+StrovaKey", "session-token"};
    const std::string body(1 << 20, 'x');
    for (auto _ : state) {
        Crt::Http::HttpRequest request;
        request.SetMethod("POST");
        request.SetPath("/");
        request.AddHeader("host", "lumara.us-east-1.example.com");
        request.AddHeader("content-type", "application/x-vlr-json-1.1");
        request.SetBody(std::make_shared<std::stringstream>(body));
        Crt::Auth::SigningResult result;
        if (Crt::Auth::SignHttpRequest(request, config, result) != 0) state.SkipWithError("signing failed");
        benchmark::DoNotOptimize(result.signature.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) << 20);
}
BENCHMARK(SigV4aSignOneMebibyte);

// Peer: OpenSSL's SHA-256 of the same body, the floor under any signature that hashes it.
void PeerOpenSslSha256OneMebibyte(benchmark::State& state) {
    const std::string body(1 << 20, 'x');
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_Digest(body.data(), body.size(), digest, &length, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) << 20);
}
BENCHMARK(PeerOpenSslSha256OneMebibyte);

}  // namespace

BENCHMARK_MAIN();
