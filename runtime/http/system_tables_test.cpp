#include "runtime/http/system_tables.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/io/socket.h"
#include "runtime/io/testing/client_stack.h"
#include "runtime/io/testing/peer_process.h"

namespace {

// The road a credential source takes: a pooled connection from the manager, one request, the status and
// body from the stream, the connection given back; every call through the table.
struct Exchange {
    const zuro_auth_http_system_table* table = g_zuro_auth_http_system_table;
    zuro_http_connection_manager* manager = nullptr;
    zuro_http_message* request = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    std::string body;
    int status = 0;
    int error = -1;

    static void OnConnection(zuro_http_connection* connection, int error_code, void* user_data) {
        auto* self = static_cast<Exchange*>(user_data);
        if (error_code != 0) {
            self->Finish(error_code);
            return;
        }
        zuro_http_make_request_options options{};
        options.self_size = sizeof(options);
        options.request = self->request;
        options.user_data = self;
        options.on_response_body = [](zuro_http_stream*, const zuro_byte_cursor* data, void* user_data) {
            static_cast<Exchange*>(user_data)->body.append(reinterpret_cast<const char*>(data->ptr), data->len);
            return ZURO_OP_SUCCESS;
        };
        options.on_complete = [](zuro_http_stream* stream, int error_code, void* user_data) {
            auto* self = static_cast<Exchange*>(user_data);
            self->table->zuro_http_stream_get_incoming_response_status(stream, &self->status);
            zuro_http_connection* connection = self->table->zuro_http_stream_get_connection(stream);
            self->table->zuro_http_stream_release(stream);
            self->table->zuro_http_connection_manager_release_connection(self->manager, connection);
            self->Finish(error_code);
        };
        zuro_http_stream* stream = self->table->zuro_http_connection_make_request(connection, &options);
        if (stream == nullptr || self->table->zuro_http_stream_activate(stream) != ZURO_OP_SUCCESS) {
            self->table->zuro_http_stream_release(stream);
            self->table->zuro_http_connection_manager_release_connection(self->manager, connection);
            self->Finish(zuro_last_error_or_unknown());
        }
    }
    void Finish(int error_code) {
        std::lock_guard<std::mutex> lock(mutex);
        error = error_code;
        changed.notify_all();
    }
    bool Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return error != -1; });
    }
};

TEST(AuthHttpSystemTableTest, ARequestThroughTheTableReachesThePeerOverAPooledConnection) {
    runtime_testing::PeerProcess peer("http1_peer.py", {});
    ASSERT_TRUE(peer.Started());
    runtime_testing::ClientStack stack;
    zuro_socket_options socket_options{};
    socket_options.type = ZURO_SOCKET_STREAM;
    socket_options.domain = ZURO_SOCKET_IPV4;
    socket_options.connect_timeout_ms = 3000;
    zuro_http_connection_manager_options options{};
    options.bootstrap = stack.Bootstrap();
    options.socket_options = &socket_options;
    options.host = zuro_byte_cursor_from_c_str("127.0.0.1");
    options.port = peer.Port();
    options.max_connections = 1;

    Exchange exchange;
    exchange.manager = exchange.table->zuro_http_connection_manager_new(zuro_default_allocator(), &options);
    ASSERT_NE(exchange.manager, nullptr);
    exchange.request = zuro_http_message_new_request(zuro_default_allocator());
    zuro_http_message_set_request_method(exchange.request, zuro_byte_cursor_from_c_str("GET"));
    zuro_http_message_set_request_path(exchange.request, zuro_byte_cursor_from_c_str("/length/700"));
    zuro_http_headers_add(zuro_http_message_get_headers(exchange.request), zuro_byte_cursor_from_c_str("Host"),
                          zuro_byte_cursor_from_c_str("peer"));
    exchange.table->zuro_http_connection_manager_acquire_connection(exchange.manager, Exchange::OnConnection, &exchange);
    ASSERT_TRUE(exchange.Wait());
    EXPECT_EQ(exchange.error, 0);
    EXPECT_EQ(exchange.status, 200);
    EXPECT_EQ(exchange.body.size(), 700u);
    exchange.table->zuro_http_connection_manager_release(exchange.manager);
    zuro_http_message_release(exchange.request);
}

}  // namespace
