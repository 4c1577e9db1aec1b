// The runtime's HTTP client on loopback: MB/s and CPU for a 100 MB body over TLS with HTTP/1.1 and with
// HTTP/2, each beside curl against the same server in the same run; and small-request latency on one
// pooled connection and on a new connection per request. The peers are tests/peers/http1_peer.py
// (Python's TLS server) and tests/peers/h2_peer.py (Python's h2 over TLS), so their speed caps both
// clients alike; the figures compare clients, they do not measure the servers.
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
#include "runtime/http/testing/peer_tls.h"
#include "runtime/io/testing/peer_process.h"

extern char** environ;

namespace {

constexpr size_t kBodyBytes = 100u * 1000u * 1000u;

double Seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

double CpuSeconds(const rusage& usage) {
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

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

runtime_testing::PeerProcess& Http2Peer() {
    static runtime_testing::PeerProcess peer("h2_peer.py", {"--tls"});
    return peer;
}

// What a download row talks to: the peer, its path for n bytes, the ALPN offered and curl's flag; and the
// receive window the client grants (0: the protocol's default).
struct Protocol {
    runtime_testing::PeerProcess& (*peer)();
    const char* path;
    const char* alpn;
    const char* curl_flag;
    size_t window;
};

const Protocol kHttp1{Peer, "/length/", "http/1.1", "--http1.1", 0};
// HTTP/2's default stream window (65535 bytes) allows one window per round trip; curl opens a far larger
// one, and so does this row, with the window managed by the caller.
const Protocol kHttp2{Http2Peer, "/bytes/", "h2", "--http2", 16u << 20};
const Protocol kHttp2DefaultWindow{Http2Peer, "/bytes/", "h2", "--http2", 0};

// One 100 MB download by the runtime's client; wall and CPU time of this process.
void RuntimeTlsDownload(benchmark::State& state, const Protocol& protocol) {
    runtime_testing::PeerProcess& peer = protocol.peer();
    runtime_testing::PeerTls tls(peer.Value("ca"), protocol.alpn);
    double total_wall = 0;
    double total_cpu = 0;
    for (auto _ : state) {
        runtime_testing::HttpClientProbe probe;
        probe.DiscardBodies(true);
        probe.SetWaitLimit(std::chrono::seconds(300));
        if (protocol.window > 0) probe.ManageWindow(protocol.window);
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        auto start = std::chrono::steady_clock::now();
        if (probe.Connect("127.0.0.1", peer.Port(), tls.Options()) != 0) {
            state.SkipWithError("connect failed");
            return;
        }
        runtime_testing::HttpResponse response =
            probe.Send("GET", protocol.path + std::to_string(kBodyBytes), {{"Host", "127.0.0.1"}});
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
BENCHMARK_CAPTURE(RuntimeTlsDownload, http1, kHttp1)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RuntimeTlsDownload, http2, kHttp2)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RuntimeTlsDownload, http2_default_window, kHttp2DefaultWindow)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The same download by curl over TLS, with the child's CPU time.
void CurlTlsDownload(benchmark::State& state, const Protocol& protocol) {
    runtime_testing::PeerProcess& peer = protocol.peer();
    std::string url = "https://127.0.0.1:" + std::to_string(peer.Port()) + protocol.path + std::to_string(kBodyBytes);
    std::string ca = peer.Value("ca");
    double total_wall = 0;
    double total_cpu = 0;
    for (auto _ : state) {
        std::vector<std::string> command{"/usr/bin/curl", "-s", protocol.curl_flag, "-o", "/dev/null", "--cacert", ca, url};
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
BENCHMARK_CAPTURE(CurlTlsDownload, http1, kHttp1)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CurlTlsDownload, http2, kHttp2)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// Small requests on one kept-alive connection.
void BM_RuntimeSmallRequestPooled(benchmark::State& state) {
    runtime_testing::PeerTls tls(Peer().Value("ca"), "http/1.1");
    runtime_testing::HttpClientProbe probe;
    if (probe.Connect("127.0.0.1", Peer().Port(), tls.Options()) != 0) {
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
    runtime_testing::PeerTls tls(Peer().Value("ca"), "http/1.1");
    for (auto _ : state) {
        runtime_testing::HttpClientProbe probe;
        if (probe.Connect("127.0.0.1", Peer().Port(), tls.Options()) != 0) {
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
    if (!Peer().Started() || !Http2Peer().Started()) {
        std::fprintf(stderr, "a TLS peer did not start\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    zuro_http_library_clean_up();
    return 0;
}
