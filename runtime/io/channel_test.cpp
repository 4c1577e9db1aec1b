/*
 * Tests channels against a real event loop with handlers that record what reaches them. The
 * fixture makes a loop group with one loop, builds channels and slots on it, and destroys the
 * channels in TearDown. Callbacks, handlers and tasks add short strings to a shared journal, and a
 * test waits for an entry or compares the whole list. Slots and windows are touched through
 * RunOnLoop, and the values to check are either compared there or copied out for the test body.
 */
#include "runtime/io/channel.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/testing/log_formats.h"
#include "runtime/io/event_loop.h"
#include "runtime/io/io.h"
#include "runtime/io/testing/loop_journal.h"

namespace {

using runtime_testing::Journal;

// A handler that keeps what it is given and finishes each shutdown pass at once, so the order in which the
// channel visits its slots shows in the journal.
struct RecordingHandler {
    zuro_channel_handler handler{};
    std::string name;
    Journal* journal = nullptr;
    size_t initial_window = 0;
    size_t overhead = 0;
    std::vector<size_t> read_sizes;      // loop thread only
    std::vector<size_t> window_updates;  // loop thread only

    static RecordingHandler* Of(zuro_channel_handler* handler) { return static_cast<RecordingHandler*>(handler->impl); }
    // Success means the handler has taken the message, so it must release it here; the length is
    // noted first because the message is gone afterwards.
    static int ProcessRead(zuro_channel_handler* handler, zuro_channel_slot*, zuro_io_message* message) {
        Of(handler)->read_sizes.push_back(message->message_data.len);
        zuro_mem_release(message->allocator, message);
        return ZURO_OP_SUCCESS;
    }
    static int ProcessWrite(zuro_channel_handler*, zuro_channel_slot*, zuro_io_message* message) {
        zuro_mem_release(message->allocator, message);
        return ZURO_OP_SUCCESS;
    }
    // The update is recorded and goes no further left, so the list holds just what the channel
    // delivered to this handler.
    static int IncrementWindow(zuro_channel_handler* handler, zuro_channel_slot*, size_t size) {
        Of(handler)->window_updates.push_back(size);
        return ZURO_OP_SUCCESS;
    }
    // The entry is added before completion is reported, because that call lets the channel go on
    // to the next slot and the journal could otherwise show the wrong order. A read pass with
    // error 0 on a handler named left gives left:read:0.
    static int Shutdown(zuro_channel_handler* handler, zuro_channel_slot* slot, zuro_channel_direction dir, int error,
                        bool free_scarce) {
        RecordingHandler* self = Of(handler);
        self->journal->Add(self->name + (dir == ZURO_CHANNEL_DIR_READ ? ":read" : ":write") + ":" +
                           std::to_string(error));
        return zuro_channel_slot_on_handler_shutdown_complete(slot, dir, error, free_scarce);
    }
    static size_t InitialWindow(zuro_channel_handler* handler) { return Of(handler)->initial_window; }
    static size_t Overhead(zuro_channel_handler* handler) { return Of(handler)->overhead; }
    // Frees nothing: the fixture's handlers_ owns the object, and the channel merely announces
    // that it is finished with it.
    static void Destroy(zuro_channel_handler* handler) {
        RecordingHandler* self = Of(handler);
        self->journal->Add(self->name + ":destroyed");
    }

