/*
 * Runs the socket API against loopback and local endpoints, with Python processes or further
 * sockets as the peer. Helper classes each own a group with one event loop and a socket on it;
 * they clean the socket up on the loop's thread and release the group afterwards. Callbacks run on
 * that thread while the test body runs on another, so their results cross over through a journal
 * the test can wait on, or through RunOnLoop, which returns once its function has run. Refusals
 * are checked by the result first and then by zuro_last_error, along with the socket still working
 * where that matters.
 */
#include "runtime/io/socket.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/common/testing/log_formats.h"
#include "runtime/io/channel.h"
#include "runtime/io/event_loop.h"
#include "runtime/io/io.h"
#include "runtime/io/testing/loop_journal.h"
#include "runtime/testing/external_tools.h"
#include "runtime/testing/trace_capture.h"

namespace {

// A stream socket of the domain, neither bound nor connected.
void InitStreamSocket(zuro_socket* socket, zuro_socket_domain domain) {
    // Value-initialised, so keep-alive is off, no interface is named and the default
    // implementation is used.
    zuro_socket_options options{};
    options.type = ZURO_SOCKET_STREAM;
    options.domain = domain;
    EXPECT_EQ(zuro_socket_init(socket, zuro_default_allocator(), &options), ZURO_OP_SUCCESS);
}

// A listener on one loop that answers each accepted connection's first bytes with "echo:" and them.
class EchoListener {
public:
    // Brings the listener all the way to accepting. The endpoint's port stays 0, so an IP listener
    // gets a free port, and for a local one the address is the socket's path. It uses EXPECT
    // because the ASSERT macros return from the function, which a constructor does not allow.
    EchoListener(zuro_socket_domain domain, const std::string& address) {
        group_ = zuro_event_loop_group_new_default(zuro_default_allocator(), 1, nullptr);
        loop_ = zuro_event_loop_group_get_next_loop(group_);
        InitStreamSocket(&listener_, domain);
        zuro_socket_endpoint endpoint{};
        std::snprintf(endpoint.address, sizeof(endpoint.address), "%s", address.c_str());
        // Tried too early on purpose: the refusal must leave the socket able to bind and listen in
        // the calls that follow.
        EXPECT_EQ(zuro_socket_listen(&listener_, 8), ZURO_OP_ERR) << "listen before bind";
        EXPECT_EQ(zuro_last_error(), ZURO_IO_SOCKET_ILLEGAL_OPERATION_FOR_STATE);
        EXPECT_EQ(zuro_socket_bind(&listener_, &endpoint), ZURO_OP_SUCCESS);
        EXPECT_EQ(zuro_socket_listen(&listener_, 8), ZURO_OP_SUCCESS);
        zuro_socket_listener_options listener_options{};
        listener_options.on_accept_result = OnAccepted;
        listener_options.on_accept_result_user_data = this;
        // From here on OnAccepted may run on the loop's thread with this object as its user data.
        EXPECT_EQ(zuro_socket_start_accept(&listener_, loop_, &listener_options), ZURO_OP_SUCCESS);
    }
    ~EchoListener() {
        // Sockets are closed on their loop's thread.
        std::promise<void> closed;
        // Lives on the destructor's stack, which is sound because the wait below keeps the
        // destructor from returning before the task has made its last use of it.
        struct Close {
            zuro_task task;
            EchoListener* self;
            std::promise<void>* done;
        } close{{}, this, &closed};
        zuro_task_init(
            &close.task,
            [](zuro_task*, void* arg, zuro_task_status) {
                auto* c = static_cast<Close*>(arg);
                // Still null if no peer ever connected. An accepted socket is a separate
                // allocation and has to be freed as well, while the listener is a member and is
                // just cleaned up.
                if (c->self->accepted_ != nullptr) {
                    zuro_socket_clean_up(c->self->accepted_);
                    zuro_mem_release(zuro_default_allocator(), c->self->accepted_);
                }
                zuro_socket_clean_up(&c->self->listener_);
                // Has to be the last step: once the promise is set, the destructor may go on and
                // the struct goes out of scope.
                c->done->set_value();
            },
            &close, "close_listener");
        zuro_event_loop_schedule_task_now(loop_, &close.task);
        closed.get_future().wait();
        // Comes after the wait, since the loop must still be there to run the closing task.
        zuro_event_loop_group_release(group_);
    }
    // Holds the system's choice, because bind replaces the requested port 0 with the real one.
    uint32_t Port() const { return listener_.local_endpoint.port; }

private:
    static void OnAccepted(zuro_socket*, int error, zuro_socket* accepted, void* user_data) {
        auto* self = static_cast<EchoListener*>(user_data);
        if (error != 0 || accepted == nullptr) return;
        // Kept so that the destructor can clean up and free the socket, which this callback now
        // owns.
        self->accepted_ = accepted;
        // An accepted socket arrives without a loop, and it needs one before it can subscribe to
        // readable events.
        zuro_socket_assign_to_event_loop(accepted, self->loop_);
        zuro_socket_subscribe_to_readable_events(accepted, OnReadable, self);
    }
    static void OnReadable(zuro_socket* socket, int, void* user_data) {
        auto* self = static_cast<EchoListener*>(user_data);
        uint8_t data[256] = {0};
        zuro_byte_buf buffer = zuro_byte_buf_from_empty_array(data, sizeof(data));
        size_t read = 0;
        // Covers a read that would block as well as one that brings nothing; in both cases no
        // reply is sent.
        if (zuro_socket_read(socket, &buffer, &read) != ZURO_OP_SUCCESS || read == 0) return;
        // Stored in a member because the cursor only refers to the bytes: a local string would be
        // gone when this callback returns, possibly before the write completes.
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

// Runs a client that shares no code with the sockets under test. The expression has to leave a
// connected socket in s; "hello" is sent and the reply printed, and after 5 seconds without a
// reply recv raises an error. The script is passed between double quotes, so its own strings use
// single quotes.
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
    // Port 0 here would mean that bind did not report the port the system chose.
    ASSERT_NE(listener.Port(), 0u);
    EXPECT_EQ(PythonClient("socket.create_connection(('127.0.0.1', " + std::to_string(listener.Port()) + "))"),
              "echo:hello\n");
}

TEST(SocketServerTest, LocalEndpointListenerAcceptsAPeer) {
    // The process id keeps test processes that run at the same time from using each other's path.
    std::string path = "/tmp/runtime-socket-" + std::to_string(getpid()) + ".sock";
    {
        EchoListener listener(ZURO_SOCKET_LOCAL, path);
        // The expression spans two statements: the first creates s, and after the line break the
        // second connects it.
        EXPECT_EQ(PythonClient("socket.socket(socket.AF_UNIX)\ns.connect('" + path + "')"), "echo:hello\n");
    }
    // Closing a local socket leaves its file behind, and a later bind to the same path would fail
    // on it. The listener is already gone, as its scope ends above.
    unlink(path.c_str());
}

TEST(SocketPortTest, BindingAndConnectingCheckThePortForTheDomainAndSayWhy) {
    enum class Use { kBind, kConnect };
    // Both sides of the limits are covered: 65535 is accepted and 65536 refused for IP, port 0 may
    // be bound but not connected to, and for VSOCK UINT32_MAX is the wildcard, which may be bound
    // but not connected to.
    struct {
        Use use;
        uint32_t port;
        zuro_socket_domain domain;
        const char* message;  // null when the port is taken
    } const cases[] = {
        {Use::kBind, 0, ZURO_SOCKET_IPV4, nullptr},
        {Use::kBind, 65535, ZURO_SOCKET_IPV4, nullptr},
        {Use::kBind, 65536, ZURO_SOCKET_IPV4, "Invalid port=65536 for IPv4. Cannot exceed 65535"},
        {Use::kBind, 70000, ZURO_SOCKET_IPV6, "Invalid port=70000 for IPv6. Cannot exceed 65535"},
        {Use::kBind, 70000, ZURO_SOCKET_LOCAL, nullptr},
        {Use::kBind, UINT32_MAX, ZURO_SOCKET_VSOCK, nullptr},
        {Use::kConnect, 1, ZURO_SOCKET_IPV4, nullptr},
        {Use::kConnect, 0, ZURO_SOCKET_IPV4, "Invalid port=0 for IPv4 connections. Must use 1-65535"},
        {Use::kConnect, 0, ZURO_SOCKET_IPV6, "Invalid port=0 for IPv6 connections. Must use 1-65535"},
        {Use::kConnect, 65536, ZURO_SOCKET_IPV6, "Invalid port=65536 for IPv6. Cannot exceed 65535"},
        {Use::kConnect, 0, ZURO_SOCKET_LOCAL, nullptr},
        {Use::kConnect, 0, ZURO_SOCKET_VSOCK, nullptr},
        {Use::kConnect, UINT32_MAX, ZURO_SOCKET_VSOCK,
         "Invalid port for VSOCK connections. Cannot use VMADDR_PORT_ANY (-1U)."},
    };
    runtime_testing::TraceCapture trace;
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.use == Use::kBind ? "bind " : "connect ") + std::to_string(test.port) +
                     " domain " + std::to_string(test.domain));
        // Text and error are both cleared for every case, so that a message left by an earlier
        // refusal cannot satisfy a later check.
        trace.Clear();
        zuro_reset_error();
        int result = test.use == Use::kBind ? zuro_socket_validate_port_for_bind(test.port, test.domain)
                                            : zuro_socket_validate_port_for_connect(test.port, test.domain);
        if (test.message == nullptr) {
            EXPECT_EQ(result, ZURO_OP_SUCCESS);
            // An accepted port must not log anything either.
            EXPECT_EQ(trace.Text(), "");
        } else {
            EXPECT_EQ(result, ZURO_OP_ERR);
            EXPECT_EQ(zuro_last_error(), ZURO_IO_SOCKET_INVALID_ADDRESS);
            // Searches for the message inside the captured text, which may hold more than the
            // message alone.
            EXPECT_NE(trace.Text().find(test.message), std::string::npos) << trace.Text();
        }
    }
}

