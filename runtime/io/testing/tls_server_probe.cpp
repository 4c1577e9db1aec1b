/*
 * Runs a TLS server on an event loop group with a single loop and records what happens to each
 * connection it accepts. OnAccepted stores a Connection and starts a channel for it,
 * OnChannelSetUp fills that channel with its three handlers, and OnNegotiation, ProcessRead and
 * OnChannelShutdown write their findings into the record's report. These callbacks work beside the
 * test's own thread, so the list of connections and their reports are guarded by mutex_. The end
 * of a connection is signalled through changed_, on which WaitForEnd and the destructor wait.
 */
#include "runtime/io/testing/tls_server_probe.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/string.h"
#include "runtime/io/channel.h"
#include "runtime/io/event_loop.h"
#include "runtime/io/testing/loop_journal.h"

namespace runtime_testing {

namespace {

// Bounds the waits of both WaitForEnd and the destructor, so a connection that never ends makes a
// test slow rather than endless.
constexpr auto kServerWait = std::chrono::seconds(10);

}  // namespace

// Held by unique_ptr in connections_ and not removed before the probe goes, so its address stays
// the same while the vector grows. The callbacks rely on this: they get the bare pointer as user
// data.
struct TlsServerProbe::Connection {
    TlsServerProbe* server = nullptr;
    zuro_socket* socket = nullptr;
    // Null until zuro_channel_new has returned, and not reset when the channel is destroyed. Use
    // it only while report.ended is false.
    zuro_channel* channel = nullptr;
    zuro_tls_connection_options tls{};
    Report report;
};

// Made with new in OnChannelSetUp and deleted by Destroy. handler.impl points back to the object,
// which is how the static functions find it.
struct TlsServerProbe::LastHandler {
    zuro_channel_handler handler{};
    Connection* connection = nullptr;
    zuro_channel_slot* slot = nullptr;
    size_t initial_window = 65536;
    zuro_channel_task open_window_task{};

    // Does nothing unless the task really runs; with another status the slot is left alone.
    static void OpenWindow(zuro_channel_task*, void* arg, zuro_task_status status) {
        auto* self = static_cast<LastHandler*>(arg);
        if (status == ZURO_TASK_STATUS_RUN_READY) zuro_channel_slot_increment_read_window(self->slot, 65536);
    }

