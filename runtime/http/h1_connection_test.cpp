#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/common/allocator.h"
#include "runtime/common/array_list.h"
#include "runtime/common/error.h"
#include "runtime/http/connection.h"
#include "runtime/http/http.h"
#include "runtime/http/statistics.h"
#include "runtime/http/testing/plain_channel_handler.h"
#include "runtime/io/channel.h"
#include "runtime/io/event_loop.h"
#include "runtime/io/io.h"
#include "runtime/io/testing/loop_journal.h"
#include "runtime/testing/trace_capture.h"

// The HTTP/1.1 client connection as a channel handler, on a channel without a socket: the test plays its
// upstream neighbour (it keeps what the connection writes and delivers what a peer would send) and the
// handler installed after a protocol switch, and it moves the channel's clock by hand.

namespace {

// The clock of the event loop these channels run on.
std::atomic<uint64_t> g_h1_bare_channel_clock_ns{1000ull * 1000 * 1000 * 1000};

int H1BareChannelClock(uint64_t* now_ns) {
    *now_ns = g_h1_bare_channel_clock_ns.load();
    return ZURO_OP_SUCCESS;
}

// The connection's upstream neighbour: each message written to it stays in flight until the test completes
// it, unless it is refused with a code (as a closed socket refuses).
struct H1WriteRecorder : runtime_testing::PlainChannelHandler<H1WriteRecorder> {
    std::vector<zuro_io_message*> held;  // loop thread only
    int refuse_with = 0;                 // loop thread only
    std::mutex mutex;
    std::condition_variable changed;
    std::string written;
    bool destroyed = false;

    // The first slot reads from no one.
    static int ProcessRead(zuro_channel_handler*, zuro_channel_slot*, zuro_io_message*) {
        return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    }
    static int ProcessWrite(zuro_channel_handler* handler, zuro_channel_slot*, zuro_io_message* message) {
        H1WriteRecorder* self = Of(handler);
        if (self->refuse_with != 0) return zuro_raise_error(self->refuse_with);
        self->held.push_back(message);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->written.append(reinterpret_cast<const char*>(message->message_data.buffer), message->message_data.len);
        self->changed.notify_all();
        return ZURO_OP_SUCCESS;
    }
    // Writes still in flight end with the channel, unanswered.
    static void Destroy(zuro_channel_handler* handler) {
        H1WriteRecorder* self = Of(handler);
        for (zuro_io_message* message : self->held) zuro_mem_release(message->allocator, message);
        self->held.clear();
        std::lock_guard<std::mutex> lock(self->mutex);
        self->destroyed = true;
        self->changed.notify_all();
    }

    // Loop thread: the writes in flight complete with the code.
    void CompleteHeld(zuro_channel* channel, int error) {
        std::vector<zuro_io_message*> done;
        done.swap(held);
        for (zuro_io_message* message : done) {
            if (message->on_completion != nullptr) message->on_completion(channel, message, error, message->user_data);
            zuro_mem_release(message->allocator, message);
        }
    }
    bool WaitFor(const std::function<bool()>& condition) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), condition);
    }
    bool WaitForWritten(const std::string& text) {
        return WaitFor([&] { return written.find(text) != std::string::npos; });
    }
};

// What the writer of a message heard of it.
struct H1DownstreamWrite {
    int result = -1;  // what the connection answered the write with
    int completions = 0;
    int completion_error = -1;
};

