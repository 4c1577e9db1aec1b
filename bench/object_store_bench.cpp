// Reading a 1 GiB result object from the local object store as the driver's CSV transport does: the result-object
// reader over the object-storage client, in blocks of the default 64 MiB read whole (one range reader), and in
// blocks of 128 MiB read whole or as four concurrent ranges (four readers: the reader splits only blocks of at
// least 100,000,000 bytes). Beside it, curl fetches the same object through a presigned URL in the same run. Each
// run reports MB/s and the process's peak resident memory, which the reader keeps near one block whatever the
// object's length.
#include "sdk/clients/strova/strova_client.h"
#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/client/testing/stand_in_client.h"
#include "sdk/core/http/testing/service_stand_in.h"
#include "sdk/core/http/testing/test_server.h"
#include "sdk/core/zuro_init.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/transports/result_object_client.h"
#include "src/lib/transports/strova_input_stream.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace Zuro;

constexpr uint64_t kObjectBytes = 1073741824;
constexpr uint64_t kDefaultBlockBytes = 67108864;
constexpr uint64_t kSplitBlockBytes = 134217728;
static_assert(kSplitBlockBytes >= StrovaInputStream::kParallelBlockThreshold, "four readers need a block they split");
constexpr char kBucket[] = "bench-results";
constexpr char kKey[] = "results/large.csv";

double PeakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Megabytes per second over the time of every iteration, not of the last one alone.
benchmark::Counter ObjectMegabytesPerSecond() {
    return benchmark::Counter(static_cast<double>(kObjectBytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Started once for the whole program; the stand-in stops when its pipe closes at exit.
struct Environment {
    Environment() {
        InitAPI(options);
        standIn = std::make_unique<Http::Testing::ServiceStandIn>();
        standIn->RegisterCredentials(Client::Testing::kStandInAccessKey, Client::Testing::kStandInSecret);
        standIn->ModuleControl("object-store/objects", std::string(R"({"bucket":")") + kBucket + R"(","key":")" + kKey +
                                                           R"(","size":)" + std::to_string(kObjectBytes) + "}");
        credentials = std::make_shared<Auth::SimpleZUROCredentialsProvider>(
            Auth::ZUROCredentials(Client::Testing::kStandInAccessKey, Client::Testing::kStandInSecret));
        settings.Set("ZuroRegion", "us-east-1");
        settings.Set("StrovaEndpointOverride", standIn->Url(""));
        settings.Set("TrustedCerts", Http::Testing::MakeTestCertificates().caFile);
    }
    ~Environment() { ShutdownAPI(options); }

    InitApiOptions options;
    std::unique_ptr<Http::Testing::ServiceStandIn> standIn;
    std::shared_ptr<Auth::SimpleZUROCredentialsProvider> credentials;
    ConnectionSettings settings;
};

Environment& Shared() {
    static Environment environment;
    return environment;
}

// The whole object through the driver's result-object reader; args: the block size, then 1 or 4 range readers.
void BM_ResultObjectReader(benchmark::State& state) {
    Environment& environment = Shared();
    const auto blockBytes = static_cast<uint64_t>(state.range(0));
    const bool fourReaders = state.range(1) == 4;
    std::vector<char> chunk(1 << 20);
    for (auto _ : state) {
        StrovaObjectLocation location;
        location.bucket = kBucket;
        location.key = kKey;
        location.range_length = blockBytes;
        const auto start = std::chrono::steady_clock::now();
        uint64_t read = 0;
        {
            StrovaInputStream input(
                location, MakeResultObjectClientFactory(environment.settings, environment.credentials), fourReaders);
            for (std::streamsize got = 0;
                 (got = input.sgetn(chunk.data(), static_cast<std::streamsize>(chunk.size()))) > 0;) {
                read += static_cast<uint64_t>(got);
            }
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (read != kObjectBytes) {
            state.SkipWithError("the reader delivered another length");
            return;
        }
        state.SetIterationTime(wall);
        state.counters["peak_rss_MB"] = PeakResidentMegabytes();
        state.counters["block_MB"] = static_cast<double>(blockBytes) / 1048576.0;
    }
    state.counters["MB"] = ObjectMegabytesPerSecond();  // shown as MB=<n>/s
}
BENCHMARK(BM_ResultObjectReader)
    ->Args({static_cast<int64_t>(kDefaultBlockBytes), 1})
    ->Args({static_cast<int64_t>(kSplitBlockBytes), 1})
    ->Args({static_cast<int64_t>(kSplitBlockBytes), 4})
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// The same object fetched by curl through a presigned URL, discarding the body.
void BM_CurlPresignedDownload(benchmark::State& state) {
    Environment& environment = Shared();
    Client::ClientConfiguration base = Client::Testing::StandInConfiguration();
    base.endpointOverride = environment.standIn->Url("");
    const Strova::StrovaClient client(environment.credentials, nullptr, Strova::StrovaClientConfiguration(base));
    std::string url = client.GeneratePresignedUrl(kBucket, kKey, Http::HttpMethod::HTTP_GET, 3600);
    std::string ca = Http::Testing::MakeTestCertificates().caFile;
    for (auto _ : state) {
        std::vector<std::string> command{"/usr/bin/curl", "-s", "-f", "-o", "/dev/null", "--cacert", ca, url};
        std::vector<char*> argv;
        for (auto& part : command) argv.push_back(part.data());
        argv.push_back(nullptr);
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("curl could not start");
            return;
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("curl failed");
            return;
        }
        state.SetIterationTime(wall);
        state.counters["cpu_s"] = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    state.counters["MB"] = ObjectMegabytesPerSecond();  // shown as MB=<n>/s
}
BENCHMARK(BM_CurlPresignedDownload)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
