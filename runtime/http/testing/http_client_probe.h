#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "runtime/http/connection.h"
#include "runtime/http/connection_monitor.h"
#include "runtime/http/proxy.h"
#include "runtime/io/client_bootstrap.h"
#include "runtime/io/testing/client_stack.h"

// Drives the HTTP client in tests: connects (directly or through a proxy), sends requests and waits for
// their responses, and keeps what the callbacks reported.
namespace runtime_testing {

struct HttpResponse {
    int error = -1;  // the stream's completion code; -1 while it did not complete
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<zuro_http_header_block> header_blocks;  // the block each of the headers came in
    std::string body;
    size_t body_bytes = 0;
    // The completion codes of the request's manual data writes, in the order they were made.
    std::vector<int> write_results;
    std::string Header(const std::string& name) const;
};

struct HttpRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // With use_manual_writes the body goes out through these writes after activation (the last one ends the
    // stream) instead of the body above.
    bool use_manual_writes = false;
    std::vector<std::string> writes{};
};

class HttpClientProbe {
public:
    // Its connections run on event loops of a group of this many.
    explicit HttpClientProbe(size_t event_loops = 1);
    ~HttpClientProbe();
    HttpClientProbe(const HttpClientProbe&) = delete;
    HttpClientProbe& operator=(const HttpClientProbe&) = delete;

    zuro_client_bootstrap* Bootstrap() const { return stack_.Bootstrap(); }
    zuro_event_loop_group* Group() const { return stack_.Group(); }
    // Connects and waits for the set-up; returns its error code (0 on success, -1 on time-out).
    int Connect(const std::string& host, uint16_t port, const zuro_tls_connection_options* tls,
                const zuro_http_proxy_options* proxy = nullptr, uint64_t first_byte_timeout_ms = 0,
                zuro_socket_domain domain = ZURO_SOCKET_IPV4);
    // Connects to a local (Unix domain) endpoint at the path.
    int ConnectLocal(const std::string& path);
    // Bodies are counted but not kept (for large transfers).
    void DiscardBodies(bool discard) { discard_bodies_ = discard; }
    // Connections made afterwards manage their read window: it starts at the size and the probe gives back
    // what each body piece took.
    void ManageWindow(size_t initial_window_size) { manual_window_ = initial_window_size; }
    // With a managed window: a consumer that stops giving window back once a response body reached this size.
    void StallAfter(size_t body_bytes) { stall_after_ = body_bytes; }
    // A stalled consumer gives back the window it held back, and takes the rest of the body as it comes,
    // once this holds of the connection (checked while Send waits).
    void ResumeWhen(std::function<bool(zuro_http_connection*)> condition) { resume_when_ = std::move(condition); }
    // Connections made afterwards speak HTTP/2 in clear text without negotiation.
    void UseHttp2PriorKnowledge() { prior_knowledge_http2_ = true; }
    // HTTP/2 connections made afterwards take these options (the caller keeps them).
    void UseHttp2Options(const zuro_http2_connection_options* options) { http2_options_ = options; }
    // Connections made afterwards are watched for throughput with these options.
    void Monitor(const zuro_http_connection_monitoring_options& options) {
        monitoring_ = options;
        monitored_ = true;
    }
    // Connections made afterwards go through this layer-4 proxy (the caller keeps its reference).
    void UseL4Proxy(zuro_l4_proxy_options* proxy) { l4_proxy_ = proxy; }
    // Connections made afterwards choose their HTTP version from what TLS negotiated with this ALPN map.
    void UseAlpnMap(const zuro_hash_table* map) { alpn_map_ = map; }
    // Connections made afterwards run on this loop of the probe's group.
    void RequestEventLoop(zuro_event_loop* loop) { requested_event_loop_ = loop; }
    // Connections made afterwards resolve host names with this (the caller keeps it).
    void OverrideHostResolution(const zuro_host_resolution_config* config) { host_resolution_ = config; }
    // Connections made afterwards take their proxy from the environment.
    void UseEnvironmentProxy() { environment_proxy_ = true; }
    // How long Connect, Send and WaitForShutdown wait (20 s unless set).
    void SetWaitLimit(std::chrono::seconds limit) { wait_limit_ = limit; }
    // Sends the request and waits for its completion.
    HttpResponse Send(const std::string& method, const std::string& path,
                      const std::vector<std::pair<std::string, std::string>>& headers = {},
                      const std::string& body = {});
    // Sends all requests at once (on HTTP/2 they run side by side, on HTTP/1.1 they are pipelined) and waits
    // for every completion.
    std::vector<HttpResponse> SendConcurrently(const std::vector<HttpRequest>& requests);
    // Waits for the connection's shutdown callback; its error code, or -1 on time-out.
    int WaitForShutdown();
    zuro_http_connection* Connection() const { return connection_; }

private:
    ClientStack stack_;
    zuro_http_connection* connection_ = nullptr;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool discard_bodies_ = false;
    size_t manual_window_ = 0;
    size_t stall_after_ = SIZE_MAX;
    std::function<bool(zuro_http_connection*)> resume_when_;
    bool environment_proxy_ = false;
    bool prior_knowledge_http2_ = false;
    const zuro_http2_connection_options* http2_options_ = nullptr;
    bool monitored_ = false;
    zuro_l4_proxy_options* l4_proxy_ = nullptr;
    const zuro_hash_table* alpn_map_ = nullptr;
    zuro_event_loop* requested_event_loop_ = nullptr;
    const zuro_host_resolution_config* host_resolution_ = nullptr;
    zuro_http_connection_monitoring_options monitoring_{};
    std::chrono::seconds wait_limit_{20};
    bool setup_done_ = false;
    int setup_error_ = 0;
    bool shutdown_done_ = false;
    int shutdown_error_ = 0;
};

}  // namespace runtime_testing
