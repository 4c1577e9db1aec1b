#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
#include "runtime/http/request_response.h"
#include "runtime/http/statistics.h"
#include "runtime/http/testing/plain_channel_handler.h"
#include "runtime/io/channel.h"
#include "runtime/io/event_loop.h"
#include "runtime/io/io.h"
#include "runtime/io/testing/loop_journal.h"
#include "runtime/testing/trace_capture.h"

// The HTTP/1.1 connection as a channel handler, on a channel without a socket: the test plays its upstream
// neighbour (it keeps what the connection writes and delivers what a peer would send, or reads as a socket
// handler would) and the handler installed after a protocol switch, moves the channel's clock by hand, and
// counts the memory the channel's messages take.

namespace {

// The clock of the event loop these channels run on.
std::atomic<uint64_t> g_h1_bare_channel_clock_ns{1000ull * 1000 * 1000 * 1000};

int H1BareChannelClock(uint64_t* now_ns) {
    *now_ns = g_h1_bare_channel_clock_ns.load();
    return ZURO_OP_SUCCESS;
}

// The allocator of the event loop these channels run on, from which the channel's message pool takes its
// blocks: it counts the bytes outstanding and the most there were since the last mark.
struct H1LoopMemory {
    zuro_allocator allocator{};
    std::atomic<size_t> outstanding{0};
    std::atomic<size_t> most{0};

    // Each block starts with its size, padded so that what follows keeps malloc's alignment.
    static constexpr size_t kHeader = alignof(std::max_align_t);

    H1LoopMemory() {
        allocator.mem_acquire = [](zuro_allocator* self, size_t size) -> void* {
            auto* memory = static_cast<H1LoopMemory*>(self->impl);
            auto* block = static_cast<unsigned char*>(std::malloc(kHeader + size));
            if (block == nullptr) return nullptr;
            std::memcpy(block, &size, sizeof(size));
            size_t now = memory->outstanding += size;
            size_t seen = memory->most.load();
            while (now > seen && !memory->most.compare_exchange_weak(seen, now)) {
            }
            return block + kHeader;
        };
        allocator.mem_release = [](zuro_allocator* self, void* ptr) {
            if (ptr == nullptr) return;
            unsigned char* block = static_cast<unsigned char*>(ptr) - kHeader;
            size_t size = 0;
            std::memcpy(&size, block, sizeof(size));
            static_cast<H1LoopMemory*>(self->impl)->outstanding -= size;
            std::free(block);
        };
        allocator.impl = this;
    }
    // The bytes outstanding now, from which MostSince counts.
    size_t Mark() {
        most = outstanding.load();
        return most;
    }
    size_t MostSince(size_t mark) const { return most.load() - mark; }
};

H1LoopMemory g_h1_loop_memory;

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

// The handler installed after the connection once the peer switched protocols, reading under
// back-pressure: it keeps each message it receives and opens its window only when the test says so.
struct H1DownstreamReader : runtime_testing::PlainChannelHandler<H1DownstreamReader> {
    zuro_channel_slot* slot = nullptr;  // loop thread only
    std::mutex mutex;
    std::condition_variable changed;
    size_t window = 0;  // what it granted and has not received yet
    bool window_exceeded = false;
    std::string received;
    std::vector<size_t> message_sizes;

    static int ProcessRead(zuro_channel_handler* handler, zuro_channel_slot*, zuro_io_message* message) {
        H1DownstreamReader* self = Of(handler);
        size_t size = message->message_data.len;
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            if (size > self->window) {
                self->window_exceeded = true;
                self->window = 0;
            } else {
                self->window -= size;
            }
            self->received.append(reinterpret_cast<const char*>(message->message_data.buffer), size);
            self->message_sizes.push_back(size);
            self->changed.notify_all();
        }
        zuro_mem_release(message->allocator, message);
        return ZURO_OP_SUCCESS;
    }
    // The last slot is written to by no one.
    static int ProcessWrite(zuro_channel_handler*, zuro_channel_slot*, zuro_io_message*) {
        return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    }
    // The channel's deletion ends it with the rest of the channel; the fixture owns it.
    static void Destroy(zuro_channel_handler*) {}

