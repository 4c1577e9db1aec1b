/*
 * Drives the monitor first by hand and then through real connections. The table test builds
 * statistics records for made-up seconds, feeds them straight to the handler with a bare channel
 * as context, and asks the channel after each one whether a shutdown was requested, so no second
 * has to be waited out. The later tests install the monitor through the client probe and let a
 * peer process trickle or withhold its answer. Their timing checks are upper bounds, not exact
 * moments.
 */
#include "runtime/http/connection_monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/common/allocator.h"
#include "runtime/common/array_list.h"
#include "runtime/common/error.h"
#include "runtime/common/statistics.h"
#include "runtime/http/connection.h"
#include "runtime/http/http.h"
#include "runtime/http/statistics.h"
#include "runtime/http/testing/http_client_probe.h"
#include "runtime/io/channel.h"
#include "runtime/io/event_loop.h"
#include "runtime/io/statistics.h"
#include "runtime/io/testing/client_stack.h"
#include "runtime/io/testing/peer_process.h"

namespace {

using runtime_testing::ClientStack;
using runtime_testing::HttpClientProbe;
using runtime_testing::HttpResponse;
using runtime_testing::PeerProcess;

// A channel without handlers: shutting it down completes at once, so a test sees whether the monitor
// asked for it.
class MonitoredChannel {
public:
    explicit MonitoredChannel(ClientStack& stack) {
        zuro_channel_options options{};
        options.event_loop = zuro_event_loop_group_get_next_loop(stack.Group());
        // A C callback cannot capture, so the object travels as user data. That address must stay
        // valid, which is one reason the class cannot be copied.
        options.on_setup_completed = [](zuro_channel*, int, void* user_data) {
            auto* self = static_cast<MonitoredChannel*>(user_data);
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->set_up_ = true;
            self->changed_.notify_all();
        };
        options.setup_user_data = this;
        channel_ = zuro_channel_new(zuro_default_allocator(), &options);
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate covers a setup that completed before the wait began; a bare wait would
        // miss that notification and sit out the full 5 seconds.
        changed_.wait_for(lock, std::chrono::seconds(5), [&] { return set_up_; });
    }
    ~MonitoredChannel() { zuro_channel_destroy(channel_); }
    MonitoredChannel(const MonitoredChannel&) = delete;
    MonitoredChannel& operator=(const MonitoredChannel&) = delete;

    zuro_channel* Channel() const { return channel_; }

