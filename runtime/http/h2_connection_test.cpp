/*
 * Checks where zuro_h2_connection_enqueue_outgoing_frame places frames, with a letter standing for
 * each frame. A case fills a queue, may mark its front frame as being written, adds more frames,
 * then drains the list by hand and compares the letters. The acknowledgement counter is compared
 * last and covers both rounds of adding.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>

#include "runtime/common/allocator.h"

extern "C" {
#include "runtime/http/h2_internal.h"
}

namespace {

// The order in which a connection writes its queued frames: acknowledgements of the peer's PINGs go ahead of
// ordinary frames, keep their own order and never cut into a frame partly written; the acknowledgements
// waiting in the queue are counted.
TEST(Http2OutgoingQueueTest, PingAcknowledgementsGoAheadOfOrdinaryFramesInTheirOwnOrder) {
    // Upper case: an ordinary frame (WINDOW_UPDATE); lower case: a PING acknowledgement.
    const struct {
        const char* name;
        const char* queued;
        bool front_in_progress;
        const char* added;
        const char* written;
    } cases[] = {
        {"an empty queue", "", false, "xy", "xy"},
        {"ordinary frames", "AB", false, "xy", "xyAB"},
        {"an ordinary frame partly written", "AB", true, "xy", "AxyB"},
        {"an acknowledgement partly written", "xA", true, "y", "xyA"},
        {"earlier acknowledgements", "xyA", false, "z", "xyzA"},
        {"ordinary frames added after acknowledgements", "xA", false, "By", "xyAB"},
    };
    zuro_allocator* allocator = zuro_default_allocator();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Zeroed memory with just its queue initialised, not a fully built connection: the enqueue
        // call has to work with the other fields at zero.
        auto* connection = static_cast<zuro_h2_connection*>(zuro_mem_calloc(allocator, 1, sizeof(zuro_h2_connection)));
        zuro_linked_list* queue = &connection->thread_data.outgoing_frames_queue;
        zuro_linked_list_init(queue);
        std::map<const zuro_h2_frame*, char> names;
        auto add = [&](char name) {
            const uint8_t opaque[8] = {static_cast<uint8_t>(name)};
            zuro_h2_frame* frame = std::islower(name) ? zuro_h2_frame_new_ping(allocator, true, opaque)
                                                      : zuro_h2_frame_new_window_update(allocator, 0, 1);
            // Frames are told apart by address, which works because none is destroyed until every
            // frame of the case has been added.
            names[frame] = name;
            zuro_h2_connection_enqueue_outgoing_frame(connection, frame);
        };
        for (const char* name = c.queued; *name != '\0'; ++name) add(*name);
        if (c.front_in_progress) {
            // The frame in progress stays in the queue, at its front. So AB plus xy must drain as
            // AxyB, where without it the result is xyAB.
            connection->thread_data.current_outgoing_frame =
                ZURO_CONTAINER_OF(zuro_linked_list_front(queue), zuro_h2_frame, node);
        }
        for (const char* name = c.added; *name != '\0'; ++name) add(*name);
        std::string written;
        while (!zuro_linked_list_empty(queue)) {
            zuro_h2_frame* frame = ZURO_CONTAINER_OF(zuro_linked_list_pop_front(queue), zuro_h2_frame, node);
            written += names[frame];
            zuro_h2_frame_destroy(frame);
        }
        EXPECT_EQ(written, c.written);
        const std::string all = std::string(c.queued) + c.added;
        // Draining pops the list directly and leaves the counter alone, so the count covers both
        // strings: xyA plus z gives 3.
        EXPECT_EQ(
            connection->thread_data.queued_ack_count,
            static_cast<size_t>(std::count_if(all.begin(), all.end(), [](char name) { return std::islower(name); })));
        zuro_mem_release(allocator, connection);
    }
}

}  // namespace
