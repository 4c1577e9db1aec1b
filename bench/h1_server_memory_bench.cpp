// The memory of this runtime's HTTP/1.1 server under clients that pipeline GETs one byte per TCP segment and
// never read an answer: the server holds every request's answer back, so once 32 requests wait it reads
// nothing more and each byte read since waits in its read buffer. Printed: the whole process's resident
// memory (RSS) once the clients sent their bytes, and its peak, beside the bytes sent; the server's read
// bound is 64 KiB a connection. Loopback only; each client sends a bounded number of bytes.
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/common/allocator.h"
#include "runtime/http/http.h"
#include "runtime/http/testing/http1_server_probe.h"

namespace {

// About what the clients of the report sent before the server had grown to hundreds of megabytes.
constexpr size_t kBytesPerClient = 66000;

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
double StatusMegabytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
    }
    return 0;
}

// Starts the peak (VmHWM) again from the memory resident now.
void RestartPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// Connects and sends the pipelined requests a byte per segment (no coalescing, and a pause after each byte
// so that the server reads it on its own). A send refused for two seconds (the server and the socket
// buffers hold no more) ends it. Returns the bytes sent; the socket stays open until closed by the caller.
size_t SendOneByteSegments(uint16_t port, int* socket_out) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    *socket_out = fd;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    timeval limit{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return 0;
    const std::string request = "GET /hello HTTP/1.1\r\nHost: s\r\n\r\n";
    size_t sent = 0;
    while (sent < kBytesPerClient) {
        if (send(fd, request.data() + sent % request.size(), 1, MSG_NOSIGNAL) != 1) break;
        ++sent;
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    return sent;
}

void OneByteSegmentClients(benchmark::State& state) {
    const size_t clients = static_cast<size_t>(state.range(0));
    double rss = 0;
    double peak = 0;
    double sent_kb = 0;
    for (auto _ : state) {
        runtime_testing::Http1ServerProbe server(
            [](const runtime_testing::ServerRequest&) { return runtime_testing::ServerReply{}; });
        server.HoldAnswers();
        RestartPeak();
        const double before = StatusMegabytes("VmRSS");
        std::vector<int> sockets(clients, -1);
        std::vector<size_t> sent(clients, 0);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < clients; ++i) {
            threads.emplace_back([&, i] { sent[i] = SendOneByteSegments(server.Port(), &sockets[i]); });
        }
        for (std::thread& thread : threads) thread.join();
        // The last bytes reach the server.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        rss = StatusMegabytes("VmRSS");
        peak = StatusMegabytes("VmHWM");
        sent_kb = 0;
        for (size_t bytes : sent) sent_kb += static_cast<double>(bytes) / 1000.0;
        state.counters["rss_before_MB"] = before;
        for (int fd : sockets) {
            if (fd >= 0) close(fd);
        }
    }
    state.counters["sent_KB"] = sent_kb;
    state.counters["rss_MB"] = rss;
    state.counters["peak_rss_MB"] = peak;
}
BENCHMARK(OneByteSegmentClients)->Arg(1)->Arg(4)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    zuro_http_library_init(zuro_default_allocator());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    zuro_http_library_clean_up();
    return 0;
}
