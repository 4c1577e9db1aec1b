// The HTTP/2 client connection: the last handler of its channel. It owns the frame encoder and decoder and
// the active streams, and does every protocol duty of the connection (preface, SETTINGS, PING, GOAWAY,
// connection flow control, the order of outgoing frames). Work from other threads arrives only through the
// lists of the synced data and the cross-thread task. One write run at a time fills one channel message:
// queued frames first, then DATA, one frame per stream per turn so that no body starves the others.

#include <inttypes.h>
#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/array_list.h"
#include "runtime/common/assert.h"
#include "runtime/common/cache.h"
#include "runtime/common/clock.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/http/h2_internal.h"
#include "runtime/io/io.h"

// The memory of closed streams is a FIFO cache, so with this size the 33rd closed stream pushes
// out the oldest one. A late frame for a forgotten id is then a connection error instead of being
// ignored, which is why a caller whose streams are many and short may want a larger
// max_closed_streams.
#define DEFAULT_MAX_CLOSED_STREAMS 32
// While our connection window stands at or above this many bytes, credit is gathered instead of
// sent, which turns many small WINDOW_UPDATE frames into a few large ones. A zero in the options
// selects this value.
#define DEFAULT_CONN_WINDOW_THRESHOLD 32767
#define STREAM_MAP_INITIAL_SIZE 8
// Free room below which a message takes no more DATA: a prefix and a few bytes of body.
#define MIN_ROOM_FOR_DATA 18
// An automatic connection opens its receive window to the largest size at once.
#define INITIAL_CONNECTION_WINDOW_UPDATE (ZURO_H2_WINDOW_UPDATE_MAX - 65535u)
// Stream ids of GOAWAY bookkeeping: one above the largest id means "none yet".
#define NO_GOAWAY_YET (ZURO_H2_STREAM_ID_MAX + 1u)

// The array also holds the terminating zero of the string, which must not go on the wire: the
// sender uses sizeof - 1, that is 24 bytes.
static const uint8_t s_client_preface[] = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

static const struct zuro_h2_decoder_callbacks s_decoder_callbacks;
static void s_write_outgoing_frames(struct zuro_h2_connection* connection, bool first_try);
static void s_finish_shutdown(struct zuro_h2_connection* connection);

// The cast needs base to be the first member of the connection. It also drops const on purpose,
// because the getters that take a const connection still have to lock its mutex.
static struct zuro_h2_connection* s_connection_of(const struct zuro_http_connection* base) {
    return (struct zuro_h2_connection*)base;
}

// An unsigned sum that wraps comes out smaller than its operands, and that is the test here. With
// a = UINT64_MAX - 5 and b = 10 the sum wraps to 4, which is below a, so the result is UINT64_MAX.
static uint64_t s_add_saturating(uint64_t a, uint64_t b) {
    return a + b < a ? UINT64_MAX : a + b;
}

// Returns how much of the pending credit one WINDOW_UPDATE may carry without lifting the window
// above the protocol's maximum. With a window 1000 below the maximum and 5000 pending the result
// is 1000, and the caller keeps the other 4000 for later. A window below zero, which a smaller
// initial window size can cause on a stream, leaves the full maximum as room: at -100 with 300
// pending the result is 300.
uint32_t zuro_h2_window_update_delta(uint64_t pending, int64_t window) {
    uint64_t room = window < 0 ? ZURO_H2_WINDOW_UPDATE_MAX : (uint64_t)ZURO_H2_WINDOW_UPDATE_MAX - (uint64_t)window;
    if (room > ZURO_H2_WINDOW_UPDATE_MAX) room = ZURO_H2_WINDOW_UPDATE_MAX;
    return (uint32_t)(pending < room ? pending : room);
}

static void s_add_time_to_statistics(uint64_t start_ns, uint64_t end_ns, uint64_t* counter_ms) {
    if (end_ns > start_ns) {
        uint64_t elapsed_ms = zuro_timestamp_convert(end_ns - start_ns, ZURO_TIMESTAMP_NANOS, ZURO_TIMESTAMP_MILLIS, NULL);
        *counter_ms = s_add_saturating(*counter_ms, elapsed_ms);
    } else {
        *counter_ms = 0;
    }
}

// The key is the stream id itself and not a pointer to it, so nothing is dereferenced here. Ids
// are small and close together; the multiplication spreads them over 64 bits, and its unsigned
// wrap is well defined.
static uint64_t s_stream_id_hash(const void* key) {
    return (uint64_t)(uintptr_t)key * 0x9E3779B97F4A7C15ULL;
}

static bool s_stream_id_eq(const void* a, const void* b) {
    return a == b;
}

// Stores the id in the pointer value, so the map and the cache of closed streams need no allocated
// keys and no key destructor. Lookups have to build their key here too, because equality compares
// the pointer values.
static const void* s_stream_key(uint32_t stream_id) {
    return (const void*)(uintptr_t)stream_id;
}

static void s_lock(struct zuro_h2_connection* connection) {
    zuro_mutex_lock(&connection->synced_data.lock);
}

static void s_unlock(struct zuro_h2_connection* connection) {
    zuro_mutex_unlock(&connection->synced_data.lock);
}

// From here on activation and new requests fail with ZURO_ERROR_HTTP_CONNECTION_CLOSED, while
// settings, pings, GOAWAY requests and window updates are turned away by is_open. Both fields
// change under one lock, so no thread sees one without the other. Work that was queued before
// stays in the synced lists, for the cross-thread task or s_finish_shutdown to take. An earlier
// error code, such as that of a received GOAWAY, is replaced.
static void s_stop_new_streams_and_close(struct zuro_h2_connection* connection) {
    s_lock(connection);
    connection->synced_data.new_stream_error_code = ZURO_ERROR_HTTP_CONNECTION_CLOSED;
    connection->synced_data.is_open = false;
    s_unlock(connection);
}

/* Pending settings, pings and GOAWAY requests. */

static struct zuro_h2_pending_settings* s_pending_settings_new(struct zuro_allocator* allocator, bool add_initial_window,
                                                               size_t initial_window_size,
                                                               const struct zuro_http2_setting* settings,
                                                               size_t num_settings,
                                                               zuro_http2_on_change_settings_complete_fn* on_completed,
                                                               void* user_data) {
    // The size is checked while it is still a size_t: after the cast to 32 bits below, a value
    // that is too large could pass as a small one. The limit matters just when the setting is
    // added here, so a caller that passes false for add_initial_window is not refused for its
    // size.
    if (add_initial_window && initial_window_size > ZURO_H2_WINDOW_UPDATE_MAX) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "Initial window size %zu is larger than max %d", initial_window_size,
                        (int)ZURO_H2_WINDOW_UPDATE_MAX);
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return NULL;
    }
    size_t count = num_settings + (add_initial_window ? 1 : 0);
    // The record and its copy of the settings share one allocation, with the array directly behind
    // the struct. One release therefore frees both, and settings_array must not be freed on its
    // own or used after the record is gone.
    struct zuro_h2_pending_settings* pending =
        zuro_mem_calloc(allocator, 1, sizeof(*pending) + count * sizeof(struct zuro_http2_setting));
    pending->settings_array = (struct zuro_http2_setting*)(pending + 1);
    size_t at = 0;
    // The added window size goes in front of the caller's settings. Settings are applied in array
    // order when they are acknowledged, so if the caller's array names the initial window size as
    // well, the caller's value wins.
    if (add_initial_window) {
        pending->settings_array[at++] = (struct zuro_http2_setting){ZURO_HTTP2_SETTINGS_INITIAL_WINDOW_SIZE,
                                                                    (uint32_t)initial_window_size};
    }
    // The check matters when there are no settings: the pointer may then be NULL, and memcpy must
    // not be given a null pointer even for a length of zero.
    if (num_settings > 0) memcpy(pending->settings_array + at, settings, num_settings * sizeof(*settings));
    pending->num_settings = count;
    pending->on_completed = on_completed;
    pending->user_data = user_data;
    return pending;
}

// Used at shutdown for requests whose acknowledgement can no longer arrive. Each record is
// unlinked before its callback runs and freed after it, so the callback is called once per record
// and the list stays valid while user code runs.
static void s_complete_pending_settings(struct zuro_h2_connection* connection, struct zuro_linked_list* list) {
    while (!zuro_linked_list_empty(list)) {
        struct zuro_h2_pending_settings* pending =
            ZURO_CONTAINER_OF(zuro_linked_list_pop_front(list), struct zuro_h2_pending_settings, node);
        if (pending->on_completed != NULL) {
            pending->on_completed(&connection->base, ZURO_ERROR_HTTP_CONNECTION_CLOSED, pending->user_data);
        }
        zuro_mem_release(connection->base.alloc, pending);
    }
}

// The counterpart for pings: the callback receives a round-trip time of 0 together with
// ZURO_ERROR_HTTP_CONNECTION_CLOSED, so the error code has to be looked at before the time.
static void s_complete_pending_pings(struct zuro_h2_connection* connection, struct zuro_linked_list* list) {
    while (!zuro_linked_list_empty(list)) {
        struct zuro_h2_pending_ping* ping =
            ZURO_CONTAINER_OF(zuro_linked_list_pop_front(list), struct zuro_h2_pending_ping, node);
        if (ping->on_completed != NULL) {
            ping->on_completed(&connection->base, 0, ZURO_ERROR_HTTP_CONNECTION_CLOSED, ping->user_data);
        }
        zuro_mem_release(connection->base.alloc, ping);
    }
}

static void s_destroy_frames(struct zuro_linked_list* frames) {
    while (!zuro_linked_list_empty(frames)) {
        zuro_h2_frame_destroy(ZURO_CONTAINER_OF(zuro_linked_list_pop_front(frames), struct zuro_h2_frame, node));
    }
}

// Completes every active stream whose id is above the given one; the map is read whole first, because
// completing a stream removes it from the map.
static void s_complete_active_streams(struct zuro_h2_connection* connection, uint32_t above_stream_id, int error_code,
                                      const char* reason) {
    struct zuro_array_list picked;
    // The array holds plain pointers to streams. The + 1 keeps the requested capacity above zero
    // when the map is empty.
    if (zuro_array_list_init_dynamic(&picked, connection->base.alloc,
                                     zuro_hash_table_get_entry_count(&connection->thread_data.active_streams_map) + 1,
                                     sizeof(struct zuro_h2_stream*))) {
        return;
    }
    for (struct zuro_hash_iter iter = zuro_hash_iter_begin(&connection->thread_data.active_streams_map);
         !zuro_hash_iter_done(&iter); zuro_hash_iter_next(&iter)) {
        struct zuro_h2_stream* stream = iter.element.value;
        // The bound itself is excluded. With 5 as the bound, streams 7 and 9 are picked and 5 goes
        // on; with 0 every active stream is picked, because id 0 stands for the connection and is
        // not given to a stream.
        if (stream->base.id > above_stream_id) zuro_array_list_push_back(&picked, &stream);
    }
    for (size_t i = 0; i < zuro_array_list_length(&picked); ++i) {
        struct zuro_h2_stream* stream = NULL;
        zuro_array_list_get_at(&picked, &stream, i);
        if (reason != NULL) H2_STREAM_LOG(DEBUG, stream, reason);
        zuro_h2_connection_stream_complete(connection, stream, error_code);
    }
    zuro_array_list_clean_up(&picked);
}

/* Services for the streams. */

void zuro_h2_connection_enqueue_outgoing_frame(struct zuro_h2_connection* connection, struct zuro_h2_frame* frame) {
    // Runs on the connection's thread and takes ownership of the frame, which is destroyed once it
    // is fully encoded or when the handler is destroyed. Queuing does not start a write: the
    // caller, or the code that called it, has to reach
    // zuro_h2_connection_try_write_outgoing_frames afterwards.
    struct zuro_linked_list* queue = &connection->thread_data.outgoing_frames_queue;
    // Counted here and taken back when the frame has been encoded, so the count equals the
    // acknowledgements still in the queue. The flood check for PING and SETTINGS relies on that.
    if (frame->is_ack) connection->thread_data.queued_ack_count += 1;
    if (!frame->high_priority) {
        zuro_linked_list_push_back(queue, &frame->node);
        return;
    }
    // Ahead of every ordinary frame, behind the frame in progress and earlier high-priority frames: at the end
    // of the high-priority run, found at once however long the run.
    struct zuro_h2_frame* last = connection->thread_data.last_high_priority_frame;
    // A frame in progress may already have put its first part into a message. Another frame placed
    // before it would land between its parts, which HTTP/2 forbids for a header block. With the
    // queue A (in progress), H1, H2, B, a new high-priority frame goes behind H2; without H1 and
    // H2 it goes directly behind A.
    struct zuro_h2_frame* in_progress = connection->thread_data.current_outgoing_frame;
    if (last != NULL) {
        zuro_linked_list_insert_after(&last->node, &frame->node);
    } else if (in_progress != NULL) {
        zuro_linked_list_insert_after(&in_progress->node, &frame->node);
    } else {
        zuro_linked_list_push_front(queue, &frame->node);
    }
    connection->thread_data.last_high_priority_frame = frame;
}

// Starts a write run unless one is active. The flag stays set from here through all messages of
// the run and is cleared when nothing is left to write, so at most one message is under way and
// frames queued meanwhile are picked up by the running task. Calling it too often costs nothing;
// leaving it out after queuing a frame can leave that frame unsent.
void zuro_h2_connection_try_write_outgoing_frames(struct zuro_h2_connection* connection) {
    if (connection->thread_data.is_outgoing_frames_task_active) return;
    connection->thread_data.is_outgoing_frames_task_active = true;
    s_write_outgoing_frames(connection, true);
}

void zuro_h2_connection_stream_complete(struct zuro_h2_connection* connection, struct zuro_h2_stream* stream,
                                        int error_code) {
    // A stream can reach its end by several ways, such as a reset, a GOAWAY and the shutdown. The
    // flag makes the later calls harmless; without it the connection's reference would be released
    // twice.
    if (stream->thread_data.is_complete) {
        H2_STREAM_LOG(DEBUG, stream, "stream already completed, ignoring.");
        return;
    }
    stream->thread_data.is_complete = true;
    if (error_code != 0) {
        H2_STREAM_LOGF(ERROR, stream, "Stream completed with error %d (%s).", error_code, zuro_error_name(error_code));
    } else if (zuro_http_connection_is_client(&connection->base)) {
        H2_STREAM_LOGF(DEBUG, stream, "Client stream complete, response status %d (%s)", stream->base.response_status,
                       zuro_http_status_text(stream->base.response_status));
    } else {
        H2_STREAM_LOG(DEBUG, stream, "Server stream complete");
    }
    // The stream leaves the map and whichever list it is in before its completion runs, so user
    // code called from there finds a connection that no longer knows the stream. The same path
    // serves streams that failed before they were put into the map.
    zuro_hash_table_remove(&connection->thread_data.active_streams_map, s_stream_key(stream->base.id), NULL, NULL);
    if (zuro_linked_list_node_is_in_list(&stream->node)) zuro_linked_list_remove(&stream->node);
    stream->thread_data.window_stalled = false;
    stream->thread_data.waiting_for_writes = false;
    // The last active stream has ended, so the period in which a response was awaited ends too:
    // its time goes to the statistics and the start stamp returns to 0, which means that no period
    // is open. The test for 0 keeps a stream that was refused while nothing was active from
    // counting time.
    if (zuro_hash_table_get_entry_count(&connection->thread_data.active_streams_map) == 0 &&
        connection->thread_data.incoming_timestamp_ns != 0) {
        uint64_t now = 0;
        if (zuro_channel_current_clock_time(connection->base.channel_slot->channel, &now) == ZURO_OP_SUCCESS) {
            s_add_time_to_statistics(connection->thread_data.incoming_timestamp_ns, now,
                                     &connection->thread_data.stats.pending_incoming_stream_ms);
        }
        connection->thread_data.stats.was_inactive = true;
        connection->thread_data.incoming_timestamp_ns = 0;
    }
    zuro_h2_stream_complete(stream, error_code);
    // Gives back the reference the connection held since activation. The stream may be destroyed
    // by this, so neither this function nor its callers may touch the stream afterwards unless
    // they hold a reference of their own.
    zuro_http_stream_release(&stream->base);
}

