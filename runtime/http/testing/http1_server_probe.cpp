#include "runtime/http/testing/http1_server_probe.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/http/request_response.h"
#include "runtime/io/channel.h"
#include "runtime/io/event_loop.h"
#include "runtime/io/stream.h"
#include "runtime/io/testing/loop_journal.h"

namespace runtime_testing {

namespace {

constexpr auto kWaitLimit = std::chrono::seconds(20);

zuro_byte_cursor Cursor(const std::string& text) {
    return zuro_byte_cursor_from_array(text.data(), text.size());
}

std::string Text(zuro_byte_cursor cursor) {
    return std::string(reinterpret_cast<const char*>(cursor.ptr), cursor.len);
}

zuro_input_stream* StreamOver(const std::string& text) {
    zuro_byte_cursor bytes = Cursor(text);
    return zuro_input_stream_new_from_cursor(zuro_default_allocator(), &bytes);
}

}  // namespace

// One accepted connection.
struct Http1ServerProbe::Peer {
    Http1ServerProbe* probe;
    zuro_socket* socket;
    zuro_tls_ctx* tls_ctx = nullptr;
    zuro_tls_connection_options tls{};
    zuro_http_connection* connection = nullptr;
    // Requests whose replies wait for the next request (answering pairs in reverse).
    std::deque<Exchange*> held{};
    size_t requests_seen = 0;
};

// One request and its reply; lives until its stream is destroyed (the reply's bytes are read from here).
struct Http1ServerProbe::Exchange {
    Peer* peer;
    zuro_http_stream* stream = nullptr;
    ServerRequest request{};
    ServerReply reply{};
    // A late reply is still to go out; the stream completed before it could (its release then waits for it).
    bool is_reply_late = false;
    bool has_completed = false;
};

namespace {

// A reply that goes out after the handler's delay, on the server's thread; done() is told once it went.
struct LateReply {
    zuro_task task{};
    Http1ServerProbe::Exchange* exchange = nullptr;
    std::function<void(Http1ServerProbe::Exchange*)> respond;
    std::function<void()> done;
};

void SendLateReply(zuro_task*, void* arg, zuro_task_status status) {
    auto* late = static_cast<LateReply*>(arg);
    Http1ServerProbe::Exchange* exchange = late->exchange;
    exchange->is_reply_late = false;
    if (exchange->has_completed) {
        zuro_http_stream_release(exchange->stream);
    } else if (status == ZURO_TASK_STATUS_RUN_READY) {
        late->respond(exchange);
    }
    late->done();
    delete late;
}

}  // namespace

void Http1ServerProbe::RespondLater(Exchange* exchange) {
    auto* late = new LateReply{};
    late->exchange = exchange;
    late->respond = [this](Exchange* due) { Respond(due); };
    late->done = [this] {
        std::lock_guard<std::mutex> lock(mutex_);
        --late_replies_;
        changed_.notify_all();
    };
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++late_replies_;
    }
    zuro_task_init(&late->task, SendLateReply, late, "http1_server_probe_late_reply");
    uint64_t now = 0;
    zuro_event_loop_current_clock_time(loop_, &now);
    exchange->is_reply_late = true;
    zuro_event_loop_schedule_task_future(loop_, &late->task, now + answer_delay_ms_ * 1000 * 1000);
}

Http1ServerProbe::Http1ServerProbe(Handler handler, size_t read_window)
    : handler_(std::move(handler)), read_window_(read_window) {
    group_ = zuro_event_loop_group_new_default(zuro_default_allocator(), 1, nullptr);
    loop_ = zuro_event_loop_group_get_next_loop(group_);
    zuro_socket_options options{};
    options.type = ZURO_SOCKET_STREAM;
    options.domain = ZURO_SOCKET_IPV4;
    zuro_socket_init(&listener_, zuro_default_allocator(), &options);
    zuro_socket_endpoint endpoint{};
    std::snprintf(endpoint.address, sizeof(endpoint.address), "127.0.0.1");
    zuro_socket_bind(&listener_, &endpoint);
    zuro_socket_listen(&listener_, 16);
    zuro_socket_listener_options listener_options{};
    listener_options.on_accept_result = OnAccepted;
    listener_options.on_accept_result_user_data = this;
    zuro_socket_start_accept(&listener_, loop_, &listener_options);
}