    // Runs a task after everything scheduled so far (a requested shutdown included) and tells whether the
    // channel was shut down by then.
    bool IsShutDown() {
        struct Probe {
            zuro_channel_task task;
            std::mutex mutex;
            std::condition_variable changed;
            bool ran = false;
            bool shut_down = false;
        };
        // Shared with the task, which still runs (or is cancelled) after a wait that gave up.
        auto probe = std::make_shared<Probe>();
        // The task needs a reference of its own, so a heap-allocated shared_ptr goes through the
        // void pointer. The probe then lives until both the waiting side and the task have let go.
        zuro_channel_task_init(
            &probe->task,
            [](zuro_channel_task*, void* arg, zuro_task_status status) {
                // Takes back ownership of the heap-allocated shared_ptr. It is declared before the
                // lock and so destroyed after it, which means the mutex is unlocked before the
                // last reference can free it.
                std::unique_ptr<std::shared_ptr<Probe>> held(static_cast<std::shared_ptr<Probe>*>(arg));
                Probe& self = **held;
                std::lock_guard<std::mutex> lock(self.mutex);
                // The task's status is the answer: a channel that has shut down cancels the task
                // instead of running it normally.
                self.shut_down = status == ZURO_TASK_STATUS_CANCELED;
                self.ran = true;
                self.changed.notify_all();
            },
            new std::shared_ptr<Probe>(probe), "monitor_test_probe");
        zuro_channel_schedule_task_now(channel_, &probe->task);
        std::unique_lock<std::mutex> lock(probe->mutex);
        // If the wait gives up, shut_down still has its initial false, so a probe that never ran
        // reads as a channel that is open.
        probe->changed.wait_for(lock, std::chrono::seconds(5), [&] { return probe->ran; });
        return probe->shut_down;
    }

private:
    zuro_channel* channel_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_up_ = false;
};

// One second of what the channel's handlers recorded.
struct MonitorSample {
    int http = 1;  // 1: HTTP/1.1 record, 2: HTTP/2 record
    uint64_t bytes_read = 0;
    uint64_t bytes_written = 0;
    uint64_t pending_incoming_ms = 0;
    uint64_t pending_outgoing_ms = 0;
    uint32_t incoming_stream_id = 0;
    uint32_t outgoing_stream_id = 0;
    bool was_inactive = false;
};

// With 1000 ms of waiting the byte count equals the rate: 500 bytes read is 500 bytes per second.
// Only the incoming side is filled, so the outgoing side adds neither rate nor waiting time.
MonitorSample Reading(uint64_t bytes, uint32_t stream_id) {
    return MonitorSample{1, bytes, 0, 1000, 0, stream_id, 0, false};
}

// Stream ids stay 0 because the monitor judges HTTP/2 by the inactive flag and does not look at
// ids.
MonitorSample Http2Reading(uint64_t bytes, bool was_inactive = false) {
    return MonitorSample{2, bytes, 0, 1000, 0, 0, 0, was_inactive};
}

// One sequence of samples and its expected end. Four times Reading(500, 1) gives 4: the first
// sample only records id 1, the next two bring the failure time to 1000 and 2000 ms, and the
// fourth reaches 3000, above the 2000 allowed. Changing to id 3 at the fourth sample resets the
// count, so the cut moves to the seventh. HTTP/2 needs no earlier sample to compare with and is
// cut at the third.
struct MonitorCase {
    const char* name;
    std::vector<MonitorSample> samples;
    // The sample (from 1) after which the channel is shut down; 0: never.
    size_t shutdown_after;
};

// Minimum 1000 bytes per second, 2 seconds allowed.
const MonitorCase kMonitorCases[] = {
    {"a slow request is cut once it stayed slow for more than the allowed time",
     {Reading(500, 1), Reading(500, 1), Reading(500, 1), Reading(500, 1)},
     4},
    {"a new request starts the count again",
     {Reading(500, 1), Reading(500, 1), Reading(500, 1), Reading(500, 3), Reading(500, 3), Reading(500, 3),
      Reading(500, 3)},
     7},
    {"an idle connection is never judged", {MonitorSample{}, MonitorSample{}, MonitorSample{}, MonitorSample{}}, 0},
    {"a sample without waiting time adds no failure time",
     {MonitorSample{1, 0, 0, 0, 0, 1, 0, false}, MonitorSample{1, 0, 0, 0, 0, 1, 0, false},
      MonitorSample{1, 0, 0, 0, 0, 1, 0, false}, MonitorSample{1, 0, 0, 0, 0, 1, 0, false}},
     0},
    {"a fast request is never cut", {Reading(5000, 1), Reading(5000, 1), Reading(5000, 1), Reading(5000, 1)}, 0},
    {"bytes sent and received add up",
     {MonitorSample{1, 600, 600, 1000, 1000, 1, 1, false}, MonitorSample{1, 600, 600, 1000, 1000, 1, 1, false},
      MonitorSample{1, 600, 600, 1000, 1000, 1, 1, false}, MonitorSample{1, 600, 600, 1000, 1000, 1, 1, false}},
     0},
    {"a byte count too large for the rate saturates instead of wrapping",
     {MonitorSample{1, UINT64_MAX, UINT64_MAX, 1, 1, 1, 1, false},
      MonitorSample{1, UINT64_MAX, UINT64_MAX, 1, 1, 1, 1, false},
      MonitorSample{1, UINT64_MAX, UINT64_MAX, 1, 1, 1, 1, false},
      MonitorSample{1, UINT64_MAX, UINT64_MAX, 1, 1, 1, 1, false}},
     0},
    {"HTTP/2 samples are judged from the first one", {Http2Reading(500), Http2Reading(500), Http2Reading(500)}, 3},
    {"an HTTP/2 interval with no open stream starts the count again",
     {Http2Reading(500), Http2Reading(500), Http2Reading(500, true), Http2Reading(500), Http2Reading(500),
      Http2Reading(500)},
     6},
};

TEST(ConnectionMonitorTest, FailureTimeAccumulatesOnlyWhileTheSameRequestStaysSlow) {
    // Shared by the cases and declared outside the loop, so the event loops outlive the channels
    // placed on them. Channel and monitor are new for each case, and no failure time carries over.
    ClientStack stack;
    for (const MonitorCase& test : kMonitorCases) {
        SCOPED_TRACE(test.name);
        MonitoredChannel channel(stack);
        size_t observed = 0;
        zuro_http_connection_monitoring_options options{};
        options.minimum_throughput_bytes_per_second = 1000;
        options.allowable_throughput_failure_interval_seconds = 2;
        // Adds the list's length per call, so the total shows both that the observer ran and that
        // it got the complete list.
        options.statistics_observer_fn = [](size_t, const zuro_array_list* list, void* user_data) {
            *static_cast<size_t*>(user_data) += zuro_array_list_length(list);
        };
        options.statistics_observer_user_data = &observed;
        zuro_crt_statistics_handler* monitor = zuro_http_connection_monitor_new(zuro_default_allocator(), &options);
        ASSERT_NE(monitor, nullptr);
        EXPECT_EQ(zuro_crt_statistics_handler_get_report_interval_ms(monitor), 1000u);

        size_t shut_down_after = 0;
        // Stops at the first shutdown, so shut_down_after holds the earliest sample that caused
        // it, or 0 if none did.
        for (size_t i = 0; i < test.samples.size() && shut_down_after == 0; ++i) {
            const MonitorSample& sample = test.samples[i];
            // The records live on the stack of this iteration. That is enough, because the list
            // stores only their addresses and is used up within the call below.
            zuro_crt_statistics_socket socket;
            zuro_crt_statistics_socket_init(&socket);
            socket.bytes_read = sample.bytes_read;
            socket.bytes_written = sample.bytes_written;
            zuro_crt_statistics_http1_channel http1;
            zuro_crt_statistics_http1_channel_init(&http1);
            http1.pending_incoming_stream_ms = sample.pending_incoming_ms;
            http1.pending_outgoing_stream_ms = sample.pending_outgoing_ms;
            http1.current_incoming_stream_id = sample.incoming_stream_id;
            http1.current_outgoing_stream_id = sample.outgoing_stream_id;
            zuro_crt_statistics_http2_channel http2;
            zuro_crt_statistics_http2_channel_init(&http2);
            http2.pending_incoming_stream_ms = sample.pending_incoming_ms;
            http2.pending_outgoing_stream_ms = sample.pending_outgoing_ms;
            http2.was_inactive = sample.was_inactive;

            zuro_array_list list;
            ASSERT_EQ(zuro_array_list_init_dynamic(&list, zuro_default_allocator(), 2, sizeof(void*)), ZURO_OP_SUCCESS);
            void* records[] = {&socket, sample.http == 2 ? static_cast<void*>(&http2) : static_cast<void*>(&http1)};
            // The list copies an element from the address it is given. The element is the pointer,
            // hence &record; passing record would copy the first bytes of the statistics instead.
            for (void* record : records) zuro_array_list_push_back(&list, &record);
            // Start and end in milliseconds, for example 2000 to 3000 for the third sample. The
            // monitor ignores them and takes its time from the pending fields.
            zuro_crt_statistics_sample_interval interval{i * 1000, (i + 1) * 1000};
            zuro_crt_statistics_handler_process_statistics(monitor, &interval, &list, channel.Channel());
            // Releases the list's own storage; the records it pointed to are locals.
            zuro_array_list_clean_up(&list);
            // Has to follow the sample directly, since the probe task queues behind a shutdown
            // requested by it. Adding 1 turns the index into the count from 1 used in the table.
            if (channel.IsShutDown()) shut_down_after = i + 1;
        }
        EXPECT_EQ(shut_down_after, test.shutdown_after);
        // Two records go into each sample, socket and HTTP, so a case cut at sample 4 gives 8. The
        // sample that triggers the cut is included, because the observer is called before the
        // judgement.
        EXPECT_EQ(observed, 2 * (shut_down_after != 0 ? shut_down_after : test.samples.size()))
            << "the observer sees every record of every sample";
        // The monitor was never handed to the channel, so the test still owns it and destroys it
        // itself.
        zuro_crt_statistics_handler_destroy(monitor);
    }
}

TEST(ConnectionMonitorTest, OptionsNeedBothAMinimumAndAnInterval) {
    // Each limit is zero once while the other is set, so a check that tested only one of them
    // would fail here. The last row is the smallest valid pair.
    struct {
        uint64_t minimum;
        uint32_t interval;
        bool valid;
    } const cases[] = {{0, 0, false}, {1000, 0, false}, {0, 2, false}, {1, 1, true}};
    EXPECT_FALSE(zuro_http_connection_monitoring_options_is_valid(nullptr));
    for (const auto& test : cases) {
        zuro_http_connection_monitoring_options options{};
        options.minimum_throughput_bytes_per_second = test.minimum;
        options.allowable_throughput_failure_interval_seconds = test.interval;
        EXPECT_EQ(zuro_http_connection_monitoring_options_is_valid(&options), test.valid)
            << test.minimum << " bytes per second for " << test.interval << " s";
    }
}

// One allowed second keeps the tests short: a single slow second makes 1000 ms, which is not more
// than 1000, so the cut takes a second one.
zuro_http_connection_monitoring_options AtLeastOneKilobytePerSecondForOneSecond() {
    zuro_http_connection_monitoring_options options{};
    options.minimum_throughput_bytes_per_second = 1000;
    options.allowable_throughput_failure_interval_seconds = 1;
    return options;
}

TEST(ConnectionMonitorTest, AnHttp1PeerThatTricklesIsCutAndOneThatKeepsUpIsNot) {
    PeerProcess peer("http1_peer.py", {});
    ASSERT_TRUE(peer.Started());
    // At 200 bytes per second, 2000 bytes would take about 10 seconds, so an end within 5 shows a
    // cut. At 20000 per second, 50000 bytes take about 2.5 seconds, long enough for the monitor to
    // sample the running request.
    struct {
        int bytes_per_second;
        int total;
        int error;
    } const cases[] = {
        {200, 2000, ZURO_ERROR_HTTP_CHANNEL_THROUGHPUT_FAILURE},
        {20000, 50000, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.bytes_per_second);
        HttpClientProbe probe;
        probe.DiscardBodies(true);
        probe.Monitor(AtLeastOneKilobytePerSecondForOneSecond());
        ASSERT_EQ(probe.Connect("127.0.0.1", peer.Port(), nullptr), 0);
        auto started = std::chrono::steady_clock::now();
        HttpResponse response = probe.Send(
            "GET", "/trickle/" + std::to_string(test.bytes_per_second) + "/" + std::to_string(test.total),
            {{"Host", "peer"}});
        EXPECT_EQ(response.error, test.error);
        if (test.error == 0) {
            EXPECT_EQ(response.body_bytes, static_cast<size_t>(test.total));
            // A complete body alone would not show that the monitor left the connection alone, so
            // the connection is checked too.
            EXPECT_TRUE(zuro_http_connection_is_open(probe.Connection()));
        } else {
            // Not judged at the first sample, 1 s of failure at the second, more than 1 s at the third.
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
            // The reason is checked on the connection as well as on the response, since the
            // monitor shuts down the whole channel and not just one request.
            EXPECT_EQ(probe.WaitForShutdown(), test.error);
        }
    }
}

TEST(ConnectionMonitorTest, AnHttp2StreamThatGetsNoAnswerIsCut) {
    PeerProcess peer("h2_peer.py", {});
    ASSERT_TRUE(peer.Started());
    HttpClientProbe probe;
    probe.UseHttp2PriorKnowledge();
    probe.Monitor(AtLeastOneKilobytePerSecondForOneSecond());
    ASSERT_EQ(probe.Connect("127.0.0.1", peer.Port(), nullptr), 0);
    // Fatal on purpose: on an HTTP/1.1 connection the rest would exercise the stream id comparison
    // instead of the HTTP/2 path.
    ASSERT_EQ(zuro_http_connection_get_version(probe.Connection()), ZURO_HTTP_VERSION_2);
    auto started = std::chrono::steady_clock::now();
    // With no answer the rate stays near zero while the stream is open, so the failure time grows
    // from one sample to the next.
    HttpResponse response = probe.Send("GET", "/silent", {{"host", "peer"}});
    // HTTP/2 ends its open streams with "connection closed"; the connection itself tells why.
    EXPECT_EQ(response.error, ZURO_ERROR_HTTP_CONNECTION_CLOSED);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(probe.WaitForShutdown(), ZURO_ERROR_HTTP_CHANNEL_THROUGHPUT_FAILURE);
}

}  // namespace
