/*
 * Exercises the connection manager through its C interface in two ways: against peer processes
 * over loopback sockets, and against a replaced system table whose connection starts are recorded,
 * so that a test reports set-up and shut-down by hand. Both ways collect the manager's callbacks
 * in one mutex-guarded record, on which the test thread waits. A test sets the fixture's fields,
 * makes a manager from them, acquires and gives back connections, releases the manager and then
 * waits for its shut-down. That last wait matters, because the callbacks write into the fixture
 * and must be over before it is destroyed.
 */
#include "runtime/http/connection_manager.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/common/allocator.h"
#include "runtime/common/clock.h"
#include "runtime/common/error.h"
#include "runtime/http/connection.h"
#include "runtime/http/connection_monitor.h"
#include "runtime/http/http.h"
#include "runtime/http/proxy.h"
#include "runtime/http/request_response.h"
#include "runtime/http/testing/peer_tls.h"
#include "runtime/io/io.h"
#include "runtime/io/l4_proxy.h"
#include "runtime/io/socket.h"
#include "runtime/io/socks5.h"
#include "runtime/io/testing/client_stack.h"
#include "runtime/io/testing/peer_process.h"
#include "runtime/testing/trace_capture.h"

namespace {

using runtime_testing::ClientStack;
using runtime_testing::PeerProcess;
using runtime_testing::PeerTls;

// What the manager's callbacks reported, in order.
struct Acquired {
    // Guards `results` and `shut_down`: with real connections the callbacks arrive on another
    // thread while the test thread blocks in one of the waits below.
    std::mutex mutex;
    std::condition_variable changed;
    // One entry for each callback, in order of completion and not of acquisition. In the
    // bounded-waiting test the third acquisition is refused at once while the second still waits,
    // so entry 1 belongs to the third and entry 2 to the second.
    std::vector<std::pair<zuro_http_connection*, int>> results;
    // Stays true once set, so a test that makes several managers must reset it between them, or
    // the next wait would return at once.
    bool shut_down = false;

    // `user_data` must be the Acquired handed in with the acquisition. Notifying with the mutex
    // held keeps a woken waiter from going on, and perhaps destroying this object, before
    // notify_all is done.
    static void OnAcquired(zuro_http_connection* connection, int error, void* user_data) {
        auto* self = static_cast<Acquired*>(user_data);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->results.emplace_back(connection, error);
        self->changed.notify_all();
    }
    // Nothing of this object may be touched after the lock is given up: the test waiting for the
    // shut-down usually ends right after it and takes the object with it.
    static void OnShutdown(void* user_data) {
        auto* self = static_cast<Acquired*>(user_data);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->shut_down = true;
        self->changed.notify_all();
    }
    // `count` is the total since the results were last cleared, not the number of new ones, and
    // results that came before the call count too. A false return costs the whole limit, which is
    // why tests that expect nothing to arrive pass a short one such as 200 ms.
    bool WaitFor(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [&] { return results.size() >= count; });
    }
    // A manager that never ends makes this return false after ten seconds, so the test fails
    // instead of hanging.
    bool WaitForShutdown() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return shut_down; });
    }
};

// One GET on a vended connection, keep-alive; the stream's completion code, or -1 when it did not complete.
// The response status goes to *status when asked for.
int GetOnManagedConnection(zuro_http_connection* connection, const char* path, int* status = nullptr) {
    // Lives in this frame and is reached by the callback through a plain pointer, which is why the
    // function tries to see the stream end before it returns.
    struct Completion {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        // Stays -1 until the callback has run, so a request that never completed cannot be taken
        // for one that ended with 0.
        int error = -1;
        int status = 0;
    } completion;
    zuro_http_message* request = zuro_http_message_new_request(zuro_default_allocator());
    zuro_http_message_set_request_method(request, zuro_byte_cursor_from_c_str("GET"));
    zuro_http_message_set_request_path(request, zuro_byte_cursor_from_c_str(path));
    // HTTP/1.1 requires a Host header in each request.
    zuro_http_header host{};
    host.name = zuro_byte_cursor_from_c_str("Host");
    host.value = zuro_byte_cursor_from_c_str("127.0.0.1");
    zuro_http_message_add_header(request, host);
    zuro_http_make_request_options options{};
    options.self_size = sizeof(options);
    options.request = request;
    options.user_data = &completion;
    // The lambda captures nothing, because it has to convert to a plain function pointer; the
    // record comes back through `user_data`.
    options.on_complete = [](zuro_http_stream* stream, int error, void* user_data) {
        auto* seen = static_cast<Completion*>(user_data);
        int answered = 0;
        // A stream that ended before any response arrived has no status to give; 0 then stands for
        // "none". The stream is asked before the lock is taken, so the mutex covers just the
        // record.
        if (zuro_http_stream_get_incoming_response_status(stream, &answered) != ZURO_OP_SUCCESS) answered = 0;
        std::lock_guard<std::mutex> lock(seen->mutex);
        seen->status = answered;
        seen->error = error;
        seen->done = true;
        seen->changed.notify_all();
    };
    zuro_http_stream* stream = zuro_http_connection_make_request(connection, &options);
    if (stream != nullptr && zuro_http_stream_activate(stream) == ZURO_OP_SUCCESS) {
        // The outcome of this wait is ignored on purpose: the completion may come just as the
        // limit runs out, so `done` is read again below under the lock.
        std::unique_lock<std::mutex> lock(completion.mutex);
        completion.changed.wait_for(lock, std::chrono::seconds(5), [&] { return completion.done; });
    }
    bool done = false;
    {
        std::lock_guard<std::mutex> lock(completion.mutex);
        done = completion.done;
    }
    // A stream still running would call back into this frame: end it first.
    if (stream != nullptr && !done) {
        // Called without the mutex held. on_complete takes the same mutex, so a cancel that ran it
        // on this thread would otherwise deadlock.
        zuro_http_stream_cancel(stream, ZURO_ERROR_HTTP_STREAM_CANCELLED);
        std::unique_lock<std::mutex> lock(completion.mutex);
        completion.changed.wait_for(lock, std::chrono::seconds(5), [&] { return completion.done; });
    }
    // Reached after the waits above, so that the stream is given up once its callback has had its
    // chance to run; the request it was made from goes after it.
    zuro_http_stream_release(stream);
    zuro_http_message_release(request);
    if (status != nullptr) *status = completion.status;
    // This is the stream's error and not a verdict on the response: an answer of 407 completes
    // normally, giving 0 here and 407 in `*status`.
    return completion.error;
}

// Options for a manager of TCP connections to 127.0.0.1 within these limits, reporting its end to `acquired`;
// the port is the caller's to set.
zuro_http_connection_manager_options LimitedManagerOptions(const ClientStack& stack, zuro_socket_options& socket_options,
                                                           Acquired& acquired, size_t max_connections,
                                                           uint64_t idle_ms, uint64_t timeout_ms) {
    // The structure belongs to the caller, because the options keep a pointer to it. Just type and
    // domain are written here, so a connect time-out set earlier survives.
    socket_options.type = ZURO_SOCKET_STREAM;
    // Has to agree with the IPv4 literal given as host below.
    socket_options.domain = ZURO_SOCKET_IPV4;
    // Value-initialised: proxies, TLS, monitoring and interface names start out null or 0, and a
    // caller switches on what its test needs.
    zuro_http_connection_manager_options options{};
    options.bootstrap = stack.Bootstrap();
    options.socket_options = &socket_options;
    options.host = zuro_byte_cursor_from_c_str("127.0.0.1");
    // Passed on unchecked, so that a test can hand in 0 and see the manager refuse it.
    options.max_connections = max_connections;
    // Tests that want no idle culling, or no acquisition time-out, pass 0 for these two.
    options.max_connection_idle_in_milliseconds = idle_ms;
    options.connection_acquisition_timeout_ms = timeout_ms;
    options.shutdown_complete_callback = Acquired::OnShutdown;
    options.shutdown_complete_user_data = &acquired;
    // Returned by value, yet it points into `stack`, `socket_options` and `acquired`. The first
    // two must still exist when the manager is made from it, and `acquired` until the shut-down
    // callback has run.
    return options;
}

