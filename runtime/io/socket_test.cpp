#include "runtime/io/socket.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <string>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/io/event_loop.h"
#include "runtime/io/io.h"
#include "runtime/testing/external_tools.h"

namespace {

// A listener on one loop that answers each accepted connection's first bytes with "echo:" and them.
class EchoListener {
public:
    EchoListener(zuro_socket_domain domain, const std::string& address) {
        group_ = zuro_event_loop_group_new_default(zuro_default_allocator(), 1, nullptr);
        loop_ = zuro_event_loop_group_get_next_loop(group_);
        zuro_socket_options options{};
        options.type = ZURO_SOCKET_STREAM;
        options.domain = domain;
        EXPECT_EQ(zuro_socket_init(&listener_, zuro_default_allocator(), &options), ZURO_OP_SUCCESS);
        zuro_socket_endpoint endpoint{};
        std::snprintf(endpoint.address, sizeof(endpoint.address), "%s", address.c_str());
        EXPECT_EQ(zuro_socket_listen(&listener_, 8), ZURO_OP_ERR) << "listen before bind";
        EXPECT_EQ(zuro_last_error(), ZURO_IO_SOCKET_ILLEGAL_OPERATION_FOR_STATE);
        EXPECT_EQ(zuro_socket_bind(&listener_, &endpoint), ZURO_OP_SUCCESS);
        EXPECT_EQ(zuro_socket_listen(&listener_, 8), ZURO_OP_SUCCESS);
        zuro_socket_listener_options listener_options{};
        listener_options.on_accept_result = OnAccepted;
        listener_options.on_accept_result_user_data = this;
        EXPECT_EQ(zuro_socket_start_accept(&listener_, loop_, &listener_options), ZURO_OP_SUCCESS);
    }
    ~EchoListener() {
        // Sockets are closed on their loop's thread.
        std::promise<void> closed;
        struct Close {
            zuro_task task;
            EchoListener* self;
            std::promise<void>* done;
        } close{{}, this, &closed};
        zuro_task_init(
            &close.task,
            [](zuro_task*, void* arg, zuro_task_status) {
                auto* c = static_cast<Close*>(arg);
                if (c->self->accepted_ != nullptr) {
                    zuro_socket_clean_up(c->self->accepted_);
                    zuro_mem_release(zuro_default_allocator(), c->self->accepted_);
                }
                zuro_socket_clean_up(&c->self->listener_);
                c->done->set_value();
            },
            &close, "close_listener");
        zuro_event_loop_schedule_task_now(loop_, &close.task);
        closed.get_future().wait();
        zuro_event_loop_group_release(group_);
    }
    uint32_t Port() const { return listener_.local_endpoint.port; }

private:
    static void OnAccepted(zuro_socket*, int error, zuro_socket* accepted, void* user_data) {
        auto* self = static_cast<EchoListener*>(user_data);
        if (error != 0 || accepted == nullptr) return;
        self->accepted_ = accepted;
        zuro_socket_assign_to_event_loop(accepted, self->loop_);
        zuro_socket_subscribe_to_readable_events(accepted, OnReadable, self);
    }
    static void OnReadable(zuro_socket* socket, int, void* user_data) {
        auto* self = static_cast<EchoListener*>(user_data);
        uint8_t data[256] = {0};
        zuro_byte_buf buffer = zuro_byte_buf_from_empty_array(data, sizeof(data));
        size_t read = 0;
        if (zuro_socket_read(socket, &buffer, &read) != ZURO_OP_SUCCESS || read == 0) return;
        self->reply_ = "echo:" + std::string(reinterpret_cast<char*>(data), read);
        zuro_byte_cursor reply = zuro_byte_cursor_from_array(self->reply_.data(), self->reply_.size());
        zuro_socket_write(socket, &reply, nullptr, nullptr);
    }