Http1ServerProbe::~Http1ServerProbe() {
    RunOnLoop(loop_, [this] {
        zuro_socket_clean_up(&listener_);
        for (Peer* peer : peers_) {
            if (peer->connection != nullptr) zuro_http_connection_close(peer->connection);
        }
    });
    WaitForConnectionsClosed();
    {
        // A late reply still planned holds its stream (and the stream its connection's peer).
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, kWaitLimit, [&] { return late_replies_ == 0; });
    }
    zuro_event_loop_group_release(group_);
    for (Peer* peer : peers_) {
        if (peer->tls_ctx != nullptr) zuro_tls_connection_options_clean_up(&peer->tls);
        delete peer;
    }
}

void Http1ServerProbe::OnAccepted(zuro_socket*, int error, zuro_socket* accepted, void* user_data) {
    auto* self = static_cast<Http1ServerProbe*>(user_data);
    if (error != 0 || accepted == nullptr) return;
    auto* peer = new Peer{self, accepted};
    peer->tls_ctx = self->tls_ctx_;
    if (peer->tls_ctx != nullptr) zuro_tls_connection_options_init_from_ctx(&peer->tls, peer->tls_ctx);
    {
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->peers_.push_back(peer);
        ++self->live_peers_;
    }
    zuro_socket_assign_to_event_loop(accepted, self->loop_);
    zuro_channel_options options{};
    options.event_loop = self->loop_;
    options.on_setup_completed = OnChannelSetUp;
    options.on_shutdown_completed = OnChannelShutdown;
    options.setup_user_data = peer;
    options.shutdown_user_data = peer;
    // The server's reading holds the peer back (at the socket) only when the channel passes its window on.
    options.enable_read_back_pressure = self->read_back_pressure_;
    zuro_channel_new(zuro_default_allocator(), &options);
}

void Http1ServerProbe::OnChannelSetUp(zuro_channel* channel, int error, void* user_data) {
    auto* peer = static_cast<Peer*>(user_data);
    if (error != 0) {
        zuro_channel_shutdown(channel, error);
        return;
    }
    zuro_channel_slot* socket_slot = zuro_channel_slot_new(channel);
    zuro_channel_handler* socket_handler =
        zuro_socket_handler_new(zuro_default_allocator(), peer->socket, socket_slot, g_zuro_channel_max_fragment_size);
    zuro_channel_slot_set_handler(socket_slot, socket_handler);
    if (peer->tls_ctx != nullptr) {
        zuro_channel_slot* tls_slot = zuro_channel_slot_new(channel);
        zuro_channel_slot_insert_end(channel, tls_slot);
        zuro_channel_handler* tls = zuro_tls_server_handler_new(zuro_default_allocator(), &peer->tls, tls_slot);
        if (tls == nullptr) {
            zuro_channel_shutdown(channel, zuro_last_error_or_unknown());
            return;
        }
        zuro_channel_slot_set_handler(tls_slot, tls);
    }
    size_t window = peer->probe->read_window_;
    peer->connection = zuro_http_connection_new_channel_handler(
        zuro_default_allocator(), channel, true, false, window > 0, false, window, nullptr, nullptr, nullptr, nullptr);
    if (peer->connection == nullptr) {
        zuro_channel_shutdown(channel, zuro_last_error_or_unknown());
        return;
    }
    zuro_http_server_connection_options options{};
    options.self_size = sizeof(options);
    options.connection_user_data = peer;
    options.on_incoming_request = OnIncomingRequest;
    options.idle_timeout_ms = peer->probe->idle_timeout_ms_;
    if (zuro_http_connection_configure_server(peer->connection, &options) != ZURO_OP_SUCCESS) {
        zuro_channel_shutdown(channel, zuro_last_error_or_unknown());
    }
}

void Http1ServerProbe::OnChannelShutdown(zuro_channel* channel, int, void* user_data) {
    auto* peer = static_cast<Peer*>(user_data);
    zuro_http_connection* connection = peer->connection;
    if (connection != nullptr) zuro_http_connection_release(connection);
    zuro_channel_destroy(channel);
    zuro_socket_clean_up(peer->socket);
    zuro_mem_release(zuro_default_allocator(), peer->socket);
    Http1ServerProbe* self = peer->probe;
    std::lock_guard<std::mutex> lock(self->mutex_);
    peer->connection = nullptr;
    --self->live_peers_;
    self->changed_.notify_all();
}