int zuro_h2_connection_close_stream(struct zuro_h2_connection* connection, struct zuro_h2_stream* stream,
                                    enum zuro_h2_closed_stream_reason reason, int error_code) {
    // The id is read first because completing the stream releases it, and the memory may be gone
    // by the time the id goes into the cache.
    uint32_t stream_id = stream->base.id;
    zuro_h2_connection_stream_complete(connection, stream, error_code);
    // The reason is remembered so that frames still on their way for this stream can be judged:
    // s_get_active_stream ignores them, answers them with a reset or treats them as an error,
    // depending on the value stored here.
    if (zuro_cache_put(connection->thread_data.closed_streams, s_stream_key(stream_id), (void*)(uintptr_t)reason)) {
        H2_CONNECTION_LOG(ERROR, connection, "Failed inserting ID into cache of recently closed streams");
        return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

int zuro_h2_connection_send_rst_for_stream_id(struct zuro_h2_connection* connection, uint32_t stream_id,
                                              uint32_t http2_error) {
    // Resets a stream by its id alone, so it also works where no stream object exists. The id is
    // entered as reset by us, and frames that the peer had already sent for it are then ignored
    // instead of ending the connection.
    struct zuro_h2_frame* frame = zuro_h2_frame_new_rst_stream(connection->base.alloc, stream_id, http2_error);
    if (frame == NULL) {
        H2_CONNECTION_LOGF(ERROR, connection, "Error creating RST_STREAM frame, %s", zuro_error_name(zuro_last_error()));
        return ZURO_OP_ERR;
    }
    zuro_h2_connection_enqueue_outgoing_frame(connection, frame);
    return zuro_cache_put(connection->thread_data.closed_streams, s_stream_key(stream_id),
                          (void*)(uintptr_t)ZURO_H2_STREAM_CLOSED_WHEN_RST_STREAM_SENT);
}

static int s_send_connection_update_window(struct zuro_h2_connection* connection, uint64_t credit) {
    // Credit is added to the pending amount before anything can return, so none is lost when no
    // frame is sent now. A call with a credit of 0 still has a use: it sends what earlier calls
    // left pending, if the window has meanwhile fallen below the threshold.
    connection->thread_data.pending_window_update_size_self =
        s_add_saturating(connection->thread_data.pending_window_update_size_self, credit);
    uint64_t pending = connection->thread_data.pending_window_update_size_self;
    if (pending == 0) return ZURO_OP_SUCCESS;
    // With a threshold of 32767 and a window of 65535, DATA of 16384 bytes leaves 49151 and the
    // next 32767, so both credits wait. A third frame leaves 16383, which is below the threshold,
    // and one update of 49152 brings the window back to 65535.
    if (connection->thread_data.window_size_self >= connection->conn_window_size_threshold_to_send_update) {
        H2_CONNECTION_LOGF(TRACE, connection,
                           "Ignoring sending connection window update of size %" PRIu64 ". Current size: %u, threshold: %u pending: %" PRIu64,
                           credit, connection->thread_data.window_size_self,
                           connection->conn_window_size_threshold_to_send_update, pending);
        return ZURO_OP_SUCCESS;
    }
    uint32_t delta = zuro_h2_window_update_delta(pending, connection->thread_data.window_size_self);
    if (delta != pending) {
        H2_CONNECTION_LOGF(DEBUG, connection, "Capping window update delta from %" PRIu64 " to %u", pending, delta);
    }
    if (delta == 0) return ZURO_OP_SUCCESS;
    struct zuro_h2_frame* frame = zuro_h2_frame_new_window_update(connection->base.alloc, 0, delta);
    if (frame == NULL) {
        H2_CONNECTION_LOGF(ERROR, connection, "WINDOW_UPDATE frame on connection failed to be sent, error %s",
                           zuro_error_name(zuro_last_error()));
        return ZURO_OP_ERR;
    }
    H2_CONNECTION_LOGF(DEBUG, connection, "Sending connection window by %u.", delta);
    zuro_h2_connection_enqueue_outgoing_frame(connection, frame);
    // The window grows when the update is queued and not when it is written. The peer cannot use
    // the credit before it has received the frame, so its DATA is never measured against a window
    // smaller than the one it was told. The part that did not fit stays pending.
    connection->thread_data.window_size_self += delta;
    connection->thread_data.pending_window_update_size_self -= delta;
    return ZURO_OP_SUCCESS;
}

static int s_send_goaway_frame(struct zuro_h2_connection* connection, uint32_t http2_error, bool allow_more_streams,
                               struct zuro_byte_cursor debug_data) {
    // The largest possible id announces a shutdown without refusing any stream yet. Otherwise the
    // id is the highest stream the peer has opened, lowered to that of an earlier GOAWAY, because
    // the protocol forbids the value to rise. If 4 was sent and the peer has since promised stream
    // 6, the next GOAWAY carries 4 again.
    uint32_t last_stream_id = ZURO_H2_STREAM_ID_MAX;
    if (!allow_more_streams) {
        last_stream_id = connection->thread_data.latest_peer_initiated_stream_id;
        if (connection->thread_data.goaway_sent_last_stream_id < last_stream_id) {
            last_stream_id = connection->thread_data.goaway_sent_last_stream_id;
        }
    }
    // Reached with a true comparison when the graceful form is asked for after a final GOAWAY: the
    // largest id would raise the value already sent. The request is dropped and counts as success,
    // since the peer already knows more than the warning would tell it.
    if (connection->thread_data.goaway_sent_last_stream_id < last_stream_id) {
        H2_CONNECTION_LOG(DEBUG, connection,
                          "GOAWAY frame with lower last stream id has been sent, ignoring sending graceful shutdown warning.");
        return ZURO_OP_SUCCESS;
    }
    struct zuro_h2_frame* frame = zuro_h2_frame_new_goaway(connection->base.alloc, last_stream_id, http2_error, debug_data);
    if (frame == NULL) {
        H2_CONNECTION_LOGF(ERROR, connection, "Error creating GOAWAY frame, %s", zuro_error_name(zuro_last_error()));
        return ZURO_OP_ERR;
    }
    // The id is kept twice: the thread's copy is read without a lock while frames are decoded, the
    // synced copy serves zuro_h2_connection_get_sent_goaway on other threads. Both are set when
    // the frame is queued, which can be before it is on the wire.
    connection->thread_data.goaway_sent_last_stream_id = last_stream_id;
    s_lock(connection);
    connection->synced_data.goaway_sent_last_stream_id = last_stream_id;
    connection->synced_data.goaway_sent_http2_error_code = http2_error;
    s_unlock(connection);
    zuro_h2_connection_enqueue_outgoing_frame(connection, frame);
    return ZURO_OP_SUCCESS;
}

void zuro_h2_connection_shutdown_due_to_write_error(struct zuro_h2_connection* connection, int error_code) {
    // A failure reported without a code must not look like a clean shutdown, where the error code
    // is 0.
    if (error_code == 0) error_code = ZURO_ERROR_UNKNOWN;
    // The channel is already shutting down and was waiting for the queue to drain. As nothing more
    // can be written, that wait ends here; without this the write direction would never report its
    // completion.
    if (connection->thread_data.channel_shutdown_waiting_for_goaway_to_be_written) {
        s_finish_shutdown(connection);
        return;
    }
    // Stops every further write run at its first check. It has to be set before the channel
    // shutdown, because the read direction of that shutdown queues a GOAWAY and tries to start a
    // run.
    connection->thread_data.is_writing_stopped = true;
    s_stop_new_streams_and_close(connection);
    H2_CONNECTION_LOGF(INFO, connection, "Shutting down connection with error code %d (%s).", error_code,
                       zuro_error_name(error_code));
    zuro_channel_shutdown(connection->base.channel_slot->channel, error_code);
}

/* Write runs. */

static void s_on_message_written(struct zuro_channel* channel, struct zuro_io_message* message, int error_code,
                                 void* user_data) {
    (void)message;
    struct zuro_h2_connection* connection = user_data;
    // The outcome of a message decides how the run goes on. An error ends the connection, and the
    // active flag stays set, which does no harm because is_writing_stopped has been set and is
    // tested before the flag matters.
    if (error_code != 0) {
        H2_CONNECTION_LOGF(ERROR, connection, "Message did not write to network, error %s", zuro_error_name(error_code));
        zuro_h2_connection_shutdown_due_to_write_error(connection, error_code);
        return;
    }
    H2_CONNECTION_LOG(TRACE, connection, "Message finished writing to network. Rescheduling outgoing frame task");
    // The next message is filled in a task of its own and not directly from this callback. That
    // gives the other tasks of the channel a turn between messages and keeps the stack flat
    // however much there is to send.
    zuro_channel_schedule_task_now(channel, &connection->outgoing_frames_task);
}

// Encodes queued frames from the front until the queue is empty or the message is full. A frame
// leaves the queue only when it is complete, so one that did not fit stays in front and is
// continued in the next message, with current_outgoing_frame still pointing at it.
static int s_encode_outgoing_frames_queue(struct zuro_h2_connection* connection, struct zuro_byte_buf* output) {
    struct zuro_linked_list* queue = &connection->thread_data.outgoing_frames_queue;
    while (!zuro_linked_list_empty(queue)) {
        struct zuro_h2_frame* frame = ZURO_CONTAINER_OF(zuro_linked_list_front(queue), struct zuro_h2_frame, node);
        connection->thread_data.current_outgoing_frame = frame;
        bool complete = false;
        if (zuro_h2_encode_frame(&connection->thread_data.encoder, frame, output, &complete)) {
            H2_CONNECTION_LOGF(ERROR, connection, "Error encoding frame: type=%s stream=%u error=%s",
                               zuro_h2_frame_type_to_str(frame->type), frame->stream_id,
                               zuro_error_name(zuro_last_error()));
            return ZURO_OP_ERR;
        }
        if (!complete) {
            // An unfinished frame normally means that the message is full. If nothing at all was
            // written, even an empty message cannot take the next piece, and trying again would
            // loop without progress; it is therefore an error that closes the connection.
            if (output->len == 0) {
                H2_CONNECTION_LOGF(ERROR, connection,
                                   "Message is too small for encoder. frame-type=%s stream=%u available-space=%zu",
                                   zuro_h2_frame_type_to_str(frame->type), frame->stream_id, output->capacity);
                return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
            }
            H2_CONNECTION_LOG(TRACE, connection, "Outgoing frames task filled message, and has more frames to send later");
            return ZURO_OP_SUCCESS;
        }
        zuro_linked_list_remove(&frame->node);
        // The pointer must not outlive the frame, since the next high-priority frame would be
        // linked behind freed memory. NULL is also the right value: this was the end of the
        // high-priority run, so the frames before it have been written already.
        if (frame == connection->thread_data.last_high_priority_frame) {
            connection->thread_data.last_high_priority_frame = NULL;
        }
        if (frame->is_ack) connection->thread_data.queued_ack_count -= 1;
        zuro_h2_frame_destroy(frame);
        connection->thread_data.current_outgoing_frame = NULL;
    }
    return ZURO_OP_SUCCESS;
}

static int s_encode_data_frames(struct zuro_h2_connection* connection, struct zuro_byte_buf* output) {
    // Called when the frame queue is empty and shares the rest of the message among the streams
    // with a body to send. A stream is taken from the front, writes one DATA frame and goes to the
    // back: with streams A, B and C the frames come out as A, B, C, A and so on until the room or
    // the connection window runs out.
    struct zuro_linked_list* outgoing = &connection->thread_data.outgoing_streams_list;
    if (zuro_linked_list_empty(outgoing)) return ZURO_OP_SUCCESS;
    // Streams whose body has nothing to give right now wait here instead of returning to the
    // outgoing list. Were they put straight back, the loop would ask them again and again without
    // writing a byte.
    struct zuro_linked_list stalled_for_now;
    zuro_linked_list_init(&stalled_for_now);
    int error = 0;
    while (!zuro_linked_list_empty(outgoing)) {
        // Checked before each frame, because the connection window is shared by all streams and
        // every DATA frame uses it up. The streams stay in the outgoing list, so a later
        // WINDOW_UPDATE needs no step to bring them back.
        if (connection->thread_data.window_size_peer <= ZURO_H2_MIN_WINDOW_FOR_DATA) {
            H2_CONNECTION_LOGF(DEBUG, connection,
                               "Peer connection's flow-control window is too small now %u. Connection will stop "
                               "sending DATA until WINDOW_UPDATE is received.",
                               connection->thread_data.window_size_peer);
            break;
        }
        if (output->capacity - output->len < MIN_ROOM_FOR_DATA) {
            H2_CONNECTION_LOG(TRACE, connection, "Outgoing frames task filled message, and has more frames to send later");
            break;
        }
        struct zuro_h2_stream* stream = ZURO_CONTAINER_OF(zuro_linked_list_pop_front(outgoing), struct zuro_h2_stream, node);
        // Copied before encoding: the call can finish the stream and release it, and the log line
        // below still needs the id. For the same reason the case for a completed stream does not
        // touch the stream.
        uint32_t stream_id = stream->base.id;
        enum zuro_h2_data_encode_status status;
        if (zuro_h2_stream_encode_data_frame(stream, &connection->thread_data.encoder, output, &status)) {
            error = zuro_last_error_or_unknown();
            H2_CONNECTION_LOGF(ERROR, connection, "Connection error while encoding DATA on stream %u, %s", stream_id,
                               zuro_error_name(error));
            break;
        }
        switch (status) {
            case ZURO_H2_DATA_ENCODE_COMPLETE:
                break;
            case ZURO_H2_DATA_ENCODE_ONGOING:
                zuro_linked_list_push_back(outgoing, &stream->node);
                break;
            case ZURO_H2_DATA_ENCODE_ONGOING_BODY_STREAM_STALLED:
                zuro_linked_list_push_back(&stalled_for_now, &stream->node);
                break;
            case ZURO_H2_DATA_ENCODE_ONGOING_WAITING_FOR_WRITES:
                // The stream moves to the list of those waiting for the user to write more body
                // data. The flag tells which list the node is in; it is cleared again when the
                // stream completes.
                stream->thread_data.waiting_for_writes = true;
                zuro_linked_list_push_back(&connection->thread_data.waiting_streams_list, &stream->node);
                break;
            case ZURO_H2_DATA_ENCODE_ONGOING_WINDOW_STALLED:
                // This stream's own window is used up, while others may go on. The flag records
                // that the node is in the stalled list, and s_on_window_update moves the stream
                // back only if it is set.
                stream->thread_data.window_stalled = true;
                zuro_linked_list_push_back(&connection->thread_data.stalled_window_streams_list, &stream->node);
                H2_STREAM_LOG(DEBUG, stream,
                              "Peer stream's flow-control window is too small. Data frames on this stream will not be "
                              "sent until WINDOW_UPDATE. ");
                break;
        }
    }
    // Has to happen on the error path as well. The list head is a local variable, and nodes left
    // in it would point into this function's stack after it returns. The streams are asked again
    // when the next message is filled.
    zuro_linked_list_move_all_back(outgoing, &stalled_for_now);
    if (error != 0) return zuro_raise_error(error);
    // No stream has body data ready any more, so the period that began when the list received its
    // first stream is added to the statistics.
    if (zuro_linked_list_empty(outgoing)) {
        uint64_t now = 0;
        if (zuro_channel_current_clock_time(connection->base.channel_slot->channel, &now) == ZURO_OP_SUCCESS) {
            s_add_time_to_statistics(connection->thread_data.outgoing_timestamp_ns, now,
                                     &connection->thread_data.stats.pending_outgoing_stream_ms);
        }
    }
    return ZURO_OP_SUCCESS;
}

static void s_write_outgoing_frames(struct zuro_h2_connection* connection, bool first_try) {
    // The active flag is left set here. Writing does not start again once it has stopped, and
    // s_handler_shutdown tests is_writing_stopped as well, so it does not wait for a run that will
    // not continue.
    if (connection->thread_data.is_writing_stopped) return;
    // Once the write direction is waiting for the GOAWAY, no new DATA is added: otherwise a long
    // body would hold up the shutdown. Frames that are already queued still go out.
    bool may_write_data = connection->thread_data.window_size_peer > ZURO_H2_MIN_WINDOW_FOR_DATA &&
                          !connection->thread_data.channel_shutdown_waiting_for_goaway_to_be_written;
    bool has_data = !zuro_linked_list_empty(&connection->thread_data.outgoing_streams_list);
    if (zuro_linked_list_empty(&connection->thread_data.outgoing_frames_queue) && (!has_data || !may_write_data)) {
        if (!first_try) {
            H2_CONNECTION_LOGF(TRACE, connection,
                               "Outgoing frames task stopped. has_control_frames:%d has_data_frames:%d may_write_data_frames:%d",
                               0, (int)has_data, (int)may_write_data);
        }
        // The run ends here and the next queued frame has to start a new one. If the channel was
        // waiting for the queue to drain, this is the moment it was waiting for, and the shutdown
        // is completed.
        connection->thread_data.is_outgoing_frames_task_active = false;
        if (connection->thread_data.channel_shutdown_waiting_for_goaway_to_be_written) s_finish_shutdown(connection);
        return;
    }
    if (first_try) H2_CONNECTION_LOG(TRACE, connection, "Starting outgoing frames task");
    struct zuro_channel_slot* slot = connection->base.channel_slot;
    struct zuro_io_message* message = zuro_channel_slot_acquire_max_message_for_write(slot);
    if (message == NULL) {
        H2_CONNECTION_LOG(ERROR, connection, "Failed to acquire message from pool, closing connection.");
        zuro_h2_connection_shutdown_due_to_write_error(connection, zuro_last_error_or_unknown());
        return;
    }
    message->on_completion = s_on_message_written;
    message->user_data = connection;
    struct zuro_byte_buf* output = &message->message_data;
    H2_CONNECTION_LOGF(TRACE, connection, "Outgoing frames task acquired message with %zu bytes available",
                       output->capacity - output->len);
    // DATA is added only after the frame queue is empty. If it is not, the message is full and the
    // front frame may be half written, and DATA in the middle of a header block would break the
    // connection for the peer. Control frames also keep their lead over bodies this way.
    if (s_encode_outgoing_frames_queue(connection, output) ||
        (zuro_linked_list_empty(&connection->thread_data.outgoing_frames_queue) && may_write_data &&
         s_encode_data_frames(connection, output))) {
        int error = zuro_last_error_or_unknown();
        zuro_mem_release(message->allocator, message);
        zuro_h2_connection_shutdown_due_to_write_error(connection, error);
        return;
    }
    // It can happen that no stream had a byte to give although the list was not empty. An empty
    // message is not worth sending, so it is given back and the run goes on in a later task, with
    // the active flag still set.
    if (output->len == 0) {
        H2_CONNECTION_LOG(WARN, connection, "Outgoing frames task sent no data, will try again next tick.");
        zuro_mem_release(message->allocator, message);
        zuro_channel_schedule_task_now(slot->channel, &connection->outgoing_frames_task);
        return;
    }
    H2_CONNECTION_LOGF(TRACE, connection, "Outgoing frames task sending message of size %zu", output->len);
    // On success the message belongs to the channel, and s_on_message_written continues the run.
    // On failure it still belongs to this function and has to be released here.
    if (zuro_channel_slot_send_message(slot, message, ZURO_CHANNEL_DIR_WRITE)) {
        int error = zuro_last_error_or_unknown();
        H2_CONNECTION_LOGF(ERROR, connection, "Failed to send channel message: %s. Closing connection.",
                           zuro_error_name(error));
        zuro_mem_release(message->allocator, message);
        zuro_h2_connection_shutdown_due_to_write_error(connection, error);
    }
}

static void s_outgoing_frames_task(struct zuro_channel_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    // A status other than ready means that the task was cancelled while the channel goes away, so
    // nothing may be written any more.
    if (status != ZURO_TASK_STATUS_RUN_READY) return;
    s_write_outgoing_frames(arg, false);
}

/* Streams reaching the thread. */

static void s_move_stream_to_thread(struct zuro_h2_connection* connection, struct zuro_h2_stream* stream,
                                    int new_stream_error_code) {
    // Streams that were activated just before the connection closed arrive here as well. They
    // already have an id and a waiting caller, so they are completed with the error instead of
    // being dropped.
    if (new_stream_error_code != 0) {
        zuro_raise_error(new_stream_error_code);
        H2_STREAM_LOGF(ERROR, stream, "Failed activating stream, error %d (%s)", new_stream_error_code,
                       zuro_error_name(new_stream_error_code));
        zuro_h2_connection_stream_complete(connection, stream, new_stream_error_code);
        return;
    }
    // The limit is the one the peer announced, counted before this stream is added: with a limit
    // of 100, the stream that finds 100 active ones is refused. Streams above the limit fail at
    // once; they are not held back until another one ends.
    size_t active = zuro_hash_table_get_entry_count(&connection->thread_data.active_streams_map);
    if (active >= connection->thread_data.settings_peer[ZURO_HTTP2_SETTINGS_MAX_CONCURRENT_STREAMS]) {
        H2_STREAM_LOG(ERROR, stream, "Failed activating stream, max concurrent streams are reached");
        zuro_raise_error(ZURO_ERROR_HTTP_MAX_CONCURRENT_STREAMS_EXCEEDED);
        zuro_h2_connection_stream_complete(connection, stream, ZURO_ERROR_HTTP_MAX_CONCURRENT_STREAMS_EXCEEDED);
        return;
    }
    // The stream goes into the map before it is activated, so that a failure in activation can be
    // undone by the ordinary completion, which takes it out again.
    if (zuro_hash_table_put(&connection->thread_data.active_streams_map, s_stream_key(stream->base.id), stream, NULL)) {
        H2_STREAM_LOG(ERROR, stream, "Failed inserting stream into map");
        zuro_h2_connection_stream_complete(connection, stream, zuro_last_error_or_unknown());
        return;
    }
    enum zuro_h2_stream_body_state body_state = ZURO_H2_STREAM_BODY_STATE_NONE;
    if (zuro_h2_stream_on_activated(stream, &body_state)) {
        zuro_h2_connection_stream_complete(connection, stream, zuro_last_error_or_unknown());
        return;
    }
    // This is the first active stream, so the period of waiting for responses starts now. It ends
    // when the map becomes empty again.
    if (zuro_hash_table_get_entry_count(&connection->thread_data.active_streams_map) == 1) {
        zuro_channel_current_clock_time(connection->base.channel_slot->channel,
                                        &connection->thread_data.incoming_timestamp_ns);
    }
    // The body decides the list: waiting for the user's writes, ready to send, or no list at all
    // when the stream has no body to send. A node may be in one list at a time, because the links
    // are part of the stream.
    if (body_state == ZURO_H2_STREAM_BODY_STATE_WAITING_WRITES) {
        zuro_linked_list_push_back(&connection->thread_data.waiting_streams_list, &stream->node);
    } else if (body_state == ZURO_H2_STREAM_BODY_STATE_ONGOING) {
        if (zuro_linked_list_empty(&connection->thread_data.outgoing_streams_list)) {
            zuro_channel_current_clock_time(connection->base.channel_slot->channel,
                                            &connection->thread_data.outgoing_timestamp_ns);
        }
        zuro_linked_list_push_back(&connection->thread_data.outgoing_streams_list, &stream->node);
    }
}

// The work other threads handed over: taken whole from the synced lists under the lock.
struct synced_work {
    struct zuro_linked_list streams;
    struct zuro_linked_list frames;
    struct zuro_linked_list settings;
    struct zuro_linked_list pings;
    struct zuro_linked_list goaways;
};

// The caller holds the lock.
static void s_take_synced_work(struct zuro_h2_connection* connection, struct synced_work* work) {
    // Swapping whole lists takes the same short time however much is queued, so other threads are
    // not held up. The target lists have to be initialised and empty, since the swap puts their
    // contents into the synced data.
    zuro_linked_list_init(&work->streams);
    zuro_linked_list_init(&work->frames);
    zuro_linked_list_init(&work->settings);
    zuro_linked_list_init(&work->pings);
    zuro_linked_list_init(&work->goaways);
    zuro_linked_list_swap_contents(&work->streams, &connection->synced_data.pending_stream_list);
    zuro_linked_list_swap_contents(&work->frames, &connection->synced_data.pending_frame_list);
    zuro_linked_list_swap_contents(&work->settings, &connection->synced_data.pending_settings_list);
    zuro_linked_list_swap_contents(&work->pings, &connection->synced_data.pending_ping_list);
    zuro_linked_list_swap_contents(&work->goaways, &connection->synced_data.pending_goaway_list);
}

static void s_cross_thread_work_task(struct zuro_channel_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    struct zuro_h2_connection* connection = arg;
    if (status != ZURO_TASK_STATUS_RUN_READY) return;
    struct synced_work work;
    s_lock(connection);
    // Cleared under the same lock under which the lists are taken. Work added before that is in
    // the lists now, and work added later finds the flag false and schedules a new task, so none
    // is left lying.
    connection->synced_data.is_cross_thread_work_task_scheduled = false;
    s_take_synced_work(connection, &work);
    uint64_t credit = connection->synced_data.window_update_size;
    connection->synced_data.window_update_size = 0;
    // Read once together with the lists, so that all streams of this batch are judged by the same
    // state. If the connection was closed after their activation, they fail here.
    int new_stream_error_code = connection->synced_data.new_stream_error_code;
    s_unlock(connection);
    // The frames keep the order in which the threads queued them. Nothing is written until the end
    // of this function, so all steps in between can queue frames that then share the same
    // messages.
    while (!zuro_linked_list_empty(&work.frames)) {
        zuro_h2_connection_enqueue_outgoing_frame(
            connection, ZURO_CONTAINER_OF(zuro_linked_list_pop_front(&work.frames), struct zuro_h2_frame, node));
    }
    s_send_connection_update_window(connection, credit);
    while (!zuro_linked_list_empty(&work.streams)) {
        s_move_stream_to_thread(connection,
                                ZURO_CONTAINER_OF(zuro_linked_list_pop_front(&work.streams), struct zuro_h2_stream, node),
                                new_stream_error_code);
    }
    // The records have to be in the thread's queues before the frames are written. An
    // acknowledgement that finds no record is treated as a protocol error by the peer, so the
    // write attempt comes last.
    zuro_linked_list_move_all_back(&connection->thread_data.pending_settings_queue, &work.settings);
    zuro_linked_list_move_all_back(&connection->thread_data.pending_ping_queue, &work.pings);
    while (!zuro_linked_list_empty(&work.goaways)) {
        struct zuro_h2_pending_goaway* goaway =
            ZURO_CONTAINER_OF(zuro_linked_list_pop_front(&work.goaways), struct zuro_h2_pending_goaway, node);
        s_send_goaway_frame(connection, goaway->http2_error, goaway->allow_more_streams, goaway->debug_data);
        zuro_mem_release(connection->base.alloc, goaway);
    }
    zuro_h2_connection_try_write_outgoing_frames(connection);
}

// Callers set the scheduled flag under the lock and pass its former value here. Only the one that
// changed it from false to true schedules the task, because one task object must not be scheduled
// twice. The scheduling itself happens outside the lock, which keeps the lock short.
static void s_schedule_cross_thread_work(struct zuro_h2_connection* connection, bool was_scheduled) {
    if (was_scheduled) return;
    H2_CONNECTION_LOG(TRACE, connection, "Scheduling cross-thread work task");
    zuro_channel_schedule_task_now(connection->base.channel_slot->channel, &connection->cross_thread_work_task);
}

int zuro_h2_stream_activate(struct zuro_http_stream* base) {
    struct zuro_h2_stream* stream = (struct zuro_h2_stream*)base;
    struct zuro_h2_connection* connection = s_connection_of(base->owning_connection);
    // The order of the locks is the stream's first and then the connection's. Code that needs both
    // has to keep to it, or two threads could each hold one and wait for the other.
    zuro_mutex_lock(&stream->lock);
    s_lock(connection);
    // An id that is already set means that the stream was activated before. The second call
    // succeeds and does nothing; a second entry would put the same node into the list twice.
    if (base->id != 0) {
        s_unlock(connection);
        zuro_mutex_unlock(&stream->lock);
        return ZURO_OP_SUCCESS;
    }
    int error = connection->synced_data.new_stream_error_code;
    if (error != 0) {
        s_unlock(connection);
        zuro_mutex_unlock(&stream->lock);
        H2_CONNECTION_LOGF(ERROR, connection,
                           "Failed to activate the stream id=%p, new streams are not allowed now. error %d (%s)",
                           (void*)stream, error, zuro_error_name(error));
        return zuro_raise_error(error);
    }
    // The id is drawn and the stream queued under one lock, so the streams reach the thread in the
    // order of their ids. HTTP/2 demands this: the first use of an id closes all lower ones that
    // were still unused.
    uint32_t stream_id = zuro_http_connection_get_next_stream_id(&connection->base);
    // Ids are not reused within a connection. When they run out, activation fails with
    // ZURO_ERROR_HTTP_STREAM_IDS_EXHAUSTED, and further requests need a new connection. The stream
    // keeps id 0 in that case and is not queued.
    if (stream_id == 0 || stream_id > ZURO_H2_STREAM_ID_MAX) {
        s_unlock(connection);
        zuro_mutex_unlock(&stream->lock);
        return zuro_raise_error(ZURO_ERROR_HTTP_STREAM_IDS_EXHAUSTED);
    }
    base->id = stream_id;
    zuro_linked_list_push_back(&connection->synced_data.pending_stream_list, &stream->node);
    stream->synced_data.api_state = ZURO_H2_STREAM_API_STATE_ACTIVE;
    bool was_scheduled = connection->synced_data.is_cross_thread_work_task_scheduled;
    connection->synced_data.is_cross_thread_work_task_scheduled = true;
    s_unlock(connection);
    zuro_mutex_unlock(&stream->lock);
    // The connection holds the stream until it completes.
    __atomic_fetch_add(&base->refcount, 1, __ATOMIC_ACQ_REL);
    base->metrics.stream_id = stream_id;
    s_schedule_cross_thread_work(connection, was_scheduled);
    return ZURO_OP_SUCCESS;
}

/* User operations. */

static struct zuro_http_stream* s_make_request(struct zuro_http_connection* base,
                                               const struct zuro_http_make_request_options* options) {
    // Builds the request stream without sending anything: it gets its id and reaches the
    // connection's lists in zuro_h2_stream_activate. Until then no other thread knows the stream,
    // so its thread_data can be read here without a lock.
    struct zuro_h2_connection* connection = s_connection_of(base);
    struct zuro_h2_stream* stream = zuro_h2_stream_new_request(connection, options);
    if (stream == NULL) {
        H2_CONNECTION_LOGF(ERROR, connection, "Failed to create stream, error %d (%s)", zuro_last_error(),
                           zuro_error_name(zuro_last_error()));
        return NULL;
    }
    s_lock(connection);
    // This is an early answer for the caller and no guarantee. The state can change as soon as the
    // lock is released, and activation tests it again.
    int error = connection->synced_data.new_stream_error_code;
    s_unlock(connection);
    struct zuro_byte_cursor path;
    if (error != 0) {
        zuro_raise_error(error);
        H2_CONNECTION_LOGF(ERROR, connection, "Cannot create request stream, error %d (%s)", error,
                           zuro_error_name(error));
    } else if (zuro_http_message_get_request_path(stream->thread_data.outgoing_message, &path)) {
        zuro_raise_error(ZURO_ERROR_HTTP_INVALID_PATH);
        H2_CONNECTION_LOG(ERROR, connection, "Cannot create request stream, the `:path` header is missing.");
        error = ZURO_ERROR_HTTP_INVALID_PATH;
    }
    if (error != 0) {
        // The stream was not activated and is in no list and no map, so it is destroyed directly
        // instead of going through the completion, which would call back to the user.
        stream->base.vtable->destroy(&stream->base);
        return NULL;
    }
    struct zuro_byte_cursor method = {0};
    zuro_http_message_get_request_method(stream->thread_data.outgoing_message, &method);
    H2_STREAM_LOGF(DEBUG, stream, "Created HTTP/2 request stream, method: %.*s. path: %.*s", (int)method.len,
                   (const char*)method.ptr, (int)path.len, (const char*)path.ptr);
    return &stream->base;
}

// Closes the doors first and shuts the channel down after that, so no request can slip in between.
// The rest follows from the channel: its read direction sends the GOAWAY and its write direction
// completes the streams.
static void s_close(struct zuro_http_connection* base) {
    struct zuro_h2_connection* connection = s_connection_of(base);
    s_stop_new_streams_and_close(connection);
    H2_CONNECTION_LOGF(INFO, connection, "Shutting down connection with error code %d (%s).", 0, zuro_error_name(0));
    zuro_channel_shutdown(base->channel_slot->channel, 0);
}

// Refuses new streams but leaves is_open set, so active streams run on and settings, pings and
// window updates still work. An error code that is already there is kept, because it tells more
// about the cause, for example that a GOAWAY was received.
static void s_stop_new_requests(struct zuro_http_connection* base) {
    struct zuro_h2_connection* connection = s_connection_of(base);
    s_lock(connection);
    if (connection->synced_data.new_stream_error_code == 0) {
        connection->synced_data.new_stream_error_code = ZURO_ERROR_HTTP_CONNECTION_CLOSED;
    }
    s_unlock(connection);
}

static bool s_is_open(const struct zuro_http_connection* base) {
    struct zuro_h2_connection* connection = s_connection_of(base);
    s_lock(connection);
    bool is_open = connection->synced_data.is_open;
    s_unlock(connection);
    return is_open;
}

// The answer describes the moment of the call. A request made right after a true can still fail,
// so callers have to handle that failure anyway.
static bool s_new_requests_allowed(const struct zuro_http_connection* base) {
    struct zuro_h2_connection* connection = s_connection_of(base);
    s_lock(connection);
    bool allowed = connection->synced_data.new_stream_error_code == 0;
    s_unlock(connection);
    return allowed;
}

// Gives connection credit back from any thread. The amounts are summed in the synced data until
// the cross-thread task takes them: calls with 1000 and 500 before it runs lead to one credit of
// 1500. Whether a frame follows is decided later by the window threshold.
void zuro_h2_connection_update_window(struct zuro_http_connection* base, uint32_t increment_size) {
    struct zuro_h2_connection* connection = s_connection_of(base);
    if (increment_size == 0) return;
    // Without manual management the connection returns the credit for every DATA frame by itself.
    // Credit from the user on top of that would be counted twice, so the call is ignored.
    if (!connection->conn_manual_window_management) {
        H2_CONNECTION_LOG(DEBUG, connection,
                          "Connection manual window management is off, update window operations are not supported.");
        return;
    }
    s_lock(connection);
    if (!connection->synced_data.is_open) {
        s_unlock(connection);
        return;
    }
    connection->synced_data.window_update_size =
        s_add_saturating(connection->synced_data.window_update_size, increment_size);
    bool was_scheduled = connection->synced_data.is_cross_thread_work_task_scheduled;
    connection->synced_data.is_cross_thread_work_task_scheduled = true;
    s_unlock(connection);
    s_schedule_cross_thread_work(connection, was_scheduled);
    H2_CONNECTION_LOGF(TRACE, connection, "User requested to update the HTTP/2 connection's flow-control windows by %u.",
                       increment_size);
}

// Queues a frame with its pending record under the lock; fails with ZURO_ERROR_INVALID_STATE once closed.
static int s_queue_request(struct zuro_h2_connection* connection, struct zuro_h2_frame* frame,
                           struct zuro_linked_list_node* record, struct zuro_linked_list* synced_list,
                           const char* closed_text) {
    s_lock(connection);
    if (!connection->synced_data.is_open) {
        s_unlock(connection);
        H2_CONNECTION_LOG(ERROR, connection, closed_text);
        zuro_h2_frame_destroy(frame);
        return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    }
    // Frame and record are added under the same lock, so the records stand in the order of their
    // frames. Acknowledgements carry no reference to the request they answer; the oldest record is
    // taken for each, and a different order would report results to the wrong caller. On failure
    // the frame is destroyed here, while the record stays with the caller.
    zuro_linked_list_push_back(&connection->synced_data.pending_frame_list, &frame->node);
    zuro_linked_list_push_back(synced_list, record);
    bool was_scheduled = connection->synced_data.is_cross_thread_work_task_scheduled;
    connection->synced_data.is_cross_thread_work_task_scheduled = true;
    s_unlock(connection);
    s_schedule_cross_thread_work(connection, was_scheduled);
    return ZURO_OP_SUCCESS;
}

int zuro_h2_connection_change_settings(struct zuro_http_connection* base, const struct zuro_http2_setting* settings_array,
                                       size_t num_settings, zuro_http2_on_change_settings_complete_fn* on_completed,
                                       void* user_data) {
    // Sends new local settings and notes them as pending. They take effect in s_on_settings_ack,
    // because until the peer has acknowledged them it may still send under the old ones. The
    // callback runs at that point, or with an error at shutdown; if this function itself fails,
    // the callback is not called.
    struct zuro_h2_connection* connection = s_connection_of(base);
    if (settings_array == NULL && num_settings != 0) {
        H2_CONNECTION_LOG(ERROR, connection, "Settings_array is NULL and num_settings is not zero.");
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    struct zuro_h2_pending_settings* pending =
        s_pending_settings_new(base->alloc, false, 0, settings_array, num_settings, on_completed, user_data);
    struct zuro_h2_frame* frame = zuro_h2_frame_new_settings(base->alloc, settings_array, num_settings, false);
    if (frame == NULL) {
        H2_CONNECTION_LOGF(ERROR, connection, "Failed to create settings frame, error %s",
                           zuro_error_name(zuro_last_error()));
        zuro_mem_release(base->alloc, pending);
        return ZURO_OP_ERR;
    }
    if (s_queue_request(connection, frame, &pending->node, &connection->synced_data.pending_settings_list,
                        "Failed to change settings, connection is closed or closing.")) {
        zuro_mem_release(base->alloc, pending);
        return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

int zuro_h2_connection_send_ping(struct zuro_http_connection* base, const struct zuro_byte_cursor* optional_opaque_data,
                                 zuro_http2_on_ping_complete_fn* on_completed, void* user_data) {
    struct zuro_h2_connection* connection = s_connection_of(base);
    if (optional_opaque_data != NULL && optional_opaque_data->len != 8) {
        H2_CONNECTION_LOG(ERROR, connection, "Only 8 bytes opaque data supported for PING in HTTP/2");
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    uint64_t started = 0;
    // The time is taken before anything is allocated, so a failing clock leaves nothing to undo.
    // The round trip therefore includes the time the frame spends in our own queue.
    if (zuro_high_res_clock_get_ticks(&started)) {
        H2_CONNECTION_LOGF(ERROR, connection, "Failed getting the time stamp to start PING, error %s",
                           zuro_error_name(zuro_last_error()));
        return ZURO_OP_ERR;
    }
    struct zuro_h2_pending_ping* ping = zuro_mem_calloc(base->alloc, 1, sizeof(*ping));
    // Without data from the caller the eight bytes stay zero from the allocation and are sent like
    // that. The record keeps its copy because the acknowledgement has to bring back the same
    // bytes.
    if (optional_opaque_data != NULL) memcpy(ping->opaque_data, optional_opaque_data->ptr, 8);
    ping->started_time = started;
    ping->on_completed = on_completed;
    ping->user_data = user_data;
    struct zuro_h2_frame* frame = zuro_h2_frame_new_ping(base->alloc, false, ping->opaque_data);
    if (frame == NULL) {
        H2_CONNECTION_LOGF(ERROR, connection, "Failed to create PING frame, error %s", zuro_error_name(zuro_last_error()));
        zuro_mem_release(base->alloc, ping);
        return ZURO_OP_ERR;
    }
    if (s_queue_request(connection, frame, &ping->node, &connection->synced_data.pending_ping_list,
                        "Failed to send ping, connection is closed or closing.")) {
        zuro_mem_release(base->alloc, ping);
        return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

void zuro_h2_connection_send_goaway(struct zuro_http_connection* base, uint32_t http2_error, bool allow_more_streams,
                                    const struct zuro_byte_cursor* optional_debug_data) {
    // Only notes the request; the frame is built on the connection's thread, since the last stream
    // id has to be the one valid there. There is no result to return, so a connection that is
    // closed or closing shows in the log alone.
    struct zuro_h2_connection* connection = s_connection_of(base);
    size_t debug_length = optional_debug_data != NULL ? optional_debug_data->len : 0;
    struct zuro_h2_pending_goaway* goaway = zuro_mem_calloc(base->alloc, 1, sizeof(*goaway) + debug_length);
    goaway->http2_error = http2_error;
    goaway->allow_more_streams = allow_more_streams;
    // The debug bytes are copied behind the record in the same allocation, and the cursor points
    // at that copy. The caller's buffer may therefore go away after the call, while the copy lives
    // exactly as long as the record.
    if (debug_length > 0) memcpy(goaway + 1, optional_debug_data->ptr, debug_length);
    goaway->debug_data = zuro_byte_cursor_from_array(goaway + 1, debug_length);
    if (allow_more_streams && http2_error != 0) {
        H2_CONNECTION_LOGF(DEBUG, connection, "Send goaway with allow more streams on and non-zero error code %s(0x%x)",
                           zuro_http2_error_code_to_str(http2_error), http2_error);
    }
    s_lock(connection);
    if (!connection->synced_data.is_open) {
        s_unlock(connection);
        H2_CONNECTION_LOG(DEBUG, connection, "Goaway not sent, connection is closed or closing.");
        zuro_mem_release(base->alloc, goaway);
        return;
    }
    zuro_linked_list_push_back(&connection->synced_data.pending_goaway_list, &goaway->node);
    bool was_scheduled = connection->synced_data.is_cross_thread_work_task_scheduled;
    connection->synced_data.is_cross_thread_work_task_scheduled = true;
    s_unlock(connection);
    s_schedule_cross_thread_work(connection, was_scheduled);
}

static int s_get_goaway(struct zuro_h2_connection* connection, bool sent, uint32_t* out_http2_error,
                        uint32_t* out_last_stream_id) {
    // Both values are read under one lock, so the code and the id belong to the same GOAWAY. If
    // there has been none, the call fails and the caller's variables keep what they held.
    s_lock(connection);
    uint32_t last = sent ? connection->synced_data.goaway_sent_last_stream_id
                         : connection->synced_data.goaway_received_last_stream_id;
    uint32_t code = sent ? connection->synced_data.goaway_sent_http2_error_code
                         : connection->synced_data.goaway_received_http2_error_code;
    s_unlock(connection);
    if (last == NO_GOAWAY_YET) {
        H2_CONNECTION_LOG(ERROR, connection, sent ? "No GOAWAY has been sent so far." : "No GOAWAY has been received so far.");
        return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    }
    *out_http2_error = code;
    *out_last_stream_id = last;
    return ZURO_OP_SUCCESS;
}

int zuro_h2_connection_get_sent_goaway(struct zuro_http_connection* base, uint32_t* out_http2_error,
                                       uint32_t* out_last_stream_id) {
    return s_get_goaway(s_connection_of(base), true, out_http2_error, out_last_stream_id);
}

int zuro_h2_connection_get_received_goaway(struct zuro_http_connection* base, uint32_t* out_http2_error,
                                           uint32_t* out_last_stream_id) {
    return s_get_goaway(s_connection_of(base), false, out_http2_error, out_last_stream_id);
}

static void s_copy_settings(struct zuro_h2_connection* connection, bool local, struct zuro_http2_setting out[6]) {
    s_lock(connection);
    const uint32_t* values = local ? connection->synced_data.settings_self : connection->synced_data.settings_peer;
    // Settings ids start at 1 and index the tables directly, while the result is packed from 0:
    // the value with id 4 goes to out[3]. The range has six ids, which fits the size of the array,
    // so widening it would need a larger array at each caller.
    for (uint32_t id = ZURO_HTTP2_SETTINGS_BEGIN_RANGE; id < ZURO_HTTP2_SETTINGS_END_RANGE; ++id) {
        out[id - 1] = (struct zuro_http2_setting){id, values[id]};
    }
    s_unlock(connection);
}

void zuro_h2_connection_get_local_settings(const struct zuro_http_connection* base, struct zuro_http2_setting out[6]) {
    s_copy_settings(s_connection_of(base), true, out);
}

void zuro_h2_connection_get_remote_settings(const struct zuro_http_connection* base, struct zuro_http2_setting out[6]) {
    s_copy_settings(s_connection_of(base), false, out);
}

/* The read side: received bytes and every decoded frame. */

static int s_process_read_message(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot,
                                  struct zuro_io_message* message) {
    // Decoding calls the functions of s_decoder_callbacks from within this call, and they only
    // queue frames. What they queued is sent by the write attempt at the end, and the same attempt
    // resumes DATA after a WINDOW_UPDATE.
    struct zuro_h2_connection* connection = handler->impl;
    size_t length = message->message_data.len;
    H2_CONNECTION_LOGF(TRACE, connection, "Begin processing message of size %zu.", length);
    // Bytes that still arrive after reading has stopped are dropped. The decoder must not see
    // them, because after an error its state no longer fits the byte stream.
    if (connection->thread_data.is_reading_stopped) {
        H2_CONNECTION_LOG(ERROR, connection, "Cannot process message because connection is shutting down.");
    } else {
        struct zuro_byte_cursor data = zuro_byte_cursor_from_buf(&message->message_data);
        struct zuro_h2_result result = zuro_h2_decode(connection->thread_data.decoder, &data);
        if (!zuro_h2_result_failed(result)) {
            // Flow control belongs to the HTTP/2 windows: the channel's window never holds data back.
            zuro_channel_slot_increment_read_window(slot, length);
        } else {
            H2_CONNECTION_LOGF(ERROR, connection,
                               "Failure while receiving frames, %s. Sending GOAWAY %s(0x%x) and closing connection",
                               zuro_error_name(result.error_code), zuro_http2_error_code_to_str(result.h2_code),
                               result.h2_code);
            // The GOAWAY is queued and its writing begun before the shutdown starts, so the peer
            // learns the reason. It also lowers the id of the last GOAWAY below the maximum, by
            // which s_handler_shutdown sees that no second one is needed.
            s_send_goaway_frame(connection, result.h2_code, false, (struct zuro_byte_cursor){0});
            zuro_h2_connection_try_write_outgoing_frames(connection);
            connection->thread_data.is_reading_stopped = true;
            s_stop_new_streams_and_close(connection);
            // A failure without an error code of its own must not reach the channel as 0, which
            // would look like an ordinary close.
            int error = result.error_code != 0 ? result.error_code : ZURO_ERROR_HTTP_PROTOCOL_ERROR;
            H2_CONNECTION_LOGF(INFO, connection, "Shutting down connection with error code %d (%s).", error,
                               zuro_error_name(error));
            zuro_channel_shutdown(slot->channel, error);
        }
    }
    // The message is released on every path, including failure, and the function reports success
    // even then: the error has been handled by the shutdown, and the caller must not release the
    // message again.
    zuro_mem_release(message->allocator, message);
    zuro_h2_connection_try_write_outgoing_frames(connection);
    return ZURO_OP_SUCCESS;
}

static struct zuro_h2_result s_get_active_stream(struct zuro_h2_connection* connection, uint32_t stream_id,
                                                 enum zuro_h2_frame_type frame_type, struct zuro_h2_stream** out_stream) {
    *out_stream = NULL;
    struct zuro_hash_element* found = NULL;
    zuro_hash_table_find(&connection->thread_data.active_streams_map, s_stream_key(stream_id), &found);
    if (found != NULL) {
        *out_stream = found->value;
        return zuro_h2_result_success();
    }
    const char* type = zuro_h2_frame_type_to_str(frame_type);
    // Odd ids are opened by the client. An id that has not been given out yet belongs to an idle
    // stream, and a frame for it breaks the protocol: if the next id is 7, a frame for 7 or 9 is
    // an error, while one for 5 concerns a closed stream and is looked up below.
    if (stream_id % 2 == 1) {
        if (stream_id >= (uint32_t)__atomic_load_n(&connection->base.next_stream_id, __ATOMIC_ACQUIRE)) {
            H2_CONNECTION_LOGF(ERROR, connection, "Illegal to receive %s frame on stream id=%u state=IDLE", type, stream_id);
            return zuro_h2_result_from_h2_code(ZURO_HTTP2_ERR_PROTOCOL_ERROR);
        }
    } else {
        if (stream_id > connection->thread_data.latest_peer_initiated_stream_id) {
            H2_CONNECTION_LOGF(ERROR, connection, "Illegal to receive %s frame on stream id=%u state=IDLE", type, stream_id);
            return zuro_h2_result_from_h2_code(ZURO_HTTP2_ERR_PROTOCOL_ERROR);
        }
        // Our GOAWAY told the peer that streams above this id are not processed. Frames it sent
        // before it read that are legitimate and are skipped.
        if (stream_id > connection->thread_data.goaway_sent_last_stream_id) {
            H2_CONNECTION_LOGF(TRACE, connection, "Ignoring %s frame on stream id=%u because GOAWAY sent with last-stream-id=%u",
                               type, stream_id, connection->thread_data.goaway_sent_last_stream_id);
            return zuro_h2_result_success();
        }
    }
    void* cached = NULL;
    // The cached value is the reason itself and not a pointer to it. A miss leaves NULL, so the
    // reasons have to be non-zero: a reason of 0 could not be told from an id that is missing.
    if (zuro_cache_find(connection->thread_data.closed_streams, s_stream_key(stream_id), &cached)) {
        return zuro_h2_result_from_last_error();
    }
    switch ((enum zuro_h2_closed_stream_reason)(uintptr_t)cached) {
        // Both sides have ended the stream. WINDOW_UPDATE and RST_STREAM may still cross our last
        // frame on the way and are ignored; anything else means that the peer goes on after its
        // own end, which is a connection error.
        case ZURO_H2_STREAM_CLOSED_WHEN_BOTH_SIDES_END_STREAM:
            if (frame_type == ZURO_H2_FRAME_T_WINDOW_UPDATE || frame_type == ZURO_H2_FRAME_T_RST_STREAM) {
                H2_CONNECTION_LOGF(TRACE, connection, "Ignoring %s frame on stream id=%u because END_STREAM flag was recently sent.",
                                   type, stream_id);
                return zuro_h2_result_success();
            }
            H2_CONNECTION_LOGF(ERROR, connection, "Illegal to receive %s frame on stream id=%u after END_STREAM has been received.",
                               type, stream_id);
            return zuro_h2_result_from_h2_code(ZURO_HTTP2_ERR_STREAM_CLOSED);
        // The peer sends on a stream that it has reset itself. The answer is a reset for this
        // stream alone, and the other streams of the connection go on.
        case ZURO_H2_STREAM_CLOSED_WHEN_RST_STREAM_RECEIVED: {
            H2_CONNECTION_LOGF(ERROR, connection, "Illegal to receive %s frame on stream id=%u after RST_STREAM has been received",
                               type, stream_id);
            struct zuro_h2_frame* rst =
                zuro_h2_frame_new_rst_stream(connection->base.alloc, stream_id, ZURO_HTTP2_ERR_STREAM_CLOSED);
            if (rst == NULL) {
                H2_CONNECTION_LOGF(ERROR, connection, "Error creating RST_STREAM frame, %s", zuro_error_name(zuro_last_error()));
                return zuro_h2_result_from_last_error();
            }
            zuro_h2_connection_enqueue_outgoing_frame(connection, rst);
            return zuro_h2_result_success();
        }
        // We reset the stream, but the peer may have sent frames before it learned of that. They
        // are expected and ignored.
        case ZURO_H2_STREAM_CLOSED_WHEN_RST_STREAM_SENT:
            H2_CONNECTION_LOGF(TRACE, connection, "Ignoring %s frame on stream id=%u because RST_STREAM was recently sent.",
                               type, stream_id);
            return zuro_h2_result_success();
        default:
            break;
    }
    if (cached != NULL) {
        H2_CONNECTION_LOGF(ERROR, connection, "Invalid state for cached closed stream, stream id=%u", stream_id);
        return (struct zuro_h2_result){ZURO_HTTP2_ERR_INTERNAL_ERROR, ZURO_ERROR_HTTP_PROTOCOL_ERROR};
    }
    // The id was used or skipped, but nothing is known about it. This also hits a correct but very
    // late frame whose stream has dropped out of the cache, so the size of the cache decides how
    // late a frame may come.
    H2_CONNECTION_LOGF(ERROR, connection,
                       "Illegal to receive %s frame on stream id=%u, no memory of closed stream (ID skipped, or removed from cache)",
                       type, stream_id);
    return zuro_h2_result_from_h2_code(ZURO_HTTP2_ERR_PROTOCOL_ERROR);
}

// The variable is declared outside the do block so that the caller can use it after the macro. The
// macro returns from the calling function both for an error and for a frame to be ignored, so
// anything that must happen for every frame, such as counting window bytes, has to come before it.
#define FIND_STREAM_OR_RETURN(connection, stream_id, frame_type, stream_var)                                        \
    struct zuro_h2_stream* stream_var = NULL;                                                                       \
    do {                                                                                                            \
        struct zuro_h2_result find_result = s_get_active_stream(connection, stream_id, frame_type, &stream_var);    \
        if (zuro_h2_result_failed(find_result)) return find_result;                                                 \
        if (stream_var == NULL) return zuro_h2_result_success();                                                    \
    } while (0)

static struct zuro_h2_result s_on_headers_begin(uint32_t stream_id, void* user_data) {
    struct zuro_h2_connection* connection = user_data;
    // Nothing in this runtime serves HTTP/2 requests.
    if (connection->base.is_server) return (struct zuro_h2_result){ZURO_HTTP2_ERR_INTERNAL_ERROR, ZURO_ERROR_UNIMPLEMENTED};
    FIND_STREAM_OR_RETURN(connection, stream_id, ZURO_H2_FRAME_T_HEADERS, stream);
    return zuro_h2_stream_on_decoder_headers_begin(stream);
}

static struct zuro_h2_result s_on_headers_i(uint32_t stream_id, const struct zuro_http_header* header,
                                            enum zuro_http_header_name name_enum,
                                            enum zuro_http_header_block block_type, void* user_data) {
    struct zuro_h2_connection* connection = user_data;
    FIND_STREAM_OR_RETURN(connection, stream_id, ZURO_H2_FRAME_T_HEADERS, stream);
    return zuro_h2_stream_on_decoder_headers_i(stream, header, name_enum, block_type);
}

static struct zuro_h2_result s_on_headers_end(uint32_t stream_id, bool malformed, enum zuro_http_header_block block_type,
                                              void* user_data) {
    struct zuro_h2_connection* connection = user_data;
    FIND_STREAM_OR_RETURN(connection, stream_id, ZURO_H2_FRAME_T_HEADERS, stream);
    return zuro_h2_stream_on_decoder_headers_end(stream, malformed, block_type);
}

static struct zuro_h2_result s_on_push_promise_begin(uint32_t stream_id, uint32_t promised_stream_id, void* user_data) {
    struct zuro_h2_connection* connection = user_data;
    // Promised ids have to rise. After a promise of 4, another for 4 or 2 ends the connection,
    // while 6 is accepted. The latest id also serves as the last stream id in our GOAWAY and as
    // the limit between idle and closed streams for even ids.
    if (promised_stream_id <= connection->thread_data.latest_peer_initiated_stream_id) {
        H2_CONNECTION_LOGF(ERROR, connection, "Newly promised stream ID %u must be higher than previously established ID %u",
                           promised_stream_id, connection->thread_data.latest_peer_initiated_stream_id);
        return zuro_h2_result_from_h2_code(ZURO_HTTP2_ERR_PROTOCOL_ERROR);
    }
    // Stored before the parent stream is looked up: the id counts as used even if the promise is
    // then ignored because its parent is gone, and later frames for it must not be taken for
    // frames on an idle stream.
    connection->thread_data.latest_peer_initiated_stream_id = promised_stream_id;
    FIND_STREAM_OR_RETURN(connection, stream_id, ZURO_H2_FRAME_T_PUSH_PROMISE, stream);
    return zuro_h2_stream_on_decoder_push_promise(stream, promised_stream_id);
}

static struct zuro_h2_result s_on_data_begin(uint32_t stream_id, uint32_t payload_len, uint32_t total_padding_bytes,
                                             bool end_stream, void* user_data) {
    struct zuro_h2_connection* connection = user_data;
    // The test has to come before the subtraction below, because the window is unsigned and would
    // wrap to a huge value. A payload exactly as large as the window is allowed and leaves 0.
    if (payload_len > connection->thread_data.window_size_self) {
        H2_CONNECTION_LOGF(ERROR, connection, "DATA length %u exceeds flow-control window %u.", payload_len,
                           connection->thread_data.window_size_self);
        return zuro_h2_result_from_h2_code(ZURO_HTTP2_ERR_FLOW_CONTROL_ERROR);
    }
    // The connection window pays for every DATA frame, whether or not its stream still exists.
    connection->thread_data.window_size_self -= payload_len;
    struct zuro_h2_stream* stream = NULL;
    struct zuro_h2_result result = s_get_active_stream(connection, stream_id, ZURO_H2_FRAME_T_DATA, &stream);
    if (zuro_h2_result_failed(result)) return result;
    // A stream that is being ignored gets no data, yet the code goes on: its bytes have been taken
    // off the connection window, which the remaining streams share, so the credit step below still
    // has to run.
    if (stream != NULL) {
        result = zuro_h2_stream_on_decoder_data_begin(stream, payload_len, total_padding_bytes, end_stream);
        if (zuro_h2_result_failed(result)) return result;
    }
    // In automatic mode the whole payload is given back at once. In manual mode the user returns
    // credit for the data received, but never sees the padding, so the connection returns that
    // part itself: for 1000 bytes with 100 of padding it credits 100. Without this the window
    // would shrink a little with every padded frame.
    uint64_t credit = connection->conn_manual_window_management ? total_padding_bytes : payload_len;
    if (s_send_connection_update_window(connection, credit)) return zuro_h2_result_from_last_error();
    return zuro_h2_result_success();
}

static struct zuro_h2_result s_on_data_i(uint32_t stream_id, struct zuro_byte_cursor data, void* user_data) {
    struct zuro_h2_connection* connection = user_data;
    FIND_STREAM_OR_RETURN(connection, stream_id, ZURO_H2_FRAME_T_DATA, stream);
    return zuro_h2_stream_on_decoder_data_i(stream, data);
}

static struct zuro_h2_result s_on_end_stream(uint32_t stream_id, void* user_data) {
    struct zuro_h2_connection* connection = user_data;
    struct zuro_hash_element* found = NULL;
    // Looks in the map alone and does not ask s_get_active_stream. A stream that has already
    // completed has nothing left to end, whereas the full check could turn that into a connection
    // error for a stream that both sides ended.
    zuro_hash_table_find(&connection->thread_data.active_streams_map, s_stream_key(stream_id), &found);
    if (found == NULL) return zuro_h2_result_success();
    return zuro_h2_stream_on_decoder_end_stream(found->value);
}

static struct zuro_h2_result s_on_rst_stream(uint32_t stream_id, uint32_t error_code, void* user_data) {
    struct zuro_h2_connection* connection = user_data;
    FIND_STREAM_OR_RETURN(connection, stream_id, ZURO_H2_FRAME_T_RST_STREAM, stream);
    return zuro_h2_stream_on_decoder_rst_stream(stream, error_code);
}

// Acknowledgements queued and not yet written: a peer that keeps sending PINGs or SETTINGS while it reads none
// of the answers would grow the queue without end. Past this many its frames are a flood (a connection error,
// ENHANCE_YOUR_CALM).
#define MAX_QUEUED_ACKS 1000

// The limit counts acknowledgements that wait in the queue, not frames received, so a peer that
// reads its answers may send as many as it likes. With 999 waiting one more is accepted; with 1000
// the next frame ends the connection. PING and SETTINGS share the count.
static bool s_peer_is_flooding(struct zuro_h2_connection* connection, const char* frame_name) {
    if (connection->thread_data.queued_ack_count < MAX_QUEUED_ACKS) return false;
    H2_CONNECTION_LOGF(ERROR, connection,
                       "The peer sends %s frames faster than it reads their acknowledgements (%zu unsent), treating "
                       "them as a flood.",
                       frame_name, connection->thread_data.queued_ack_count);
    return true;
}

static struct zuro_h2_result s_on_ping(const uint8_t opaque_data[8], void* user_data) {
    struct zuro_h2_connection* connection = user_data;
    // Checked before the acknowledgement is created, so a refused frame does not add to the queue.
    if (s_peer_is_flooding(connection, "PING")) return zuro_h2_result_from_h2_code(ZURO_HTTP2_ERR_ENHANCE_YOUR_CALM);
    struct zuro_h2_frame* ack = zuro_h2_frame_new_ping(connection->base.alloc, true, opaque_data);
    if (ack == NULL) {
        H2_CONNECTION_LOGF(ERROR, connection, "Ping ACK frame failed to be sent, error %s", zuro_error_name(zuro_last_error()));
        return zuro_h2_result_from_last_error();
    }
    zuro_h2_connection_enqueue_outgoing_frame(connection, ack);
    return zuro_h2_result_success();
}

static struct zuro_h2_result s_on_ping_ack(const uint8_t opaque_data[8], void* user_data) {
    struct zuro_h2_connection* connection = user_data;
    // An acknowledgement without a waiting PING was never asked for and is a protocol error. A
    // PING acknowledged after its record was completed at shutdown does not get here, since
    // reading has stopped by then.
    if (zuro_linked_list_empty(&connection->thread_data.pending_ping_queue)) {
        H2_CONNECTION_LOG(ERROR, connection, "Received extraneous PING ACK.");
        return zuro_h2_result_from_h2_code(ZURO_HTTP2_ERR_PROTOCOL_ERROR);
    }
    struct zuro_h2_pending_ping* ping = ZURO_CONTAINER_OF(
        zuro_linked_list_pop_front(&connection->thread_data.pending_ping_queue), struct zuro_h2_pending_ping, node);
    struct zuro_h2_result result = zuro_h2_result_success();
    uint64_t round_trip = 0;
    // Pings are answered in order, so the acknowledgement has to carry the bytes of the oldest
    // record. A mismatch means that the two sides no longer agree on what has been answered, and
    // the connection ends.
    if (memcmp(ping->opaque_data, opaque_data, 8) != 0) {
        H2_CONNECTION_LOG(ERROR, connection, "Received PING ACK with mismatched opaque-data.");
        result = zuro_h2_result_from_h2_code(ZURO_HTTP2_ERR_PROTOCOL_ERROR);
    } else {
        uint64_t now = 0;
        if (zuro_high_res_clock_get_ticks(&now)) {
            H2_CONNECTION_LOGF(ERROR, connection, "Failed getting the time stamp when PING ACK received, error %s",
                               zuro_error_name(zuro_last_error()));
            result = zuro_h2_result_from_last_error();
        } else if (now < ping->started_time) {
            zuro_raise_error(ZURO_ERROR_OVERFLOW_DETECTED);
            H2_CONNECTION_LOGF(ERROR, connection, "Overflow from time stamp when PING ACK received, error %s",
                               zuro_error_name(zuro_last_error()));
            result = zuro_h2_result_from_last_error();
        } else {
            round_trip = now - ping->started_time;
            H2_CONNECTION_LOGF(TRACE, connection, "Round trip time is %lf ms, approximately", (double)round_trip / 1000000);
        }
    }
    // The record has left the queue, so no other code can complete it: the callback has to run on
    // the failure paths too. The time is then 0 and the error code tells why.
    if (ping->on_completed != NULL) {
        ping->on_completed(&connection->base, round_trip, result.error_code, ping->user_data);
    }
    zuro_mem_release(connection->base.alloc, ping);
    return result;
}

// Applies a changed initial window size to all streams that are already open, as HTTP/2 requires;
// streams opened later start from the stored setting. self chooses the direction: true for the
// window of data we receive, false for that of data we send. The connection window is not
// affected. The first stream that fails stops the loop, and the caller then ends the connection.
static struct zuro_h2_result s_change_stream_windows(struct zuro_h2_connection* connection, int32_t delta, bool self) {
    for (struct zuro_hash_iter iter = zuro_hash_iter_begin(&connection->thread_data.active_streams_map);
         !zuro_hash_iter_done(&iter); zuro_hash_iter_next(&iter)) {
        struct zuro_h2_result result = zuro_h2_stream_window_size_change(iter.element.value, delta, self);
        if (zuro_h2_result_failed(result)) return result;
    }
    return zuro_h2_result_success();
}

static struct zuro_h2_result s_on_settings(const struct zuro_http2_setting* settings_array, size_t num_settings,
                                           void* user_data) {
    struct zuro_h2_connection* connection = user_data;
    H2_CONNECTION_LOG(TRACE, connection, "Setting frame processing ends");
    if (s_peer_is_flooding(connection, "SETTINGS")) {
        return zuro_h2_result_from_h2_code(ZURO_HTTP2_ERR_ENHANCE_YOUR_CALM);
    }
    struct zuro_h2_frame* ack = zuro_h2_frame_new_settings(connection->base.alloc, NULL, 0, true);
    if (ack == NULL) {
        H2_CONNECTION_LOGF(ERROR, connection, "Settings ACK frame failed to be sent, error %s",
                           zuro_error_name(zuro_last_error()));
        return zuro_h2_result_from_last_error();
    }
    zuro_h2_connection_enqueue_outgoing_frame(connection, ack);
    // Collects the settings whose value really changed, in the order received, for the user's
    // callback. It lives on the stack, so the callback has to copy what it wants to keep.
    struct zuro_http2_setting changed[ZURO_H2_MAX_SETTINGS_PER_FRAME];
    size_t changed_count = 0;
    uint32_t* peer = connection->thread_data.settings_peer;
    for (size_t i = 0; i < num_settings; ++i) {
        struct zuro_http2_setting setting = settings_array[i];
        // A value equal to the present one is skipped, so it neither reaches the encoder nor shows
        // up among the changes.
        if (peer[setting.id] == setting.value) continue;
        switch (setting.id) {
            case ZURO_HTTP2_SETTINGS_HEADER_TABLE_SIZE:
                zuro_h2_frame_encoder_set_setting_header_table_size(&connection->thread_data.encoder, setting.value);
                break;
            case ZURO_HTTP2_SETTINGS_INITIAL_WINDOW_SIZE: {
                // Streams are corrected by the difference and not set to the new value, because
                // they may have used part of their window. Going from 65535 to 16384 gives -49151:
                // a stream that has sent 60000 bytes moves from 5535 to -43616 and has to wait
                // until updates make it positive again. The subtraction is done in 64 bits because
                // the operands are unsigned.
                int32_t delta = (int32_t)((int64_t)setting.value - (int64_t)peer[setting.id]);
                struct zuro_h2_result result = s_change_stream_windows(connection, delta, false);
                if (zuro_h2_result_failed(result)) {
                    H2_CONNECTION_LOG(ERROR, connection,
                                      "Connection error, change to SETTINGS_INITIAL_WINDOW_SIZE caused a stream's "
                                      "flow-control window to exceed the maximum size");
                    return result;
                }
                break;
            }
            case ZURO_HTTP2_SETTINGS_MAX_FRAME_SIZE:
                zuro_h2_frame_encoder_set_setting_max_frame_size(&connection->thread_data.encoder, setting.value);
                break;
            default:
                break;
        }
        peer[setting.id] = setting.value;
        if (changed_count < ZURO_H2_MAX_SETTINGS_PER_FRAME) changed[changed_count++] = setting;
    }
    // The copy for other threads is renewed once, after all settings of the frame, so a reader
    // sees the settings from before the frame or from after it but no mixture. It happens before
    // the callback, and the lock is free again while user code runs.
    s_lock(connection);
    memcpy(connection->synced_data.settings_peer, peer, sizeof(connection->synced_data.settings_peer));
    s_unlock(connection);
    if (connection->on_remote_settings_change != NULL) {
        connection->on_remote_settings_change(&connection->base, changed, changed_count, connection->base.user_data);
    }
    return zuro_h2_result_success();
}

static struct zuro_h2_result s_on_settings_ack(void* user_data) {
    struct zuro_h2_connection* connection = user_data;
    if (zuro_linked_list_empty(&connection->thread_data.pending_settings_queue)) {
        H2_CONNECTION_LOG(ERROR, connection, "Received a malicious extra SETTINGS acknowledgment");
        return zuro_h2_result_from_h2_code(ZURO_HTTP2_ERR_PROTOCOL_ERROR);
    }
    // Acknowledgements do not say which SETTINGS frame they answer, so the oldest pending record
    // is taken. That is right because records and frames are queued in the same order.
    struct zuro_h2_pending_settings* pending =
        ZURO_CONTAINER_OF(zuro_linked_list_pop_front(&connection->thread_data.pending_settings_queue),
                          struct zuro_h2_pending_settings, node);
    // The initial SETTINGS is the first sent, so the first acknowledgement is its.
    connection->thread_data.initial_settings_acknowledged = true;
    // settings_self holds what the peer has acknowledged, not what we have asked for. The decoder
    // is switched over here for the same reason: frames the peer sent before its acknowledgement
    // still follow the old limits and must not be refused.
    uint32_t* self = connection->thread_data.settings_self;
    struct zuro_h2_decoder* decoder = connection->thread_data.decoder;
    for (size_t i = 0; i < pending->num_settings; ++i) {
        struct zuro_http2_setting setting = pending->settings_array[i];
        // The tables are indexed by id, so an id outside the known range has to be skipped before
        // the array is read. Such a setting was still sent to the peer; it merely has no effect on
        // this side.
        if (setting.id < ZURO_HTTP2_SETTINGS_BEGIN_RANGE || setting.id >= ZURO_HTTP2_SETTINGS_END_RANGE ||
            self[setting.id] == setting.value) {
            continue;
        }
        switch (setting.id) {
            case ZURO_HTTP2_SETTINGS_HEADER_TABLE_SIZE:
                zuro_h2_decoder_set_setting_header_table_size(decoder, setting.value);
                break;
            case ZURO_HTTP2_SETTINGS_ENABLE_PUSH:
                zuro_h2_decoder_set_setting_enable_push(decoder, setting.value);
                break;
            case ZURO_HTTP2_SETTINGS_INITIAL_WINDOW_SIZE: {
                int32_t delta = (int32_t)((int64_t)setting.value - (int64_t)self[setting.id]);
                // This concerns the windows for data we receive. Raising the value from 65535 to
                // 100000 gives every open stream 34465 bytes more, and it does so now because the
                // peer counts with the new value from its acknowledgement on.
                struct zuro_h2_result result = s_change_stream_windows(connection, delta, true);
                if (zuro_h2_result_failed(result)) {
                    H2_CONNECTION_LOG(ERROR, connection,
                                      "Connection error, change to SETTINGS_INITIAL_WINDOW_SIZE from internal caused a "
                                      "stream's flow-control window to exceed the maximum size");
                    // The record has already been taken from the queue, so the shutdown will not
                    // find it. The caller has to be told here and the record freed here, or the
                    // request would stay unanswered and its memory lost.
                    if (pending->on_completed != NULL) {
                        pending->on_completed(&connection->base, result.error_code, pending->user_data);
                    }
                    zuro_mem_release(connection->base.alloc, pending);
                    return result;
                }
                break;
            }
            case ZURO_HTTP2_SETTINGS_MAX_FRAME_SIZE:
                zuro_h2_decoder_set_setting_max_frame_size(decoder, setting.value);
                break;
            case ZURO_HTTP2_SETTINGS_MAX_HEADER_LIST_SIZE:
                zuro_h2_decoder_set_setting_max_header_list_size(decoder, setting.value);
                break;
            default:
                break;
        }
        // Stored only after the decoder or the streams have taken the value. The window case needs
        // the old value for its difference, so this line cannot move up.
        self[setting.id] = setting.value;
    }
    // Published before the callback, so that a caller told of the change reads the new values.
    s_lock(connection);
    memcpy(connection->synced_data.settings_self, self, sizeof(connection->synced_data.settings_self));
    s_unlock(connection);
    if (pending->on_completed != NULL) pending->on_completed(&connection->base, 0, pending->user_data);
    zuro_mem_release(connection->base.alloc, pending);
    return zuro_h2_result_success();
}

static struct zuro_h2_result s_on_goaway(uint32_t last_stream, uint32_t error_code, struct zuro_byte_cursor debug_data,
                                         void* user_data) {
    struct zuro_h2_connection* connection = user_data;
    // The last stream id may fall from one GOAWAY to the next but not rise. It starts at the
    // maximum, so a first GOAWAY is accepted with any id. After 9 a 5 is fine, but a 7 after that
    // is an error: stream 7 has already been failed as not processed and may have been repeated
    // elsewhere.
    if (last_stream > connection->thread_data.goaway_received_last_stream_id) {
        H2_CONNECTION_LOGF(ERROR, connection,
                           "Received GOAWAY with invalid last-stream-id=%u, must not exceed previous last-stream-id=%u",
                           last_stream, connection->thread_data.goaway_received_last_stream_id);
        return zuro_h2_result_from_h2_code(ZURO_HTTP2_ERR_PROTOCOL_ERROR);
    }
    // New streams are refused before the active ones are completed. A completion callback that
    // repeats its request at once is then turned away from this connection instead of being queued
    // on one the peer is leaving.
    s_lock(connection);
    connection->synced_data.new_stream_error_code = ZURO_ERROR_HTTP_GOAWAY_RECEIVED;
    connection->synced_data.goaway_received_last_stream_id = last_stream;
    connection->synced_data.goaway_received_http2_error_code = error_code;
    s_unlock(connection);
    connection->thread_data.goaway_received_last_stream_id = last_stream;
    H2_CONNECTION_LOGF(DEBUG, connection, "Received GOAWAY error-code=%s(0x%x) last-stream-id=%u",
                       zuro_http2_error_code_to_str(error_code), error_code, last_stream);
    // Streams above the last id will never be processed by the peer: they end now, safe to retry elsewhere.
    s_complete_active_streams(connection, last_stream, ZURO_ERROR_HTTP_GOAWAY_RECEIVED,
                              "stream ID is higher than GOAWAY last stream ID, please retry this stream on a new connection.");
    if (connection->on_goaway_received != NULL) {
        connection->on_goaway_received(&connection->base, last_stream, error_code, debug_data, connection->base.user_data);
    }
    return zuro_h2_result_success();
}

static struct zuro_h2_result s_on_window_update(uint32_t stream_id, uint32_t increment, void* user_data) {
    struct zuro_h2_connection* connection = user_data;
    // Stream id 0 addresses the window of the whole connection, any other id that of one stream.
    if (stream_id == 0) {
        if (increment == 0) {
            H2_CONNECTION_LOG(ERROR, connection, "Window update frame with 0 increment size");
            return zuro_h2_result_from_h2_code(ZURO_HTTP2_ERR_PROTOCOL_ERROR);
        }
        // The sum is formed in 64 bits, so it cannot wrap before it is compared with the maximum.
        // Reaching the maximum exactly is allowed; one byte more is a flow-control error.
        uint64_t window = (uint64_t)connection->thread_data.window_size_peer + increment;
        if (window > ZURO_H2_WINDOW_UPDATE_MAX) {
            H2_CONNECTION_LOG(ERROR, connection,
                              "Window update frame causes the connection flow-control window exceeding the maximum size");
            return zuro_h2_result_from_h2_code(ZURO_HTTP2_ERR_FLOW_CONTROL_ERROR);
        }
        if (connection->thread_data.window_size_peer <= ZURO_H2_MIN_WINDOW_FOR_DATA) {
            H2_CONNECTION_LOGF(DEBUG, connection,
                               "Peer connection's flow-control window is resumed from too small to %u. Connection will "
                               "resume sending DATA.",
                               (uint32_t)window);
        }
        // No stream has to be moved: those held up by the connection window stayed in the outgoing
        // list. Writing resumes with the attempt at the end of s_process_read_message.
        connection->thread_data.window_size_peer = (uint32_t)window;
        return zuro_h2_result_success();
    }
    FIND_STREAM_OR_RETURN(connection, stream_id, ZURO_H2_FRAME_T_WINDOW_UPDATE, stream);
    bool resumed = false;
    struct zuro_h2_result result = zuro_h2_stream_on_decoder_window_update(stream, increment, &resumed);
    if (zuro_h2_result_failed(result)) return result;
    // Both conditions are needed. The stream's window may have reopened while the stream has no
    // more body or waits for the user's writes; it is then not in the stalled list, and moving it
    // would send it to the writer with nothing to send.
    if (resumed && stream->thread_data.window_stalled) {
        stream->thread_data.window_stalled = false;
        H2_STREAM_LOGF(DEBUG, stream,
                       "Peer stream's flow-control window is resumed from 0 or negative to %u Stream will resume sending data.",
                       (uint32_t)stream->thread_data.window_size_peer);
        zuro_linked_list_remove(&stream->node);
        zuro_linked_list_push_back(&connection->thread_data.outgoing_streams_list, &stream->node);
    }
    return zuro_h2_result_success();
}

static const struct zuro_h2_decoder_callbacks s_decoder_callbacks = {
    .on_headers_begin = s_on_headers_begin,
    .on_headers_i = s_on_headers_i,
    .on_headers_end = s_on_headers_end,
    .on_push_promise_begin = s_on_push_promise_begin,
    .on_data_begin = s_on_data_begin,
    .on_data_i = s_on_data_i,
    .on_end_stream = s_on_end_stream,
    .on_rst_stream = s_on_rst_stream,
    .on_ping_ack = s_on_ping_ack,
    .on_ping = s_on_ping,
    .on_settings_ack = s_on_settings_ack,
    .on_settings = s_on_settings,
    .on_goaway = s_on_goaway,
    .on_window_update = s_on_window_update,
};

/* Channel handler: installation, shutdown, destruction. */

// A peer that never acknowledges the first SETTINGS would keep the connection unusable for ever.
static void s_initial_settings_timeout_task(struct zuro_channel_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    struct zuro_h2_connection* connection = arg;
    // The timer is not cancelled when the acknowledgement arrives, so it has to find out for
    // itself whether it is still wanted. It also does nothing when reading has stopped, because a
    // shutdown is then under way for another reason.
    if (status != ZURO_TASK_STATUS_RUN_READY || connection->thread_data.initial_settings_acknowledged ||
        connection->thread_data.is_reading_stopped) {
        return;
    }
    H2_CONNECTION_LOGF(ERROR, connection, "The peer did not acknowledge the initial SETTINGS within %" PRIu64 " ms.",
                       connection->initial_settings_timeout_ms);
    // The same order as after a decoding error: GOAWAY first, then no more reading and no new
    // streams, and the channel shutdown last, so the frame is on its way before the connection
    // closes.
    s_send_goaway_frame(connection, ZURO_HTTP2_ERR_SETTINGS_TIMEOUT, false, (struct zuro_byte_cursor){0});
    zuro_h2_connection_try_write_outgoing_frames(connection);
    connection->thread_data.is_reading_stopped = true;
    s_stop_new_streams_and_close(connection);
    zuro_channel_shutdown(connection->base.channel_slot->channel, ZURO_ERROR_HTTP_CONNECTION_CLOSED);
}

// The preface travels alone in the first message, ahead of every frame. Non-zero when it could not be sent
// (the connection is stopping then).
static int s_send_client_preface(struct zuro_h2_connection* connection, struct zuro_channel_slot* slot) {
    // The preface bypasses the frame queue because it is not a frame. On success the channel owns
    // the message; on failure, whether in writing or in sending, it is still ours and is released
    // below.
    struct zuro_io_message* preface = zuro_channel_acquire_message_from_pool(slot->channel, ZURO_IO_MESSAGE_APPLICATION_DATA,
                                                                             sizeof(s_client_preface) - 1);
    if (preface == NULL || !zuro_byte_buf_write(&preface->message_data, s_client_preface, sizeof(s_client_preface) - 1) ||
        zuro_channel_slot_send_message(slot, preface, ZURO_CHANNEL_DIR_WRITE)) {
        if (preface != NULL) zuro_mem_release(preface->allocator, preface);
        H2_CONNECTION_LOGF(ERROR, connection, "Failed to send client connection preface string, %s",
                           zuro_error_name(zuro_last_error()));
        zuro_h2_connection_shutdown_due_to_write_error(connection, zuro_last_error_or_unknown());
        return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

static void s_on_handler_installed(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot) {
    // The first work of the connection on its channel. The slot has to be stored before anything
    // else, since sending, scheduling and shutting down all go through it. A failed preface ends
    // the function, because no frame may follow a preface that was not sent.
    struct zuro_h2_connection* connection = handler->impl;
    connection->base.channel_slot = slot;
    zuro_channel_acquire_hold(slot->channel);
    if (!connection->base.is_server && s_send_client_preface(connection, slot)) return;
    struct zuro_h2_pending_settings* initial = connection->thread_data.init_pending_settings;
    // The record now belongs to this function and then to the pending queue. Were the pointer left
    // in place, the handler's destruction would free the record a second time.
    connection->thread_data.init_pending_settings = NULL;
    struct zuro_h2_frame* settings =
        zuro_h2_frame_new_settings(connection->base.alloc, initial->settings_array, initial->num_settings, false);
    if (settings == NULL) {
        H2_CONNECTION_LOGF(ERROR, connection, "Failed to create the initial settings frame, error %s",
                           zuro_error_name(zuro_last_error()));
        zuro_mem_release(connection->base.alloc, initial);
        zuro_h2_connection_shutdown_due_to_write_error(connection, zuro_last_error_or_unknown());
        return;
    }
    // The record was made in the constructor without user data, as the connection had none yet; it
    // is filled in here so that the callback for the initial settings receives it.
    initial->user_data = connection->base.user_data;
    // Queued as the first record, before the write attempt at the end, so that the first
    // acknowledgement from the peer finds it.
    zuro_linked_list_push_back(&connection->thread_data.pending_settings_queue, &initial->node);
    zuro_h2_connection_enqueue_outgoing_frame(connection, settings);
    // A connection that returns its credit by itself does not need the window to hold the peer
    // back, so it is opened fully at once: 65535 from the protocol plus this increment is the
    // maximum. With manual management the window stays at 65535 until the user gives credit.
    if (!connection->conn_manual_window_management) {
        struct zuro_h2_frame* update =
            zuro_h2_frame_new_window_update(connection->base.alloc, 0, INITIAL_CONNECTION_WINDOW_UPDATE);
        zuro_h2_connection_enqueue_outgoing_frame(connection, update);
        connection->thread_data.window_size_self += INITIAL_CONNECTION_WINDOW_UPDATE;
    }
    if (connection->initial_settings_timeout_ms > 0) {
        uint64_t now = 0;
        zuro_channel_current_clock_time(slot->channel, &now);
        uint64_t ms = connection->initial_settings_timeout_ms;
        // Guards the conversion to nanoseconds against overflow, and the sum with the present time
        // saturates as well: a time-out of 10000 ms becomes 10000000000 ns, while an absurdly
        // large one means practically never instead of wrapping to an early moment. A time-out of
        // 0 sets no timer.
        uint64_t delay_ns = ms > UINT64_MAX / 1000000ULL ? UINT64_MAX : ms * 1000000ULL;
        zuro_channel_schedule_task_future(slot->channel, &connection->initial_settings_timeout_task,
                                          s_add_saturating(now, delay_ns));
    }
    zuro_h2_connection_try_write_outgoing_frames(connection);
}

// Completes the write direction of the shutdown. It is reached directly from s_handler_shutdown,
// from the writer when its queue has drained, or after a write error during that wait. Everything
// a caller still waits for is answered here, since no frame will be read or written afterwards.
static void s_finish_shutdown(struct zuro_h2_connection* connection) {
    H2_CONNECTION_LOG(TRACE, connection, "Finishing HTTP/2 handler shutdown");
    // Cleared first, because the flag is what lets the writer and the error path call this
    // function. With it cleared, nothing that happens below can start the shutdown a second time.
    connection->thread_data.channel_shutdown_waiting_for_goaway_to_be_written = false;
    connection->thread_data.is_writing_stopped = true;
    s_stop_new_streams_and_close(connection);
    s_complete_active_streams(connection, 0, ZURO_ERROR_HTTP_CONNECTION_CLOSED, NULL);
    struct synced_work work;
    s_lock(connection);
    // The connection was closed under this lock just above, and every function that adds work
    // checks that state under it. This is therefore the last work there can be, and a cross-thread
    // task that still runs finds the lists empty.
    s_take_synced_work(connection, &work);
    s_unlock(connection);
    while (!zuro_linked_list_empty(&work.streams)) {
        struct zuro_h2_stream* stream =
            ZURO_CONTAINER_OF(zuro_linked_list_pop_front(&work.streams), struct zuro_h2_stream, node);
        // These streams were activated but never reached the map, so the loop over the active
        // streams did not see them. They are completed in the same way and their callers are told.
        zuro_h2_connection_stream_complete(connection, stream, ZURO_ERROR_HTTP_CONNECTION_CLOSED);
    }
    // Frames that other threads queued are destroyed here. Those already in the outgoing queue
    // stay until s_handler_destroy, because one of them may be half encoded and still be referred
    // to as the current frame.
    s_destroy_frames(&work.frames);
    // The callbacks run after the lock has been released, so user code may call back into the
    // connection. Requests that were never sent and requests that still wait for an
    // acknowledgement get the same error.
    s_complete_pending_settings(connection, &work.settings);
    s_complete_pending_pings(connection, &work.pings);
    s_complete_pending_settings(connection, &connection->thread_data.pending_settings_queue);
    s_complete_pending_pings(connection, &connection->thread_data.pending_ping_queue);
    while (!zuro_linked_list_empty(&work.goaways)) {
        zuro_mem_release(connection->base.alloc,
                         ZURO_CONTAINER_OF(zuro_linked_list_pop_front(&work.goaways), struct zuro_h2_pending_goaway, node));
    }
    zuro_channel_slot_on_handler_shutdown_complete(connection->base.channel_slot, ZURO_CHANNEL_DIR_WRITE,
                                                   connection->thread_data.channel_shutdown_error_code,
                                                   connection->thread_data.channel_shutdown_immediately);
}

static int s_handler_shutdown(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot,
                              enum zuro_channel_direction dir, int error_code, bool free_scarce_resources_immediately) {
    struct zuro_h2_connection* connection = handler->impl;
    H2_CONNECTION_LOGF(TRACE, connection, "Channel shutting down in %s direction with error code %d (%s).",
                       dir == ZURO_CHANNEL_DIR_READ ? "read" : "write", error_code, zuro_error_name(error_code));
    // The channel shuts the read direction down before the write direction. The first part stops
    // reading and queues the GOAWAY; the second waits for it to be written and then completes the
    // streams.
    if (dir == ZURO_CHANNEL_DIR_READ) {
        connection->thread_data.is_reading_stopped = true;
        s_stop_new_streams_and_close(connection);
        // A GOAWAY the user asked for may still lie in the synced list, since its task need not
        // have run yet. It is taken now, so that the user's error code and debug data go out ahead
        // of the general GOAWAY below.
        struct zuro_linked_list goaways;
        zuro_linked_list_init(&goaways);
        s_lock(connection);
        zuro_linked_list_swap_contents(&goaways, &connection->synced_data.pending_goaway_list);
        s_unlock(connection);
        while (!zuro_linked_list_empty(&goaways)) {
            struct zuro_h2_pending_goaway* goaway =
                ZURO_CONTAINER_OF(zuro_linked_list_pop_front(&goaways), struct zuro_h2_pending_goaway, node);
            s_send_goaway_frame(connection, goaway->http2_error, goaway->allow_more_streams, goaway->debug_data);
            zuro_mem_release(connection->base.alloc, goaway);
        }
        // The maximum stands both for no GOAWAY at all and for one that still allowed more
        // streams; in either case the peer has not been told the real last stream. Any lower value
        // means that the final GOAWAY has been queued already, for instance after a decoding
        // error.
        if (connection->thread_data.goaway_sent_last_stream_id == ZURO_H2_STREAM_ID_MAX) {
            s_send_goaway_frame(connection, error_code == 0 ? ZURO_HTTP2_ERR_NO_ERROR : ZURO_HTTP2_ERR_INTERNAL_ERROR,
                                false, (struct zuro_byte_cursor){0});
        }
        zuro_h2_connection_try_write_outgoing_frames(connection);
        return zuro_channel_slot_on_handler_shutdown_complete(slot, dir, error_code, free_scarce_resources_immediately);
    }
    // Kept in the connection because the shutdown may be finished much later from the writer,
    // which has no access to these arguments.
    connection->thread_data.channel_shutdown_error_code = error_code;
    connection->thread_data.channel_shutdown_immediately = free_scarce_resources_immediately;
    connection->thread_data.channel_shutdown_waiting_for_goaway_to_be_written = true;
    // Waiting makes sense only while a write run is active that will drain the queue and then
    // finish the shutdown. Without one, or after writing has stopped, nobody would call
    // s_finish_shutdown again; and when resources have to be freed at once, the GOAWAY is not
    // waited for.
    if (free_scarce_resources_immediately || connection->thread_data.is_writing_stopped ||
        !connection->thread_data.is_outgoing_frames_task_active) {
        s_finish_shutdown(connection);
    } else {
        H2_CONNECTION_LOG(TRACE, connection, "HTTP/2 handler will finish shutdown once GOAWAY frame is written");
    }
    return ZURO_OP_SUCCESS;
}

// Also called from the constructor when it fails, on a connection that is only partly set up. The
// steps here rely on members that were not reached being zero and on the lists and the mutex being
// initialised before the first possible failure.
static void s_handler_destroy(struct zuro_channel_handler* handler) {
    struct zuro_h2_connection* connection = handler->impl;
    H2_CONNECTION_LOG(TRACE, connection, "Destroying connection");
    s_destroy_frames(&connection->thread_data.outgoing_frames_queue);
    // Still set only if the handler was never installed or the preface could not be sent. After
    // that the record belongs to the pending queue and is freed there.
    zuro_mem_release(connection->base.alloc, connection->thread_data.init_pending_settings);
    zuro_h2_decoder_destroy(connection->thread_data.decoder);
    zuro_h2_frame_encoder_clean_up(&connection->thread_data.encoder);
    zuro_hash_table_clean_up(&connection->thread_data.active_streams_map);
    if (connection->thread_data.closed_streams != NULL) zuro_cache_destroy(connection->thread_data.closed_streams);
    zuro_mutex_clean_up(&connection->synced_data.lock);
    zuro_mem_release(connection->base.alloc, connection);
}

// This handler is the last one of its channel, so no handler above it passes messages down.
// Requests enter through make_request instead, and a message that arrives here is refused and
// stays with its sender.
static int s_refuse_write(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot,
                          struct zuro_io_message* message) {
    (void)handler;
    (void)slot;
    (void)message;
    return zuro_raise_error(ZURO_ERROR_UNIMPLEMENTED);
}

// There is no reader above this handler that could open its window. Back pressure works through
// the HTTP/2 windows, so a call to this function is refused.
static int s_refuse_window(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot, size_t size) {
    (void)handler;
    (void)slot;
    (void)size;
    return zuro_raise_error(ZURO_ERROR_UNIMPLEMENTED);
}

// The largest possible size, so that the channel does not hold bytes back on its own. Control
// frames have to be read at any time, even when the user takes no data.
static size_t s_initial_window_size(struct zuro_channel_handler* handler) {
    (void)handler;
    return SIZE_MAX;
}

static size_t s_message_overhead(struct zuro_channel_handler* handler) {
    (void)handler;
    return ZURO_H2_FRAME_PREFIX_SIZE;
}

// Begins a new interval of the statistics. was_inactive starts as true if no stream is active now
// and is set again when the last one ends, so it says whether the connection was idle at some
// moment of the interval, not whether it is idle at its end.
static void s_reset_statistics(struct zuro_channel_handler* handler) {
    struct zuro_h2_connection* connection = handler->impl;
    zuro_crt_statistics_http2_channel_reset(&connection->thread_data.stats);
    connection->thread_data.stats.was_inactive =
        zuro_hash_table_get_entry_count(&connection->thread_data.active_streams_map) == 0;
}

static void s_gather_statistics(struct zuro_channel_handler* handler, struct zuro_array_list* stats_list) {
    struct zuro_h2_connection* connection = handler->impl;
    uint64_t now = 0;
    if (zuro_channel_current_clock_time(connection->base.channel_slot->channel, &now) == ZURO_OP_SUCCESS) {
        if (!zuro_linked_list_empty(&connection->thread_data.outgoing_streams_list)) {
            // A period that is still open is counted up to now, and its start then moves to now.
            // Without moving it the same time would be counted again at the next gathering: a
            // stream that is active for 5 seconds and is sampled after 2 adds 2 and later 3.
            s_add_time_to_statistics(connection->thread_data.outgoing_timestamp_ns, now,
                                     &connection->thread_data.stats.pending_outgoing_stream_ms);
            connection->thread_data.outgoing_timestamp_ns = now;
        }
        if (zuro_hash_table_get_entry_count(&connection->thread_data.active_streams_map) > 0) {
            s_add_time_to_statistics(connection->thread_data.incoming_timestamp_ns, now,
                                     &connection->thread_data.stats.pending_incoming_stream_ms);
            connection->thread_data.incoming_timestamp_ns = now;
        } else {
            connection->thread_data.stats.was_inactive = true;
        }
    }
    // The list takes pointers to statistics, and pushing copies the element from the address
    // given. What is passed is therefore the address of this local pointer, while the statistics
    // themselves stay in the connection.
    void* stats = &connection->thread_data.stats;
    zuro_array_list_push_back(stats_list, &stats);
}

static const struct zuro_http_connection_vtable s_vtable = {
    .channel_handler_vtable =
        {
            .process_read_message = s_process_read_message,
            .process_write_message = s_refuse_write,
            .increment_read_window = s_refuse_window,
            .shutdown = s_handler_shutdown,
            .initial_window_size = s_initial_window_size,
            .message_overhead = s_message_overhead,
            .destroy = s_handler_destroy,
            .reset_statistics = s_reset_statistics,
            .gather_statistics = s_gather_statistics,
        },
    .on_channel_handler_installed = s_on_handler_installed,
    .make_request = s_make_request,
    .close = s_close,
    .stop_new_requests = s_stop_new_requests,
    .is_open = s_is_open,
    .new_requests_allowed = s_new_requests_allowed,
};

// Builds the connection without touching a channel; sending begins in s_on_handler_installed. The
// memory is zeroed, and the error path depends on it. Failures go to one label and return NULL, so
// the caller never receives a partly built connection.
static struct zuro_http_connection* s_connection_new(struct zuro_allocator* allocator, bool manual_window_management,
                                                     size_t initial_window_size,
                                                     const struct zuro_http2_connection_options* options,
                                                     const char* scheme, bool is_server) {
    static const struct zuro_http2_connection_options s_no_options;
    // Missing options are replaced by a static object, which C fills with zeros. The fields below
    // can then be read without further checks, and zero has to keep meaning the default or
    // switched off for each of them.
    if (options == NULL) options = &s_no_options;
    struct zuro_h2_connection* connection = zuro_mem_calloc(allocator, 1, sizeof(*connection));
    connection->base.vtable = &s_vtable;
    connection->base.channel_handler.vtable = &s_vtable.channel_handler_vtable;
    connection->base.channel_handler.alloc = allocator;
    connection->base.channel_handler.impl = connection;
    connection->base.alloc = allocator;
    connection->base.http_version = ZURO_HTTP_VERSION_2;
    connection->base.refcount = 1;
    // Clients use odd ids and servers even ones, so both sides can open streams without agreeing
    // on an id first. Id 0 is left out because it stands for the connection.
    connection->base.next_stream_id = is_server ? 2 : 1;
    connection->base.stream_manual_window_management = manual_window_management;
    // The pointer is stored as it is, so the string has to live as long as the connection.
    connection->scheme = scheme;
    connection->base.is_server = is_server;
    connection->on_goaway_received = options->on_goaway_received;
    connection->on_remote_settings_change = options->on_remote_settings_change;
    connection->conn_manual_window_management = options->conn_manual_window_management;
    connection->conn_window_size_threshold_to_send_update = options->conn_window_size_threshold_to_send_update != 0
                                                                ? options->conn_window_size_threshold_to_send_update
                                                                : DEFAULT_CONN_WINDOW_THRESHOLD;
    // A stream window cannot exceed the protocol's maximum, so a larger threshold is cut down to
    // it. A threshold of 0 is kept as 0 and, unlike that of the connection, gets no default.
    connection->stream_window_size_threshold_to_send_update =
        options->stream_window_size_threshold_to_send_update > ZURO_H2_WINDOW_UPDATE_MAX
            ? ZURO_H2_WINDOW_UPDATE_MAX
            : options->stream_window_size_threshold_to_send_update;
    zuro_channel_task_init(&connection->cross_thread_work_task, s_cross_thread_work_task, connection,
                           "HTTP/2 cross-thread work");
    zuro_channel_task_init(&connection->outgoing_frames_task, s_outgoing_frames_task, connection, "HTTP/2 outgoing frames");
    zuro_channel_task_init(&connection->initial_settings_timeout_task, s_initial_settings_timeout_task, connection,
                           "HTTP/2 initial settings time-out");
    connection->initial_settings_timeout_ms = options->initial_settings_timeout_ms;
    zuro_linked_list_init(&connection->synced_data.pending_stream_list);
    zuro_linked_list_init(&connection->synced_data.pending_frame_list);
    zuro_linked_list_init(&connection->synced_data.pending_settings_list);
    zuro_linked_list_init(&connection->synced_data.pending_ping_list);
    zuro_linked_list_init(&connection->synced_data.pending_goaway_list);
    zuro_linked_list_init(&connection->thread_data.pending_settings_queue);
    zuro_linked_list_init(&connection->thread_data.pending_ping_queue);
    zuro_linked_list_init(&connection->thread_data.outgoing_streams_list);
    zuro_linked_list_init(&connection->thread_data.stalled_window_streams_list);
    zuro_linked_list_init(&connection->thread_data.waiting_streams_list);
    zuro_linked_list_init(&connection->thread_data.outgoing_frames_queue);
    // The synced copies start one above the largest id, so the getters can tell no GOAWAY from one
    // with the largest id. The thread's copies, set further down, start at the largest id itself,
    // because they serve as upper bounds for the next one.
    connection->synced_data.goaway_sent_last_stream_id = NO_GOAWAY_YET;
    connection->synced_data.goaway_received_last_stream_id = NO_GOAWAY_YET;
    // Together with the lists above this has to come before the first jump to the error label:
    // s_handler_destroy walks the frame queue and cleans up the mutex in any case.
    zuro_mutex_init(&connection->synced_data.lock);
    if (zuro_hash_table_init(&connection->thread_data.active_streams_map, allocator, STREAM_MAP_INITIAL_SIZE,
                             s_stream_id_hash, s_stream_id_eq, NULL, NULL)) {
        H2_CONNECTION_LOGF(ERROR, connection, "Hashtable init error %d (%s).", zuro_last_error(),
                           zuro_error_name(zuro_last_error()));
        goto error;
    }
    size_t max_closed = options->max_closed_streams != 0 ? options->max_closed_streams : DEFAULT_MAX_CLOSED_STREAMS;
    connection->thread_data.closed_streams =
        zuro_cache_new_fifo(allocator, s_stream_id_hash, s_stream_id_eq, NULL, NULL, max_closed);
    if (connection->thread_data.closed_streams == NULL) {
        H2_CONNECTION_LOGF(ERROR, connection, "FIFO cache init error %d (%s).", zuro_last_error(),
                           zuro_error_name(zuro_last_error()));
        goto error;
    }
    // All four tables start from the protocol's defaults. Our own settings from the options are
    // not entered here; they count only after the peer has acknowledged the initial SETTINGS.
    memcpy(connection->thread_data.settings_peer, zuro_h2_settings_initial, sizeof(zuro_h2_settings_initial));
    memcpy(connection->thread_data.settings_self, zuro_h2_settings_initial, sizeof(zuro_h2_settings_initial));
    memcpy(connection->synced_data.settings_peer, zuro_h2_settings_initial, sizeof(zuro_h2_settings_initial));
    memcpy(connection->synced_data.settings_self, zuro_h2_settings_initial, sizeof(zuro_h2_settings_initial));
    connection->thread_data.window_size_peer = zuro_h2_settings_initial[ZURO_HTTP2_SETTINGS_INITIAL_WINDOW_SIZE];
    connection->thread_data.window_size_self = zuro_h2_settings_initial[ZURO_HTTP2_SETTINGS_INITIAL_WINDOW_SIZE];
    connection->thread_data.goaway_received_last_stream_id = ZURO_H2_STREAM_ID_MAX;
    connection->thread_data.goaway_sent_last_stream_id = ZURO_H2_STREAM_ID_MAX;
    zuro_crt_statistics_http2_channel_init(&connection->thread_data.stats);
    connection->thread_data.stats.was_inactive = true;
    connection->synced_data.is_open = true;
    struct zuro_h2_decoder_params params = {
        .alloc = allocator,
        .vtable = &s_decoder_callbacks,
        .userdata = connection,
        .logging_id = connection,
        .is_server = is_server,
        .skip_connection_preface = false,
    };
    connection->thread_data.decoder = zuro_h2_decoder_new(&params);
    if (connection->thread_data.decoder == NULL) {
        H2_CONNECTION_LOGF(ERROR, connection, "Decoder init error %d (%s)", zuro_last_error(),
                           zuro_error_name(zuro_last_error()));
        goto error;
    }
    if (zuro_h2_frame_encoder_init(&connection->thread_data.encoder, allocator, connection)) {
        H2_CONNECTION_LOGF(ERROR, connection, "Encoder init error %d (%s)", zuro_last_error(),
                           zuro_error_name(zuro_last_error()));
        goto error;
    }
    // 65535 is the value the protocol starts with, so it need not be sent. Without manual
    // management the requested size is not used at all, not even when it is too large.
    bool add_initial_window = manual_window_management && (uint64_t)initial_window_size != 65535;
    connection->thread_data.init_pending_settings =
        s_pending_settings_new(allocator, add_initial_window, initial_window_size, options->initial_settings_array,
                               options->num_initial_settings, options->on_initial_settings_completed, NULL);
    // Creating the record fails when the initial window size is above the maximum. The mistake
    // then shows when the connection is created, not later as an error from the peer.
    if (connection->thread_data.init_pending_settings == NULL) goto error;
    return &connection->base;
error:
    H2_CONNECTION_LOG(TRACE, connection, "Destroying connection");
    s_handler_destroy(&connection->base.channel_handler);
    return NULL;
}

struct zuro_http_connection* zuro_h2_connection_new_client(struct zuro_allocator* allocator,
                                                           bool manual_window_management, size_t initial_window_size,
                                                           const struct zuro_http2_connection_options* options,
                                                           const char* scheme) {
    return s_connection_new(allocator, manual_window_management, initial_window_size, options, scheme, false);
}

struct zuro_http_connection* zuro_h2_connection_new_server(struct zuro_allocator* allocator,
                                                           bool manual_window_management, size_t initial_window_size,
                                                           const struct zuro_http2_connection_options* options) {
    return s_connection_new(allocator, manual_window_management, initial_window_size, options, "http", true);
}