    // Loop thread: in a new slot after the connection's, granting initial_window.
    int Install(zuro_channel_slot* connection_slot) {
        slot = zuro_channel_slot_new(connection_slot->channel);
        if (slot == nullptr || zuro_channel_slot_insert_right(connection_slot, slot)) return ZURO_OP_ERR;
        {
            std::lock_guard<std::mutex> lock(mutex);
            window = initial_window;
        }
        return zuro_channel_slot_set_handler(slot, &handler);
    }
    // Loop thread.
    void Open(size_t size) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            window += size;
        }
        zuro_channel_slot_increment_read_window(slot, size);
    }
    // What it received once it holds at least count bytes (what it held after ten seconds otherwise).
    std::string WaitForReceived(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return received.size() >= count; });
        return received;
    }
};

// The shape of the channel and of the connection's read side.
struct H1ChannelShape {
    bool read_back_pressure = false;
    // With manual windows the connection grants its upstream neighbour only the room its read buffer has.
    bool manual_windows = false;
    size_t read_buffer_capacity = 0;
    // A server connection reads requests, and keeps each request's stream unanswered until the test answers.
    bool server = false;
    // The window a server's streams start with under manual windows (the server then opens each stream's
    // window again by what its request body delivered); it also sizes the read buffer, within its bounds.
    size_t initial_stream_window = 0;
};

const char kH1SwitchingProtocols[] = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: test\r\nConnection: Upgrade\r\n\r\n";

// What the writer of a message heard of it.
struct H1DownstreamWrite {
    int result = -1;  // what the connection answered the write with
    int completions = 0;
    int completion_error = -1;
};