    // Takes ownership of the message: the bytes are copied out before it is released. Each call
    // stands for one piece of the stream, so a request that arrives in two reads is appended to
    // `received` in two steps.
    static int ProcessRead(zuro_channel_handler* handler, zuro_channel_slot* slot, zuro_io_message* message) {
        auto* self = static_cast<LastHandler*>(handler->impl);
        Connection* connection = self->connection;
        const std::string piece(reinterpret_cast<const char*>(message->message_data.buffer), message->message_data.len);
        zuro_mem_release(message->allocator, message);
        // Gives back just the bytes consumed: after a piece of 100 bytes the window grows by 100,
        // which lets the peer go on sending.
        zuro_channel_slot_increment_read_window(slot, piece.size());
        {
            std::lock_guard<std::mutex> lock(connection->server->mutex_);
            connection->report.received += piece;
        }
        // Called without the lock and with this piece only, not with all that was received. An
        // empty reply keeps the connection open for more data; any other reply is sent and ends
        // it.
        const std::string answer = connection->server->reply_(piece);
        if (answer.empty()) return ZURO_OP_SUCCESS;
        zuro_io_message* out =
            zuro_channel_acquire_message_from_pool(slot->channel, ZURO_IO_MESSAGE_APPLICATION_DATA, answer.size());
        std::memcpy(out->message_data.buffer, answer.data(), answer.size());
        out->message_data.len = answer.size();
        // A message that could not be sent still belongs to this function and is released here;
        // after a successful send it must not be touched.
        if (zuro_channel_slot_send_message(slot, out, ZURO_CHANNEL_DIR_WRITE)) zuro_mem_release(out->allocator, out);
        zuro_channel_shutdown(slot->channel, 0);
        return ZURO_OP_SUCCESS;
    }
    // Reports each direction as finished at once, since this handler holds back no data.
    static int Shutdown(zuro_channel_handler*, zuro_channel_slot* slot, zuro_channel_direction dir, int error,
                        bool free_scarce) {
        return zuro_channel_slot_on_handler_shutdown_complete(slot, dir, error, free_scarce);
    }
    static size_t InitialWindow(zuro_channel_handler* handler) {
        return static_cast<LastHandler*>(handler->impl)->initial_window;
    }
    static size_t Overhead(zuro_channel_handler*) { return 0; }
    static void Destroy(zuro_channel_handler* handler) { delete static_cast<LastHandler*>(handler->impl); }
    // The table is static because handlers keep a pointer to it; one table serves every
    // connection.
    static const zuro_channel_handler_vtable* Vtable() {
        static const zuro_channel_handler_vtable vtable = {
            ProcessRead, nullptr, nullptr, Shutdown, InitialWindow, Overhead, Destroy, nullptr, nullptr, nullptr,
        };
        return &vtable;
    }
};

// The members the callbacks read are set before accepting starts, since a client may be accepted
// as soon as it does. The endpoint's port is left at 0, so the system picks a free one, which
// Port() then reports.
TlsServerProbe::TlsServerProbe(zuro_tls_ctx* ctx, const char* alpn_list, Reply reply, uint32_t handshake_timeout_ms)
    : ctx_(ctx),
      alpn_list_(alpn_list != nullptr ? alpn_list : ""),
      reply_(std::move(reply)),
      handshake_timeout_ms_(handshake_timeout_ms) {
    group_ = zuro_event_loop_group_new_default(zuro_default_allocator(), 1, nullptr);
    loop_ = zuro_event_loop_group_get_next_loop(group_);
    zuro_socket_options options{};
    options.type = ZURO_SOCKET_STREAM;
    options.domain = ZURO_SOCKET_IPV4;
    zuro_socket_endpoint endpoint{};
    std::snprintf(endpoint.address, sizeof(endpoint.address), "127.0.0.1");
    zuro_socket_listener_options listener_options{};
    listener_options.on_accept_result = OnAccepted;
    listener_options.on_accept_result_user_data = this;
    // Each step needs the one before it, and the first failure skips the rest. Port() then gives
    // 0, which a test can check for.
    if (zuro_socket_init(&listener_, zuro_default_allocator(), &options) != ZURO_OP_SUCCESS ||
        zuro_socket_bind(&listener_, &endpoint) != ZURO_OP_SUCCESS || zuro_socket_listen(&listener_, 8) != ZURO_OP_SUCCESS ||
        zuro_socket_start_accept(&listener_, loop_, &listener_options) != ZURO_OP_SUCCESS) {
        listener_.local_endpoint.port = 0;
    }
}

TlsServerProbe::~TlsServerProbe() {
    // Connections still open (a test that failed early) are ended from the loop before it goes.
    RunOnLoop(loop_, [this] {
        // The listener goes first, so that no new connection is accepted while the open ones are
        // being shut down.
        zuro_socket_clean_up(&listener_);
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& connection : connections_) {
            if (connection->channel != nullptr && !connection->report.ended) zuro_channel_shutdown(connection->channel, 0);
        }
    });
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, kServerWait, [this] {
            for (const auto& connection : connections_) {
                // A connection whose channel could not be made gets no shutdown callback, so it is
                // not waited for.
                if (connection->channel != nullptr && !connection->report.ended) return false;
            }
            return true;
        });
    }
    // The loop goes before the connection options, because the TLS handlers living on it were made
    // from pointers to them.
    zuro_event_loop_group_release(group_);
    for (const auto& connection : connections_) zuro_tls_connection_options_clean_up(&connection->tls);
}

// Returns a copy taken under the lock. There are three outcomes: a report with `ended` set; after
// a time-out, what was noted so far with `ended` false; or an empty report when fewer than index +
// 1 connections were accepted.
TlsServerProbe::Report TlsServerProbe::WaitForEnd(size_t index) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, kServerWait,
                      [&] { return index < connections_.size() && connections_[index]->report.ended; });
    return index < connections_.size() ? connections_[index]->report : Report{};
}

void TlsServerProbe::OnAccepted(zuro_socket*, int error, zuro_socket* accepted, void* user_data) {
    auto* self = static_cast<TlsServerProbe*>(user_data);
    // A failed accept adds no record, so the indexes of WaitForEnd count successful accepts only.
    if (error != 0 || accepted == nullptr) return;
    auto connection = std::make_unique<Connection>();
    connection->server = self;
    connection->socket = accepted;
    zuro_tls_connection_options_init_from_ctx(&connection->tls, self->ctx_);
    // With 0 the time-out from the context's defaults stays, 10000 ms.
    if (self->handshake_timeout_ms_ != 0) connection->tls.timeout_ms = self->handshake_timeout_ms_;
    if (!self->alpn_list_.empty()) {
        zuro_tls_connection_options_set_alpn_list(&connection->tls, zuro_default_allocator(), self->alpn_list_.c_str());
    }
    zuro_tls_connection_options_set_callbacks(&connection->tls, OnNegotiation, nullptr, nullptr, connection.get());
    // Taken before the move below leaves `connection` empty.
    Connection* record = connection.get();
    {
        // Stored before the channel is made, so that the record has its owner by the time a
        // channel callback uses it.
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->connections_.push_back(std::move(connection));
    }
    zuro_socket_assign_to_event_loop(accepted, self->loop_);
    zuro_channel_options options{};
    options.event_loop = self->loop_;
    options.on_setup_completed = OnChannelSetUp;
    options.on_shutdown_completed = OnChannelShutdown;
    options.setup_user_data = record;
    options.shutdown_user_data = record;
    // Must agree with the delay read again in OnChannelSetUp. The value is read without the lock,
    // so OpenTheReadWindowAfter has to be called before the client connects.
    options.enable_read_back_pressure = self->window_delay_ms_ != 0;
    zuro_channel* channel = zuro_channel_new(zuro_default_allocator(), &options);
    // Without a channel OnChannelShutdown will not run, so the socket is freed here. The record
    // stays in the list with a null channel.
    if (channel == nullptr) {
        zuro_socket_clean_up(accepted);
        zuro_mem_release(zuro_default_allocator(), accepted);
        return;
    }
    // The lock is needed because the destructor's wait reads this field from another thread.
    std::lock_guard<std::mutex> lock(self->mutex_);
    record->channel = channel;
}

