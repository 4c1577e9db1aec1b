/*
 * Turns the HTTP client's callbacks into blocking calls for a test. Connect builds the options
 * from the probe's settings, starts the attempt and sleeps until the set-up callback stores its
 * result under the probe's mutex. SendConcurrently gives each request an Exchange of its own,
 * which the stream callbacks fill under that exchange's mutex, and copies the response out once
 * completion marks it done. Settings are read while these two run, so they have to be made
 * beforehand, and a request needs a connection that Connect has set up.
 */
#include "runtime/http/testing/http_client_probe.h"

#include <chrono>
#include <deque>
#include <memory>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/io/socket.h"
#include "runtime/io/stream.h"

namespace runtime_testing {

namespace {

struct Exchange;

// User data of one manual write: the completion callback receives a single pointer, and this leads
// it to both the exchange and the write's place in write_results.
struct WriteSlot {
    Exchange* exchange;
    size_t index;
};

// State of one request, shared by the sending thread and the stream callbacks, which hold a raw
// pointer to it. It therefore has to outlive the stream's last callback.
struct Exchange {
    std::mutex mutex;
    std::condition_variable changed;
    HttpResponse response;
    // A deque, because push_back leaves existing elements where they are: the address of each slot
    // is handed out as user data, and a growing vector would move them.
    std::deque<WriteSlot> write_slots;
    bool keep_body = true;
    bool manual_window = false;
    // SIZE_MAX stands for never stalling, since body_bytes stays below it.
    size_t stall_after = SIZE_MAX;
    // Window a stalled consumer held back, and whether it gave it back since.
    size_t withheld = 0;
    bool resumed = false;
    bool done = false;
};

// Appends to both vectors in step, so header_blocks[i] belongs to headers[i] even when several
// blocks arrive for one response.
int OnHeaders(zuro_http_stream*, zuro_http_header_block block, const zuro_http_header* headers, size_t count,
              void* data) {
    auto* exchange = static_cast<Exchange*>(data);
    std::lock_guard<std::mutex> lock(exchange->mutex);
    for (size_t i = 0; i < count; ++i) {
        exchange->response.header_blocks.push_back(block);
        exchange->response.headers.emplace_back(
            std::string(reinterpret_cast<const char*>(headers[i].name.ptr), headers[i].name.len),
            std::string(reinterpret_cast<const char*>(headers[i].value.ptr), headers[i].value.len));
    }
    return ZURO_OP_SUCCESS;
}

int OnBody(zuro_http_stream* stream, const zuro_byte_cursor* data, void* user_data) {
    auto* exchange = static_cast<Exchange*>(user_data);
    std::lock_guard<std::mutex> lock(exchange->mutex);
    if (exchange->manual_window) {
        // Compares the count before this piece is added, so the piece that crosses the limit is
        // still given back. With stall_after 10 and pieces of 6 bytes, the first two (counts 0 and
        // 6) are returned and the third (count 12) is withheld.
        if (exchange->resumed || exchange->response.body_bytes < exchange->stall_after) {
            zuro_http_stream_update_window(stream, data->len);
        } else {
            exchange->withheld += data->len;
        }
    }
    // Counted even when the body is discarded, because the stall check above depends on it.
    exchange->response.body_bytes += data->len;
    if (exchange->keep_body) exchange->response.body.append(reinterpret_cast<const char*>(data->ptr), data->len);
    return ZURO_OP_SUCCESS;
}

void OnComplete(zuro_http_stream* stream, int error, void* user_data) {
    auto* exchange = static_cast<Exchange*>(user_data);
    int status = 0;
    // A stream can fail before any status arrived; the response then reports status 0 beside its
    // error.
    if (zuro_http_stream_get_incoming_response_status(stream, &status) != ZURO_OP_SUCCESS) status = 0;
    std::lock_guard<std::mutex> lock(exchange->mutex);
    exchange->response.error = error;
    exchange->response.status = status;
    exchange->done = true;
    exchange->changed.notify_all();
}

// Stores the code under the write's own index, so results keep the order of the writes whatever
// order they complete in.
void OnWriteComplete(zuro_http_stream*, int error, void* user_data) {
    auto* slot = static_cast<WriteSlot*>(user_data);
    std::lock_guard<std::mutex> lock(slot->exchange->mutex);
    slot->exchange->response.write_results[slot->index] = error;
}

// Makes the request's manual writes; a write refused at once reports its error as its result.
void WriteManually(zuro_http_stream* stream, const HttpRequest& wanted, Exchange& exchange) {
    zuro_allocator* allocator = zuro_default_allocator();
    {
        std::lock_guard<std::mutex> lock(exchange.mutex);
        // Sized before the first write because a completion may index into it at once; -1 marks a
        // write that has not completed.
        exchange.response.write_results.assign(wanted.writes.size(), -1);
    }
    for (size_t w = 0; w < wanted.writes.size(); ++w) {
        exchange.write_slots.push_back(WriteSlot{&exchange, w});
        zuro_byte_cursor bytes = zuro_byte_cursor_from_array(wanted.writes[w].data(), wanted.writes[w].size());
        zuro_input_stream* data = zuro_input_stream_new_from_cursor(allocator, &bytes);
        zuro_http_stream_write_data_options write{};
        write.data = data;
        // True for the last write alone: of three, w = 2 gives 2 + 1 == 3.
        write.end_stream = w + 1 == wanted.writes.size();
        write.on_complete = OnWriteComplete;
        write.user_data = &exchange.write_slots.back();
        if (zuro_http_stream_write_data(stream, &write) != ZURO_OP_SUCCESS) {
            std::lock_guard<std::mutex> lock(exchange.mutex);
            exchange.response.write_results[w] = zuro_last_error();
        }
        zuro_input_stream_release(data);
    }
}

}  // namespace

// Returns the first match, ignoring case, so "content-length" finds "Content-Length". A missing
// header and one with an empty value both give an empty string.
std::string HttpResponse::Header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        // The sizes must match first: std::equal reads as many characters from name as key has.
        if (key.size() == name.size() &&
            std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) { return tolower(a) == tolower(b); })) {
            return value;
        }
    }
    return {};
}