// A connection (a client, unless the shape says server) in the last slot of a set-up channel whose first
// slot is the recorder.
class H1OnBareChannel {
public:
    explicit H1OnBareChannel(const H1ChannelShape& shape = {}) : manual_windows_(shape.manual_windows) {
        zuro_event_loop_group_options group_options{};
        group_options.loop_count = 1;
        group_options.clock_override = H1BareChannelClock;
        group_ = zuro_event_loop_group_new(
            &g_h1_loop_memory.allocator, &group_options,
            [](zuro_allocator* allocator, const zuro_event_loop_options* options, void*) {
                return zuro_event_loop_new(allocator, options);
            },
            nullptr);
        loop_ = zuro_event_loop_group_get_next_loop(group_);
        zuro_channel_options options{};
        options.event_loop = loop_;
        options.enable_read_back_pressure = shape.read_back_pressure;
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
        http1_options.read_buffer_capacity = shape.read_buffer_capacity;
        // A client's streams' own windows never hold data back here.
        connection_ = shape.server
                          ? zuro_http_connection_new_http1_1_server(zuro_default_allocator(), shape.manual_windows,
                                                                    shape.initial_stream_window, &http1_options)
                          : zuro_http_connection_new_http1_1_client(zuro_default_allocator(), shape.manual_windows,
                                                                    SIZE_MAX, &http1_options);
        Run([&] {
            upstream_slot_ = zuro_channel_slot_new(channel_);
            zuro_channel_slot_insert_end(channel_, upstream_slot_);
            zuro_channel_slot_set_handler(upstream_slot_, &upstream_.handler);
            connection_slot_ = zuro_channel_slot_new(channel_);
            zuro_channel_slot_insert_end(channel_, connection_slot_);
            zuro_channel_slot_set_handler(connection_slot_, &connection_->channel_handler);
            connection_->vtable->on_channel_handler_installed(&connection_->channel_handler, connection_slot_);
            if (!shape.server) return;
            zuro_http_server_connection_options options{};
            options.self_size = sizeof(options);
            options.connection_user_data = this;
            options.on_incoming_request = OnIncomingRequest;
            ASSERT_EQ(zuro_http_connection_configure_server(connection_, &options), ZURO_OP_SUCCESS);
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
    H1DownstreamReader& Downstream() { return downstream_; }
    zuro_channel* Channel() const { return channel_; }
    zuro_channel_slot* ConnectionSlot() const { return connection_slot_; }

    void Run(std::function<void()> work) { ASSERT_TRUE(runtime_testing::RunOnLoop(loop_, std::move(work))); }

    // Makes and activates a request (the connection writes it to the recorder on its thread); adjust sets
    // the callbacks the test listens with.
    zuro_http_stream* Request(const char* path, const std::vector<std::pair<std::string, std::string>>& headers,
                              const std::function<void(zuro_http_make_request_options*)>& adjust = nullptr) {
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
        if (adjust) adjust(&options);
        zuro_http_stream* stream = zuro_http_connection_make_request(connection_, &options);
        if (stream == nullptr) return nullptr;
        streams_.push_back(stream);
        return zuro_http_stream_activate(stream) == ZURO_OP_SUCCESS ? stream : nullptr;
    }

    // A request for another protocol whose 101 answer installs the downstream reader after the connection,
    // before the bytes that follow the answer are relayed (as the user of the new protocol does).
    zuro_http_stream* UpgradeRequest() {
        return Request("/upgrade", {{"Host", "peer"}, {"Upgrade", "test"}, {"Connection", "Upgrade"}},
                       [this](zuro_http_make_request_options* options) {
                           options->user_data = this;
                           options->on_response_header_block_done = [](zuro_http_stream*, zuro_http_header_block block,
                                                                       void* user_data) {
                               if (block != ZURO_HTTP_HEADER_BLOCK_INFORMATIONAL) return ZURO_OP_SUCCESS;
                               auto* self = static_cast<H1OnBareChannel*>(user_data);
                               return self->downstream_.Install(self->connection_slot_);
                           };
                       });
    }

    // The read window the connection counts as granted upstream, and what the upstream neighbour's slot may
    // send (including grants the channel has not passed on yet).
    std::pair<size_t, size_t> UpstreamWindows() {
        std::pair<size_t, size_t> windows;
        Run([&] {
            windows.first = connection_->channel_handler.vtable->initial_window_size(&connection_->channel_handler);
            windows.second = connection_slot_->window_size + connection_slot_->current_window_update_batch_size;
        });
        return windows;
    }

    // Sends the bytes from offset on as a peer that writes them `segment` bytes at a time, each segment read
    // on its own by a socket handler: a read takes a message of the room the window leaves (a fragment at
    // most) and puts one segment in it. Returns the new offset: it stops where the window is shut.
    size_t SendAsSocketReads(const std::string& bytes, size_t offset, size_t segment) {
        Run([&] {
            while (offset < bytes.size() && connection_slot_->window_size > 0) {
                size_t room = std::min(connection_slot_->window_size, g_zuro_channel_max_fragment_size);
                zuro_io_message* message =
                    zuro_channel_acquire_message_from_pool(channel_, ZURO_IO_MESSAGE_APPLICATION_DATA, room);
                ASSERT_NE(message, nullptr);
                size_t count = std::min({segment, message->message_data.capacity, bytes.size() - offset});
                zuro_byte_buf_write(&message->message_data, reinterpret_cast<const uint8_t*>(bytes.data()) + offset,
                                    count);
                ASSERT_EQ(zuro_channel_slot_send_message(upstream_slot_, message, ZURO_CHANNEL_DIR_READ),
                          ZURO_OP_SUCCESS);
                offset += count;
            }
        });
        return offset;
    }

    // Server: answers every request read whole so far with a 204 and lets the writes of the answers complete.
    void AnswerReadRequests() {
        Run([&] {
            for (zuro_http_stream* stream : unanswered_) {
                zuro_http_message* response = zuro_http_message_new_response(zuro_default_allocator());
                zuro_http_message_set_response_status(response, 204);
                EXPECT_EQ(zuro_http_stream_send_response(stream, response), ZURO_OP_SUCCESS);
                zuro_http_message_release(response);
            }
            unanswered_.clear();
            upstream_.CompleteHeld(channel_, 0);
        });
    }
    // Server: the targets of the requests read whole, in order, and the body bytes received.
    std::vector<std::string> RequestTargets() {
        std::vector<std::string> targets;
        Run([&] { targets = targets_; });
        return targets;
    }
    size_t BodyBytesReceived() {
        size_t received = 0;
        Run([&] { received = body_bytes_; });
        return received;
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
    // Server streams, on the loop thread: each is kept until it completes.
    static zuro_http_stream* OnIncomingRequest(zuro_http_connection* connection, void* user_data) {
        zuro_http_request_handler_options options{};
        options.self_size = sizeof(options);
        options.server_connection = connection;
        options.user_data = user_data;
        options.on_request_body = [](zuro_http_stream* stream, const zuro_byte_cursor* data, void* self) {
            auto* fixture = static_cast<H1OnBareChannel*>(self);
            fixture->body_bytes_ += data->len;
            if (fixture->manual_windows_) zuro_http_stream_update_window(stream, data->len);
            return ZURO_OP_SUCCESS;
        };
        options.on_request_done = [](zuro_http_stream* stream, void* self) {
            auto* fixture = static_cast<H1OnBareChannel*>(self);
            zuro_byte_cursor target{};
            zuro_http_stream_get_incoming_request_uri(stream, &target);
            fixture->targets_.emplace_back(reinterpret_cast<const char*>(target.ptr), target.len);
            fixture->unanswered_.push_back(stream);
            return ZURO_OP_SUCCESS;
        };
        options.on_complete = [](zuro_http_stream* stream, int, void* self) {
            auto* fixture = static_cast<H1OnBareChannel*>(self);
            fixture->unanswered_.erase(std::remove(fixture->unanswered_.begin(), fixture->unanswered_.end(), stream),
                                       fixture->unanswered_.end());
            zuro_http_stream_release(stream);
        };
        return zuro_http_stream_new_server_request_handler(&options);
    }

    bool manual_windows_;
    std::vector<std::string> targets_;
    std::vector<zuro_http_stream*> unanswered_;
    size_t body_bytes_ = 0;
    zuro_event_loop_group* group_ = nullptr;
    zuro_event_loop* loop_ = nullptr;
    zuro_channel* channel_ = nullptr;
    zuro_channel_slot* upstream_slot_ = nullptr;
    zuro_channel_slot* connection_slot_ = nullptr;
    H1WriteRecorder upstream_;
    H1DownstreamReader downstream_;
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

// A 101 answer while a later request still waits for its own answer cannot be followed: that request could
// never be served by the protocol switched to. The connection ends with the state error.
TEST(H1ConnectionPassThroughTest, ASwitchWhileAnotherRequestIsPendingIsRefused) {
    runtime_testing::TraceCapture capture;
    H1OnBareChannel channel({.read_back_pressure = true});
    zuro_http_stream* upgrade = nullptr;
    zuro_http_stream* later = nullptr;
    channel.Run([&] {
        upgrade = channel.UpgradeRequest();
        later = channel.Request("/later", {{"Host", "peer"}});
    });
    ASSERT_TRUE(upgrade != nullptr && later != nullptr);
    ASSERT_TRUE(channel.Upstream().WaitForWritten("GET /upgrade"));
    channel.Run([&] { channel.Upstream().CompleteHeld(channel.Channel(), 0); });
    ASSERT_TRUE(channel.Upstream().WaitForWritten("GET /later"));
    channel.Deliver(kH1SwitchingProtocols + std::string("new protocol bytes"));
    EXPECT_EQ(channel.WaitForShutdown(), ZURO_ERROR_INVALID_STATE);
    EXPECT_NE(capture.Text().find("Cannot switch protocols while further streams are pending, closing connection."),
              std::string::npos);
    EXPECT_EQ(channel.Downstream().WaitForReceived(0), "") << "nothing was relayed";
}

// After a switch the bytes that follow the 101 answer belong to the new protocol's handler: they reach it in
// order and never faster than its window lets them, a message larger than the window goes in parts of
// what the window holds, and one that fits goes on as it came.
TEST(H1ConnectionPassThroughTest, BytesAfterASwitchReachTheNewHandlerInOrderNoFasterThanItsWindow) {
    const struct {
        const char* name;
        std::string with_answer;            // received in the same message as the 101 answer
        std::vector<std::string> later;     // the messages received after it
        size_t initial_window;              // what the new handler grants when installed
        std::vector<size_t> openings;       // what it opens its window by, one after another
        std::vector<size_t> message_sizes;  // the messages it receives
        std::vector<std::string> logged;
    } cases[] = {
        {"closed, then 3 bytes, then room for the rest",
         "0123456789abcdefghij",
         {},
         0,
         {3, 100},
         {3, 17},
         {"Downstream window is 0, cannot send switched-protocol message now.",
          "Sending 3 bytes switched-protocol message to downstream handler, 17 bytes remain.",
          "Sending 17 bytes switched-protocol message to downstream handler, 0 bytes remain."}},
        {"one byte at a time",
         "",
         {"hello"},
         1,
         {1, 1, 1, 1},
         {1, 1, 1, 1, 1},
         {"Sending 1 bytes switched-protocol message to downstream handler, 4 bytes remain.",
          "Sending 1 bytes switched-protocol message to downstream handler, 0 bytes remain."}},
        {"a message larger than the window",
         "",
         {"0123456789"},
         4,
         {3, 10},
         {4, 3, 3},
         {"Sending 4 bytes switched-protocol message to downstream handler, 6 bytes remain.",
          "Sending 3 bytes switched-protocol message to downstream handler, 3 bytes remain.",
          "Sending 3 bytes switched-protocol message to downstream handler, 0 bytes remain."}},
        {"one opening across two messages",
         "",
         {"abc", "defg"},
         0,
         {5, 10},
         {3, 2, 2},
         {"Sending full switched-protocol message of size 3 to downstream handler.",
          "Sending 2 bytes switched-protocol message to downstream handler, 2 bytes remain.",
          "Sending 2 bytes switched-protocol message to downstream handler, 0 bytes remain."}},
        {"a window larger than everything",
         "abc",
         {"first", "second"},
         1000,
         {},
         {3, 5, 6},
         {"Sending 3 bytes switched-protocol message to downstream handler, 0 bytes remain.",
          "Sending full switched-protocol message of size 5 to downstream handler.",
          "Sending full switched-protocol message of size 6 to downstream handler."}},
    };
    runtime_testing::TraceCapture capture;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        capture.Clear();
        H1OnBareChannel channel({.read_back_pressure = true});
        H1DownstreamReader& reader = channel.Downstream();
        reader.initial_window = test.initial_window;
        ASSERT_NE(channel.UpgradeRequest(), nullptr);
        ASSERT_TRUE(channel.Upstream().WaitForWritten("\r\n\r\n"));
        channel.Deliver(kH1SwitchingProtocols + test.with_answer);
        std::string relayed = test.with_answer;
        for (const std::string& message : test.later) {
            channel.Deliver(message);
            relayed += message;
        }
        size_t granted = test.initial_window;
        auto expect_granted_share = [&] {
            size_t expected = std::min(relayed.size(), granted);
            EXPECT_EQ(reader.WaitForReceived(expected), relayed.substr(0, expected)) << "window " << granted;
        };
        expect_granted_share();
        for (size_t opening : test.openings) {
            channel.Run([&] { reader.Open(opening); });
            granted += opening;
            expect_granted_share();
        }
        channel.Run([] {});
        {
            std::lock_guard<std::mutex> lock(reader.mutex);
            EXPECT_FALSE(reader.window_exceeded);
            EXPECT_EQ(reader.message_sizes, test.message_sizes);
        }
        EXPECT_TRUE(zuro_http_connection_is_open(channel.Connection()));
        const std::string logged = capture.Text();
        for (const std::string& line : test.logged) EXPECT_NE(logged.find(line), std::string::npos) << line;
    }
}

// With back-pressure toward the peer, the window granted upstream stops following the read buffer's room
// at the switch: from then on it grows only to what the new handler can still take.
TEST(H1ConnectionPassThroughTest, AfterASwitchTheWindowGrantedUpstreamFollowsTheNewHandlersWindow) {
    H1OnBareChannel channel({.read_back_pressure = true, .manual_windows = true, .read_buffer_capacity = 256});
    using Windows = std::pair<size_t, size_t>;
    EXPECT_EQ(channel.UpstreamWindows(), Windows(256, 256));
    H1DownstreamReader& reader = channel.Downstream();
    reader.initial_window = 0;
    ASSERT_NE(channel.UpgradeRequest(), nullptr);
    ASSERT_TRUE(channel.Upstream().WaitForWritten("\r\n\r\n"));
    const std::string answer = kH1SwitchingProtocols;
    channel.Deliver(answer);
    // The answer's room is not granted again: the new handler has none.
    const size_t left = 256 - answer.size();
    EXPECT_EQ(channel.UpstreamWindows(), Windows(left, left));
    const std::string tunnel(left, 't');
    channel.Deliver(tunnel);
    EXPECT_EQ(channel.UpstreamWindows(), Windows(0, 0));

    channel.Run([&] { reader.Open(10); });
    EXPECT_EQ(reader.WaitForReceived(10), tunnel.substr(0, 10));
    EXPECT_EQ(channel.UpstreamWindows(), Windows(0, 0)) << "the new handler took all it had room for";

    channel.Run([&] { reader.Open(1000); });
    EXPECT_EQ(reader.WaitForReceived(left), tunnel);
    const size_t room = 1000 - (left - 10);
    EXPECT_EQ(channel.UpstreamWindows(), Windows(room, room));
    const std::string more(room, 'm');
    channel.Deliver(more);
    EXPECT_EQ(reader.WaitForReceived(left + room), tunnel + more);
    EXPECT_EQ(channel.UpstreamWindows(), Windows(0, 0));
    std::lock_guard<std::mutex> lock(reader.mutex);
    EXPECT_FALSE(reader.window_exceeded);
    EXPECT_EQ(reader.message_sizes, (std::vector<size_t>{10, left - 10, room}));
}

// A shutdown of the write side ends every stream the connection has: those it took over in activation order
// (answered in part, being written, waiting their turn), then those activated since; each once, with the
// shutdown's code, or the closed-connection error without one. So does a shutdown of the whole channel,
// whose read pass comes first.
TEST(H1ConnectionShutdownTest, TheWriteSideShutdownCompletesEveryStreamOnceInActivationOrderWithItsCode) {
    const struct {
        const char* name;
        bool whole_channel;
        int code;
        int streams_hear;
    } cases[] = {
        {"the connection's write side, with a code", false, ZURO_IO_BROKEN_PIPE, ZURO_IO_BROKEN_PIPE},
        {"the connection's write side, without a code", false, 0, ZURO_ERROR_HTTP_CONNECTION_CLOSED},
        {"the whole channel, with a code", true, ZURO_IO_BROKEN_PIPE, ZURO_IO_BROKEN_PIPE},
        {"the whole channel, without a code", true, 0, ZURO_ERROR_HTTP_CONNECTION_CLOSED},
    };
    using Completions = std::vector<std::pair<uint32_t, int>>;  // stream id, code
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        H1OnBareChannel channel;
        Completions heard;  // loop thread only
        auto listen = [&](zuro_http_make_request_options* options) {
            options->user_data = &heard;
            options->on_complete = [](zuro_http_stream* stream, int error, void* user_data) {
                static_cast<Completions*>(user_data)->emplace_back(stream->id, error);
            };
        };
        const std::vector<std::pair<std::string, std::string>> headers = {{"Host", "peer"}};
        zuro_http_stream* answered = nullptr;
        zuro_http_stream* writing = nullptr;
        zuro_http_stream* next = nullptr;
        zuro_http_stream* activated = nullptr;
        // Activated together, the three are taken over together.
        channel.Run([&] {
            answered = channel.Request("/answered", headers, listen);
            writing = channel.Request("/writing", headers, listen);
            next = channel.Request("/next", headers, listen);
        });
        ASSERT_TRUE(answered != nullptr && writing != nullptr && next != nullptr);
        ASSERT_TRUE(channel.Upstream().WaitForWritten("GET /answered"));
        channel.Deliver("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
        channel.Run([&] { channel.Upstream().CompleteHeld(channel.Channel(), 0); });
        ASSERT_TRUE(channel.Upstream().WaitForWritten("GET /writing"));
        // The last is activated just before the shutdown, so the connection's thread has not taken it over.
        channel.Run([&] {
            if (test.whole_channel) zuro_channel_shutdown(channel.Channel(), test.code);
            activated = channel.Request("/activated", headers, listen);
            if (!test.whole_channel) {
                zuro_channel_slot_shutdown(channel.ConnectionSlot(), ZURO_CHANNEL_DIR_WRITE, test.code, false);
            }
        });
        ASSERT_NE(activated, nullptr);
        EXPECT_EQ(channel.WaitForShutdown(), test.code);
        // The write still in flight fails afterwards: that ends no stream a second time.
        channel.Run([&] { channel.Upstream().CompleteHeld(channel.Channel(), ZURO_IO_SOCKET_CLOSED); });
        Completions seen;
        channel.Run([&] { seen = heard; });
        const int code = test.streams_hear;
        EXPECT_EQ(seen,
                  (Completions{{answered->id, code}, {writing->id, code}, {next->id, code}, {activated->id, code}}));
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

// A peer that sends a few bytes a segment makes every socket read take a message of its own. While the server
// reads nothing (its most requests wait for their answers) or reads slowly (a request body waits for the
// user to open its window a byte at a time), those messages wait in its read buffer: the memory it holds for
// them stays within a small multiple of its read bound, whatever the segment size, and once it goes on
// reading, every request and body byte held back arrives as it was sent.
TEST(H1ConnectionReadBufferTest, TheMemoryAServerHoldsForAPeerStaysWithinItsReadBoundWhateverTheSegmentSize) {
    const size_t kReadBound = 65536;  // the server's read buffer without manual windows or options
    const struct {
        const char* name;
        size_t segment;
        size_t requests;  // pipelined GETs, never answered until the measure is taken; 0: one POST
        size_t body;      // the POST's body, whose stream window opens a byte at a time
    } cases[] = {
        {"one byte a segment", 1, 150, 0},
        {"100 bytes a segment", 100, 4000, 0},
        {"129 bytes a segment (above the pool's small blocks)", 129, 4000, 0},
        {"half a fragment and one byte a segment", 8193, 4000, 0},
        {"whole fragments", 16384, 4000, 0},
        {"a body read a byte at a time from whole fragments", 16384, 0, 100000},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const bool posting = test.requests == 0;
        H1OnBareChannel channel({.read_back_pressure = true,
                                 .manual_windows = posting,
                                 .server = true,
                                 .initial_stream_window = posting ? size_t{1} : size_t{0}});
        std::string wire;
        std::vector<std::string> targets;
        for (size_t i = 0; i < test.requests; ++i) {
            targets.push_back("/" + std::to_string(i));
            wire += "GET " + targets.back() + " HTTP/1.1\r\nHost: s\r\n\r\n";
        }
        if (posting) {
            targets.push_back("/upload");
            wire = "POST /upload HTTP/1.1\r\nHost: s\r\nContent-Length: " + std::to_string(test.body) + "\r\n\r\n" +
                   std::string(test.body, 'b');
        }
        // The peer sends all it may until the server has read the whole exchange (bounded in time: each
        // round lets the loop run the window updates and the user's window openings). Pipelined requests are
        // answered only once the peer can send no more: the measure is taken then, before the answers' own
        // messages wait in the recorder.
        const size_t mark = g_h1_loop_memory.Mark();
        size_t most = 0;
        size_t sent = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline &&
               (sent < wire.size() || channel.RequestTargets().size() < targets.size())) {
            sent = channel.SendAsSocketReads(wire, sent, test.segment);
            if (!posting && (sent == wire.size() || channel.UpstreamWindows().second == 0)) {
                if (most == 0) most = g_h1_loop_memory.MostSince(mark);
                channel.AnswerReadRequests();
            }
        }
        if (posting) most = g_h1_loop_memory.MostSince(mark);
        EXPECT_LE(most, 3 * kReadBound) << "bytes the channel's messages took at most";
        EXPECT_EQ(channel.RequestTargets(), targets);
        EXPECT_EQ(channel.BodyBytesReceived(), test.body);
    }
}

}  // namespace