// A datagram socket of the domain on one loop of its own; what it reads lands in the journal as "read:<bytes>".
class DatagramSocket {
public:
    // Leaves the socket unassigned, so a test can first bind or connect it and check the state;
    // Receive assigns the loop later.
    explicit DatagramSocket(zuro_socket_domain domain) : domain_(domain) {
        group_ = zuro_event_loop_group_new_default(zuro_default_allocator(), 1, nullptr);
        loop_ = zuro_event_loop_group_get_next_loop(group_);
        zuro_socket_options options{};
        options.type = ZURO_SOCKET_DGRAM;
        options.domain = domain;
        EXPECT_EQ(zuro_socket_init(&socket_, zuro_default_allocator(), &options), ZURO_OP_SUCCESS);
    }
    ~DatagramSocket() {
        // The socket may be subscribed on the loop by now, so the clean-up runs there and is
        // finished before the group is released.
        runtime_testing::RunOnLoop(loop_, [this] { zuro_socket_clean_up(&socket_); });
        zuro_event_loop_group_release(group_);
    }
    const char* Loopback() const { return domain_ == ZURO_SOCKET_IPV4 ? "127.0.0.1" : "::1"; }
    // With port 0 it serves for binding to any free port; with a bound socket's port it is a
    // target to connect to.
    zuro_socket_endpoint LoopbackEndpoint(uint32_t port) const {
        zuro_socket_endpoint endpoint{};
        std::snprintf(endpoint.address, sizeof(endpoint.address), "%s", Loopback());
        endpoint.port = port;
        return endpoint;
    }
    // Reads from the loop whatever arrives.
    bool Receive() {
        bool subscribed = false;
        runtime_testing::RunOnLoop(loop_, [&] {
            // The loop has to be assigned before subscribing, and && skips the subscription if the
            // assignment fails.
            subscribed = zuro_socket_assign_to_event_loop(&socket_, loop_) == ZURO_OP_SUCCESS &&
                         zuro_socket_subscribe_to_readable_events(&socket_, OnReadable, this) == ZURO_OP_SUCCESS;
        });
        return subscribed;
    }