// Runs managers against real peers. The HTTP/1.1 peer is shared by the whole suite, while the
// client stack and the record of callbacks are new for each test. The protected fields are
// settings that NewManager reads at the moment it is called, so a test assigns them first; later
// changes do not reach a manager already made.
class ConnectionManagerTest : public ::testing::Test {
protected:
    // Starting a process is slow compared with a test, and one peer can serve them all. Whether it
    // came up is not checked here; tests ask peer_->Started() themselves.
    static void SetUpTestSuite() { peer_ = new PeerProcess("http1_peer.py", {}); }
    static void TearDownTestSuite() { delete peer_; }

    // Builds the options from the arguments and the fixture's fields. A null result is handed back
    // and not asserted on, because the tests of invalid options expect exactly that.
    zuro_http_connection_manager* NewManager(size_t max_connections, uint64_t idle_ms = 0, uint64_t timeout_ms = 0,
                                             uint64_t max_pending = 0) {
        // Must come before the manager is made; LimitedManagerOptions fills in the rest of the
        // same structure and leaves this value alone.
        socket_options_.connect_timeout_ms = connect_timeout_ms_;
        zuro_http_connection_manager_options options =
            LimitedManagerOptions(stack_, socket_options_, acquired_, max_connections, idle_ms, timeout_ms);
        // A port of 0 means the suite's plain HTTP/1.1 peer. A test with a peer of its own sets
        // `port_`, and the proxy test goes back to 0 for its cases without TLS.
        options.port = port_ != 0 ? port_ : peer_->Port();
        options.prior_knowledge_http2 = prior_knowledge_http2_;
        options.tls_connection_options = tls_;
        options.response_first_byte_timeout_ms = first_byte_timeout_ms_;
        options.monitoring_options = monitoring_;
        options.proxy_options = proxy_;
        options.l4_proxy_config = l4_proxy_;
        options.max_pending_connection_acquisitions = max_pending;
        // With no names the count is 0, and the pointer, which may then be null, has nothing
        // behind it to read.
        options.network_interface_names_array = interface_names_.data();
        options.num_network_interface_names = interface_names_.size();
        return zuro_http_connection_manager_new(zuro_default_allocator(), &options);
    }

    // Static because the suite-wide set-up and tear-down are static functions and have no fixture
    // object.
    static PeerProcess* peer_;
    // Another peer's port, and how to reach it.
    uint16_t port_ = 0;
    // Needed for a peer that speaks HTTP/2 without TLS: there is no ALPN exchange to settle the
    // protocol, so the client has to be told.
    bool prior_knowledge_http2_ = false;
    // Borrowed, like the monitoring and HTTP proxy options below: it points at an object local to
    // the test, which must live at least until NewManager returns.
    const zuro_tls_connection_options* tls_ = nullptr;
    uint64_t first_byte_timeout_ms_ = 0;
    const zuro_http_connection_monitoring_options* monitoring_ = nullptr;
    const zuro_http_proxy_options* proxy_ = nullptr;
    // Set by a test that also owns the reference and gives it back itself; the fixture releases
    // nothing.
    zuro_l4_proxy_options* l4_proxy_ = nullptr;
    // Bounds the wait for an HTTP/2 peer's SETTINGS as well as the connect itself, which is why
    // one test lowers it to 300 ms.
    uint32_t connect_timeout_ms_ = 3000;
    std::vector<zuro_byte_cursor> interface_names_;
    ClientStack stack_;
    zuro_socket_options socket_options_{};
    // Declared after `stack_` and therefore destroyed before it. A callback arriving on one of the
    // stack's threads after the test body would find this gone, hence the wait for the shut-down
    // that ends the tests.
    Acquired acquired_;
};

// A static data member that is not inline needs this one definition outside the class.
PeerProcess* ConnectionManagerTest::peer_ = nullptr;

// Three acquisitions against a limit of two: two connections are opened and the third acquisition
// waits until one of them is given back.
TEST_F(ConnectionManagerTest, WaitersGetReleasedConnectionsBackAndTheManagerShutsDownWhenReleased) {
    ASSERT_TRUE(peer_->Started());
    zuro_http_connection_manager* manager = NewManager(2);
    ASSERT_NE(manager, nullptr);
    for (int i = 0; i < 3; ++i) zuro_http_connection_manager_acquire_connection(manager, Acquired::OnAcquired, &acquired_);
    ASSERT_TRUE(acquired_.WaitFor(2));
    // Passes by waiting the full 200 ms without a third result; a manager that ignored its limit
    // would have opened another connection in that time.
    EXPECT_FALSE(acquired_.WaitFor(3, std::chrono::milliseconds(200))) << "the third waits for a free connection";
    // Read without the mutex: both expected results are in, and the third cannot come before the
    // release below.
    zuro_http_connection* first = acquired_.results[0].first;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(zuro_http_connection_manager_release_connection(manager, first), ZURO_OP_SUCCESS);
    ASSERT_TRUE(acquired_.WaitFor(3));
    EXPECT_EQ(acquired_.results[2].first, first) << "the pooled connection is handed on";
    zuro_http_manager_metrics metrics{};
    zuro_http_connection_manager_fetch_metrics(manager, &metrics);
    // The two leases are the second connection, never given back so far, and the first one, which
    // now serves the third acquisition.
    EXPECT_EQ(metrics.leased_concurrency, 2u);
    zuro_http_connection_manager_release_connection(manager, acquired_.results[1].first);
    // Entry 2 holds the same connection as entry 0. It was leased twice and is given back twice,
    // once above and once here, so the calls match the leases.
    zuro_http_connection_manager_release_connection(manager, acquired_.results[2].first);
    zuro_http_connection_manager_release(manager);
    EXPECT_TRUE(acquired_.WaitForShutdown());
}

// Runs one answered exchange over TLS, returns the connection to the pool and measures how long
// the manager takes to end after its release.
TEST_F(ConnectionManagerTest, ReleasingTheManagerEndsItsIdleKeepAliveTlsConnectionPromptly) {
    // The peer keeps the connection open after answering: only the manager's release can end it, and
    // nothing of the answered exchange (its first-byte timer among them) may hold it until a deadline.
    PeerProcess tls_peer("http1_peer.py", {"--tls"});
    ASSERT_TRUE(tls_peer.Started());
    PeerTls tls(tls_peer.Value("ca"), "http/1.1");
    port_ = tls_peer.Port();
    tls_ = tls.Options();
    // Chosen far above the two seconds allowed at the end. Were the timer of the answered exchange
    // to hold the connection until it expired, the shut-down would come about ten seconds late and
    // be noticed.
    first_byte_timeout_ms_ = 10000;
    zuro_http_connection_manager* manager = NewManager(1);
    ASSERT_NE(manager, nullptr);
    zuro_http_connection_manager_acquire_connection(manager, Acquired::OnAcquired, &acquired_);
    ASSERT_TRUE(acquired_.WaitFor(1));
    zuro_http_connection* connection = acquired_.results[0].first;
    ASSERT_NE(connection, nullptr);
    // A complete exchange is needed first: it arms the first-byte timer and leaves the connection
    // reusable, which is the state under test.
    EXPECT_EQ(GetOnManagedConnection(connection, "/length/10"), 0);
    zuro_http_connection_manager_release_connection(manager, connection);
    zuro_http_manager_metrics metrics{};
    zuro_http_connection_manager_fetch_metrics(manager, &metrics);
    EXPECT_EQ(metrics.available_concurrency, 1u) << "the answered connection waits in the pool";
    // Taken before the release, so the measured time includes any work the release does on this
    // thread.
    const auto released = std::chrono::steady_clock::now();
    zuro_http_connection_manager_release(manager);
    EXPECT_TRUE(acquired_.WaitForShutdown());
    EXPECT_LT(std::chrono::steady_clock::now() - released, std::chrono::seconds(2));
}