    zuro_event_loop_group* group_ = nullptr;
    zuro_event_loop* loop_ = nullptr;
    zuro_socket listener_{};
    zuro_socket* accepted_ = nullptr;
    std::string reply_;
};

std::string PythonClient(const std::string& connect_expression) {
    std::string script = "import socket\n"
                         "s = " + connect_expression + "\n"
                         "s.sendall(b'hello')\n"
                         "s.settimeout(5)\n"
                         "print(s.recv(100).decode())\n";
    return runtime_testing::RunCommand(std::string(runtime_testing::kPython) + " -c \"" + script + "\"").output;
}

TEST(SocketServerTest, TcpListenerAcceptsAPeerAndAnswersIt) {
    EchoListener listener(ZURO_SOCKET_IPV4, "127.0.0.1");
    ASSERT_NE(listener.Port(), 0u);
    EXPECT_EQ(PythonClient("socket.create_connection(('127.0.0.1', " + std::to_string(listener.Port()) + "))"),
              "echo:hello\n");
}

TEST(SocketServerTest, LocalEndpointListenerAcceptsAPeer) {
    std::string path = "/tmp/runtime-socket-" + std::to_string(getpid()) + ".sock";
    {
        EchoListener listener(ZURO_SOCKET_LOCAL, path);
        EXPECT_EQ(PythonClient("socket.socket(socket.AF_UNIX)\ns.connect('" + path + "')"), "echo:hello\n");
    }
    unlink(path.c_str());
}

TEST(SocketServerTest, PortsAboveSixteenBitsCannotBeBound) {
    EXPECT_EQ(zuro_socket_validate_port_for_bind(65535, ZURO_SOCKET_IPV4), ZURO_OP_SUCCESS);
    EXPECT_EQ(zuro_socket_validate_port_for_bind(65536, ZURO_SOCKET_IPV6), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_IO_SOCKET_INVALID_ADDRESS);
    EXPECT_EQ(zuro_socket_validate_port_for_bind(70000, ZURO_SOCKET_LOCAL), ZURO_OP_SUCCESS);
}

TEST(SocketServerTest, ConnectionsAndListenersWithBadSettingsAreRefusedBeforeTheSystemIsAsked) {
    zuro_event_loop_group* group = zuro_event_loop_group_new_default(zuro_default_allocator(), 1, nullptr);
    zuro_event_loop* loop = zuro_event_loop_group_get_next_loop(group);
    enum class Step { kConnect, kListen };
    struct {
        const char* name;
        zuro_socket_domain domain;
        const char* address;
        uint32_t port;
        Step step;
        bool with_loop;
        int error;
    } const cases[] = {
        {"port 0 over IPv4", ZURO_SOCKET_IPV4, "127.0.0.1", 0, Step::kConnect, true, ZURO_IO_SOCKET_INVALID_ADDRESS},
        {"port 0 over IPv6", ZURO_SOCKET_IPV6, "::1", 0, Step::kConnect, true, ZURO_IO_SOCKET_INVALID_ADDRESS},
        {"a port above 16 bits", ZURO_SOCKET_IPV4, "127.0.0.1", 65536, Step::kConnect, true,
         ZURO_IO_SOCKET_INVALID_ADDRESS},
        {"a host name instead of an address", ZURO_SOCKET_IPV4, "localhost", 80, Step::kConnect, true,
         ZURO_IO_SOCKET_INVALID_ADDRESS},
        {"an IPv6 address on an IPv4 socket", ZURO_SOCKET_IPV4, "::1", 80, Step::kConnect, true,
         ZURO_IO_SOCKET_INVALID_ADDRESS},
        {"no event loop", ZURO_SOCKET_IPV4, "127.0.0.1", 80, Step::kConnect, false, ZURO_IO_SOCKET_MISSING_EVENT_LOOP},
        {"listening before binding", ZURO_SOCKET_IPV4, "127.0.0.1", 0, Step::kListen, true,
         ZURO_IO_SOCKET_ILLEGAL_OPERATION_FOR_STATE},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        zuro_socket_options options{};
        options.type = ZURO_SOCKET_STREAM;
        options.domain = test.domain;
        zuro_socket socket{};
        ASSERT_EQ(zuro_socket_init(&socket, zuro_default_allocator(), &options), ZURO_OP_SUCCESS);
        zuro_socket_endpoint endpoint{};
        std::snprintf(endpoint.address, sizeof(endpoint.address), "%s", test.address);
        endpoint.port = test.port;
        int result = ZURO_OP_SUCCESS;
        if (test.step == Step::kConnect) {
            zuro_socket_connect_options connect{};
            connect.remote_endpoint = &endpoint;
            connect.event_loop = test.with_loop ? loop : nullptr;
            connect.on_connection_result = [](zuro_socket*, int, void*) {};
            result = zuro_socket_connect(&socket, &connect);
        } else {
            result = zuro_socket_listen(&socket, 4);
        }
        EXPECT_EQ(result, ZURO_OP_ERR);
        EXPECT_EQ(zuro_last_error(), test.error);
        zuro_socket_clean_up(&socket);
    }
    zuro_socket_options datagram{};
    datagram.type = ZURO_SOCKET_DGRAM;
    datagram.domain = ZURO_SOCKET_LOCAL;
    zuro_socket socket{};
    EXPECT_EQ(zuro_socket_init(&socket, zuro_default_allocator(), &datagram), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_IO_SOCKET_INVALID_OPTIONS);
    zuro_event_loop_group_release(group);
}

}  // namespace