HttpClientProbe::HttpClientProbe(size_t event_loops) : stack_(event_loops) {}

// The connection's callbacks hold a pointer to this probe, so after the release it waits, up to
// the wait limit, for the shutdown callback before the members go away.
HttpClientProbe::~HttpClientProbe() {
    if (connection_ != nullptr) {
        zuro_http_connection_release(connection_);
        WaitForShutdown();
    }
}

// The path travels as the host name; the port is unused and passed as 0.
int HttpClientProbe::ConnectLocal(const std::string& path) {
    return Connect(path, 0, nullptr, nullptr, 0, ZURO_SOCKET_LOCAL);
}

int HttpClientProbe::Connect(const std::string& host, uint16_t port, const zuro_tls_connection_options* tls,
                             const zuro_http_proxy_options* proxy, uint64_t first_byte_timeout_ms,
                             zuro_socket_domain domain) {
    zuro_socket_options socket_options{};
    socket_options.type = ZURO_SOCKET_STREAM;
    socket_options.domain = domain;
    // Shorter than the default wait limit, so a stuck connect can surface as a set-up error before
    // the wait below gives up with -1.
    socket_options.connect_timeout_ms = 3000;
    zuro_http_client_connection_options options{};
    options.self_size = sizeof(options);
    options.allocator = zuro_default_allocator();
    options.bootstrap = stack_.Bootstrap();
    options.host_name = zuro_byte_cursor_from_array(host.data(), host.size());
    options.port = port;
    options.socket_options = &socket_options;
    options.tls_options = tls;
    options.proxy_options = proxy;
    options.response_first_byte_timeout_ms = first_byte_timeout_ms;
    zuro_http_proxy_env_settings environment{};
    environment.env_var_type = ZURO_HPEV_ENABLE;
    if (environment_proxy_) options.proxy_ev_settings = &environment;
    options.prior_knowledge_http2 = prior_knowledge_http2_;
    options.http2_options = http2_options_;
    if (monitored_) options.monitoring_options = &monitoring_;
    options.l4_proxy_config = l4_proxy_;
    options.alpn_string_map = alpn_map_;
    options.requested_event_loop = requested_event_loop_;
    options.host_resolution_config = host_resolution_;
    // A size of 0 leaves window management automatic.
    options.manual_window_management = manual_window_ > 0;
    options.initial_window_size = manual_window_;
    options.user_data = this;
    options.on_setup = [](zuro_http_connection* connection, int error, void* user_data) {
        auto* probe = static_cast<HttpClientProbe*>(user_data);
        std::lock_guard<std::mutex> lock(probe->mutex_);
        probe->connection_ = connection;
        probe->setup_error_ = error;
        probe->setup_done_ = true;
        probe->changed_.notify_all();
    };
    options.on_shutdown = [](zuro_http_connection*, int error, void* user_data) {
        auto* probe = static_cast<HttpClientProbe*>(user_data);
        std::lock_guard<std::mutex> lock(probe->mutex_);
        probe->shutdown_error_ = error;
        probe->shutdown_done_ = true;
        probe->changed_.notify_all();
    };
    if (zuro_http_client_connect(&options) != ZURO_OP_SUCCESS) return zuro_last_error();
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate also covers a set-up that finished before this wait began.
    if (!changed_.wait_for(lock, wait_limit_, [&] { return setup_done_; })) return -1;
    return setup_error_;
}

HttpResponse HttpClientProbe::Send(const std::string& method, const std::string& path,
                                   const std::vector<std::pair<std::string, std::string>>& headers,
                                   const std::string& body) {
    return SendConcurrently({HttpRequest{method, path, headers, body}}).front();
}