    zuro_socket_domain domain_;
    zuro_event_loop* loop_ = nullptr;
    zuro_socket socket_{};
    runtime_testing::Journal journal_;

private:
    static void OnReadable(zuro_socket* socket, int, void* user_data) {
        uint8_t data[256] = {0};
        zuro_byte_buf buffer = zuro_byte_buf_from_empty_array(data, sizeof(data));
        size_t read = 0;
        // Reads until a call fails or brings nothing, since several datagrams may be waiting
        // behind one event.
        while (zuro_socket_read(socket, &buffer, &read) == ZURO_OP_SUCCESS && read > 0) {
            static_cast<DatagramSocket*>(user_data)->journal_.Add("read:" +
                                                                  std::string(reinterpret_cast<char*>(data), read));
            // Makes the next datagram start at data[0] again. Without it, "ping" after "hello"
            // would be stored at offset 5, and the four bytes taken from the front would read
            // "hell".
            buffer.len = 0;
        }
    }

    zuro_event_loop_group* group_ = nullptr;
};

// Tries the stream-only operations on a bound datagram socket and then receives with it, which
// shows that the refusals did no harm.
TEST(DatagramSocketTest, ABoundSocketReceivesAnIndependentPeersDatagramAndHasNoListenOrAccept) {
    for (zuro_socket_domain domain : {ZURO_SOCKET_IPV4, ZURO_SOCKET_IPV6}) {
        SCOPED_TRACE(domain == ZURO_SOCKET_IPV4 ? "IPv4" : "IPv6");
        DatagramSocket receiver(domain);
        zuro_socket_endpoint endpoint = receiver.LoopbackEndpoint(0);
        ASSERT_EQ(zuro_socket_bind(&receiver.socket_, &endpoint), ZURO_OP_SUCCESS);
        // Compared as a whole: the read bit alone, without the bits for bound, listening or
        // writing.
        EXPECT_EQ(receiver.socket_.state, ZURO_SOCKET_CONNECTED_READ);
        ASSERT_NE(receiver.socket_.local_endpoint.port, 0u);

        EXPECT_EQ(zuro_socket_listen(&receiver.socket_, 4), ZURO_OP_ERR);
        // Listen is refused for the socket's type, whereas starting and stopping accept below are
        // refused for its state.
        EXPECT_EQ(zuro_last_error(), ZURO_IO_SOCKET_INVALID_OPERATION_FOR_TYPE);
        zuro_socket_listener_options listener{};
        // A callback is supplied so that its absence cannot be what causes the refusal.
        listener.on_accept_result = [](zuro_socket*, int, zuro_socket*, void*) {};
        EXPECT_EQ(zuro_socket_start_accept(&receiver.socket_, receiver.loop_, &listener), ZURO_OP_ERR);
        EXPECT_EQ(zuro_last_error(), ZURO_IO_SOCKET_ILLEGAL_OPERATION_FOR_STATE);
        EXPECT_EQ(zuro_socket_stop_accept(&receiver.socket_), ZURO_OP_ERR);
        EXPECT_EQ(zuro_last_error(), ZURO_IO_SOCKET_ILLEGAL_OPERATION_FOR_STATE);
        // Starts from the options in force and changes the type alone, so nothing else in them can
        // be the cause of the refusal.
        zuro_socket_options stream = receiver.socket_.options;
        stream.type = ZURO_SOCKET_STREAM;
        EXPECT_EQ(zuro_socket_set_options(&receiver.socket_, &stream), ZURO_OP_ERR);
        EXPECT_EQ(zuro_last_error(), ZURO_IO_SOCKET_INVALID_OPTIONS);
        // The refused options must not have been stored, not even in part.
        EXPECT_EQ(receiver.socket_.options.type, ZURO_SOCKET_DGRAM);
        EXPECT_EQ(receiver.socket_.state, ZURO_SOCKET_CONNECTED_READ);

        ASSERT_TRUE(receiver.Receive());
        std::string family = domain == ZURO_SOCKET_IPV4 ? "AF_INET" : "AF_INET6";
        std::string script = "import socket\n"
                             "s = socket.socket(socket." + family + ", socket.SOCK_DGRAM)\n"
                             "s.sendto(b'hello', ('" + receiver.Loopback() + "', " +
                             std::to_string(receiver.socket_.local_endpoint.port) + "))\n";
        // The exit status tells a peer that failed to send apart from a receiver that missed the
        // datagram.
        EXPECT_EQ(runtime_testing::RunCommand(std::string(runtime_testing::kPython) + " -c \"" + script + "\"")
                      .exit_status,
                  0);
        EXPECT_TRUE(receiver.journal_.WaitFor("read:hello"));
    }
}