// One connection, no idle limit, 150 ms of waiting and one waiting place. The first acquisition
// gets the connection, the second takes the waiting place, the third finds it taken.
TEST_F(ConnectionManagerTest, WaitingIsBoundedInTimeAndInNumber) {
    zuro_http_connection_manager* manager = NewManager(1, 0, 150, 1);
    ASSERT_NE(manager, nullptr);
    zuro_http_connection_manager_acquire_connection(manager, Acquired::OnAcquired, &acquired_);
    // The first acquisition has to be finished before the others are made: while its connection is
    // being set up it counts as pending too, and could take up the one waiting place.
    ASSERT_TRUE(acquired_.WaitFor(1));
    ASSERT_EQ(acquired_.results[0].second, 0);
    zuro_http_connection_manager_acquire_connection(manager, Acquired::OnAcquired, &acquired_);
    zuro_http_connection_manager_acquire_connection(manager, Acquired::OnAcquired, &acquired_);
    ASSERT_TRUE(acquired_.WaitFor(3));
    // The refusal is reported first although its acquisition was made last, since it needs no
    // waiting; the time-out follows about 150 ms later.
    EXPECT_EQ(acquired_.results[1].second, ZURO_ERROR_HTTP_CONNECTION_MANAGER_MAX_PENDING_ACQUISITIONS_EXCEEDED);
    EXPECT_EQ(acquired_.results[2].second, ZURO_ERROR_HTTP_CONNECTION_MANAGER_ACQUISITION_TIMEOUT);
    zuro_http_connection_manager_release_connection(manager, acquired_.results[0].first);
    zuro_http_connection_manager_release(manager);
    EXPECT_TRUE(acquired_.WaitForShutdown());
}

// Both connections go back in a known order, first and then second, so the next acquisition tells
// a last-in, first-out pool from a queue.
TEST_F(ConnectionManagerTest, ThePoolHandsOutTheLastConnectionReleasedAndTakesBackOnlyItsOwn) {
    ASSERT_TRUE(peer_->Started());
    zuro_http_connection_manager* manager = NewManager(2);
    ASSERT_NE(manager, nullptr);
    for (int i = 0; i < 2; ++i) {
        zuro_http_connection_manager_acquire_connection(manager, Acquired::OnAcquired, &acquired_);
    }
    ASSERT_TRUE(acquired_.WaitFor(2));
    zuro_http_connection* first = acquired_.results[0].first;
    zuro_http_connection* second = acquired_.results[1].first;
    // The rest proves nothing unless these are two different connections.
    ASSERT_TRUE(first != nullptr && second != nullptr && first != second);
    EXPECT_EQ(zuro_http_connection_manager_release_connection(manager, first), ZURO_OP_SUCCESS);
    EXPECT_EQ(zuro_http_connection_manager_release_connection(manager, second), ZURO_OP_SUCCESS);
    // Nothing is vended now: giving back a connection twice is refused and changes nothing.
    EXPECT_EQ(zuro_http_connection_manager_release_connection(manager, second), ZURO_OP_ERR);
    zuro_http_manager_metrics metrics{};
    zuro_http_connection_manager_fetch_metrics(manager, &metrics);
    // Had the refused release been counted, three connections would be available, or the number of
    // leases would have dropped below zero and wrapped, as it is unsigned.
    EXPECT_EQ(metrics.available_concurrency, 2u);
    EXPECT_EQ(metrics.leased_concurrency, 0u);
    zuro_http_connection_manager_acquire_connection(manager, Acquired::OnAcquired, &acquired_);
    ASSERT_TRUE(acquired_.WaitFor(3));
    EXPECT_EQ(acquired_.results[2].first, second) << "the most recently released connection is the warmest";
    // Shows that the refused second release did not harm the connection either: it still carries a
    // request.
    EXPECT_EQ(GetOnManagedConnection(second, "/length/10"), 0);
    zuro_http_connection_manager_release_connection(manager, second);
    zuro_http_connection_manager_release(manager);
    EXPECT_TRUE(acquired_.WaitForShutdown());
}

// Releases the manager while one connection is out and one acquisition waits. The waiter fails
// right away, but the shut-down is held back until the connection returns.
TEST_F(ConnectionManagerTest, ReleasingTheManagerFailsItsWaitersAndShutsDownOnceItsConnectionsComeBack) {
    ASSERT_TRUE(peer_->Started());
    zuro_http_connection_manager* manager = NewManager(1);
    ASSERT_NE(manager, nullptr);
    zuro_http_connection_manager_acquire_connection(manager, Acquired::OnAcquired, &acquired_);
    ASSERT_TRUE(acquired_.WaitFor(1));
    zuro_http_connection* vended = acquired_.results[0].first;
    ASSERT_NE(vended, nullptr);
    zuro_http_connection_manager_acquire_connection(manager, Acquired::OnAcquired, &acquired_);
    EXPECT_FALSE(acquired_.WaitFor(2, std::chrono::milliseconds(200))) << "the second waits for the only connection";
    zuro_http_connection_manager_release(manager);
    // Comes without any connection being given back: the release itself fails the waiter.
    ASSERT_TRUE(acquired_.WaitFor(2));
    EXPECT_EQ(acquired_.results[1].first, nullptr);
    EXPECT_EQ(acquired_.results[1].second, ZURO_ERROR_HTTP_CONNECTION_MANAGER_SHUTTING_DOWN);
    {
        // WaitForShutdown would spend its ten seconds here, since the shut-down is expected not to
        // happen yet; 200 ms is enough to notice one that comes too early.
        std::unique_lock<std::mutex> lock(acquired_.mutex);
        EXPECT_FALSE(
            acquired_.changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return acquired_.shut_down; }))
            << "a connection is still out";
    }
    // The connection still works for its holder until given back.
    EXPECT_EQ(GetOnManagedConnection(vended, "/length/10"), 0);
    // The manager pointer may still be used after its release above, because the vended connection
    // holds a reference of its own.
    EXPECT_EQ(zuro_http_connection_manager_release_connection(manager, vended), ZURO_OP_SUCCESS);
    EXPECT_TRUE(acquired_.WaitForShutdown());
}

// An idle limit of 100 ms and no new acquisition after the release: the manager has to remove the
// connection by itself.
TEST_F(ConnectionManagerTest, IdleConnectionsAreCulled) {
    zuro_http_connection_manager* manager = NewManager(1, 100);
    ASSERT_NE(manager, nullptr);
    zuro_http_connection_manager_acquire_connection(manager, Acquired::OnAcquired, &acquired_);
    ASSERT_TRUE(acquired_.WaitFor(1));
    zuro_http_connection_manager_release_connection(manager, acquired_.results[0].first);
    zuro_http_manager_metrics metrics{};
    zuro_http_connection_manager_fetch_metrics(manager, &metrics);
    // Read directly after the release, well within the 100 ms, to show that the connection was
    // pooled first and not simply dropped.
    EXPECT_EQ(metrics.available_concurrency, 1u);
    // Culling reports to no callback, so the metrics are polled every 20 ms. The five seconds
    // bound the loop when the connection is never culled, and the check after it then fails.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        zuro_http_connection_manager_fetch_metrics(manager, &metrics);
    } while (metrics.available_concurrency != 0 && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(metrics.available_concurrency, 0u);
    zuro_http_connection_manager_release(manager);
    EXPECT_TRUE(acquired_.WaitForShutdown());
}

