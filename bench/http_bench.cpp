// HTTP client throughput against a small keep-alive server in this process: download MB/s into a
// response stream, result-page sized requests (a small JSON body out, a few hundred KB back into a reused
// buffer) each beside a plain libcurl client doing the same on the same thread, and requests per second
// with connection reuse on 25 threads. The CPU column is the client thread's: the server runs on others.
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/http/windows/win_http_sync_http_client.h"
#include "sdk/core/memory/zuro_memory.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace {

// Measures an HTTP client against a server running on detached threads of the same process. The
// first call of Url() starts that server through Server(), and the request path then selects the
// size of the answer: /big, /page, or two bytes for anything else. Each connection has its own
// thread, which reads a request, consumes its body, answers and waits for the next one, so clients
// can keep their connections. The page benchmarks send the same JSON body through the SDK client
// and through libcurl, and both check the size of what came back.
constexpr std::size_t kDownloadBytes = 64u << 20;
// About the size of one page of query results.
constexpr std::size_t kPageBytes = 300u << 10;
const char kPageRequestBody[] =
    R"({"QueryExecutionId":"0f3c2a9e-5b1d-4e6f-8a7b-9c0d1e2f3a4b","MaxResults":1000,"NextToken":"AAAAAQAAAAIAAAAD"})";

// Answers every request on a connection until the client closes it.
class BenchServer {
public:
    // The address leaves the port at zero, so the kernel picks a free one and getsockname reads it
    // back. Listening starts before the accept thread does, so a client that connects early waits
    // in the backlog and is not refused. The detached thread keeps using this object, which
    // therefore must never be destroyed while the thread runs.
    BenchServer() {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        listen(m_listener, 128);
        std::thread([this] { AcceptLoop(); }).detach();
    }
    uint16_t Port() const { return m_port; }

private:
    void AcceptLoop() {
        for (;;) {
            const int client = accept(m_listener, nullptr, nullptr);
            if (client < 0) return;
            // The head and the body go out in separate writes. Without TCP_NODELAY a small second
            // write, such as the two-byte body, could wait for the client's acknowledgement of the
            // first and distort the request rate.
            const int on = 1;
            setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
            std::thread([client] { Serve(client); }).detach();
        }
    }

