#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "runtime/http/connection.h"
#include "runtime/io/socket.h"
#include "runtime/io/tls.h"

// Serves HTTP/1.1 in tests: accepts TCP connections on 127.0.0.1, runs this runtime's server connection on
// each (over this runtime's TLS server handler when given a context), and answers every request it reads
// with what the test's handler returns for it.
namespace runtime_testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct ServerRequest {
    std::string method;
    std::string path;
    HeaderList headers;
    std::string body;
    uint32_t stream_id = 0;
    // The server connection the request came on (for calls only valid inside its callbacks).
    zuro_http_connection* connection = nullptr;
};

struct ServerChunk {
    std::string data;
    HeaderList extensions;
};

struct ServerReply {
    int status = 200;
    HeaderList headers;
    // Sent from a body stream when not empty (the headers must declare its framing).
    std::string body;
    // Written with the stream's chunk calls after the response (the headers declare chunked): these chunks,
    // then the zero-size one with its extensions, with the trailer added before them when not empty.
    bool write_chunks = false;
    std::vector<ServerChunk> chunks;
    HeaderList last_chunk_extensions;
    HeaderList trailer;
    // The response is sent a second time right after the first (SecondResponseResults() tells how that went).
    bool respond_twice = false;
};

class Http1ServerProbe {
public:
    using Handler = std::function<ServerReply(const ServerRequest&)>;

    // With read_window > 0 each connection manages its read window from that size (1: the connection decodes
    // the peer's bytes one at a time) and the probe gives back what each request body piece took.
    explicit Http1ServerProbe(Handler handler, size_t read_window = 0);
    ~Http1ServerProbe();
    Http1ServerProbe(const Http1ServerProbe&) = delete;
    Http1ServerProbe& operator=(const Http1ServerProbe&) = delete;

    uint16_t Port() const { return static_cast<uint16_t>(listener_.local_endpoint.port); }
    // The replies to each pair of requests of a connection go out in reverse: the later one's first.
    void AnswerPairsInReverse() { reverse_pairs_ = true; }
    // Each reply goes out as soon as the request's head is read, before its body (the handler then sees
    // the request without its body).
    void AnswerAfterTheHead() { answer_after_head_ = true; }
    // The index-th request (from 0) of each connection is declined: the incoming-request callback makes no
    // stream, so the connection ends. Every stream that completes after that tries to make a request-handler
    // stream, which only that callback may do; LateStreamResults() tells what each try got.
    void DeclineRequest(size_t index) { decline_index_ = index; }
    // Connections accepted from now on run on channels that do not pass the read window on to the socket.
    void WithoutReadBackPressure() { read_back_pressure_ = false; }
    // Connections accepted from now on speak TLS with this server context (the caller keeps it alive).
    void ServeOverTls(zuro_tls_ctx* ctx) { tls_ctx_ = ctx; }
    // Each reply goes out this long after its request was read (a handler that takes its time), not at once.
    void AnswerAfter(uint64_t milliseconds) { answer_delay_ms_ = milliseconds; }
    // Replies are never sent: every request waits for its answer until its connection ends.
    void HoldAnswers() { hold_answers_ = true; }
    // Connections accepted from now on close when they wait this long for a request.
    void CloseIdleConnectionsAfter(uint64_t milliseconds) { idle_timeout_ms_ = milliseconds; }
    // The requests read so far, in arrival order.
    std::vector<ServerRequest> Requests();
    // Waits (bounded) until this many server streams completed; their codes in completion order.
    std::vector<int> WaitForCompletions(size_t count);
    // Waits (bounded) until every connection accepted so far has shut down; false on time-out.
    bool WaitForConnectionsClosed();
    // The most server streams that were alive at once.
    size_t MostStreamsAlive();
    // What the second send of each response answered (an error code, 0 for success).
    std::vector<int> SecondResponseResults();
    // What each try to make a stream after a declined request answered (an error code, 0 for success).
    std::vector<int> LateStreamResults();

    struct Exchange;
    struct Peer;

private:
    static void OnAccepted(zuro_socket*, int error, zuro_socket* accepted, void* user_data);
    static void OnChannelSetUp(zuro_channel* channel, int error, void* user_data);
    static void OnChannelShutdown(zuro_channel* channel, int error, void* user_data);
    static zuro_http_stream* OnIncomingRequest(zuro_http_connection* connection, void* user_data);
    static int OnRequestHeaders(zuro_http_stream*, zuro_http_header_block, const zuro_http_header* headers,
                                size_t count, void* user_data);
    static int OnRequestHeadDone(zuro_http_stream* stream, zuro_http_header_block block, void* user_data);
    static int OnRequestBody(zuro_http_stream* stream, const zuro_byte_cursor* data, void* user_data);
    static int OnRequestDone(zuro_http_stream* stream, void* user_data);
    static void OnComplete(zuro_http_stream* stream, int error, void* user_data);
    static void OnDestroy(void* user_data);
    void Respond(Exchange* exchange);
    void RespondLater(Exchange* exchange);

    Handler handler_;
    size_t read_window_;
    bool reverse_pairs_ = false;
    bool answer_after_head_ = false;
    bool hold_answers_ = false;
    uint64_t answer_delay_ms_ = 0;
    uint64_t idle_timeout_ms_ = 0;
    bool read_back_pressure_ = true;
    zuro_tls_ctx* tls_ctx_ = nullptr;
    size_t decline_index_ = SIZE_MAX;
    zuro_event_loop_group* group_ = nullptr;
    zuro_event_loop* loop_ = nullptr;
    zuro_socket listener_{};

    std::mutex mutex_;
    std::condition_variable changed_;
    std::list<Peer*> peers_;
    size_t live_peers_ = 0;
    std::vector<ServerRequest> requests_;
    std::vector<int> completions_;
    std::vector<int> second_response_results_;
    std::vector<int> late_stream_results_;
    bool has_declined_ = false;
    size_t streams_alive_ = 0;
    size_t late_replies_ = 0;
    size_t most_streams_alive_ = 0;
};

}  // namespace runtime_testing