// The peer speaks HTTP/2 in clear text. The version is checked on the vended connection, then a
// release and a new acquisition show that HTTP/2 connections are pooled like the others.
TEST_F(ConnectionManagerTest, Http2ConnectionsAreVendedOnceTheirSettingsAreAcknowledged) {
    PeerProcess h2_peer("h2_peer.py", {});
    ASSERT_TRUE(h2_peer.Started());
    port_ = h2_peer.Port();
    prior_knowledge_http2_ = true;
    zuro_http_connection_manager* manager = NewManager(1);
    ASSERT_NE(manager, nullptr);
    zuro_http_connection_manager_acquire_connection(manager, Acquired::OnAcquired, &acquired_);
    ASSERT_TRUE(acquired_.WaitFor(1));
    ASSERT_EQ(acquired_.results[0].second, 0);
    zuro_http_connection* connection = acquired_.results[0].first;
    EXPECT_EQ(zuro_http_connection_get_version(connection), ZURO_HTTP_VERSION_2);
    zuro_http_connection_manager_release_connection(manager, connection);
    zuro_http_connection_manager_acquire_connection(manager, Acquired::OnAcquired, &acquired_);
    ASSERT_TRUE(acquired_.WaitFor(2));
    // With a limit of one, a new connection could not have been opened while this one sat in the
    // pool; getting the same pointer shows that it was reused.
    EXPECT_EQ(acquired_.results[1].first, connection) << "the pooled HTTP/2 connection is handed on";
    zuro_http_connection_manager_release_connection(manager, connection);
    zuro_http_connection_manager_release(manager);
    EXPECT_TRUE(acquired_.WaitForShutdown());
}

// The TCP connection succeeds but the peer stays silent, so the acquisition can end just through
// the time limit on the SETTINGS exchange.
TEST_F(ConnectionManagerTest, APeerThatNeverAcknowledgesSettingsFailsTheAcquisitionInBoundedTime) {
    PeerProcess mute_peer("h2_peer.py", {"--mute"});
    ASSERT_TRUE(mute_peer.Started());
    port_ = mute_peer.Port();
    prior_knowledge_http2_ = true;
    // No acquisition time-out is set: the connect time-out bounds the SETTINGS exchange.
    connect_timeout_ms_ = 300;
    zuro_http_connection_manager* manager = NewManager(1);
    ASSERT_NE(manager, nullptr);
    auto start = std::chrono::steady_clock::now();
    zuro_http_connection_manager_acquire_connection(manager, Acquired::OnAcquired, &acquired_);
    ASSERT_TRUE(acquired_.WaitFor(1, std::chrono::seconds(5)));
    EXPECT_EQ(acquired_.results[0].first, nullptr);
    EXPECT_EQ(acquired_.results[0].second, ZURO_ERROR_HTTP_CONNECTION_CLOSED);
    // The lower bound tells the time-out from an immediate failure. It sits 50 ms below the 300 ms
    // limit, leaving room for differences between timers and clock readings.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    zuro_http_connection_manager_release(manager);
    EXPECT_TRUE(acquired_.WaitForShutdown());
}

// Hands monitoring options to the manager and checks that a connection it opened reports samples,
// although no request is ever made on it.
TEST_F(ConnectionManagerTest, ConnectionsItStartsAreWatchedForThroughput) {
    ASSERT_TRUE(peer_->Started());
    // Static: a sample may still arrive while the released connection's channel shuts down.
    static struct Samples {
        std::mutex mutex;
        std::condition_variable changed;
        size_t count = 0;
    } samples;
    zuro_http_connection_monitoring_options monitoring{};
    // An idle connection moves no bytes and so falls below even this minimum. The failure interval
    // of 60 seconds, far longer than the test runs, keeps the monitor from closing it meanwhile.
    monitoring.minimum_throughput_bytes_per_second = 1;
    monitoring.allowable_throughput_failure_interval_seconds = 60;
    monitoring.statistics_observer_fn = [](size_t, const zuro_array_list*, void* user_data) {
        auto* seen = static_cast<Samples*>(user_data);
        std::lock_guard<std::mutex> lock(seen->mutex);
        seen->count += 1;
        seen->changed.notify_all();
    };
    monitoring.statistics_observer_user_data = &samples;
    monitoring_ = &monitoring;
    zuro_http_connection_manager* manager = NewManager(1);
    ASSERT_NE(manager, nullptr);
    zuro_http_connection_manager_acquire_connection(manager, Acquired::OnAcquired, &acquired_);
    ASSERT_TRUE(acquired_.WaitFor(1));
    ASSERT_EQ(acquired_.results[0].second, 0);
    {
        std::unique_lock<std::mutex> lock(samples.mutex);
        // Three seconds leave room for a late first sample at one a second.
        EXPECT_TRUE(samples.changed.wait_for(lock, std::chrono::seconds(3), [&] { return samples.count > 0; }))
            << "the connection's monitor reports a sample once a second";
    }
    zuro_http_connection_manager_release_connection(manager, acquired_.results[0].first);
    zuro_http_connection_manager_release(manager);
    EXPECT_TRUE(acquired_.WaitForShutdown());
}