// Covers connecting without a loop, connecting with one after a bind, and port 0 as the target.
// Connecting a datagram socket exchanges nothing with the peer, so there is nothing to wait for.
TEST(DatagramSocketTest, ConnectingIsDoneAtOnceAndReportedFromTheLoopWhenOneIsGiven) {
    for (zuro_socket_domain domain : {ZURO_SOCKET_IPV4, ZURO_SOCKET_IPV6}) {
        SCOPED_TRACE(domain == ZURO_SOCKET_IPV4 ? "IPv4" : "IPv6");
        DatagramSocket receiver(domain);
        zuro_socket_endpoint any = receiver.LoopbackEndpoint(0);
        ASSERT_EQ(zuro_socket_bind(&receiver.socket_, &any), ZURO_OP_SUCCESS);
        ASSERT_TRUE(receiver.Receive());
        // The receiver was bound to port 0, so the real port is taken from its local endpoint.
        zuro_socket_endpoint target = receiver.LoopbackEndpoint(receiver.socket_.local_endpoint.port);

        // Without a loop: connected when the call returns, and nothing is reported.
        DatagramSocket quiet(domain);
        runtime_testing::Journal quiet_reports;
        zuro_socket_connect_options connect{};
        connect.remote_endpoint = &target;
        connect.user_data = &quiet_reports;
        connect.on_connection_result = [](zuro_socket*, int error, void* user_data) {
            static_cast<runtime_testing::Journal*>(user_data)->Add("connected:" + std::to_string(error));
        };
        ASSERT_EQ(zuro_socket_connect(&quiet.socket_, &connect), ZURO_OP_SUCCESS);
        // Both direction bits, 0x004 | 0x008, are set as soon as the call returns, without any
        // loop having run for it.
        EXPECT_EQ(quiet.socket_.state, ZURO_SOCKET_CONNECTED_READ | ZURO_SOCKET_CONNECTED_WRITE);
        // The socket was not bound beforehand; connecting gave it a local port.
        EXPECT_NE(quiet.socket_.local_endpoint.port, 0u);
        EXPECT_EQ(zuro_socket_connect(&quiet.socket_, &connect), ZURO_OP_ERR) << "already connected";
        EXPECT_EQ(zuro_last_error(), ZURO_IO_SOCKET_ILLEGAL_OPERATION_FOR_STATE);

        // A bound socket may still connect; with a loop the result comes from it, and the socket can send.
        DatagramSocket sender(domain);
        ASSERT_EQ(zuro_socket_bind(&sender.socket_, &any), ZURO_OP_SUCCESS);
        // Reuses the options from above, with the same target and callback, and adds a loop and
        // another journal.
        connect.event_loop = sender.loop_;
        connect.user_data = &sender.journal_;
        ASSERT_EQ(zuro_socket_connect(&sender.socket_, &connect), ZURO_OP_SUCCESS);
        // Waits for the report, which the loop's thread delivers after the connect call was made
        // here.
        ASSERT_TRUE(sender.journal_.WaitFor("connected:0"));
        bool written = false;
        // The write is made on the sender's loop. RunOnLoop waits for it, so written and the
        // cursor's text can be used by reference.
        ASSERT_TRUE(runtime_testing::RunOnLoop(sender.loop_, [&] {
            zuro_byte_cursor ping = zuro_byte_cursor_from_c_str("ping");
            written = zuro_socket_write(&sender.socket_, &ping, nullptr, nullptr) == ZURO_OP_SUCCESS;
        }));
        EXPECT_TRUE(written);
        EXPECT_TRUE(receiver.journal_.WaitFor("read:ping"));
        // Checked after the whole exchange with the receiver, so that a late report would have had
        // time to show up.
        EXPECT_TRUE(quiet_reports.Entries().empty());

        DatagramSocket nowhere(domain);
        // The same endpoint is fine for bind, where 0 means any port, but names no destination for
        // a connect.
        zuro_socket_endpoint port_zero = receiver.LoopbackEndpoint(0);
        connect.remote_endpoint = &port_zero;
        EXPECT_EQ(zuro_socket_connect(&nowhere.socket_, &connect), ZURO_OP_ERR);
        EXPECT_EQ(zuro_last_error(), ZURO_IO_SOCKET_INVALID_ADDRESS);
    }
}

// Gives connect and listen one bad setting at a time and expects the specific error for each.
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
        // False leaves the event loop null, which a stream connect must refuse; the listen case
        // does not use it.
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
        // Init succeeds in every case, since the bad setting belongs to the later connect or
        // listen.
        ASSERT_EQ(zuro_socket_init(&socket, zuro_default_allocator(), &options), ZURO_OP_SUCCESS);
        zuro_socket_endpoint endpoint{};
        std::snprintf(endpoint.address, sizeof(endpoint.address), "%s", test.address);
        endpoint.port = test.port;
        int result = ZURO_OP_SUCCESS;
        if (test.step == Step::kConnect) {
            zuro_socket_connect_options connect{};
            connect.remote_endpoint = &endpoint;
            connect.event_loop = test.with_loop ? loop : nullptr;
            // Does nothing, but it has to be there, so that a missing callback is not what gets
            // refused.
            connect.on_connection_result = [](zuro_socket*, int, void*) {};
            result = zuro_socket_connect(&socket, &connect);
        } else {
            result = zuro_socket_listen(&socket, 4);
        }
        EXPECT_EQ(result, ZURO_OP_ERR);
        // Read straight after the result, before the clean-up below makes further calls that might
        // replace the error.
        EXPECT_EQ(zuro_last_error(), test.error);
        if (result == ZURO_OP_SUCCESS && test.step == Step::kConnect && test.with_loop) {
            // The refusal did not come: the connect now runs on the loop, and only there may it be ended.
            EXPECT_TRUE(runtime_testing::RunOnLoop(loop, [&socket] { zuro_socket_clean_up(&socket); }));
        } else {
            zuro_socket_clean_up(&socket);
        }
    }
    // This combination already fails at init, so there is no clean-up for the socket.
    zuro_socket_options datagram{};
    datagram.type = ZURO_SOCKET_DGRAM;
    datagram.domain = ZURO_SOCKET_LOCAL;
    zuro_socket socket{};
    EXPECT_EQ(zuro_socket_init(&socket, zuro_default_allocator(), &datagram), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_IO_SOCKET_INVALID_OPTIONS);
    zuro_event_loop_group_release(group);
}