// Builds the chain from the network inwards: socket, TLS, last handler. Bytes read pass through it
// in that order and replies go back the other way, so the order of the slots must not change.
void TlsServerProbe::OnChannelSetUp(zuro_channel* channel, int error, void* user_data) {
    auto* connection = static_cast<Connection*>(user_data);
    if (error != 0) {
        zuro_channel_shutdown(channel, error);
        return;
    }
    zuro_allocator* allocator = zuro_default_allocator();
    zuro_channel_slot* socket_slot = zuro_channel_slot_new(channel);
    zuro_channel_slot_set_handler(socket_slot, zuro_socket_handler_new(allocator, connection->socket, socket_slot,
                                                                       g_zuro_channel_max_fragment_size));
    zuro_channel_slot* tls_slot = zuro_channel_slot_new(channel);
    zuro_channel_slot_insert_end(channel, tls_slot);
    zuro_channel_handler* tls = zuro_tls_server_handler_new(allocator, &connection->tls, tls_slot);
    // The channel is ended with the reason the handler was refused, so a test finds it in
    // shutdown_error.
    if (tls == nullptr) {
        zuro_channel_shutdown(channel, zuro_last_error());
        return;
    }
    zuro_channel_slot_set_handler(tls_slot, tls);
    zuro_channel_slot* last_slot = zuro_channel_slot_new(channel);
    zuro_channel_slot_insert_end(channel, last_slot);
    auto* last = new LastHandler();
    last->connection = connection;
    last->handler.vtable = LastHandler::Vtable();
    last->handler.alloc = allocator;
    last->handler.impl = last;
    last->slot = last_slot;
    const uint32_t window_delay_ms = connection->server->window_delay_ms_;
    // Set before the handler is put into its slot, so that the window is already 0 whenever the
    // channel asks for it.
    if (window_delay_ms != 0) last->initial_window = 0;
    zuro_channel_slot_set_handler(last_slot, &last->handler);
    if (window_delay_ms != 0) {
        uint64_t now = 0;
        zuro_channel_current_clock_time(channel, &now);
        zuro_channel_task_init(&last->open_window_task, LastHandler::OpenWindow, last, "probe_open_read_window");
        // The clock counts in nanoseconds: a delay of 5000 ms adds 5,000,000,000, which is more
        // than 32 bits hold, hence the ULL factor.
        zuro_channel_schedule_task_future(channel, &last->open_window_task, now + window_delay_ms * 1000000ULL);
    }
}

// Notes failed handshakes too, with their error. The protocol is copied because the report
// outlives the handler.
void TlsServerProbe::OnNegotiation(zuro_channel_handler* handler, zuro_channel_slot*, int error, void* user_data) {
    auto* connection = static_cast<Connection*>(user_data);
    zuro_byte_buf protocol = zuro_tls_handler_protocol(handler);
    std::lock_guard<std::mutex> lock(connection->server->mutex_);
    connection->report.negotiated = true;
    connection->report.negotiation_error = error;
    connection->report.protocol.assign(reinterpret_cast<const char*>(protocol.buffer), protocol.len);
}

// The channel is destroyed before the socket that its first handler works on. `ended` is set only
// after both are gone, since a waiting destructor goes on to tear down the loop once it sees it.
void TlsServerProbe::OnChannelShutdown(zuro_channel* channel, int error, void* user_data) {
    auto* connection = static_cast<Connection*>(user_data);
    zuro_channel_destroy(channel);
    zuro_socket_clean_up(connection->socket);
    zuro_mem_release(zuro_default_allocator(), connection->socket);
    TlsServerProbe* server = connection->server;
    std::lock_guard<std::mutex> lock(server->mutex_);
    connection->report.ended = true;
    connection->report.shutdown_error = error;
    server->changed_.notify_all();
}

}  // namespace runtime_testing