// Starts every request before waiting for the first. results[i] answers requests[i], and a request
// that can't start gets its error there while the others go on.
std::vector<HttpResponse> HttpClientProbe::SendConcurrently(const std::vector<HttpRequest>& requests) {
    zuro_allocator* allocator = zuro_default_allocator();
    std::vector<std::unique_ptr<Exchange>> exchanges;
    std::vector<zuro_http_message*> messages;
    std::vector<zuro_http_stream*> streams;
    std::vector<HttpResponse> results(requests.size());
    for (size_t i = 0; i < requests.size(); ++i) {
        const HttpRequest& wanted = requests[i];
        zuro_http_message* request = zuro_http_message_new_request(allocator);
        zuro_http_message_set_request_method(request, zuro_byte_cursor_from_array(wanted.method.data(), wanted.method.size()));
        zuro_http_message_set_request_path(request, zuro_byte_cursor_from_array(wanted.path.data(), wanted.path.size()));
        for (const auto& [name, value] : wanted.headers) {
            zuro_http_header header{};
            header.name = zuro_byte_cursor_from_array(name.data(), name.size());
            header.value = zuro_byte_cursor_from_array(value.data(), value.size());
            zuro_http_message_add_header(request, header);
        }
        if (!wanted.body.empty()) {
            zuro_byte_cursor body_cursor = zuro_byte_cursor_from_array(wanted.body.data(), wanted.body.size());
            zuro_input_stream* body_stream = zuro_input_stream_new_from_cursor(allocator, &body_cursor);
            zuro_http_message_set_body_stream(request, body_stream);
            zuro_input_stream_release(body_stream);
        }
        messages.push_back(request);
        auto exchange = std::make_unique<Exchange>();
        exchange->keep_body = !discard_bodies_;
        exchange->manual_window = manual_window_ > 0;
        exchange->stall_after = stall_after_;
        zuro_http_make_request_options options{};
        options.self_size = sizeof(options);
        options.request = request;
        // Stays valid when the unique_ptr moves into the vector below, as the Exchange itself does
        // not move.
        options.user_data = exchange.get();
        options.on_response_headers = OnHeaders;
        options.on_response_body = OnBody;
        options.on_complete = OnComplete;
        options.use_manual_data_writes = wanted.use_manual_writes;
        zuro_http_stream* stream = zuro_http_connection_make_request(connection_, &options);
        if (stream == nullptr) {
            results[i].error = zuro_last_error();
        } else if (zuro_http_stream_activate(stream) != ZURO_OP_SUCCESS) {
            results[i].error = zuro_last_error();
            zuro_http_stream_release(stream);
            // Null makes the wait loop skip this request; it is still pushed, to keep the indexes
            // aligned.
            stream = nullptr;
        } else if (wanted.use_manual_writes) {
            WriteManually(stream, wanted, *exchange);
        }
        streams.push_back(stream);
        exchanges.push_back(std::move(exchange));
    }
    // One deadline for the whole batch: with 20 s, if the first response takes 15, the second has
    // 5 left.
    auto deadline = std::chrono::steady_clock::now() + wait_limit_;
    for (size_t i = 0; i < requests.size(); ++i) {
        if (streams[i] == nullptr) continue;
        Exchange& exchange = *exchanges[i];
        {
            std::unique_lock<std::mutex> lock(exchange.mutex);
            while (resume_when_ && !exchange.done && !exchange.resumed && std::chrono::steady_clock::now() < deadline) {
                // Polled about every 10 ms, since no callback signals a change in the condition.
                // It runs with the exchange locked, so this exchange's callbacks wait until it
                // returns.
                if (exchange.withheld > 0 && resume_when_(connection_)) {
                    // Set under the lock that guards withheld, so no piece is given back twice:
                    // earlier ones are in the sum, later ones are returned by OnBody.
                    exchange.resumed = true;
                    zuro_http_stream_update_window(streams[i], exchange.withheld);
                    break;
                }
                exchange.changed.wait_for(lock, std::chrono::milliseconds(10), [&] { return exchange.done; });
            }
            exchange.changed.wait_until(lock, deadline, [&] { return exchange.done; });
            // Copied on time-out too: error is then still -1, beside whatever headers and body had
            // arrived.
            results[i] = exchange.response;
        }
        // A stream still running keeps its exchange: cancel it and wait for its completion first.
        if (!exchange.done) {
            // The result is already copied, so the cancellation code does not show in it.
            zuro_http_stream_cancel(streams[i], ZURO_ERROR_HTTP_STREAM_CANCELLED);
            std::unique_lock<std::mutex> lock(exchange.mutex);
            exchange.changed.wait_for(lock, std::chrono::seconds(5), [&] { return exchange.done; });
        }
        zuro_http_stream_release(streams[i]);
    }
    for (zuro_http_message* message : messages) zuro_http_message_release(message);
    return results;
}

// Only waits; something else has to end the connection. The flag stays set, so a later call, such
// as the destructor's, returns at once.
int HttpClientProbe::WaitForShutdown() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, wait_limit_, [&] { return shutdown_done_; })) return -1;
    return shutdown_error_;
}

}  // namespace runtime_testing