// A socket of the test's own, owned by one loop, that reports what happens to it in a journal.
class LoopSocket {
public:
    LoopSocket() {
        group_ = zuro_event_loop_group_new_default(zuro_default_allocator(), 1, nullptr);
        loop_ = zuro_event_loop_group_get_next_loop(group_);
        InitStreamSocket(&socket_, ZURO_SOCKET_IPV4);
        // Registered before the socket is used, so the journal records its close however it comes
        // about. A lambda without captures converts to the plain function pointer needed, and the
        // object travels as user data.
        zuro_socket_set_close_complete_callback(
            &socket_, [](void* self) { static_cast<LoopSocket*>(self)->journal_.Add("close complete"); }, this);
    }
    ~LoopSocket() {
        // The clean-up may still report "close complete". The journal can take it, because members
        // are destroyed after the destructor's body has run.
        runtime_testing::RunOnLoop(loop_, [this] { zuro_socket_clean_up(&socket_); });
        zuro_event_loop_group_release(group_);
    }
    // Connects and, unless told not to, subscribes to readable events; every read lands in the journal as
    // "read:<bytes>".
    bool ConnectTo(uint32_t port, bool subscribe = true) {
        zuro_socket_endpoint endpoint{};
        std::snprintf(endpoint.address, sizeof(endpoint.address), "127.0.0.1");
        endpoint.port = port;
        zuro_socket_connect_options connect{};
        connect.remote_endpoint = &endpoint;
        connect.event_loop = loop_;
        connect.user_data = this;
        // Set before the connect starts, because the callback reads it on the loop's thread.
        subscribe_ = subscribe;
        connect.on_connection_result = [](zuro_socket* socket, int error, void* user_data) {
            auto* self = static_cast<LoopSocket*>(user_data);
            self->journal_.Add("connected:" + std::to_string(error));
            // No assignment is needed first, unlike for accepted sockets: connect already received
            // the loop in its options.
            if (error == 0 && self->subscribe_) zuro_socket_subscribe_to_readable_events(socket, OnReadable, self);
        };
        bool started = false;
        runtime_testing::RunOnLoop(loop_, [&] { started = zuro_socket_connect(&socket_, &connect) == ZURO_OP_SUCCESS; });
        // Any report ends the wait, so a refused connection, journalled as "connected:" and its
        // error code, gives false at once instead of running into a timeout.
        return started && journal_.WaitFor(1) && journal_.Entries()[0] == "connected:0";
    }
    // Listens on a free port, counting accepted connections in the journal ("accepted") and closing them.
    void Listen() {
        // A failed ASSERT leaves this function but not the test that called it, which is why
        // callers check the port afterwards.
        zuro_socket_endpoint endpoint{};
        std::snprintf(endpoint.address, sizeof(endpoint.address), "127.0.0.1");
        ASSERT_EQ(zuro_socket_bind(&socket_, &endpoint), ZURO_OP_SUCCESS);
        ASSERT_EQ(zuro_socket_listen(&socket_, 8), ZURO_OP_SUCCESS);
        ASSERT_EQ(StartAccepting(), ZURO_OP_SUCCESS);
    }
    // Separate from Listen so that a test can start accepting again after it has stopped it.
    int StartAccepting() {
        zuro_socket_listener_options listener{};
        listener.on_accept_result_user_data = this;
        listener.on_accept_result = [](zuro_socket*, int error, zuro_socket* accepted, void* user_data) {
            auto* self = static_cast<LoopSocket*>(user_data);
            // Journalled before the pause below, so a test that sees the entry knows the callback
            // may still be occupying the loop.
            self->journal_.Add(error == 0 ? "accepted" : "accept error");
            if (accepted != nullptr) {
                // Closes the connection at once, which the peer sees as the end of the stream. The
                // socket has no loop yet, so this can be done right here.
                zuro_socket_clean_up(accepted);
                zuro_mem_release(zuro_default_allocator(), accepted);
            }
            // Keeps the loop's thread busy for 300 ms, long enough for the test thread to make its
            // call while the callback is still running.
            if (self->hold_accepts_) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        };
        return zuro_socket_start_accept(&socket_, loop_, &listener);
    }
    // Tells whether the write was accepted, not whether it completed, since no completion callback
    // is passed.
    bool Write(const std::string& text) {
        bool written = false;
        runtime_testing::RunOnLoop(loop_, [&] {
            zuro_byte_cursor cursor = zuro_byte_cursor_from_array(text.data(), text.size());
            written = zuro_socket_write(&socket_, &cursor, nullptr, nullptr) == ZURO_OP_SUCCESS;
        });
        return written;
    }

