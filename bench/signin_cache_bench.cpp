// Cost of a sign-in provider answering from its cached credentials, from 1, 4 and 16 threads at once (calls
// per second; the cached path takes the provider's mutex and copies the credentials, no I/O): the driver's
// provider base, and the profile provider holding a profile's static keys. Beside them, the peer: a plain
// std::mutex guarding a copy of the same credentials, the least such a cache can cost.
#include <benchmark/benchmark.h>

#include "sdk/core/auth/zuro_credentials.h"
#include "src/lib/auth/base/credentials_provider.h"
#include "src/lib/auth/profile_credentials_provider.h"
#include "src/lib/connection_settings/connection_settings.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

Zuro::Auth::ZUROCredentials LongLived() {
    return Zuro::Auth::ZUROCredentials("AKIDZUROKEY", "LumaraSampleSecret/Zuro+Tokara+StrovaKey", "session-token");
}

// A driver provider whose sign-in counts itself: after the first call every answer comes from the cache.
class CountingProvider : public CredentialsProvider {
public:
    explicit CountingProvider(const ConnectionSettings& settings) : CredentialsProvider(settings) {}
    Zuro::Auth::ZUROCredentials GetZUROCredentials() override {
        return CachedCredentials([this] {
            sign_ins.fetch_add(1);
            return LongLived();
        });
    }
    void ValidateConnectionParameters() override {}

    std::atomic<int> sign_ins{0};
};

CountingProvider& DriverProvider() {
    static ConnectionSettings settings;
    static CountingProvider provider(settings);
    return provider;
}

// The profile provider over a credentials file written once for the run.
ProfileCredentialsProvider& ProfileProvider() {
    static ProfileCredentialsProvider* provider = [] {
        static const std::string path = "/tmp/signin_cache_bench_credentials_" + std::to_string(::getpid());
        if (FILE* file = std::fopen(path.c_str(), "w")) {
            std::fputs("[default]\nzuro_access_key_id = AKIDZUROKEY\nzuro_secret_access_key = secret\n", file);
            std::fclose(file);
        }
        ::setenv("ZURO_SHARED_CREDENTIALS_FILE", path.c_str(), 1);
        ::setenv("ZURO_CONFIG_FILE", "/nonexistent", 1);
        static ConnectionSettings settings;
        auto* built = new ProfileCredentialsProvider(settings);
        built->GetZUROCredentials();
        std::remove(path.c_str());
        return built;
    }();
    return *provider;
}

void DriverProviderCached(benchmark::State& state) {
    CountingProvider& provider = DriverProvider();
    for (auto _ : state) {
        const Zuro::Auth::ZUROCredentials credentials = provider.GetZUROCredentials();
        benchmark::DoNotOptimize(credentials.GetZUROAccessKeyId().data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["sign_ins"] = benchmark::Counter(provider.sign_ins.load(), benchmark::Counter::kAvgThreads);
}
BENCHMARK(DriverProviderCached)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

void ProfileProviderCached(benchmark::State& state) {
    ProfileCredentialsProvider& provider = ProfileProvider();
    for (auto _ : state) {
        const Zuro::Auth::ZUROCredentials credentials = provider.GetZUROCredentials();
        benchmark::DoNotOptimize(credentials.GetZUROAccessKeyId().data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ProfileProviderCached)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

void PeerMutexGuardedCopy(benchmark::State& state) {
    static std::mutex mutex;
    static const Zuro::Auth::ZUROCredentials cached = LongLived();
    for (auto _ : state) {
        Zuro::Auth::ZUROCredentials credentials;
        {
            std::lock_guard<std::mutex> lock(mutex);
            credentials = cached;
        }
        benchmark::DoNotOptimize(credentials.GetZUROAccessKeyId().data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PeerMutexGuardedCopy)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