// A client connection in the last slot of a set-up channel whose first slot is the recorder.
class H1OnBareChannel {
public:
    H1OnBareChannel() {
        zuro_event_loop_group_options group_options{};
        group_options.loop_count = 1;
        group_options.clock_override = H1BareChannelClock;
        group_ = zuro_event_loop_group_new(
            zuro_default_allocator(), &group_options,
            [](zuro_allocator* allocator, const zuro_event_loop_options* options, void*) {
                return zuro_event_loop_new(allocator, options);
            },
            nullptr);
        loop_ = zuro_event_loop_group_get_next_loop(group_);
        zuro_channel_options options{};
        options.event_loop = loop_;
        options.on_setup_completed = [](zuro_channel*, int, void* user_data) {
            auto* self = static_cast<H1OnBareChannel*>(user_data);
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->set_up_ = true;
            self->changed_.notify_all();
        };
        options.on_shutdown_completed = [](zuro_channel*, int error, void* user_data) {
            auto* self = static_cast<H1OnBareChannel*>(user_data);
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->shutdown_error_ = error;
            self->shut_down_ = true;
            self->changed_.notify_all();
        };
        options.setup_user_data = this;
        options.shutdown_user_data = this;
        channel_ = zuro_channel_new(zuro_default_allocator(), &options);
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait_for(lock, std::chrono::seconds(10), [&] { return set_up_; });
        }
        zuro_http1_connection_options http1_options{};
        connection_ =
            zuro_http_connection_new_http1_1_client(zuro_default_allocator(), false, SIZE_MAX, &http1_options);
        Run([&] {
            upstream_slot_ = zuro_channel_slot_new(channel_);
            zuro_channel_slot_insert_end(channel_, upstream_slot_);
            zuro_channel_slot_set_handler(upstream_slot_, &upstream_.handler);
            connection_slot_ = zuro_channel_slot_new(channel_);
            zuro_channel_slot_insert_end(channel_, connection_slot_);
            zuro_channel_slot_set_handler(connection_slot_, &connection_->channel_handler);
            connection_->vtable->on_channel_handler_installed(&connection_->channel_handler, connection_slot_);
        });
    }

    ~H1OnBareChannel() {
        zuro_http_connection_close(connection_);
        WaitForShutdown();
        for (zuro_http_stream* stream : streams_) zuro_http_stream_release(stream);
        for (zuro_http_message* request : requests_) zuro_http_message_release(request);
        zuro_http_connection_release(connection_);
        zuro_channel_destroy(channel_);
        upstream_.WaitFor([&] { return upstream_.destroyed; });
        Run([] {});  // the channel's deletion, which destroyed the recorder, has returned
        zuro_event_loop_group_release(group_);
    }
    H1OnBareChannel(const H1OnBareChannel&) = delete;
    H1OnBareChannel& operator=(const H1OnBareChannel&) = delete;

    zuro_http_connection* Connection() const { return connection_; }
    H1WriteRecorder& Upstream() { return upstream_; }
    zuro_channel* Channel() const { return channel_; }

    void Run(std::function<void()> work) { ASSERT_TRUE(runtime_testing::RunOnLoop(loop_, std::move(work))); }

    // Makes and activates a request (the connection writes it to the recorder on its thread).
    zuro_http_stream* Request(const char* path, const std::vector<std::pair<std::string, std::string>>& headers) {
        zuro_http_message* request = zuro_http_message_new_request(zuro_default_allocator());
        zuro_http_message_set_request_method(request, zuro_byte_cursor_from_c_str("GET"));
        zuro_http_message_set_request_path(request, zuro_byte_cursor_from_c_str(path));
        for (const auto& header : headers) {
            zuro_http_header added{};
            added.name = zuro_byte_cursor_from_array(header.first.data(), header.first.size());
            added.value = zuro_byte_cursor_from_array(header.second.data(), header.second.size());
            zuro_http_message_add_header(request, added);
        }
        requests_.push_back(request);
        zuro_http_make_request_options options{};
        options.self_size = sizeof(options);
        options.request = request;
        zuro_http_stream* stream = zuro_http_connection_make_request(connection_, &options);
        if (stream == nullptr) return nullptr;
        streams_.push_back(stream);
        return zuro_http_stream_activate(stream) == ZURO_OP_SUCCESS ? stream : nullptr;
    }

    // Delivers bytes as the upstream neighbour would once a peer sent them.
    void Deliver(const std::string& bytes) {
        Run([&] {
            zuro_io_message* message =
                zuro_channel_acquire_message_from_pool(channel_, ZURO_IO_MESSAGE_APPLICATION_DATA, bytes.size());
            ASSERT_NE(message, nullptr);
            zuro_byte_buf_write(&message->message_data, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            ASSERT_EQ(zuro_channel_slot_send_message(upstream_slot_, message, ZURO_CHANNEL_DIR_READ), ZURO_OP_SUCCESS);
        });
    }

    // Writes bytes to the connection as the handler of a switched protocol would, from the slot to its right.
    void WriteFromDownstream(const std::string& bytes, H1DownstreamWrite* write) {
        Run([&] {
            zuro_io_message* message =
                zuro_channel_acquire_message_from_pool(channel_, ZURO_IO_MESSAGE_APPLICATION_DATA, bytes.size());
            ASSERT_NE(message, nullptr);
            zuro_byte_buf_write(&message->message_data, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            message->user_data = write;
            message->on_completion = [](zuro_channel*, zuro_io_message*, int error, void* user_data) {
                auto* heard = static_cast<H1DownstreamWrite*>(user_data);
                heard->completions += 1;
                heard->completion_error = error;
            };
            zuro_channel_handler* handler = &connection_->channel_handler;
            write->result = handler->vtable->process_write_message(handler, connection_slot_, message);
            // A refused message would still be the writer's.
            if (write->result != ZURO_OP_SUCCESS) zuro_mem_release(message->allocator, message);
        });
    }

    // The connection's statistics record as gathering reports it; how many records it reported.
    zuro_crt_statistics_http1_channel Gather(size_t* record_count) {
        zuro_crt_statistics_http1_channel record{};
        Run([&] {
            zuro_array_list list{};
            ASSERT_EQ(zuro_array_list_init_dynamic(&list, zuro_default_allocator(), 2, sizeof(void*)), ZURO_OP_SUCCESS);
            connection_->channel_handler.vtable->gather_statistics(&connection_->channel_handler, &list);
            *record_count = zuro_array_list_length(&list);
            void* first = nullptr;
            if (zuro_array_list_get_at(&list, &first, 0) == ZURO_OP_SUCCESS) {
                record = *static_cast<zuro_crt_statistics_http1_channel*>(first);
            }
            zuro_array_list_clean_up(&list);
        });
        return record;
    }

    // The channel's shutdown code once it shut down; -1 if it did not within ten seconds.
    int WaitForShutdown() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(10), [&] { return shut_down_; })) return -1;
        return shutdown_error_;
    }