// Five cases, each with a manager of its own, cross TLS or plain targets with right or wrong proxy
// credentials and a bypass list. Where a refusal shows depends on the target: a TLS target needs a
// CONNECT tunnel, so the acquisition fails; a plain one has its requests forwarded, so the
// acquisition succeeds and the request is answered with 407.
TEST_F(ConnectionManagerTest, ConnectionsGoThroughTheProxyItKeptACopyOf) {
    PeerProcess tls_peer("http1_peer.py", {"--tls"});
    PeerProcess proxy_peer("http1_peer.py", {"--proxy", "--proxy-auth", "proxy-user:proxy-secret"});
    ASSERT_TRUE(peer_->Started() && tls_peer.Started() && proxy_peer.Started());
    PeerTls tls(tls_peer.Value("ca"), "http/1.1");
    // `tls` selects the target peer as well as the TLS options. `acquisition` is the error
    // expected from the acquisition, `status` the response expected from a GET, or 0 where no
    // connection is vended to send one on.
    struct Case {
        const char* name;
        bool tls;
        const char* password;
        const char* no_proxy;
        int acquisition;
        int status;
    } const cases[] = {
        {"tunnel for TLS", true, "proxy-secret", "", 0, 200},
        {"tunnel refused", true, "wrong", "", ZURO_ERROR_HTTP_PROXY_CONNECT_FAILED, 0},
        {"forwarding", false, "proxy-secret", "", 0, 200},
        {"forwarding refused", false, "wrong", "", 0, 407},
        {"listed host bypasses the proxy", false, "wrong", "localhost,127.0.0.1", 0, 200},
    };
    for (const Case& c : cases) {
        // Held in strings of this iteration, so that their bytes can be overwritten once the
        // manager exists. Cursors left pointing at them would then yield runs of 'x' instead of a
        // host and credentials.
        std::string host = "127.0.0.1";
        std::string user = "proxy-user";
        std::string password = c.password;
        std::string no_proxy = c.no_proxy;
        zuro_http_proxy_options proxy{};
        proxy.host = zuro_byte_cursor_from_array(host.data(), host.size());
        proxy.port = proxy_peer.Port();
        proxy.auth_type = ZURO_HPAT_BASIC;
        proxy.auth_username = zuro_byte_cursor_from_array(user.data(), user.size());
        proxy.auth_password = zuro_byte_cursor_from_array(password.data(), password.size());
        proxy.no_proxy_hosts = zuro_byte_cursor_from_array(no_proxy.data(), no_proxy.size());
        proxy_ = &proxy;
        tls_ = c.tls ? tls.Options() : nullptr;
        // For the cases without TLS, 0 makes NewManager fall back to the suite's plain peer.
        port_ = c.tls ? tls_peer.Port() : 0;
        zuro_http_connection_manager* manager = NewManager(1);
        ASSERT_NE(manager, nullptr) << c.name;
        // The manager works from its own copy: the caller's options are gone.
        for (std::string* text : {&host, &user, &password, &no_proxy}) text->assign(text->size(), 'x');
        // Clears the structure as well as the text, so neither the pointer kept in `proxy_` nor
        // the cursors lead to usable values when the connection is started.
        proxy = zuro_http_proxy_options{};
        zuro_http_connection_manager_acquire_connection(manager, Acquired::OnAcquired, &acquired_);
        ASSERT_TRUE(acquired_.WaitFor(1)) << c.name;
        auto [connection, error] = acquired_.results[0];
        EXPECT_EQ(error, c.acquisition) << c.name;
        // The refused tunnel vends nothing, so there is neither a request to make nor a connection
        // to give back.
        if (connection != nullptr) {
            int status = 0;
            EXPECT_EQ(GetOnManagedConnection(connection, "/length/10", &status), 0) << c.name;
            EXPECT_EQ(status, c.status) << c.name;
            zuro_http_connection_manager_release_connection(manager, connection);
        }
        zuro_http_connection_manager_release(manager);
        EXPECT_TRUE(acquired_.WaitForShutdown()) << c.name;
        // The record is shared by all cases: without clearing it, WaitFor(1) would be met by the
        // previous case's result and WaitForShutdown by its shut-down.
        std::lock_guard<std::mutex> lock(acquired_.mutex);
        acquired_.results.clear();
        acquired_.shut_down = false;
    }
}

// What the system answers when a socket of this process asks to be bound to the loopback interface: 0, or
// ZURO_ERROR_NO_PERMISSION where that needs a privilege the process lacks.
int LoopbackInterfaceBindingError() {
    // The expected outcome is asked of the running system and not fixed in the test, because the
    // right to bind to an interface differs between environments.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // SO_BINDTODEVICE is specific to Linux. The length 2 covers the two letters of the name.
    const bool bound = setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, "lo", 2) == 0;
    // Saved before close, which may overwrite errno.
    const int error_no = errno;
    close(fd);
    // -1 marks a failure other than a missing privilege; the test stops on it, since it has no
    // expectation for that case.
    return bound ? 0 : (error_no == EPERM || error_no == EACCES ? ZURO_ERROR_NO_PERMISSION : -1);
}

// Two names, the loopback interface and one that does not exist, are used in turn by four
// connections, so the outcomes alternate: 0 and 2 go with the loopback interface, 1 and 3 with the
// missing one.
TEST_F(ConnectionManagerTest, NewConnectionsTakeTheInterfaceNamesInTurnAndFailWhereTheSystemRefusesOne) {
    ASSERT_TRUE(peer_->Started());
    const int loopback_error = LoopbackInterfaceBindingError();
    ASSERT_NE(loopback_error, -1);
    interface_names_ = {zuro_byte_cursor_from_c_str("lo"), zuro_byte_cursor_from_c_str("lumara-none0")};
    // A limit of four lets each acquisition start a connection even when the earlier ones are
    // still held.
    zuro_http_connection_manager* manager = NewManager(4);
    ASSERT_NE(manager, nullptr);
    // Each connection is kept, so that every acquisition starts a new one.
    const int expected[] = {loopback_error, ZURO_IO_SOCKET_INVALID_OPTIONS, loopback_error,
                            ZURO_IO_SOCKET_INVALID_OPTIONS};
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE("connection " + std::to_string(i));
        zuro_http_connection_manager_acquire_connection(manager, Acquired::OnAcquired, &acquired_);
        // Acquiring one at a time makes entry i the result of acquisition i; started together they
        // could finish in another order and blur the alternation.
        ASSERT_TRUE(acquired_.WaitFor(i + 1));
        const auto [connection, error] = acquired_.results[i];
        EXPECT_EQ(error, expected[i]) << zuro_error_name(error);
        // Checks the callback's contract: a connection comes with 0, and null comes with an error.
        EXPECT_EQ(connection != nullptr, error == 0);
        if (connection != nullptr) {
            EXPECT_EQ(GetOnManagedConnection(connection, "/length/10"), 0);
        }
    }
    // Connections still out would keep the manager from shutting down. Where binding needs a
    // missing privilege all four entries are null and nothing is given back.
    for (const auto& [connection, error] : acquired_.results) {
        if (connection != nullptr) zuro_http_connection_manager_release_connection(manager, connection);
    }
    zuro_http_connection_manager_release(manager);
    EXPECT_TRUE(acquired_.WaitForShutdown());
}

