/*
 * Drives a real channel holding an L4 proxy handler whose negotiation never ends, to show what
 * happens when the handler on its right writes too soon. The channel is built in the setup
 * callback, which starts the proxy handler and sends one message towards the socket. The results
 * come back through the message's completion callback and the channel's shutdown callback, which
 * record them in shared state under a mutex. The test body waits for the shutdown flag and then
 * expects the same error from both.
 */
#include "runtime/io/l4_proxy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/io/event_loop.h"
#include "runtime/io/testing/client_stack.h"

namespace {

// A negotiation that never finishes and sends nothing.
int EndlessProcess(zuro_l4_proxy_handler*, zuro_l4_proxy_step*) {
    // The step's state and output are left as they came in, so the handler sees neither progress
    // nor bytes to send.
    return ZURO_OP_SUCCESS;
}
void NoDestroy(zuro_l4_proxy_handler*) {}
const zuro_l4_proxy_protocol_vtable kEndlessProtocol = {EndlessProcess, NoDestroy};

zuro_l4_proxy_handler* NewEndlessHandler(zuro_l4_proxy_options* options,
                                         const zuro_l4_proxy_handler_factory_args* args) {
    // The null impl is why the protocol's destroy callback has nothing to free.
    return zuro_l4_proxy_handler_new(zuro_default_allocator(), &kEndlessProtocol, nullptr, options, args);
}

// Stands right of the proxy handler, as TLS or the HTTP connection would.
int ApplicationShutdown(zuro_channel_handler*, zuro_channel_slot* slot, zuro_channel_direction dir, int error,
                        bool immediately) {
    // Completes at once and hands the error on unchanged, so the error that ended the channel can
    // reach the shutdown callback.
    return zuro_channel_slot_on_handler_shutdown_complete(slot, dir, error, immediately);
}
size_t ApplicationWindow(zuro_channel_handler*) {
    return 4096;
}
size_t ApplicationOverhead(zuro_channel_handler*) {
    return 0;
}
void ApplicationDestroy(zuro_channel_handler* handler) {
    // Pairs with the plain new in the setup callback.
    delete handler;
}
const zuro_channel_handler_vtable kApplicationVtable = {
    .process_read_message = nullptr,
    .process_write_message = nullptr,
    .increment_read_window = nullptr,
    .shutdown = ApplicationShutdown,
    .initial_window_size = ApplicationWindow,
    .message_overhead = ApplicationOverhead,
    .destroy = ApplicationDestroy,
    .reset_statistics = nullptr,
    .gather_statistics = nullptr,
    .trigger_read = nullptr,
};

// Lives on the test's stack and is reached from the callbacks through user_data. The results start
// at -1, so a callback that never ran cannot be mistaken for success (0) or for the expected
// error.
struct EarlyWrite {
    zuro_l4_proxy_options* options = nullptr;
    zuro_task task{};
    std::mutex mutex;
    std::condition_variable changed;
    int write_error = -1;
    bool shut_down = false;
    int shutdown_error = -1;
};

TEST(L4ProxyHandlerTest, ApplicationDataBeforeTheNegotiationEndsIsRefusedAndEndsTheChannel) {
    runtime_testing::ClientStack stack;
    EarlyWrite state;
    // The test holds the first reference. The 0 before the two null pointers is the negotiation
    // time-out, meaning no limit.
    state.options = zuro_l4_proxy_options_new(zuro_default_allocator(), NewEndlessHandler,
                                              zuro_byte_cursor_from_c_str("127.0.0.1"), 1080, 0, nullptr, nullptr);
    ASSERT_NE(state.options, nullptr);
    zuro_channel_options channel_options{};
    channel_options.event_loop = zuro_event_loop_group_get_next_loop(stack.Group());
    channel_options.setup_user_data = &state;
    channel_options.shutdown_user_data = &state;
    channel_options.on_setup_completed = [](zuro_channel* channel, int error, void* user_data) {
        auto* self = static_cast<EarlyWrite*>(user_data);
        // A failure here leaves only the callback, not the test body.
        ASSERT_EQ(error, 0);
        zuro_l4_proxy_handler_factory_args args{zuro_byte_cursor_from_c_str("target.test"), 443, nullptr, nullptr};
        zuro_l4_proxy_handler* proxy = zuro_l4_proxy_new_handler(self->options, &args);
        zuro_channel_slot* proxy_slot = zuro_channel_slot_new(channel);
        zuro_channel_slot_set_handler(proxy_slot, &proxy->channel_handler);
        auto* application = new zuro_channel_handler{&kApplicationVtable, zuro_default_allocator(), nullptr, nullptr};
        zuro_channel_slot* application_slot = zuro_channel_slot_new(channel);
        // Appending the application slot after the proxy's puts it on the right, so its write has
        // to pass the proxy handler.
        zuro_channel_slot_insert_end(channel, application_slot);
        zuro_channel_slot_set_handler(application_slot, application);
        // No time-out: nothing is armed, the negotiation simply waits.
        EXPECT_EQ(zuro_l4_proxy_handler_start(proxy), ZURO_OP_SUCCESS);
        EXPECT_EQ(proxy->timeout, nullptr);
        zuro_io_message* message =
            zuro_channel_acquire_message_from_pool(channel, ZURO_IO_MESSAGE_APPLICATION_DATA, 5);
        zuro_byte_buf_write_from_whole_cursor(&message->message_data, zuro_byte_cursor_from_c_str("early"));
        message->user_data = self;
        message->on_completion = [](zuro_channel*, zuro_io_message*, int write_error, void* data) {
            auto* early = static_cast<EarlyWrite*>(data);
            std::lock_guard<std::mutex> lock(early->mutex);
            early->write_error = write_error;
        };
        // Sending itself succeeds; the refusal is reported later, through on_completion.
        EXPECT_EQ(zuro_channel_slot_send_message(application_slot, message, ZURO_CHANNEL_DIR_WRITE), ZURO_OP_SUCCESS);
    };
    channel_options.on_shutdown_completed = [](zuro_channel* channel, int error, void* user_data) {
        auto* self = static_cast<EarlyWrite*>(user_data);
        // Destroyed before the flag is set, because the woken test goes on to drop its options and
        // tear down the stack.
        zuro_channel_destroy(channel);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->shutdown_error = error;
        self->shut_down = true;
        // Notifying under the lock keeps the test from leaving its wait, and destroying the
        // condition variable, during this call.
        self->changed.notify_all();
    };
    ASSERT_NE(zuro_channel_new(zuro_default_allocator(), &channel_options), nullptr);
    std::unique_lock<std::mutex> lock(state.mutex);
    ASSERT_TRUE(state.changed.wait_for(lock, std::chrono::seconds(5), [&] { return state.shut_down; }));
    EXPECT_EQ(state.write_error, ZURO_ERROR_INVALID_STATE);
    EXPECT_EQ(state.shutdown_error, ZURO_ERROR_INVALID_STATE);
    zuro_l4_proxy_options_release(state.options);
}

}  // namespace