private:
    zuro_event_loop_group* group_ = nullptr;
    zuro_event_loop* loop_ = nullptr;
    zuro_channel* channel_ = nullptr;
    zuro_channel_slot* upstream_slot_ = nullptr;
    zuro_channel_slot* connection_slot_ = nullptr;
    H1WriteRecorder upstream_;
    zuro_http_connection* connection_ = nullptr;
    std::vector<zuro_http_message*> requests_;
    std::vector<zuro_http_stream*> streams_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_up_ = false;
    bool shut_down_ = false;
    int shutdown_error_ = 0;
};

// Up to ten seconds for a state the channel thread reaches on its own.
bool H1EventuallyHolds(const std::function<bool()>& condition) {
    for (int tries = 0; tries < 10000; ++tries) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// Only the handler installed after a protocol switch writes through the connection. A message that cannot
// pass is completed with the reason, released by the connection (never handed back, so ASan sees one
// release) and the connection ends with that reason.
TEST(H1ConnectionPassThroughTest, WritesFromAboveThePassThroughPassOnlyAfterASwitchWhileWritingGoesOn) {
    const struct {
        const char* name;
        bool switched;         // a 101 answer came first
        bool writing_stopped;  // the final request ("Connection: close") was written first
        int upstream_refusal;  // how the upstream neighbour answers the message passed to it (0: takes it)
        int expected_error;    // what the writer and the connection's end hear (0: the message passed)
    } cases[] = {
        {"before any switch", false, false, 0, ZURO_ERROR_INVALID_STATE},
        {"after the final request was written", false, true, 0, ZURO_ERROR_HTTP_CONNECTION_CLOSED},
        {"after the switch, refused upstream", true, false, ZURO_IO_SOCKET_CLOSED, ZURO_IO_SOCKET_CLOSED},
        {"after the switch", true, false, 0, 0},
    };
    runtime_testing::TraceCapture capture;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        H1OnBareChannel channel;
        if (test.switched || test.writing_stopped) {
            std::vector<std::pair<std::string, std::string>> headers = {{"Host", "peer"}};
            if (test.writing_stopped) headers.emplace_back("Connection", "close");
            ASSERT_NE(channel.Request(test.switched ? "/upgrade" : "/final", headers), nullptr);
            ASSERT_TRUE(channel.Upstream().WaitForWritten("\r\n\r\n"));
        }
        if (test.writing_stopped) {
            channel.Run([&] { channel.Upstream().CompleteHeld(channel.Channel(), 0); });
            ASSERT_TRUE(H1EventuallyHolds([&] { return !zuro_http_connection_is_open(channel.Connection()); }));
        }
        if (test.switched) {
            channel.Deliver("HTTP/1.1 101 Switching Protocols\r\nUpgrade: test\r\nConnection: Upgrade\r\n\r\n");
            channel.Run([&] { channel.Upstream().refuse_with = test.upstream_refusal; });
        }
        capture.Clear();
        H1DownstreamWrite write;
        channel.WriteFromDownstream("new protocol bytes", &write);
        EXPECT_EQ(write.result, ZURO_OP_SUCCESS);
        if (test.expected_error == 0) {
            EXPECT_TRUE(channel.Upstream().WaitForWritten("new protocol bytes"));
            EXPECT_EQ(write.completions, 0) << "the message is in flight upstream";
            EXPECT_TRUE(zuro_http_connection_is_open(channel.Connection()));
            // The upstream neighbour's completion reaches the writer as it is.
            channel.Run([&] { channel.Upstream().CompleteHeld(channel.Channel(), 0); });
            EXPECT_EQ(write.completions, 1);
            EXPECT_EQ(write.completion_error, 0);
            continue;
        }
        EXPECT_EQ(write.completions, 1);
        EXPECT_EQ(write.completion_error, test.expected_error);
        EXPECT_EQ(channel.WaitForShutdown(), test.expected_error);
        const std::string logged = "Destroying write message without passing it along, error " +
                                   std::to_string(test.expected_error) + " (" + zuro_error_name(test.expected_error) +
                                   ")";
        EXPECT_NE(capture.Text().find(logged), std::string::npos) << logged;
    }
}