// Starts from options that are valid in the checked respects, lets each case spoil one of them,
// and expects a null manager, the invalid-argument error and that case's own message in the trace.
TEST(ConnectionManagerOptionsTest, EachInvalidOptionIsRefusedWithItsOwnMessage) {
    runtime_testing::TraceCapture capture;
    zuro_socket_options socket_options{};
    zuro_socket_options named_socket_options{};
    std::snprintf(named_socket_options.network_interface_name, sizeof(named_socket_options.network_interface_name),
                  "lo");
    const zuro_byte_cursor names[] = {zuro_byte_cursor_from_c_str("lo")};
    // Left empty: for these cases it matters that the pointers to `tls` and `proxy` are set, and
    // the manager is refused before anything is connected.
    zuro_tls_connection_options tls{};
    zuro_http_proxy_options proxy{};
    zuro_l4_proxy_options* l4_proxy =
        zuro_socks5_proxy_options_new(zuro_default_allocator(), zuro_byte_cursor_from_c_str("127.0.0.1"), 1, 1000,
                                      zuro_byte_cursor_from_c_str(""), zuro_byte_cursor_from_c_str(""));
    ASSERT_NE(l4_proxy, nullptr);
    struct {
        const char* name;
        // A std::function because some of the changes capture the locals above and others capture
        // nothing.
        std::function<void(zuro_http_connection_manager_options&)> change;
        const char* message;
    } const cases[] = {
        {"no socket options", [](auto& o) { o.socket_options = nullptr; }, "Invalid options - socket_options is null"},
        {"no connections", [](auto& o) { o.max_connections = 0; }, "Invalid options - max_connections cannot be 0"},
        {"HTTP/2 prior knowledge over TLS",
         [&](auto& o) {
             o.tls_connection_options = &tls;
             o.prior_knowledge_http2 = true;
         },
         "Invalid options - HTTP/2 prior knowledge cannot be set when TLS is used"},
        {"an interface in the socket options and a list of them",
         [&](auto& o) {
             o.socket_options = &named_socket_options;
             o.network_interface_names_array = names;
             o.num_network_interface_names = 1;
         },
         "Invalid options - socket_options.network_interface_name and network_interface_names_array cannot be both "
         "set."},
        {"an HTTP proxy and a layer-4 proxy",
         [&](auto& o) {
             o.proxy_options = &proxy;
             o.l4_proxy_config = l4_proxy;
         },
         "Invalid options - (http) proxy_options and l4_proxy_config cannot both be set."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Built anew for each case, so that one case's change cannot cause the refusal expected in
        // the next.
        zuro_http_connection_manager_options options{};
        options.socket_options = &socket_options;
        options.host = zuro_byte_cursor_from_c_str("127.0.0.1");
        options.port = 1;
        options.max_connections = 1;
        test.change(options);
        // Keeps an earlier case's message from satisfying the search below.
        capture.Clear();
        EXPECT_EQ(zuro_http_connection_manager_new(zuro_default_allocator(), &options), nullptr);
        EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
        // The appended newline makes the message reach the end of its line, so a longer one that
        // merely begins with the same words does not match.
        EXPECT_NE(capture.Text().find(std::string(test.message) + "\n"), std::string::npos) << capture.Text();
    }
    capture.Clear();
    // Outside the table, because a case there works by changing an options structure and here
    // there is none.
    EXPECT_EQ(zuro_http_connection_manager_new(zuro_default_allocator(), nullptr), nullptr);
    EXPECT_NE(capture.Text().find("Invalid options - options is null\n"), std::string::npos) << capture.Text();
    // The test's own reference, given back after the last use; no manager was made that could hold
    // another.
    zuro_l4_proxy_options_release(l4_proxy);
}

// The same refusals through the fixture, where the client stack and socket options are those that
// the other tests connect with.
TEST_F(ConnectionManagerTest, InvalidOptionsAreRefused) {
    EXPECT_EQ(NewManager(0), nullptr);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    // An HTTP proxy and a layer-4 proxy cannot both carry the connections.
    zuro_http_proxy_options proxy{};
    // The proxy options are filled in, so the refusal comes from the combination with the layer-4
    // proxy and not from an incomplete proxy.
    proxy.host = zuro_byte_cursor_from_c_str("127.0.0.1");
    proxy.port = 1;
    l4_proxy_ = zuro_socks5_proxy_options_new(zuro_default_allocator(), zuro_byte_cursor_from_c_str("127.0.0.1"), 1, 1000,
                                              zuro_byte_cursor_from_c_str(""), zuro_byte_cursor_from_c_str(""));
    ASSERT_NE(l4_proxy_, nullptr);
    proxy_ = &proxy;
    EXPECT_EQ(NewManager(1), nullptr);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    zuro_l4_proxy_options_release(l4_proxy_);
}

// Stand-ins for everything a manager calls outside itself: each connection start is recorded for the test to
// report its set-up (or fails at once, as the next planned result says), and clock readings can be made to
// fail.
struct StandIns {
    // What is needed to play the connection's part later: the callbacks and the pointer they
    // expect, copied from the connect options so that nothing depends on those options after the
    // call.
    struct Start {
        zuro_http_on_client_connection_setup_fn* on_setup;
        zuro_http_on_client_connection_shutdown_fn* on_shutdown;
        void* user_data;
    };
    // The manager calls the table from the test thread and, when culling, from a thread of the
    // runtime.
    std::mutex mutex;
    std::deque<int> planned_start_errors;  // 0 or none left: the start is recorded
    // Indexes used by ReportSetUp and ShutDown count recorded starts alone. With planned errors
    // {0, an error, 0}, three calls leave two entries, and the third acquisition's start is at
    // index 1.
    std::vector<Start> starts;
    // Counts the failed starts as well, so it can exceed the size of `starts`.
    size_t start_calls = 0;
    // Connections the manager has let go of. This is recorded and nothing more: the shut-down that
    // a real connection would report has to be played by the test.
    std::vector<zuro_http_connection*> released;
    int clock_failures = 0;  // how many of the next readings fail
};

StandIns* g_stand_ins = nullptr;

// Initialised by position: the entries must follow the order in which the table's struct declares
// its members. Closing does nothing and new requests are allowed throughout, so a connection given
// back to a running manager can be pooled.
const zuro_http_connection_manager_system_table kStandInTable = {
    [](const zuro_http_client_connection_options* options) {
        std::lock_guard<std::mutex> lock(g_stand_ins->mutex);
        g_stand_ins->start_calls += 1;
        int error = 0;
        // Each start uses up one planned result; once the list is empty, starts are recorded as
        // usual.
        if (!g_stand_ins->planned_start_errors.empty()) {
            error = g_stand_ins->planned_start_errors.front();
            g_stand_ins->planned_start_errors.pop_front();
        }
        if (error != 0) return zuro_raise_error(error);
        // Returning success without calling on_setup leaves the manager with a connection in
        // progress until the test reports its outcome.
        g_stand_ins->starts.push_back({options->on_setup, options->on_shutdown, options->user_data});
        return ZURO_OP_SUCCESS;
    },
    [](zuro_http_connection*) {},
    [](zuro_http_connection* connection) {
        std::lock_guard<std::mutex> lock(g_stand_ins->mutex);
        g_stand_ins->released.push_back(connection);
    },
    [](const zuro_http_connection*) { return true; },
    [](uint64_t* timestamp) {
        {
            std::lock_guard<std::mutex> lock(g_stand_ins->mutex);
            // Counts down, so a value of 1 fails just the next reading and later ones reach the
            // real clock.
            if (g_stand_ins->clock_failures > 0) {
                g_stand_ins->clock_failures -= 1;
                return zuro_raise_error(ZURO_ERROR_CLOCK_FAILURE);
            }
        }
        // The real clock, read after the lock is given up: time-outs and idle limits in these
        // tests pass in real time.
        return zuro_high_res_clock_get_ticks(timestamp);
    },
    // Every completion runs at once, on the thread that completes it.
    [](zuro_channel*) { return true; },
    [](zuro_http_connection*) { return static_cast<zuro_channel*>(nullptr); },
    [](const zuro_http_connection*) { return ZURO_HTTP_VERSION_1_1; },
};

// The manager's own logic, with its connections and clock stood in for.
// Public: the cases of a table drive it through a reference.
class ConnectionManagerLogicTest : public ::testing::Test {
public:
    void SetUp() override {
        g_stand_ins = &stand_ins_;
        zuro_http_connection_manager_set_system_table(&kStandInTable);
    }
    void TearDown() override {
        zuro_http_connection_manager_set_system_table(nullptr);
        g_stand_ins = nullptr;
    }

    zuro_http_connection_manager* NewManager(size_t max_connections, uint64_t idle_ms = 0, uint64_t timeout_ms = 0) {
        zuro_http_connection_manager_options options =
            LimitedManagerOptions(stack_, socket_options_, acquired_, max_connections, idle_ms, timeout_ms);
        options.port = 1;
        manager_ = zuro_http_connection_manager_new(zuro_default_allocator(), &options);
        return manager_;
    }
    void Acquire() { zuro_http_connection_manager_acquire_connection(manager_, Acquired::OnAcquired, &acquired_); }
    // Reports the set-up of the index-th recorded start.
    void ReportSetUp(size_t index, zuro_http_connection* connection, int error = 0) {
        StandIns::Start start;
        {
            std::lock_guard<std::mutex> lock(stand_ins_.mutex);
            // Ends this function when the start does not exist, so no callback is made through an
            // empty record.
            ASSERT_LT(index, stand_ins_.starts.size());
            start = stand_ins_.starts[index];
        }
        start.on_setup(connection, error, start.user_data);
    }
    // Plays the end of a connection. An open connection holds the manager until this is called, so
    // a test that reported a successful set-up needs it before waiting for the shut-down. An index
    // without a start throws.
    void ShutDown(size_t index, zuro_http_connection* connection) {
        const StandIns::Start start = stand_ins_.starts.at(index);
        start.on_shutdown(connection, 0, start.user_data);
    }
    // The line the manager logs, with its address.
    std::string Line(const char* format, ...) {
        char text[512];
        // Writes the prefix and keeps its length, so that the formatted text is appended right
        // behind it. Line("release") gives "id=", the manager's address, and ": release".
        const int written = std::snprintf(text, sizeof(text), "id=%p: ", static_cast<void*>(manager_));
        va_list args;
        va_start(args, format);
        std::vsnprintf(text + written, sizeof(text) - written, format, args);
        va_end(args);
        return text;
    }
    // Counts whole lines: a match must begin at the start of the text or after a newline, and end
    // at one. A line that merely contains the text in its middle is not counted.
    size_t Count(const std::string& line) {
        // One copy is searched from start to end, so lines logged meanwhile by other threads
        // cannot shift the positions.
        const std::string log = capture_.Text();
        size_t count = 0;
        for (size_t at = log.find(line + "\n"); at != std::string::npos; at = log.find(line + "\n", at + 1)) {
            if (at == 0 || log[at - 1] == '\n') count += 1;
        }
        return count;
    }
    // Takes the lock because a cull may be adding to the list on another thread while a test polls
    // this.
    bool Released(zuro_http_connection* connection) {
        std::lock_guard<std::mutex> lock(stand_ins_.mutex);
        return std::find(stand_ins_.released.begin(), stand_ins_.released.end(), connection) !=
               stand_ins_.released.end();
    }

    // Two connections that only stand for themselves.
    zuro_http_connection* const connection_a_ = reinterpret_cast<zuro_http_connection*>(&connection_storage_[0]);
    zuro_http_connection* const connection_b_ = reinterpret_cast<zuro_http_connection*>(&connection_storage_[1]);

    // Declared first: it waits for the runtime's threads before it goes, after the stack.
    runtime_testing::TraceCapture capture_;
    // A real stack, although no connection uses a socket: the manager gets its bootstrap from
    // here.
    ClientStack stack_;
    StandIns stand_ins_;
    Acquired acquired_;
    zuro_socket_options socket_options_{};
    // Set by NewManager and not released by the fixture, so each test releases the manager it
    // made.
    zuro_http_connection_manager* manager_ = nullptr;
    alignas(16) unsigned char connection_storage_[2][16] = {};
};

// Releases the manager twice while a connection is out. The vended connection's reference keeps
// the manager alive, so the surplus call reaches it, is logged and does not start a second
// shut-down.
TEST_F(ConnectionManagerLogicTest, AReleaseBeyondTheLastIsRefusedAndTheManagerStillShutsDownOnce) {
    ASSERT_NE(NewManager(1), nullptr);
    Acquire();
    ReportSetUp(0, connection_a_);
    ASSERT_TRUE(acquired_.WaitFor(1));
    zuro_http_connection_manager_release(manager_);
    zuro_http_connection_manager_release(manager_);
    // Both calls log their entry, but just the first takes the count to zero: two lines here
    // against one each for the shut-down and the refusal.
    EXPECT_EQ(Count(Line("release")), 2u) << capture_.Text();
    EXPECT_EQ(Count(Line("ref count now zero, starting shut down process")), 1u);
    EXPECT_EQ(Count(Line("Connection manager release called with a zero reference count")), 1u) << capture_.Text();
    EXPECT_EQ(Count(Line("snapshot not initialized by control flow")), 1u);
    // The vended connection keeps the manager until it is back and has shut down.
    EXPECT_EQ(zuro_http_connection_manager_release_connection(manager_, connection_a_), ZURO_OP_SUCCESS);
    // A manager that is shutting down does not pool a returned connection but lets go of it at
    // once.
    EXPECT_TRUE(Released(connection_a_));
    // Letting go is not the end: the manager also waits until the connection reports its
    // shut-down, which is played next.
    EXPECT_FALSE(acquired_.shut_down);
    ShutDown(0, connection_a_);
    EXPECT_TRUE(acquired_.WaitForShutdown());
}

// The acquisition callback promises either a connection or an error, so a set-up that brings
// neither must not pass its 0 on to the caller; it arrives as ZURO_ERROR_UNKNOWN.
TEST_F(ConnectionManagerLogicTest, ASetUpWithNeitherAConnectionNorAnErrorFailsTheAcquisitionAsUnknown) {
    ASSERT_NE(NewManager(1), nullptr);
    Acquire();
    ReportSetUp(0, nullptr, 0);
    ASSERT_TRUE(acquired_.WaitFor(1));
    EXPECT_EQ(acquired_.results[0].first, nullptr);
    EXPECT_EQ(acquired_.results[0].second, ZURO_ERROR_UNKNOWN) << zuro_error_name(acquired_.results[0].second);
    EXPECT_EQ(Count(Line("Connection acquisition completed with NULL connection and no error code. Investigate.")), 1u)
        << capture_.Text();
    zuro_http_connection_manager_release(manager_);
    EXPECT_TRUE(acquired_.WaitForShutdown());
}

// With a limit of one, three acquisitions lead to a single start at first. Its failure makes room
// for the next start, which fails at once and so makes room for the third.
TEST_F(ConnectionManagerLogicTest, EachStartThatFailsAtOnceFailsOneAcquisitionAndTheOthersGetNewStarts) {
    ASSERT_NE(NewManager(1), nullptr);
    // The first start is recorded, the second fails at once, the third is recorded.
    stand_ins_.planned_start_errors = {0, ZURO_ERROR_HTTP_PROXY_CONNECT_FAILED, 0};
    for (int i = 0; i < 3; ++i) Acquire();
    // This one report settles two acquisitions: the first fails with the error given here, the
    // second with the planned one.
    ReportSetUp(0, nullptr, ZURO_ERROR_HTTP_CONNECTION_CLOSED);
    ASSERT_TRUE(acquired_.WaitFor(2));
    EXPECT_EQ(acquired_.results[0].second, ZURO_ERROR_HTTP_CONNECTION_CLOSED);
    EXPECT_EQ(acquired_.results[1].second, ZURO_ERROR_HTTP_PROXY_CONNECT_FAILED);
    EXPECT_EQ(Count(Line("Failing connection acquisition with error code %d", ZURO_ERROR_HTTP_PROXY_CONNECT_FAILED)),
              1u);
    EXPECT_EQ(stand_ins_.start_calls, 3u);
    // Kept as a flag and checked with EXPECT, so that a failure still reaches the release at the
    // end; an ASSERT would leave the test with the manager alive.
    const bool started_again = stand_ins_.starts.size() == 2;
    EXPECT_TRUE(started_again) << "the third acquisition gets a start of its own";
    if (started_again) {
        ReportSetUp(1, connection_a_);
        ASSERT_TRUE(acquired_.WaitFor(3));
        EXPECT_EQ(acquired_.results[2], std::make_pair(connection_a_, 0));
        zuro_http_connection_manager_release_connection(manager_, connection_a_);
    }
    zuro_http_connection_manager_release(manager_);
    // The connection was given back to the pool above and let go by the manager's release, but it
    // counts as open until this report.
    if (started_again) ShutDown(1, connection_a_);
    EXPECT_TRUE(acquired_.WaitForShutdown());
}

// Each case runs one short scenario on a manager of its own and returns the lines it must have
// logged, each of them exactly once.
TEST_F(ConnectionManagerLogicTest, EachStepLogsItsLine) {
    struct Case {
        const char* name;
        uint64_t idle_ms;
        uint64_t timeout_ms;
        // Runs the step and ends with the manager shut down; returns the lines it must have logged.
        std::function<std::vector<std::string>(ConnectionManagerLogicTest&)> run;
    };
    const Case cases[] = {
        {"a waiting acquisition times out", 0, 30,
         [](ConnectionManagerLogicTest& t) {
             // The start is left unreported, so the acquisition stays pending until its 30 ms are
             // over.
             t.Acquire();
             EXPECT_TRUE(t.acquired_.WaitFor(1));
             EXPECT_EQ(t.acquired_.results.at(0).second, ZURO_ERROR_HTTP_CONNECTION_MANAGER_ACQUISITION_TIMEOUT);
             // The acquisition is gone but its start is not: it still holds a reference, and the
             // manager could not shut down before its outcome is reported.
             t.ReportSetUp(0, nullptr, ZURO_ERROR_HTTP_CONNECTION_CLOSED);
             zuro_http_connection_manager_release(t.manager_);
             return std::vector<std::string>{t.Line("Failing pending acquisition due to timeout")};
         }},
        {"the manager shuts down under a waiting acquisition", 0, 0,
         [](ConnectionManagerLogicTest& t) {
             t.Acquire();
             zuro_http_connection_manager_release(t.manager_);
             EXPECT_TRUE(t.acquired_.WaitFor(1));
             EXPECT_EQ(t.acquired_.results.at(0).second, ZURO_ERROR_HTTP_CONNECTION_MANAGER_SHUTTING_DOWN);
             // Reported after the release: the manager waits for the outstanding start, and its
             // failure, with nobody left to tell, lets the shut-down finish.
             t.ReportSetUp(0, nullptr, ZURO_ERROR_HTTP_CONNECTION_CLOSED);
             return std::vector<std::string>{
                 t.Line("Failing pending connection acquisition due to manager shut down"),
                 t.Line("manager release, failing 1 pending acquisitions")};
         }},
        {"an idle connection is culled", 30, 0,
         [](ConnectionManagerLogicTest& t) {
             t.Acquire();
             t.ReportSetUp(0, t.connection_a_);
             zuro_http_connection_manager_release_connection(t.manager_, t.connection_a_);
             const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
             while (!t.Released(t.connection_a_) && std::chrono::steady_clock::now() < deadline) {
                 std::this_thread::sleep_for(std::chrono::milliseconds(5));
             }
             // The culled connection still counts as open; its shut-down has to be played for the
             // manager to end.
             t.ShutDown(0, t.connection_a_);
             zuro_http_connection_manager_release(t.manager_);
             return std::vector<std::string>{t.Line("culling idle connection (%p)", static_cast<void*>(t.connection_a_))};
         }},
        {"the counters as each transaction left them", 0, 0,
         [](ConnectionManagerLogicTest& t) {
             t.Acquire();
             t.ReportSetUp(0, t.connection_a_);
             zuro_http_connection_manager_release_connection(t.manager_, t.connection_a_);
             // Takes the connection out of the pool and moves the state from 0 to 1. It is no
             // longer idle or vended, yet remains open until the shut-down is played below.
             zuro_http_connection_manager_release(t.manager_);
             t.ShutDown(0, t.connection_a_);
             // References: the manager's, the transaction's, the start's; then the open and the vended
             // connection's in place of the start's; at the shut-down the open connection's alone beside the
             // first two.
             return std::vector<std::string>{
                 t.Line("snapshot - state=0, idle_connection_count=0, pending_acquire_count=1, "
                        "pending_settings_count=0, pending_connect_count=1, vended_connection_count=0, "
                        "open_connection_count=0, ref_count=3"),
                 t.Line("snapshot - state=0, idle_connection_count=0, pending_acquire_count=0, "
                        "pending_settings_count=0, pending_connect_count=0, vended_connection_count=1, "
                        "open_connection_count=1, ref_count=4"),
                 t.Line("snapshot - state=1, idle_connection_count=0, pending_acquire_count=0, "
                        "pending_settings_count=0, pending_connect_count=0, vended_connection_count=0, "
                        "open_connection_count=1, ref_count=3")};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before the new manager exists, so lines of an earlier case cannot be counted
        // even if the new manager gets the same address.
        capture_.Clear();
        acquired_.results.clear();
        acquired_.shut_down = false;
        // Makes index 0 refer to this case's first start again.
        stand_ins_.starts.clear();
        ASSERT_NE(NewManager(1, c.idle_ms, c.timeout_ms), nullptr);
        for (const std::string& line : c.run(*this)) EXPECT_EQ(Count(line), 1u) << line << "\n" << capture_.Text();
        EXPECT_TRUE(acquired_.WaitForShutdown());
    }
}

// The first acquisition gets no deadline because its clock reading fails; two with a 30 ms
// deadline queue up behind it. The cull has to look past the undated one at the front, and must
// not rerun without pause on its account.
TEST_F(ConnectionManagerLogicTest, AnAcquisitionWhoseClockReadingFailedWaitsWithoutATimeOutShieldsNoneBehindItAndTheCullDoesNotSpin) {
    ASSERT_NE(NewManager(1, 0, 30), nullptr);
    // Set after the manager is made, so that the failing reading is the one the next acquisition
    // takes for its deadline.
    stand_ins_.clock_failures = 1;
    Acquire();
    EXPECT_EQ(Count(Line("Failed to get current timestamp using zuro_high_res_clock_get_ticks function. Ignoring the "
                         "connection_acquisition_timeout_ms value. ")),
              1u)
        << capture_.Text();
    // Two acquisitions with a deadline wait behind the undated one: it must not shield them from their time-out.
    Acquire();
    Acquire();
    const auto timed_from = std::chrono::steady_clock::now();
    // With a limit of one and the only start unreported, all three acquisitions are waiting; the
    // two results that arrive are those of the timed ones.
    ASSERT_TRUE(acquired_.WaitFor(2, std::chrono::seconds(5))) << "the timed acquisitions behind it never timed out";
    EXPECT_LT(std::chrono::steady_clock::now() - timed_from, std::chrono::seconds(2));
    // The undated acquisition must not be among these: either entry with another outcome would
    // show that the wrong one was ended.
    for (const auto& result : acquired_.results) {
        EXPECT_EQ(result, std::make_pair(static_cast<zuro_http_connection*>(nullptr),
                                         int{ZURO_ERROR_HTTP_CONNECTION_MANAGER_ACQUISITION_TIMEOUT}));
    }
    // Some ten cull runs at the 30 ms pace, not one after another.
    EXPECT_FALSE(acquired_.WaitFor(3, std::chrono::milliseconds(300))) << "the undated acquisition has no deadline";
    // Counts every run since the manager was made. The bound is loose enough for those before the
    // 300 ms window, yet a cull that reschedules itself without delay would exceed it many times
    // over.
    EXPECT_LT(Count(Line("culling idle connections and pending acquisitions")), 30u);
    // Ends the one start there was. The undated acquisition is the only one still waiting, so the
    // error goes to it and becomes the third result.
    ReportSetUp(0, nullptr, ZURO_ERROR_HTTP_CONNECTION_CLOSED);
    ASSERT_TRUE(acquired_.WaitFor(3));
    EXPECT_EQ(acquired_.results[2].second, ZURO_ERROR_HTTP_CONNECTION_CLOSED) << "the undated one fails with its start";
    zuro_http_connection_manager_release(manager_);
    EXPECT_TRUE(acquired_.WaitForShutdown());
}

}  // namespace