    zuro_event_loop* loop_ = nullptr;
    zuro_socket socket_{};
    runtime_testing::Journal journal_;
    // When set, each accept callback keeps the loop busy for a while after it has been journalled.
    std::atomic<bool> hold_accepts_{false};

private:
    static void OnReadable(zuro_socket* socket, int, void* user_data) {
        uint8_t data[256] = {0};
        zuro_byte_buf buffer = zuro_byte_buf_from_empty_array(data, sizeof(data));
        size_t read = 0;
        // Reads once per event, so the bytes of one read make one journal entry.
        if (zuro_socket_read(socket, &buffer, &read) != ZURO_OP_SUCCESS || read == 0) return;
        static_cast<LoopSocket*>(user_data)->journal_.Add("read:" + std::string(reinterpret_cast<char*>(data), read));
    }

    zuro_event_loop_group* group_ = nullptr;
    // Lets a socket connect without a subscription, for a test where a channel handler makes its
    // own.
    bool subscribe_ = true;
};

// A named interface carries all of a socket's traffic, where the system has that interface and lets this
// process bind to it.
// The probe count is the system's to use whenever keep-alive is on, also when turned on later: it is set with or
// without keep-alive; keep-alive's timings go with keep-alive.
TEST(SocketOptionsTest, TheKeepAliveProbeCountIsSetWithOrWithoutKeepAlive) {
    // The first row has keep-alive off, the second has it on without timings, and the third sets
    // 30 seconds idle and 5 between probes.
    struct {
        bool keep_alive;
        uint16_t idle;
        uint16_t interval;
    } const cases[] = {{false, 0, 0}, {true, 0, 0}, {true, 30, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keep_alive);
        zuro_socket_options options{};
        options.type = ZURO_SOCKET_STREAM;
        options.domain = ZURO_SOCKET_IPV4;
        options.keepalive = c.keep_alive;
        options.keep_alive_timeout_sec = c.idle;
        options.keep_alive_interval_sec = c.interval;
        // Differs from the usual Linux default of 9, so reading back 7 shows that the option was
        // really applied.
        options.keep_alive_max_failed_probes = 7;
        zuro_socket socket{};
        ASSERT_EQ(zuro_socket_init(&socket, zuro_default_allocator(), &options), ZURO_OP_SUCCESS);
        // Asks the system for the value instead of looking at the stored options. It starts at -1,
        // which a failed query would leave in place.
        auto option = [&](int level, int name) {
            int value = -1;
            socklen_t length = sizeof(value);
            EXPECT_EQ(getsockopt(socket.io_handle.fd, level, name, &value, &length), 0);
            return value;
        };
        EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 7);
        EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), c.keep_alive ? 1 : 0);
        // Without timings the values are the system's own, so they are compared in the last row
        // alone.
        if (c.idle != 0) {
            EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 30);
            EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 5);
        }
        zuro_socket_clean_up(&socket);
    }
}

TEST(SocketOptionsTest, AnInterfaceNameBindsTheSocketToThatInterfaceOrIsRefused) {
    // A plain system socket finds out whether this process may bind to an interface at all, and
    // the expected result for "lo" follows from that.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    const bool may_bind = setsockopt(probe, SOL_SOCKET, SO_BINDTODEVICE, "lo", 2) == 0;
    // Saved before close, which may change errno.
    const int probe_errno = errno;
    close(probe);
    // A refusal for lack of permission is a valid environment; any other failure would make the
    // expectations below meaningless.
    ASSERT_TRUE(may_bind || probe_errno == EPERM) << "errno " << probe_errno;
    const int loopback_error = may_bind ? 0 : ZURO_ERROR_NO_PERMISSION;
    struct {
        const char* name;
        zuro_socket_type type;
        zuro_socket_domain domain;
        std::string interface_name;  // up to 16 bytes, unterminated at 16
        int error;
    } const cases[] = {
        {"loopback, TCP over IPv4", ZURO_SOCKET_STREAM, ZURO_SOCKET_IPV4, "lo", loopback_error},
        {"loopback, UDP over IPv6", ZURO_SOCKET_DGRAM, ZURO_SOCKET_IPV6, "lo", loopback_error},
        {"no interface of that name", ZURO_SOCKET_STREAM, ZURO_SOCKET_IPV4, "lumara-none0",
         ZURO_IO_SOCKET_INVALID_OPTIONS},
        {"16 bytes with no room for the terminator", ZURO_SOCKET_STREAM, ZURO_SOCKET_IPV4, std::string(16, 'l'),
         ZURO_IO_SOCKET_INVALID_OPTIONS},
        {"a local endpoint", ZURO_SOCKET_STREAM, ZURO_SOCKET_LOCAL, "lo", ZURO_IO_SOCKET_INVALID_OPTIONS},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        zuro_socket_options options{};
        options.type = test.type;
        options.domain = test.domain;
        // Copies the bytes without a terminator. Shorter names end in the zeros of the initialised
        // options, while the 16-byte name fills the field and leaves none.
        std::memcpy(options.network_interface_name, test.interface_name.data(), test.interface_name.size());
        zuro_socket socket{};
        const int result = zuro_socket_init(&socket, zuro_default_allocator(), &options);
        // Folds success into 0, so that one comparison covers the accepted and the refused rows.
        EXPECT_EQ(result == ZURO_OP_SUCCESS ? 0 : zuro_last_error(), test.error) << zuro_error_name(zuro_last_error());
        // A failed init leaves nothing to query or clean up.
        if (result != ZURO_OP_SUCCESS) continue;
        char bound[IFNAMSIZ] = {0};
        socklen_t length = sizeof(bound);
        EXPECT_EQ(getsockopt(socket.io_handle.fd, SOL_SOCKET, SO_BINDTODEVICE, bound, &length), 0);
        // The system itself must name the interface, so the name was not merely stored in the
        // options.
        EXPECT_STREQ(bound, test.interface_name.c_str());
        // Applying the same options again leaves the binding as it is (binding anew may need privilege).
        EXPECT_EQ(zuro_socket_set_options(&socket, &options), ZURO_OP_SUCCESS);
        zuro_socket_clean_up(&socket);
    }
}

