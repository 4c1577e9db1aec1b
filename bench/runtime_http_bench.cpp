// The runtime's HTTP client on loopback: MB/s and CPU for a 100 MB body over TLS with HTTP/1.1, beside
// curl against the same server in the same run; and small-request latency on one pooled connection and on
// a new connection per request. The peer is tests/peers/http1_peer.py (Python's TLS server), so its speed
// caps both clients alike; the figures compare, they do not measure the server.
// HTTP/2 is not part of the runtime yet, so it has no row.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/common/allocator.h"
#include "runtime/http/http.h"
#include "runtime/http/testing/http_client_probe.h"
#include "runtime/io/testing/peer_process.h"
#include "runtime/io/tls.h"

extern char** environ;

namespace {

constexpr size_t kBodyBytes = 100u * 1000u * 1000u;

double Seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

double CpuSeconds(const rusage& usage) {
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

struct Tls {
    zuro_tls_ctx_options ctx_options{};
    zuro_tls_ctx* ctx = nullptr;
    zuro_tls_connection_options connection{};

    explicit Tls(const std::string& ca_file) {
        zuro_allocator* allocator = zuro_default_allocator();
        zuro_tls_ctx_options_init_default_client(&ctx_options, allocator);
        zuro_tls_ctx_options_override_default_trust_store_from_path(&ctx_options, nullptr, ca_file.c_str());
        ctx = zuro_tls_client_ctx_new(allocator, &ctx_options);
        zuro_tls_connection_options_init_from_ctx(&connection, ctx);
        zuro_byte_cursor name = zuro_byte_cursor_from_c_str("127.0.0.1");
        zuro_tls_connection_options_set_server_name(&connection, allocator, &name);
    }
    ~Tls() {
        zuro_tls_connection_options_clean_up(&connection);
        zuro_tls_ctx_release(ctx);
        zuro_tls_ctx_options_clean_up(&ctx_options);
    }
};

// Averages over the iterations: MB/s of wall time, and the client's CPU seconds per 100 MB.
void SetTransferCounters(benchmark::State& state, double total_wall, double total_cpu) {
    double iterations = static_cast<double>(state.iterations());
    if (iterations == 0 || total_wall == 0) return;
    state.counters["MB/s"] = static_cast<double>(kBodyBytes) * iterations / 1e6 / total_wall;
    state.counters["cpu_s"] = total_cpu / iterations;
}

runtime_testing::PeerProcess& Peer() {
    static runtime_testing::PeerProcess peer("http1_peer.py", {"--tls"});
    return peer;
}

// One 100 MB download by the runtime's client; wall and CPU time of this process.
void BM_RuntimeHttp1TlsDownload(benchmark::State& state) {
    Tls tls(Peer().Value("ca"));
    double total_wall = 0;
    double total_cpu = 0;
    for (auto _ : state) {
        runtime_testing::HttpClientProbe probe;
        probe.DiscardBodies(true);
        probe.SetWaitLimit(std::chrono::seconds(300));
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        auto start = std::chrono::steady_clock::now();
        if (probe.Connect("127.0.0.1", Peer().Port(), &tls.connection) != 0) {
            state.SkipWithError("connect failed");
            return;
        }
        runtime_testing::HttpResponse response =
            probe.Send("GET", "/length/" + std::to_string(kBodyBytes), {{"Host", "peer"}});
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        if (response.error != 0 || response.body_bytes != kBodyBytes) {
            state.SkipWithError("download failed");
            return;
        }
        state.SetIterationTime(wall);
        total_wall += wall;
        total_cpu += CpuSeconds(after) - CpuSeconds(before);
    }
    SetTransferCounters(state, total_wall, total_cpu);
}
BENCHMARK(BM_RuntimeHttp1TlsDownload)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// The same download by curl (HTTP/1.1 over TLS), with the child's CPU time.
void BM_CurlHttp1TlsDownload(benchmark::State& state) {
    std::string url = "https://127.0.0.1:" + std::to_string(Peer().Port()) + "/length/" + std::to_string(kBodyBytes);
    std::string ca = Peer().Value("ca");
    double total_wall = 0;
    double total_cpu = 0;
    for (auto _ : state) {
        std::vector<std::string> command{"/usr/bin/curl", "-s", "--http1.1", "-o", "/dev/null", "--cacert", ca, url};
        std::vector<char*> argv;
        for (auto& part : command) argv.push_back(part.data());
        argv.push_back(nullptr);
        auto start = std::chrono::steady_clock::now();
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("curl could not start");
            return;
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("curl failed");
            return;
        }
        state.SetIterationTime(wall);
        total_wall += wall;
        total_cpu += CpuSeconds(usage);
    }
    SetTransferCounters(state, total_wall, total_cpu);
}
BENCHMARK(BM_CurlHttp1TlsDownload)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// Small requests on one kept-alive connection.
void BM_RuntimeSmallRequestPooled(benchmark::State& state) {
    Tls tls(Peer().Value("ca"));
    runtime_testing::HttpClientProbe probe;
    if (probe.Connect("127.0.0.1", Peer().Port(), &tls.connection) != 0) {
        state.SkipWithError("connect failed");
        return;
    }
    for (auto _ : state) {
        runtime_testing::HttpResponse response = probe.Send("GET", "/length/0", {{"Host", "peer"}});
        if (response.error != 0) state.SkipWithError("request failed");
    }
}
BENCHMARK(BM_RuntimeSmallRequestPooled)->Iterations(200)->Unit(benchmark::kMicrosecond);

// Small requests, each on a new connection (resolution, TCP and TLS handshake included).
void BM_RuntimeSmallRequestNewConnection(benchmark::State& state) {
    Tls tls(Peer().Value("ca"));
    for (auto _ : state) {
        runtime_testing::HttpClientProbe probe;
        if (probe.Connect("127.0.0.1", Peer().Port(), &tls.connection) != 0) {
            state.SkipWithError("connect failed");
            return;
        }
        runtime_testing::HttpResponse response = probe.Send("GET", "/length/0", {{"Host", "peer"}});
        if (response.error != 0) state.SkipWithError("request failed");
    }
}
BENCHMARK(BM_RuntimeSmallRequestNewConnection)->Iterations(30)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    zuro_http_library_init(zuro_default_allocator());
    benchmark::Initialize(&argc, argv);
    if (!Peer().Started()) {
        std::fprintf(stderr, "the TLS peer did not start\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    zuro_http_library_clean_up();
    return 0;
}