zuro_http_stream* Http1ServerProbe::OnIncomingRequest(zuro_http_connection* connection, void* user_data) {
    auto* peer = static_cast<Peer*>(user_data);
    if (peer->requests_seen++ == peer->probe->decline_index_) {
        std::lock_guard<std::mutex> lock(peer->probe->mutex_);
        peer->probe->has_declined_ = true;
        return nullptr;
    }
    auto* exchange = new Exchange{peer};
    zuro_http_request_handler_options options{};
    options.self_size = sizeof(options);
    options.server_connection = connection;
    options.user_data = exchange;
    options.on_request_headers = OnRequestHeaders;
    options.on_request_header_block_done = OnRequestHeadDone;
    options.on_request_body = OnRequestBody;
    options.on_request_done = OnRequestDone;
    options.on_complete = OnComplete;
    options.on_destroy = OnDestroy;
    zuro_http_stream* stream = zuro_http_stream_new_server_request_handler(&options);
    if (stream == nullptr) {
        delete exchange;
        return nullptr;
    }
    exchange->stream = stream;
    Http1ServerProbe* self = peer->probe;
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->most_streams_alive_ = std::max(self->most_streams_alive_, ++self->streams_alive_);
    return stream;
}

int Http1ServerProbe::OnRequestHeaders(zuro_http_stream*, zuro_http_header_block, const zuro_http_header* headers,
                                       size_t count, void* user_data) {
    auto* exchange = static_cast<Exchange*>(user_data);
    for (size_t i = 0; i < count; ++i) {
        exchange->request.headers.emplace_back(Text(headers[i].name), Text(headers[i].value));
    }
    return ZURO_OP_SUCCESS;
}

int Http1ServerProbe::OnRequestBody(zuro_http_stream* stream, const zuro_byte_cursor* data, void* user_data) {
    auto* exchange = static_cast<Exchange*>(user_data);
    exchange->request.body += Text(*data);
    if (exchange->peer->probe->read_window_ > 0) zuro_http_stream_update_window(stream, data->len);
    return ZURO_OP_SUCCESS;
}

int Http1ServerProbe::OnRequestHeadDone(zuro_http_stream* stream, zuro_http_header_block block, void* user_data) {
    auto* exchange = static_cast<Exchange*>(user_data);
    Http1ServerProbe* self = exchange->peer->probe;
    if (!self->answer_after_head_ || block != ZURO_HTTP_HEADER_BLOCK_MAIN) return ZURO_OP_SUCCESS;
    zuro_byte_cursor path{};
    zuro_http_stream_get_incoming_request_uri(stream, &path);
    ServerRequest head = exchange->request;
    head.path = Text(path);
    exchange->reply = self->handler_(head);
    self->Respond(exchange);
    return ZURO_OP_SUCCESS;
}

int Http1ServerProbe::OnRequestDone(zuro_http_stream* stream, void* user_data) {
    auto* exchange = static_cast<Exchange*>(user_data);
    Http1ServerProbe* self = exchange->peer->probe;
    zuro_byte_cursor method{};
    zuro_byte_cursor path{};
    zuro_http_stream_get_incoming_request_method(stream, &method);
    zuro_http_stream_get_incoming_request_uri(stream, &path);
    exchange->request.method = Text(method);
    exchange->request.path = Text(path);
    exchange->request.connection = exchange->peer->connection;
    exchange->request.stream_id = stream->id;
    {
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->requests_.push_back(exchange->request);
    }
    if (self->answer_after_head_ || self->hold_answers_) return ZURO_OP_SUCCESS;
    exchange->reply = self->handler_(exchange->request);
    if (self->answer_delay_ms_ > 0) {
        self->RespondLater(exchange);
        return ZURO_OP_SUCCESS;
    }
    if (!self->reverse_pairs_) {
        self->Respond(exchange);
        return ZURO_OP_SUCCESS;
    }
    std::deque<Exchange*>& held = exchange->peer->held;
    if (held.empty()) {
        held.push_back(exchange);
        return ZURO_OP_SUCCESS;
    }
    Exchange* earlier = held.front();
    held.pop_front();
    self->Respond(exchange);
    self->Respond(earlier);
    return ZURO_OP_SUCCESS;
}