// A listener bound on the port; the bind's error (0 when it bound).
int BindListenerTo(zuro_socket* listener, uint32_t port) {
    // The caller has to clean the listener up whether or not the bind succeeded, since init has
    // already opened it.
    InitStreamSocket(listener, ZURO_SOCKET_IPV4);
    zuro_socket_endpoint endpoint{};
    std::snprintf(endpoint.address, sizeof(endpoint.address), "127.0.0.1");
    endpoint.port = port;
    return zuro_socket_bind(listener, &endpoint) == ZURO_OP_SUCCESS ? 0 : zuro_last_error();
}

// A server restarted on its port binds it again at once, although the connections it closed first wait in
// TIME-WAIT; while a listener holds the port, no other one takes it.
TEST(SocketServerTest, AListenersPortIsItsOwnWhileItListensAndFreeAgainOnceItClosed) {
    // Declared outside the scope below, because the port must outlive the server whose destruction
    // closes the listener.
    uint32_t port = 0;
    {
        LoopSocket server;
        server.Listen();
        port = server.socket_.local_endpoint.port;
        ASSERT_NE(port, 0u);
        zuro_socket second{};
        // The address is in use as long as the first listener holds it, even for a socket set up
        // in the same way.
        EXPECT_EQ(BindListenerTo(&second, port), ZURO_IO_SOCKET_ADDRESS_IN_USE) << "while the first listens";
        zuro_socket_clean_up(&second);
        // The server closes each connection as it accepts it, so its side of it ends in TIME-WAIT.
        const std::string script =
            "import socket\n"
            "s = socket.create_connection(('127.0.0.1', " +
            std::to_string(port) +
            "))\n"
            "s.settimeout(5)\n"
            "print(len(s.recv(10)))\n"
            "s.close()\n";
        // The client reads 0 bytes, the end of the stream, before it closes its own end. The
        // server was therefore the first to close, which is the side that goes into TIME-WAIT.
        EXPECT_EQ(runtime_testing::RunCommand(std::string(runtime_testing::kPython) + " -c \"" + script + "\"").output,
                  "0\n");
        ASSERT_TRUE(server.journal_.WaitFor(1));
    }
    zuro_socket restarted{};
    EXPECT_EQ(BindListenerTo(&restarted, port), 0) << "after the first closed";
    // Binding alone would not prove enough; the restarted server must be able to listen on the
    // port as well.
    EXPECT_EQ(zuro_socket_listen(&restarted, 8), ZURO_OP_SUCCESS);
    zuro_socket_clean_up(&restarted);
}

TEST(SocketHandlerTest, AWriteAfterTheSocketClosedIsRefusedAsClosed) {
    EchoListener peer(ZURO_SOCKET_IPV4, "127.0.0.1");
    LoopSocket client;
    // Connects without subscribing, because zuro_socket_handler_new subscribes to the readable
    // events itself.
    ASSERT_TRUE(client.ConnectTo(peer.Port(), false));
    int result = ZURO_OP_SUCCESS;
    int error = 0;
    ASSERT_TRUE(runtime_testing::RunOnLoop(client.loop_, [&] {
        // The slot is null, which the write path allows because it ignores the slot. A read would
        // dereference it, so the handler is created, used and destroyed within one task on the
        // loop.
        zuro_channel_handler* handler = zuro_socket_handler_new(zuro_default_allocator(), &client.socket_, nullptr,
                                                                g_zuro_channel_max_fragment_size);
        ASSERT_NE(handler, nullptr);
        ASSERT_EQ(zuro_socket_close(&client.socket_), ZURO_OP_SUCCESS);
        uint8_t byte = 'x';
        // May live on the stack because the write is refused before the socket takes the message;
        // after an accepted write the handler would release it.
        zuro_io_message message{};
        message.message_data = zuro_byte_buf_from_array(&byte, 1);
        result = handler->vtable->process_write_message(handler, nullptr, &message);
        // Taken before the handler is destroyed, so that nothing later can replace the error.
        error = zuro_last_error();
        zuro_channel_handler_destroy(handler);
    }));
    EXPECT_EQ(result, ZURO_OP_ERR);
    EXPECT_EQ(error, ZURO_IO_SOCKET_CLOSED) << zuro_error_name(error);
}

TEST(SocketOffLoopThreadTest, AConnectedSocketRefusesAnotherThreadsCloseAndStaysUsable) {
    EchoListener peer(ZURO_SOCKET_IPV4, "127.0.0.1");
    LoopSocket client;
    ASSERT_TRUE(client.ConnectTo(peer.Port()));

    // Called from the test's thread, not from the loop that owns the socket.
    EXPECT_EQ(zuro_socket_close(&client.socket_), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_IO_SOCKET_ILLEGAL_OPERATION_FOR_STATE);
    EXPECT_TRUE(zuro_socket_is_open(&client.socket_));
    // Compared exactly, so a refused close must not leave even a partial change of state behind.
    EXPECT_EQ(client.socket_.state, ZURO_SOCKET_CONNECTED_READ | ZURO_SOCKET_CONNECTED_WRITE);

    // A full round trip through the peer shows that both directions still work after the refusal.
    ASSERT_TRUE(client.Write("hello"));
    ASSERT_TRUE(client.journal_.WaitFor("read:echo:hello"));
    int closed = ZURO_OP_ERR;
    // The same call succeeds once it is made on the owning loop.
    ASSERT_TRUE(runtime_testing::RunOnLoop(client.loop_, [&] { closed = zuro_socket_close(&client.socket_); }));
    EXPECT_EQ(closed, ZURO_OP_SUCCESS);
    EXPECT_FALSE(zuro_socket_is_open(&client.socket_));
    // The refused close reported nothing; the real one reported once.
    EXPECT_EQ(client.journal_.Entries(),
              (std::vector<std::string>{"connected:0", "read:echo:hello", "close complete"}));
}