    // Bytes read but not yet consumed stay in pending from one request to the next, since a read
    // may end in the middle of a request or run past it. The function owns the client socket and
    // returns once it is closed, either here or in WriteAll.
    static void Serve(int client) {
        std::string pending;
        char buffer[8192];
        // Shared by all connection threads, which only read it.
        static const std::string block(1 << 20, 'x');
        for (;;) {
            std::size_t end;
            while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
                const ssize_t n = read(client, buffer, sizeof(buffer));
                if (n <= 0) {
                    close(client);
                    return;
                }
                pending.append(buffer, static_cast<std::size_t>(n));
            }
            // The trailing space is part of the match, so a longer path such as /bigger does not
            // count as /big.
            const bool big = pending.compare(0, 9, "GET /big ") == 0;
            const bool page = pending.compare(0, 11, "POST /page ") == 0;
            const std::size_t requestBody = RequestBodyLength(pending.substr(0, end));
            // The head ends at offset end, followed by the four bytes of the blank line. With end
            // at 100 and a 50-byte body, 154 bytes must arrive before the request is complete and
            // can be erased.
            while (pending.size() < end + 4 + requestBody) {
                const ssize_t n = read(client, buffer, sizeof(buffer));
                if (n <= 0) {
                    close(client);
                    return;
                }
                pending.append(buffer, static_cast<std::size_t>(n));
            }
            pending.erase(0, end + 4 + requestBody);
            const std::size_t bodySize = big ? kDownloadBytes : page ? kPageBytes : 2;
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bodySize) + "\r\n\r\n";
            // WriteAll has already closed the socket when it returns false. A second close here
            // could hit another connection that was given the same descriptor number.
            if (!WriteAll(client, head.data(), head.size())) return;
            for (std::size_t sent = 0; sent < bodySize;) {
                // A 300 KiB page fits in one piece, while the 64 MiB download takes 64 pieces of 1
                // MiB.
                const std::size_t piece = std::min(block.size(), bodySize - sent);
                if (!WriteAll(client, block.data(), piece)) return;
                sent += piece;
            }
        }
    }

    // Recognises just these two spellings: the SDK benchmark sets the lower-case one and libcurl
    // writes the other. Without either the body counts as empty, as for a GET. The search starts
    // with a line break, so the name matches only at the start of a line, and strtoul skips the
    // space after the colon.
    static std::size_t RequestBodyLength(const std::string& head) {
        for (const char* name : {"\r\ncontent-length:", "\r\nContent-Length:"}) {
            const std::size_t at = head.find(name);
            if (at != std::string::npos) return std::strtoul(head.c_str() + at + std::strlen(name), nullptr, 10);
        }
        return 0;
    }

    static bool WriteAll(int fd, const char* data, std::size_t size) {
        while (size > 0) {
            // write may accept only part of the data, so the loop moves on by what was taken.
            const ssize_t n = write(fd, data, size);
            if (n <= 0) {
                close(fd);
                return false;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    int m_listener = -1;
    // In host byte order, and set before Server() hands the object out, so client threads can read
    // it without a lock.
    uint16_t m_port = 0;
};

BenchServer& Server() {
    // Allocated once and never deleted, which keeps the object valid for the detached accept
    // thread until the process ends.
    static BenchServer* server = new BenchServer();
    return *server;
}

// A response stream that counts and drops what it receives, so the measure is the transport's.
class CountingBuf : public std::streambuf {
protected:
    // Claims the full count as written without touching the data, so the stream never enters a
    // failed state.
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
    // Single characters come here because the buffer has no put area. not_eof returns a value
    // other than EOF, which signals success.
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

class CountingStream : public std::iostream {
public:
    CountingStream() : std::iostream(&m_buffer) {}

private:
    CountingBuf m_buffer;
};

std::string Url(const char* path) {
    return "http://127.0.0.1:" + std::to_string(Server().Port()) + path;
}

void BM_DownloadIntoResponseStream(benchmark::State& state) {
    Zuro::Http::WinHttpSyncHttpClient client{Zuro::Client::ClientConfiguration()};
    Zuro::Http::DefaultHttpClientFactory factory;
    for (auto _ : state) {
        auto request = factory.CreateHttpRequest(Url("/big"), Zuro::Http::HttpMethod::HTTP_GET,
                                                 [] { return Zuro::New<CountingStream>("bench"); });
        const auto response = client.MakeRequest(request);
        if (response->HasClientError()) state.SkipWithError(response->GetClientErrorMessage().c_str());
    }
    // Paired with UseRealTime, this gives a rate per second of wall time, which includes the time
    // the client waits for the server's threads.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kDownloadBytes));
}
BENCHMARK(BM_DownloadIntoResponseStream)->Unit(benchmark::kMillisecond)->UseRealTime();

// A result page as the driver fetches one: a small JSON body out, the answer into a buffer reused from
// page to page.
void BM_PagesThroughClient(benchmark::State& state) {
    Zuro::Http::WinHttpSyncHttpClient client{Zuro::Client::ClientConfiguration()};
    Zuro::Http::DefaultHttpClientFactory factory;
    std::string page;
    for (auto _ : state) {
        auto request = factory.CreateHttpRequest(Url("/page"), Zuro::Http::HttpMethod::HTTP_POST, [&page] {
            auto* stream = Zuro::New<std::stringstream>("bench");
            // The string's storage travels in a circle: moved into the stream here, filled by the
            // answer and moved out again after the request. The write position starts at zero, so
            // a new answer overwrites the previous page in place.
            stream->str(std::move(page));
            return stream;
        });
        request->AddContentBody(std::make_shared<std::stringstream>(kPageRequestBody));
        // The array's size includes the terminating zero, hence the minus one. The server relies
        // on this header to consume the body; otherwise those bytes would be taken for the start
        // of the next request.
        request->SetHeaderValue("content-length", std::to_string(sizeof kPageRequestBody - 1));
        request->SetHeaderValue("content-type", "application/x-vlr-json-1.1");
        const auto response = client.MakeRequest(request);
        if (response->HasClientError()) state.SkipWithError(response->GetClientErrorMessage().c_str());
        // The cast throws std::bad_cast unless the response body is the stringstream made by the
        // lambda above.
        page = std::move(dynamic_cast<std::stringstream&>(response->GetResponseBody())).str();
        if (page.size() != kPageBytes) state.SkipWithError("short page");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPageBytes));
}
BENCHMARK(BM_PagesThroughClient)->Unit(benchmark::kMicrosecond)->UseRealTime();

// libcurl calls this as often as data arrives, so a page is put together from several pieces.
// Returning any number other than the bytes received would make libcurl abort the transfer.
size_t AppendToPage(char* data, size_t size, size_t count, void* page) {
    static_cast<std::string*>(page)->append(data, size * count);
    return size * count;
}

// The peer: the same requests through libcurl's own easy interface on one kept handle.
void BM_PagesThroughPlainCurl(benchmark::State& state) {
    CURL* curl = curl_easy_init();
    const std::string url = Url("/page");
    std::string page;
    curl_slist* headers = curl_slist_append(nullptr, "content-type: application/x-vlr-json-1.1");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Setting the fields also makes the request a POST. libcurl keeps only the pointer and takes
    // the length with strlen, so the text must outlive the transfers and contain no zero byte.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, kPageRequestBody);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendToPage);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &page);
    for (auto _ : state) {
        page.clear();
        if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("request failed");
        if (page.size() != kPageBytes) state.SkipWithError("short page");
    }
    // The handle refers to this list during each transfer, so it can be freed only after the loop.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPageBytes));
}
BENCHMARK(BM_PagesThroughPlainCurl)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RequestsWithKeepAlive(benchmark::State& state) {
    // All 25 threads share this client; the first to arrive creates it while the others wait.
    // maxConnections equals the thread count in the registration below, so change the two
    // together.
    static Zuro::Http::WinHttpSyncHttpClient* client = [] {
        Zuro::Client::ClientConfiguration config;
        config.maxConnections = 25;
        return new Zuro::Http::WinHttpSyncHttpClient(config);
    }();
    Zuro::Http::DefaultHttpClientFactory factory;
    for (auto _ : state) {
        const auto response =
            client->MakeRequest(factory.CreateHttpRequest(Url("/ok"), Zuro::Http::HttpMethod::HTTP_GET, nullptr));
        if (response->HasClientError()) state.SkipWithError(response->GetClientErrorMessage().c_str());
    }
    // Each thread reports its own iterations and the framework adds them up: 25 threads with 1,000
    // each give 25,000 requests.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RequestsWithKeepAlive)->Threads(25)->UseRealTime();

}  // namespace

// The server's detached threads are never joined; they end with the process when main returns.
BENCHMARK_MAIN();