    RecordingHandler(std::string handler_name, Journal* log, size_t window, size_t message_overhead = 0)
        : name(std::move(handler_name)), journal(log), initial_window(window), overhead(message_overhead) {
        // Static because handlers keep a pointer to it. The three null entries are
        // reset_statistics, gather_statistics and trigger_read, which these tests do not use.
        static const zuro_channel_handler_vtable vtable = {
            ProcessRead, ProcessWrite, IncrementWindow, Shutdown, InitialWindow,
            Overhead,    Destroy,      nullptr,         nullptr,  nullptr,
        };
        handler.vtable = &vtable;
        handler.alloc = zuro_default_allocator();
        // The object must stay at this address from now on, which is why NewHandler allocates it
        // on the heap.
        handler.impl = this;
    }
};

class ChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A single loop, so that channels made in one test share a thread and a message pool.
        group_ = zuro_event_loop_group_new_default(zuro_default_allocator(), 1, nullptr);
        ASSERT_NE(group_, nullptr);
        loop_ = zuro_event_loop_group_get_next_loop(group_);
    }
    void TearDown() override {
        // Channels go first and on their own loop, since the group that runs the loop is released
        // right after.
        for (zuro_channel* channel : channels_) {
            RunOnLoop([&] { zuro_channel_destroy(channel); });
        }
        zuro_event_loop_group_release(group_);
    }

    static void OnSetup(zuro_channel*, int error, void* user_data) {
        static_cast<Journal*>(user_data)->Add("setup:" + std::to_string(error));
    }
    static void OnShutdown(zuro_channel*, int error, void* user_data) {
        static_cast<Journal*>(user_data)->Add("shutdown:" + std::to_string(error));
    }

    // A channel that finished its setup; the fixture destroys it.
    zuro_channel* NewChannel(bool back_pressure) {
        zuro_channel_options options{};
        options.event_loop = loop_;
        options.on_setup_completed = OnSetup;
        options.on_shutdown_completed = OnShutdown;
        options.setup_user_data = &journal_;
        options.shutdown_user_data = &journal_;
        options.enable_read_back_pressure = back_pressure;
        zuro_channel* channel = zuro_channel_new(zuro_default_allocator(), &options);
        EXPECT_NE(channel, nullptr);
        EXPECT_TRUE(journal_.WaitFor("setup:0"));
        channels_.push_back(channel);
        return channel;
    }

    // Slots with these handlers, left to right.
    std::vector<zuro_channel_slot*> AddSlots(zuro_channel* channel, const std::vector<RecordingHandler*>& handlers) {
        std::vector<zuro_channel_slot*> slots;
        RunOnLoop([&] {
            for (RecordingHandler* recording : handlers) {
                zuro_channel_slot* slot = zuro_channel_slot_new(channel);
                // The first slot made is already the head of the list, and inserting it again
                // would fail.
                if (!slots.empty()) zuro_channel_slot_insert_end(channel, slot);
                // The handler is set after the slot is linked, so that its window can be granted
                // to the handler already standing on the left.
                zuro_channel_slot_set_handler(slot, &recording->handler);
                slots.push_back(slot);
            }
        });
        RunOnLoop([] {});  // lets the window update the installation scheduled run
        return slots;
    }

    // Returns void because ASSERT_TRUE leaves the function with a plain return. Callers capture
    // locals by reference, so they depend on the function having run before this returns.
    void RunOnLoop(std::function<void()> function) {
        ASSERT_TRUE(runtime_testing::RunOnLoop(loop_, std::move(function)));
    }

    // Handlers live as long as the fixture, since the channels destroy them in TearDown.
    RecordingHandler* NewHandler(std::string name, size_t window, size_t overhead = 0) {
        handlers_.push_back(std::make_unique<RecordingHandler>(std::move(name), &journal_, window, overhead));
        return handlers_.back().get();
    }

    zuro_event_loop_group* group_ = nullptr;
    zuro_event_loop* loop_ = nullptr;
    Journal journal_;
    std::vector<std::unique_ptr<RecordingHandler>> handlers_;
    std::vector<zuro_channel*> channels_;
};

// A channel task that notes the status it ran with and on which side of the loop it ran.
struct NotedTask {
    zuro_channel_task task{};
    Journal* journal = nullptr;
    std::string name;
    zuro_channel* channel = nullptr;

