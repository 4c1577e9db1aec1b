/*
 * Checks how connection setup refuses a channel whose slots do not fit, and how stream ids are
 * handed out. The refusal test lays out a channel by hand, runs the setup on the channel's own
 * thread, and compares error and slots afterwards. The stream id test needs no channel: it works
 * on a zeroed connection struct and moves its counter directly to the interesting values.
 */
#include "runtime/http/connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/http/h2_connection.h"
#include "runtime/http/http.h"
#include "runtime/http/testing/plain_channel_handler.h"
#include "runtime/io/channel.h"
#include "runtime/io/event_loop.h"
#include "runtime/io/testing/client_stack.h"
#include "runtime/io/testing/loop_journal.h"

// zuro_http_connection_new_channel_handler on a channel whose slots a test lays out itself: every refusal
// leaves the channel as it found it.

namespace {

using runtime_testing::ClientStack;

// A handler that only occupies a slot (it is never sent anything here); the channel's deletion deletes it.
struct StandInHandler : runtime_testing::PlainChannelHandler<StandInHandler> {
    static int ProcessRead(zuro_channel_handler*, zuro_channel_slot*, zuro_io_message*) { return ZURO_OP_SUCCESS; }
    static int ProcessWrite(zuro_channel_handler*, zuro_channel_slot*, zuro_io_message*) { return ZURO_OP_SUCCESS; }
    // Of leads from the embedded handler back to the object made by New, so new and delete see the
    // same type.
    static void Destroy(zuro_channel_handler* handler) { delete Of(handler); }

    static zuro_channel_handler* New() { return &(new StandInHandler)->handler; }
};

// A set-up channel with no socket, on one loop; work runs on its thread.
class BareChannel {
public:
    BareChannel() {
        zuro_channel_options options{};
        options.event_loop = zuro_event_loop_group_get_next_loop(stack_.Group());
        options.on_setup_completed = [](zuro_channel*, int, void* user_data) {
            static_cast<BareChannel*>(user_data)->Signal();
        };
        options.setup_user_data = this;
        channel_ = zuro_channel_new(zuro_default_allocator(), &options);
        Wait();
    }
    ~BareChannel() { zuro_channel_destroy(channel_); }
    BareChannel(const BareChannel&) = delete;
    BareChannel& operator=(const BareChannel&) = delete;

    // The work often holds the caller's locals: RunOnLoop never runs it once it has given up.
    void RunOnItsThread(const std::function<void(zuro_channel*)>& work) {
        ASSERT_TRUE(runtime_testing::RunOnLoop(zuro_channel_get_event_loop(channel_), [&] { work(channel_); }));
    }

private:
    void Signal() {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        changed_.notify_all();
    }
    // A function of its own because a fatal assertion returns from the function it stands in,
    // which gtest does not support inside a constructor.
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(10), [&] { return done_; }));
    }

    // Declared first and so destroyed last: the event loops are still there while the destructor
    // destroys the channel.
    ClientStack stack_;
    zuro_channel* channel_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
};

// What the test puts in the channel before the call, and so what the setup finds to the left of
// the slot it adds.
enum class LeftOfNewSlot { kNoSlot, kSlotWithoutHandler, kHandlerThatIsNotTls };

TEST(HttpConnectionChannelHandlerTest, EveryRefusalRemovesTheSlotItAdded) {
    // In the order the set-up checks them.
    struct {
        const char* name;
        LeftOfNewSlot left;
        bool is_server;
        bool is_using_tls;
        int error;
    } const cases[] = {
        {"a channel without slots has no end to append to", LeftOfNewSlot::kNoSlot, false, false,
         ZURO_ERROR_INVALID_STATE},
        {"TLS in use but no handler left of the new slot", LeftOfNewSlot::kSlotWithoutHandler, false, true,
         ZURO_ERROR_INVALID_STATE},
        {"TLS in use but the handler on the left is not TLS", LeftOfNewSlot::kHandlerThatIsNotTls, false, true,
         ZURO_ERROR_INVALID_STATE},
    };
    zuro_http1_connection_options http1{};
    zuro_http2_connection_options http2{};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh channel per case, so slots left by one case cannot affect the next.
        BareChannel channel;
        channel.RunOnItsThread([&](zuro_channel* c) {
            zuro_channel_slot* left = nullptr;
            if (test.left != LeftOfNewSlot::kNoSlot) {
                left = zuro_channel_slot_new(c);
                if (test.left == LeftOfNewSlot::kHandlerThatIsNotTls) {
                    ASSERT_EQ(zuro_channel_slot_set_handler(left, StandInHandler::New()), ZURO_OP_SUCCESS);
                }
            }
            // Clears the thread's last error, so the code checked below can only come from this
            // call.
            zuro_reset_error();
            zuro_http_connection* connection = zuro_http_connection_new_channel_handler(
                zuro_default_allocator(), c, test.is_server, test.is_using_tls, false, false, 0, nullptr, &http1,
                &http2, nullptr);
            EXPECT_EQ(connection, nullptr);
            EXPECT_EQ(zuro_last_error(), test.error);
            // For the empty channel left is null, so this expects no slot at all; otherwise the
            // original slot must still be first, and the next check shows that nothing remains to
            // its right.
            EXPECT_EQ(zuro_channel_get_first_slot(c), left);
            if (left != nullptr) {
                EXPECT_EQ(left->adj_right, nullptr);
            }
        });
    }
}

TEST(HttpConnectionStreamIdTest, IdsGoUpByTwoAndEndAtTheLargestSigned32BitValue) {
    zuro_http_connection connection{};
    connection.next_stream_id = 1;
    EXPECT_EQ(zuro_http_connection_get_next_stream_id(&connection), 1u);
    EXPECT_EQ(zuro_http_connection_get_next_stream_id(&connection), 3u);
    EXPECT_EQ(zuro_http_connection_get_next_stream_id(&connection), 5u);

    // Two ids before the end: 2147483645 and 2147483647 are still valid, and the latter is 2 to
    // the power 31 minus 1, the highest id HTTP/2 allows.
    connection.next_stream_id = 2147483645;
    EXPECT_EQ(zuro_http_connection_get_next_stream_id(&connection), 2147483645u);
    EXPECT_EQ(zuro_http_connection_get_next_stream_id(&connection), 2147483647u);
    // Repeated to show that exhaustion lasts: the counter must not move on or wrap to a usable id.
    // Resetting the error each time proves that each call reports it anew, with 0 as the failure
    // value.
    for (int i = 0; i < 3; ++i) {
        zuro_reset_error();
        EXPECT_EQ(zuro_http_connection_get_next_stream_id(&connection), 0u);
        EXPECT_EQ(zuro_last_error(), ZURO_ERROR_HTTP_STREAM_IDS_EXHAUSTED);
    }
}

}  // namespace
