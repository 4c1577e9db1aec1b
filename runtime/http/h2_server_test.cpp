/*
 * Runs a server connection on a real event loop and a loopback socket, lets a client built on
 * Python's h2 talk to it, and checks both what the client saw and how the channel shut down. The
 * harness does its work in callbacks: accepting makes a channel, set-up puts the socket handler
 * and the HTTP connection into it, and shutdown frees them. The test thread learns the outcome
 * through fields guarded by one mutex. A separate test needs no socket and checks the limit on a
 * client's initial window.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/http/connection.h"
#include "runtime/http/h2_connection.h"
#include "runtime/io/channel.h"
#include "runtime/io/event_loop.h"
#include "runtime/io/socket.h"
#include "runtime/io/testing/loop_journal.h"
#include "runtime/testing/external_tools.h"

namespace {

// Accepts one TCP connection on 127.0.0.1 and runs an HTTP/2 server connection on it.
class Http2ServerHarness {
public:
    Http2ServerHarness() {
        group_ = zuro_event_loop_group_new_default(zuro_default_allocator(), 1, nullptr);
        loop_ = zuro_event_loop_group_get_next_loop(group_);
        zuro_socket_options options{};
        options.type = ZURO_SOCKET_STREAM;
        options.domain = ZURO_SOCKET_IPV4;
        EXPECT_EQ(zuro_socket_init(&listener_, zuro_default_allocator(), &options), ZURO_OP_SUCCESS);
        // The port stays 0, so the system picks a free one and test runs do not collide; Port()
        // reads the choice from the bound listener.
        zuro_socket_endpoint endpoint{};
        std::snprintf(endpoint.address, sizeof(endpoint.address), "127.0.0.1");
        EXPECT_EQ(zuro_socket_bind(&listener_, &endpoint), ZURO_OP_SUCCESS);
        EXPECT_EQ(zuro_socket_listen(&listener_, 4), ZURO_OP_SUCCESS);
        zuro_socket_listener_options listener_options{};
        listener_options.on_accept_result = OnAccepted;
        listener_options.on_accept_result_user_data = this;
        EXPECT_EQ(zuro_socket_start_accept(&listener_, loop_, &listener_options), ZURO_OP_SUCCESS);
    }

    ~Http2ServerHarness() {
        // The listener is registered with the loop, so it is cleaned up on the loop's thread, and
        // before the group that owns the loop is released.
        EXPECT_TRUE(runtime_testing::RunOnLoop(loop_, [this] { zuro_socket_clean_up(&listener_); }));
        zuro_event_loop_group_release(group_);
    }
    Http2ServerHarness(const Http2ServerHarness&) = delete;
    Http2ServerHarness& operator=(const Http2ServerHarness&) = delete;

    uint32_t Port() const { return listener_.local_endpoint.port; }

    // The channel's shutdown error once it has shut down and been torn down; -1 if it did not.
    int WaitForShutdown() {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate also covers a shutdown that came before this call, when the notification
        // is already past. The 10 seconds keep a hanging connection from blocking the test run.
        if (!changed_.wait_for(lock, std::chrono::seconds(10), [&] { return shut_down_; })) return -1;
        return shutdown_error_;
    }

    bool ConnectionWasServer() {
        std::lock_guard<std::mutex> lock(mutex_);
        return was_server_;
    }

private:
    static void OnAccepted(zuro_socket*, int error, zuro_socket* accepted, void* user_data) {
        auto* self = static_cast<Http2ServerHarness*>(user_data);
        if (error != 0 || accepted == nullptr || self->socket_ != nullptr) return;
        // Stored before the channel is created, because the set-up callback takes the socket from
        // here.
        self->socket_ = accepted;
        // The socket and its channel must run on the same loop, since the handler does its reads
        // and writes there.
        zuro_socket_assign_to_event_loop(accepted, self->loop_);
        zuro_channel_options options{};
        options.event_loop = self->loop_;
        options.on_setup_completed = OnChannelSetUp;
        options.on_shutdown_completed = OnChannelShutdown;
        options.setup_user_data = self;
        options.shutdown_user_data = self;
        zuro_channel_new(zuro_default_allocator(), &options);
    }

    static void OnChannelSetUp(zuro_channel* channel, int error, void* user_data) {
        auto* self = static_cast<Http2ServerHarness*>(user_data);
        if (error != 0) {
            zuro_channel_shutdown(channel, error);
            return;
        }
        // The first slot is the network end of the channel. The HTTP slot is inserted after it, so
        // bytes read from the socket pass on to the connection.
        zuro_channel_slot* socket_slot = zuro_channel_slot_new(channel);
        zuro_channel_handler* socket_handler =
            zuro_socket_handler_new(zuro_default_allocator(), self->socket_, socket_slot, g_zuro_channel_max_fragment_size);
        zuro_channel_slot_set_handler(socket_slot, socket_handler);
        // With false the connection manages its windows by itself, which is why the client sees a
        // window update that the test never asked for.
        self->connection_ = zuro_h2_connection_new_server(zuro_default_allocator(), false, 0, nullptr);
        ASSERT_NE(self->connection_, nullptr);
        {
            // The test thread reads this field, hence the lock; the inner block releases it before
            // the handler is installed.
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->was_server_ = !zuro_http_connection_is_client(self->connection_);
        }
        zuro_channel_slot* http_slot = zuro_channel_slot_new(channel);
        zuro_channel_slot_insert_end(channel, http_slot);
        zuro_channel_slot_set_handler(http_slot, &self->connection_->channel_handler);
        // Comes last, because the connection can start to exchange frames once it is told of its
        // slot, and by then the slot must have its place in the channel.
        self->connection_->vtable->on_channel_handler_installed(&self->connection_->channel_handler, http_slot);
    }

    static void OnChannelShutdown(zuro_channel* channel, int error, void* user_data) {
        auto* self = static_cast<Http2ServerHarness*>(user_data);
        // Null when set-up failed before a connection was made.
        if (self->connection_ != nullptr) zuro_http_connection_release(self->connection_);
        zuro_channel_destroy(channel);
        // The socket handler in the channel uses the socket, so the channel is destroyed first and
        // the socket's memory is freed after that.
        zuro_socket_clean_up(self->socket_);
        zuro_mem_release(zuro_default_allocator(), self->socket_);
        // Must stay the last step: once shut_down_ is seen, the test may destroy the harness.
        // Notifying with the lock held keeps the waiter from returning while changed_ is still in
        // use.
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->shutdown_error_ = error;
        self->shut_down_ = true;
        self->changed_.notify_all();
    }

    zuro_event_loop_group* group_ = nullptr;
    zuro_event_loop* loop_ = nullptr;
    zuro_socket listener_{};
    zuro_socket* socket_ = nullptr;
    zuro_http_connection* connection_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool was_server_ = false;
    bool shut_down_ = false;
    int shutdown_error_ = 0;
};

// A client on Python's h2: the settings exchange and a PING work, the request is refused with
// INTERNAL_ERROR in a GOAWAY.
const char kHttp2ClientScript[] = R"(
import socket, sys
import h2.connection, h2.events
sock = socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=5)
conn = h2.connection.H2Connection()
conn.initiate_connection()
conn.ping(b'12345678')
sock.sendall(conn.data_to_send())
seen = []
def pump(until):
    while until not in seen:
        data = sock.recv(65535)
        if not data:
            seen.append('closed')
            return
        for event in conn.receive_data(data):
            name = type(event).__name__
            if name == 'ConnectionTerminated':
                name += ':%d' % event.error_code
            if name == 'WindowUpdated' and event.stream_id == 0:
                name += ':0:%d' % event.delta
            if name not in seen:
                seen.append(name)
        sock.sendall(conn.data_to_send())
pump('PingAckReceived')
pump('SettingsAcknowledged')
conn.send_headers(1, [(':method', 'GET'), (':path', '/'), (':scheme', 'http'), (':authority', 'peer')], end_stream=True)
sock.sendall(conn.data_to_send())
pump('ConnectionTerminated:2')
print(' '.join(sorted(seen)))
)";

TEST(Http2ServerTest, ARealClientGetsSettingsAndPingAnsweredAndItsRequestRefused) {
    Http2ServerHarness server;
    // Shows that the listener is bound before a client is started against it.
    ASSERT_NE(server.Port(), 0u);
    runtime_testing::TempDir folder;
    folder.WriteFile("client.py", kHttp2ClientScript);
    // Blocks until the script ends, so the request has been refused, or the script has given up,
    // before the checks below.
    runtime_testing::CommandResult client = runtime_testing::RunCommand(
        std::string(runtime_testing::kPython) + " " + folder.path() + "/client.py " + std::to_string(server.Port()));
    EXPECT_EQ(client.exit_status, 0) << client.output;
    // The client prints sorted names without repeats, so the order of arrival does not matter, but
    // an extra event or an early close would show. The last number is the step from the default
    // window to the largest one: 2147483647 - 65535 = 2147418112.
    EXPECT_EQ(client.output,
              "ConnectionTerminated:2 PingAckReceived RemoteSettingsChanged SettingsAcknowledged "
              "WindowUpdated:0:2147418112\n");
    // The runtime's own error stays on this side of the connection; the peer sees it as
    // INTERNAL_ERROR, code 2, in the GOAWAY.
    EXPECT_EQ(server.WaitForShutdown(), ZURO_ERROR_UNIMPLEMENTED);
    EXPECT_TRUE(server.ConnectionWasServer());
}

// A connection that manages its windows itself announces its streams' initial window in its first SETTINGS:
// one above the protocol's largest window is refused when the connection is made.
TEST(Http2ConnectionTest, AnInitialWindowAboveTheMaximumIsRefused) {
    // Clears an error left over from earlier code, so that the check below sees the one set by
    // this call.
    zuro_reset_error();
    EXPECT_EQ(zuro_h2_connection_new_client(zuro_default_allocator(), true, size_t{2147483648u}, nullptr, "https"),
              nullptr);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    // The exact maximum has to be accepted, which pins the limit between 2147483647 and
    // 2147483648.
    zuro_http_connection* largest =
        zuro_h2_connection_new_client(zuro_default_allocator(), true, size_t{2147483647u}, nullptr, "https");
    ASSERT_NE(largest, nullptr);
    // Never installed in a channel: it goes as the channel set-up frees a connection it could not install.
    largest->channel_handler.vtable->destroy(&largest->channel_handler);
}

}  // namespace