// Reads belong to the socket's loop, like its readable events: another thread's read is refused and takes nothing.
TEST(SocketOffLoopThreadTest, AConnectedSocketRefusesAnotherThreadsReadAndStaysUsable) {
    runtime_testing::LogFormats lines(ZURO_LS_IO_SOCKET);
    EchoListener peer(ZURO_SOCKET_IPV4, "127.0.0.1");
    LoopSocket client;
    ASSERT_TRUE(client.ConnectTo(peer.Port()));
    uint8_t data[16];
    zuro_byte_buf buffer = zuro_byte_buf_from_empty_array(data, sizeof(data));
    // Starts at 1 so that the 0 checked below can only have been written by the refused call.
    size_t read = 1;
    EXPECT_EQ(zuro_socket_read(&client.socket_, &buffer, &read), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_IO_EVENT_LOOP_THREAD_ONLY);
    EXPECT_EQ(read, 0u);
    // Looks for the format string with its placeholders unfilled, so neither pointer nor
    // descriptor has to be known.
    EXPECT_TRUE(lines.Logged(ZURO_LL_ERROR, "id=%p fd=%d: Read can only be called from the owning event-loop's thread."));
    ASSERT_TRUE(client.Write("hello"));
    // The reply arrives whole, so the refused read took nothing from the stream and the
    // subscription still works.
    ASSERT_TRUE(client.journal_.WaitFor("read:echo:hello"));
}

TEST(SocketOffLoopThreadTest, AListenerClosedFromAnotherThreadIsClosedByItsLoopBeforeTheCallReturns) {
    LoopSocket listener;
    listener.Listen();
    uint32_t port = listener.socket_.local_endpoint.port;
    ASSERT_NE(port, 0u);
    // The loop is inside an accept callback when the close is asked for: the close has to wait for it.
    listener.hold_accepts_ = true;
    {
        LoopSocket first;
        // The scope makes this client go away again; the listener needs it just to have something
        // to accept.
        ASSERT_TRUE(first.ConnectTo(port));
        ASSERT_TRUE(listener.journal_.WaitFor("accepted"));
    }
    // Made while the loop sleeps in the accept callback, so the call has to wait for that callback
    // before the loop can close the listener.
    EXPECT_EQ(zuro_socket_close(&listener.socket_), ZURO_OP_SUCCESS);
    // Copied as soon as the call returns. "close complete" being in it already shows that the
    // close was finished by then and not merely queued.
    std::vector<std::string> at_return = listener.journal_.Entries();
    EXPECT_EQ(at_return, (std::vector<std::string>{"accepted", "close complete"}));
    EXPECT_FALSE(zuro_socket_is_open(&listener.socket_));
    EXPECT_EQ(listener.socket_.state, ZURO_SOCKET_CLOSED);

    // Nobody accepts on the port any more, and the closed listener reports nothing after the call.
    LoopSocket late;
    // ConnectTo reports false because the first journal entry carries the refusal's error instead
    // of 0.
    EXPECT_FALSE(late.ConnectTo(port));
    EXPECT_EQ(late.journal_.Entries(),
              (std::vector<std::string>{"connected:" + std::to_string(ZURO_IO_SOCKET_CONNECTION_REFUSED)}));
    // Compared with the earlier copy after another connection attempt, so a late callback of the
    // closed listener would be noticed.
    EXPECT_EQ(listener.journal_.Entries(), at_return);
}

TEST(SocketOffLoopThreadTest, StoppingAcceptFromAnotherThreadWaitsForTheLoopAndLeavesConnectionsWaiting) {
    LoopSocket listener;
    listener.Listen();
    uint32_t port = listener.socket_.local_endpoint.port;
    listener.hold_accepts_ = true;
    LoopSocket first;
    ASSERT_TRUE(first.ConnectTo(port));
    ASSERT_TRUE(listener.journal_.WaitFor("accepted"));

    // Asked for while the accept callback is still pausing, so the call returns after the loop has
    // dealt with it.
    EXPECT_EQ(zuro_socket_stop_accept(&listener.socket_), ZURO_OP_SUCCESS);
    // Not closed and not back to merely bound: the listener can take up accepting again without a
    // new bind or listen.
    EXPECT_EQ(listener.socket_.state, ZURO_SOCKET_LISTENING);
    EXPECT_TRUE(zuro_socket_is_open(&listener.socket_));

    // The system still queues connections, but nobody takes them until accepting starts again.
    listener.hold_accepts_ = false;
    LoopSocket waiting;
    // Succeeds although nobody accepts, because the system completes the handshake and keeps the
    // connection in the backlog.
    ASSERT_TRUE(waiting.ConnectTo(port));
    // An empty function as a barrier: when it has run, the loop has had its turn, and a wrongly
    // accepted connection would have had its chance to be journalled.
    ASSERT_TRUE(runtime_testing::RunOnLoop(listener.loop_, [] {}));
    EXPECT_EQ(listener.journal_.Entries(), (std::vector<std::string>{"accepted"}));
    ASSERT_EQ(listener.StartAccepting(), ZURO_OP_SUCCESS);
    // Waits for two entries, the second being the connection that was queued while accepting was
    // stopped.
    EXPECT_TRUE(listener.journal_.WaitFor(2));
    EXPECT_EQ(listener.journal_.Entries(), (std::vector<std::string>{"accepted", "accepted"}));
}

}  // namespace