    NotedTask(zuro_channel* owner, Journal* log, std::string task_name)
        : journal(log), name(std::move(task_name)), channel(owner) {
        zuro_channel_task_init(&task, Run, this, "channel_test_task");
    }
    static void Run(zuro_channel_task*, void* arg, zuro_task_status status) {
        auto* self = static_cast<NotedTask*>(arg);
        self->journal->Add(self->name + (status == ZURO_TASK_STATUS_RUN_READY ? ":run" : ":canceled"));
    }
};

TEST_F(ChannelTest, ShutdownVisitsSlotsLeftToRightThenBackAndASecondRequestChangesNothing) {
    // Matches the format strings, with %p still in them, so the checks do not depend on addresses.
    runtime_testing::LogFormats lines(ZURO_LS_IO_CHANNEL);
    zuro_channel* channel = NewChannel(false);
    AddSlots(channel, {NewHandler("left", SIZE_MAX), NewHandler("right", SIZE_MAX)});

    EXPECT_EQ(zuro_channel_shutdown(channel, ZURO_IO_SOCKET_CLOSED), ZURO_OP_SUCCESS);
    // A different code on the second request shows that the first one stands.
    EXPECT_EQ(zuro_channel_shutdown(channel, ZURO_ERROR_UNKNOWN), ZURO_OP_SUCCESS);
    ASSERT_TRUE(journal_.WaitFor("shutdown:" + std::to_string(ZURO_IO_SOCKET_CLOSED)));
    // An empty pass through the loop lets work queued earlier run, so that an unexpected extra
    // entry would be in the journal before the comparison.
    RunOnLoop([] {});
    const std::string code = std::to_string(ZURO_IO_SOCKET_CLOSED);
    // The read pass runs from left to right and the write pass comes back from right to left; the
    // shutdown report is last.
    const std::vector<std::string> expected = {
        "setup:0",         "left:read:" + code, "right:read:" + code, "right:write:" + code, "left:write:" + code,
        "shutdown:" + code};
    EXPECT_EQ(journal_.Entries(), expected);
    RunOnLoop([&] { EXPECT_EQ(zuro_channel_get_state(channel), ZURO_CHANNEL_SHUT_DOWN); });
    EXPECT_TRUE(lines.Logged(ZURO_LL_DEBUG, "id=%p: beginning shutdown process"));
    EXPECT_TRUE(lines.Logged(ZURO_LL_TRACE, "id=%p: shutting down slot %p (the first one) in the read direction"));
}

TEST_F(ChannelTest, TasksThatCouldNoLongerRunAreCancelledRatherThanLeftWaiting) {
    zuro_channel* channel = NewChannel(false);
    AddSlots(channel, {NewHandler("only", SIZE_MAX)});

    // Due in an hour: a shutdown must not leave them waiting for their time (or for a freed channel).
    uint64_t now = 0;
    ASSERT_EQ(zuro_channel_current_clock_time(channel, &now), ZURO_OP_SUCCESS);
    // 3600 seconds in nanoseconds is 3,600,000,000,000, which does not fit 32 bits, hence the ULL
    // factors.
    const uint64_t in_an_hour = now + 3600ULL * 1000000000ULL;
    NotedTask from_outside(channel, &journal_, "future-from-outside");
    NotedTask from_loop(channel, &journal_, "future-from-loop");
    zuro_channel_schedule_task_future(channel, &from_outside.task, in_an_hour);
    RunOnLoop([&] { zuro_channel_schedule_task_future(channel, &from_loop.task, in_an_hour); });

    zuro_channel_shutdown(channel, 0);
    ASSERT_TRUE(journal_.WaitFor("shutdown:0"));
    // Besides checking the cancellation, the waits keep the two local tasks alive until the
    // channel is done with them.
    EXPECT_TRUE(journal_.WaitFor("future-from-outside:canceled"));
    EXPECT_TRUE(journal_.WaitFor("future-from-loop:canceled"));

    // Once shut down, a task runs at once, cancelled, on whichever thread scheduled it.
    NotedTask late_outside(channel, &journal_, "late-from-outside");
    zuro_channel_schedule_task_now(channel, &late_outside.task);
    EXPECT_TRUE(journal_.WaitFor("late-from-outside:canceled"));
    NotedTask late_loop(channel, &journal_, "late-from-loop");
    RunOnLoop([&] {
        zuro_channel_schedule_task_now(channel, &late_loop.task);
        // The wait blocks the loop thread itself, so it can succeed just when the task ran inside
        // the schedule call.
        EXPECT_TRUE(journal_.WaitFor("late-from-loop:canceled"));
    });
    for (const auto& entry : journal_.Entries()) EXPECT_EQ(entry.find(":run"), std::string::npos) << entry;
}