// The throughput monitor reads, every interval, how long the stream being written and the stream being read
// waited: gathering adds the time since the last reading and starts counting again from there.
TEST(H1ConnectionStatisticsTest, GatheringAddsTheTimeTheCurrentStreamsWaitedAndCountsOnFromThere) {
    H1OnBareChannel channel;
    zuro_http_stream* stream = channel.Request("/upload", {{"Host", "peer"}});
    ASSERT_NE(stream, nullptr);
    // The request's write stays in flight: its stream remains the one being written (and read).
    ASSERT_TRUE(channel.Upstream().WaitForWritten("\r\n\r\n"));

    g_h1_bare_channel_clock_ns += 1500ull * 1000 * 1000;
    size_t records = 0;
    zuro_crt_statistics_http1_channel first = channel.Gather(&records);
    EXPECT_EQ(records, 1u);
    EXPECT_EQ(first.category, static_cast<uint32_t>(ZURO_CRT_STAT_CAT_HTTP1_CHANNEL));
    EXPECT_EQ(first.pending_outgoing_stream_ms, 1500u);
    EXPECT_EQ(first.current_outgoing_stream_id, stream->id);
    EXPECT_EQ(first.pending_incoming_stream_ms, 1500u);
    EXPECT_EQ(first.current_incoming_stream_id, stream->id);

    g_h1_bare_channel_clock_ns += 500ull * 1000 * 1000;
    zuro_crt_statistics_http1_channel second = channel.Gather(&records);
    EXPECT_EQ(second.pending_outgoing_stream_ms, 2000u) << "counted from the first gathering, not again from the start";
    EXPECT_EQ(second.pending_incoming_stream_ms, 2000u);

    // A clock that went back adds nothing (and does not wrap round).
    g_h1_bare_channel_clock_ns -= 1000ull * 1000 * 1000;
    zuro_crt_statistics_http1_channel third = channel.Gather(&records);
    EXPECT_EQ(third.pending_outgoing_stream_ms, 2000u);
}

}  // namespace