void Http1ServerProbe::Respond(Exchange* exchange) {
    const ServerReply& reply = exchange->reply;
    zuro_http_message* response = zuro_http_message_new_response(zuro_default_allocator());
    zuro_http_message_set_response_status(response, reply.status);
    for (const auto& [name, value] : reply.headers) {
        zuro_http_headers_add(zuro_http_message_get_headers(response), Cursor(name), Cursor(value));
    }
    if (!reply.body.empty()) {
        zuro_input_stream* body = StreamOver(reply.body);
        zuro_http_message_set_body_stream(response, body);
        zuro_input_stream_release(body);
    }
    int sent = zuro_http_stream_send_response(exchange->stream, response);
    if (reply.respond_twice) {
        int again = zuro_http_stream_send_response(exchange->stream, response);
        std::lock_guard<std::mutex> lock(mutex_);
        second_response_results_.push_back(again == ZURO_OP_SUCCESS ? 0 : zuro_last_error());
    }
    zuro_http_message_release(response);
    if (sent != ZURO_OP_SUCCESS || !reply.write_chunks) return;
    if (!reply.trailer.empty()) {
        zuro_http_headers* trailer = zuro_http_headers_new(zuro_default_allocator());
        for (const auto& [name, value] : reply.trailer) zuro_http_headers_add(trailer, Cursor(name), Cursor(value));
        zuro_http1_stream_add_trailer(exchange->stream, trailer);
        zuro_http_headers_release(trailer);
    }
    auto extensions_of = [](const HeaderList& list) {
        std::vector<zuro_http1_chunk_extension> extensions;
        for (const auto& [key, value] : list) extensions.push_back({Cursor(key), Cursor(value)});
        return extensions;
    };
    for (const ServerChunk& chunk : reply.chunks) {
        zuro_input_stream* data = StreamOver(chunk.data);
        std::vector<zuro_http1_chunk_extension> extensions = extensions_of(chunk.extensions);
        zuro_http1_chunk_options options{};
        options.chunk_data = data;
        options.chunk_data_size = chunk.data.size();
        options.extensions = extensions.data();
        options.num_extensions = extensions.size();
        zuro_http1_stream_write_chunk(exchange->stream, &options);
        zuro_input_stream_release(data);
    }
    std::vector<zuro_http1_chunk_extension> last = extensions_of(reply.last_chunk_extensions);
    zuro_http1_chunk_options options{};
    options.extensions = last.data();
    options.num_extensions = last.size();
    zuro_http1_stream_write_chunk(exchange->stream, &options);
}

void Http1ServerProbe::OnComplete(zuro_http_stream* stream, int error, void* user_data) {
    auto* exchange = static_cast<Exchange*>(user_data);
    Http1ServerProbe* self = exchange->peer->probe;
    bool declined = false;
    {
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->completions_.push_back(error);
        self->changed_.notify_all();
        declined = self->has_declined_;
    }
    if (declined) {
        zuro_http_request_handler_options options{};
        options.self_size = sizeof(options);
        options.server_connection = exchange->peer->connection;
        zuro_http_stream* late = zuro_http_stream_new_server_request_handler(&options);
        int result = late == nullptr ? zuro_last_error() : 0;
        if (late != nullptr) zuro_http_stream_release(late);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->late_stream_results_.push_back(result);
    }
    // A reply still held for its pair goes with the stream.
    std::deque<Exchange*>& held = exchange->peer->held;
    for (auto it = held.begin(); it != held.end(); ++it) {
        if (*it == exchange) {
            held.erase(it);
            break;
        }
    }
    exchange->has_completed = true;
    if (!exchange->is_reply_late) zuro_http_stream_release(stream);
}

void Http1ServerProbe::OnDestroy(void* user_data) {
    auto* exchange = static_cast<Exchange*>(user_data);
    Http1ServerProbe* self = exchange->peer->probe;
    delete exchange;
    std::lock_guard<std::mutex> lock(self->mutex_);
    --self->streams_alive_;
}

std::vector<ServerRequest> Http1ServerProbe::Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<int> Http1ServerProbe::WaitForCompletions(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, kWaitLimit, [&] { return completions_.size() >= count; });
    return completions_;
}

std::vector<int> Http1ServerProbe::SecondResponseResults() {
    std::lock_guard<std::mutex> lock(mutex_);
    return second_response_results_;
}

std::vector<int> Http1ServerProbe::LateStreamResults() {
    std::lock_guard<std::mutex> lock(mutex_);
    return late_stream_results_;
}

size_t Http1ServerProbe::MostStreamsAlive() {
    std::lock_guard<std::mutex> lock(mutex_);
    return most_streams_alive_;
}

bool Http1ServerProbe::WaitForConnectionsClosed() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kWaitLimit, [&] { return live_peers_ == 0; });
}

}  // namespace runtime_testing