TEST_F(ChannelTest, ReadMessagesMustFitTheWindowOnTheirRightOnlyUnderBackPressure) {
    // The two lists run in parallel: results holds 0 for a message that was sent and the error
    // code for one that was refused.
    struct Case {
        bool back_pressure;
        size_t window;
        std::vector<size_t> sizes;
        std::vector<int> results;
    } const cases[] = {
        // The whole window fits; one byte more does not, and the message stays with the sender.
        {true, 100, {100}, {0}},
        {true, 100, {101}, {ZURO_IO_CHANNEL_READ_WOULD_EXCEED_WINDOW}},
        {true, 100, {60, 40, 1}, {0, 0, ZURO_IO_CHANNEL_READ_WOULD_EXCEED_WINDOW}},
        {false, 100, {60, 40, 5000}, {0, 0, 0}},
    };
    for (const Case& test : cases) {
        zuro_channel* channel = NewChannel(test.back_pressure);
        RecordingHandler* right = NewHandler("right", test.window);
        std::vector<zuro_channel_slot*> slots = AddSlots(channel, {NewHandler("left", SIZE_MAX), right});
        std::vector<int> results;
        std::vector<size_t> delivered;
        RunOnLoop([&] {
            for (size_t size : test.sizes) {
                zuro_io_message* message =
                    zuro_channel_acquire_message_from_pool(channel, ZURO_IO_MESSAGE_APPLICATION_DATA, size);
                zuro_byte_buf_write_u8_n(&message->message_data, 'x', size);
                // Clears an earlier error so that zuro_last_error below belongs to this send.
                zuro_reset_error();
                int result = zuro_channel_slot_send_message(slots[0], message, ZURO_CHANNEL_DIR_READ);
                results.push_back(result == ZURO_OP_SUCCESS ? 0 : zuro_last_error());
                if (result != ZURO_OP_SUCCESS) zuro_mem_release(message->allocator, message);
            }
            // read_sizes belongs to the loop thread, so it is copied here and compared outside.
            delivered = right->read_sizes;
        });
        EXPECT_EQ(results, test.results) << "back pressure " << test.back_pressure;
        // Counts the zeros among the expected results, so sizes 60, 40 and 1 against a window of
        // 100 should deliver two messages.
        size_t delivered_count = 0;
        for (int result : test.results) delivered_count += result == 0 ? 1 : 0;
        EXPECT_EQ(delivered.size(), delivered_count);
    }
}

TEST_F(ChannelTest, WindowIncrementsReachTheHandlerOnTheLeftInOneBatch) {
    zuro_channel* channel = NewChannel(true);
    RecordingHandler* left = NewHandler("left", SIZE_MAX);
    std::vector<zuro_channel_slot*> slots = AddSlots(channel, {left, NewHandler("right", 1000)});
    std::vector<size_t> updates;
    size_t window = 0;
    RunOnLoop([&] {
        // The installation granted the initial window to the left handler.
        updates = left->window_updates;
        window = zuro_channel_slot_downstream_read_window(slots[0]);
    });
    EXPECT_EQ(updates, std::vector<size_t>{1000});
    EXPECT_EQ(window, 1000u);

    // Both increments happen in one function on the loop, so the task that passes the window on
    // cannot run between them.
    RunOnLoop([&] {
        zuro_channel_slot_increment_read_window(slots[1], 10);
        zuro_channel_slot_increment_read_window(slots[1], 20);
    });
    // A separate turn, queued behind that task: the left handler has by then received 10 + 20 =
    // 30, and its window is 1000 + 30.
    RunOnLoop([&] {
        updates = left->window_updates;
        window = zuro_channel_slot_downstream_read_window(slots[0]);
    });
    EXPECT_EQ(updates, (std::vector<size_t>{1000, 30}));
    EXPECT_EQ(window, 1030u);
}

TEST_F(ChannelTest, SlotsKeepTheirOverheadsAndTheFirstSlotAsTheyComeAndGo) {
    zuro_channel* channel = NewChannel(false);
    RunOnLoop([&] {
        zuro_channel_slot* lone = zuro_channel_slot_new(channel);
        EXPECT_EQ(zuro_channel_slot_insert_end(channel, lone), ZURO_OP_ERR);
        EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_STATE);
        // Removing the lone slot leaves the channel empty, so the first slot AddSlots makes below
        // becomes the head.
        zuro_channel_slot_remove(lone);
        EXPECT_EQ(zuro_channel_get_first_slot(channel), nullptr);
    });
    std::vector<zuro_channel_slot*> slots =
        AddSlots(channel, {NewHandler("socket", SIZE_MAX), NewHandler("tls", SIZE_MAX, 29),
                           NewHandler("proxy", SIZE_MAX, 7), NewHandler("http", SIZE_MAX)});
    RunOnLoop([&] {
        // 29 for tls and 7 for proxy; the slot's own handler does not count.
        EXPECT_EQ(zuro_channel_slot_upstream_message_overhead(slots[3]), 36u);
        zuro_io_message* message = zuro_channel_slot_acquire_max_message_for_write(slots[3]);
        EXPECT_EQ(message->message_data.capacity, g_zuro_channel_max_fragment_size - 36);
        zuro_mem_release(message->allocator, message);

        zuro_channel_slot_remove(slots[2]);
        EXPECT_EQ(zuro_channel_slot_upstream_message_overhead(slots[3]), 29u);
        // With socket gone tls is first: nothing stands on its left, so its sum is 0, while http
        // still counts the 29 of tls.
        zuro_channel_slot_remove(slots[0]);
        EXPECT_EQ(zuro_channel_get_first_slot(channel), slots[1]);
        EXPECT_EQ(zuro_channel_slot_upstream_message_overhead(slots[1]), 0u);
        EXPECT_EQ(zuro_channel_slot_upstream_message_overhead(slots[3]), 29u);
    });
    // The handlers may be destroyed after the removal returns, so the entries are waited for.
    EXPECT_TRUE(journal_.WaitFor("proxy:destroyed"));
    EXPECT_TRUE(journal_.WaitFor("socket:destroyed"));
}

TEST_F(ChannelTest, ChannelsOnOneLoopShareItsMessagePool) {
    zuro_channel* first = NewChannel(false);
    zuro_channel* second = NewChannel(false);
    RunOnLoop([&] {
        zuro_io_message* from_first =
            zuro_channel_acquire_message_from_pool(first, ZURO_IO_MESSAGE_APPLICATION_DATA, 64);
        EXPECT_EQ(from_first->owning_channel, first);
        // Given back before the second request, since a block still in use could not be handed out
        // again.
        zuro_mem_release(from_first->allocator, from_first);
        zuro_io_message* from_second =
            zuro_channel_acquire_message_from_pool(second, ZURO_IO_MESSAGE_APPLICATION_DATA, 64);
        EXPECT_EQ(from_second, from_first) << "the block the first channel gave back serves the second";
        EXPECT_EQ(from_second->owning_channel, second);
        zuro_mem_release(from_second->allocator, from_second);
    });
}

}  // namespace
