// One request and its response on an HTTP/2 connection. The user's calls (any thread) only record what
// they ask under the stream's lock and hand it to the stream's task on the channel thread; everything
// else (state, windows, frames) runs on that thread. A stream error resets only its stream.

#include <inttypes.h>
#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/assert.h"
#include "runtime/common/clock.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/http/h2_internal.h"
#include "runtime/io/event_loop.h"
#include "runtime/io/stream.h"

// Runs the client side of one HTTP/2 exchange, from building the request to reporting its
// completion. Calls from users leave credit, a reset or body writes in synced_data, and one
// coalesced task moves them into thread_data, which the frame code works on. The connection
// activates the stream, asks it for DATA frames while its outgoing_writes list has entries, and
// passes received frames to the decoder callbacks. Those callbacks answer a stream fault with
// RST_STREAM and still return success, so that a failed result is left for errors that concern the
// connection. Completion cancels the timer and the queued writes before the user's final
// callbacks.
const char* zuro_h2_stream_state_to_str(enum zuro_h2_stream_state state) {
    static const char* const s_names[ZURO_H2_STREAM_STATE_COUNT] = {
        "IDLE", "RESERVED_LOCAL", "RESERVED_REMOTE", "OPEN", "HALF_CLOSED_LOCAL", "HALF_CLOSED_REMOTE", "CLOSED",
    };
    // The cast to unsigned lets one comparison reject both ends: a state of -1 becomes 4294967295
    // and gets the unknown text instead of indexing before the table.
    return (unsigned)state < ZURO_H2_STREAM_STATE_COUNT ? s_names[state] : "*** UNKNOWN ***";
}

// Which frames a client stream may receive in each state (columns: frame types up to unknown).
static const bool s_client_frame_allowed[ZURO_H2_STREAM_STATE_COUNT][ZURO_H2_FRAME_TYPE_COUNT] = {
    [ZURO_H2_STREAM_STATE_RESERVED_REMOTE] = {[ZURO_H2_FRAME_T_HEADERS] = true, [ZURO_H2_FRAME_T_RST_STREAM] = true},
    [ZURO_H2_STREAM_STATE_OPEN] = {[ZURO_H2_FRAME_T_DATA] = true, [ZURO_H2_FRAME_T_HEADERS] = true,
                                   [ZURO_H2_FRAME_T_RST_STREAM] = true, [ZURO_H2_FRAME_T_PUSH_PROMISE] = true,
                                   [ZURO_H2_FRAME_T_WINDOW_UPDATE] = true},
    [ZURO_H2_STREAM_STATE_HALF_CLOSED_LOCAL] = {[ZURO_H2_FRAME_T_DATA] = true, [ZURO_H2_FRAME_T_HEADERS] = true,
                                                [ZURO_H2_FRAME_T_RST_STREAM] = true,
                                                [ZURO_H2_FRAME_T_PUSH_PROMISE] = true,
                                                [ZURO_H2_FRAME_T_WINDOW_UPDATE] = true},
    [ZURO_H2_STREAM_STATE_HALF_CLOSED_REMOTE] = {[ZURO_H2_FRAME_T_RST_STREAM] = true,
                                                 [ZURO_H2_FRAME_T_WINDOW_UPDATE] = true},
};

// Lines written on a user's thread: the stream's state belongs to the channel thread, so they leave it out.
#define H2_STREAM_USER_LOG(level, stream, text)                                                                     \
    ZURO_LOGF_##level(ZURO_LS_HTTP_STREAM, "id=%p: %s", (void*)(stream), text)

static struct zuro_h2_connection* s_connection(struct zuro_h2_stream* stream) {
    return (struct zuro_h2_connection*)stream->base.owning_connection;
}

static uint64_t s_now(void) {
    uint64_t now = 0;
    zuro_high_res_clock_get_ticks(&now);
    return now;
}

// Unsigned addition wraps, so a sum smaller than one operand means overflow. For example,
// UINT64_MAX - 1 plus 5 wraps to 3, which is less than a, and the result is pinned to UINT64_MAX.
// Credit totals therefore stick at the top instead of falling back to a small number.
static uint64_t s_add_saturating(uint64_t a, uint64_t b) {
    return a + b < a ? UINT64_MAX : a + b;
}

// Looks the frame up in the table for the current state; a state without a row there, such as IDLE
// or CLOSED, refuses every type. The function only reports the refusal. The caller decides whether
// to reset the stream or to hand the failure on to the connection.
static struct zuro_h2_result s_check_frame_allowed(struct zuro_h2_stream* stream, enum zuro_h2_frame_type type) {
    if (s_client_frame_allowed[stream->thread_data.state][type]) return zuro_h2_result_success();
    H2_STREAM_LOGF(ERROR, stream, "Malformed message, cannot receive %s frame in %s state",
                   zuro_h2_frame_type_to_str(type), zuro_h2_stream_state_to_str(stream->thread_data.state));
    // The code depends on whether the peer had already finished. DATA in HALF_CLOSED_REMOTE gives
    // STREAM_CLOSED, because the peer has sent END_STREAM, while DATA in RESERVED_REMOTE gives
    // PROTOCOL_ERROR.
    bool closed = stream->thread_data.state == ZURO_H2_STREAM_STATE_HALF_CLOSED_REMOTE ||
                  stream->thread_data.state == ZURO_H2_STREAM_STATE_CLOSED;
    return zuro_h2_result_from_h2_code(closed ? ZURO_HTTP2_ERR_STREAM_CLOSED : ZURO_HTTP2_ERR_PROTOCOL_ERROR);
}

/* Outgoing writes. */

static void s_complete_write(struct zuro_h2_stream* stream, struct zuro_h2_stream_data_write* write, int error_code) {
    if (write->on_complete != NULL) write->on_complete(&stream->base, error_code, write->user_data);
    zuro_input_stream_release(write->data_stream);
    zuro_mem_release(stream->base.alloc, write);
}

// Fails the writes that are still queued, on both sides of the thread boundary. It reads the
// pending list without the lock, so it may run only when no user call can add to that list: after
// api_state has become COMPLETE, or while the stream is being destroyed.
static void s_cancel_pending_writes(struct zuro_h2_stream* stream) {
    // Pending writes are newer than those already handed over, so they go to the back and the
    // callbacks run in the order in which the writes were made.
    zuro_linked_list_move_all_back(&stream->thread_data.outgoing_writes, &stream->synced_data.pending_write_list);
    while (!zuro_linked_list_empty(&stream->thread_data.outgoing_writes)) {
        struct zuro_h2_stream_data_write* write = ZURO_CONTAINER_OF(
            zuro_linked_list_pop_front(&stream->thread_data.outgoing_writes), struct zuro_h2_stream_data_write, node);
        ZURO_LOGF_DEBUG(ZURO_LS_HTTP_STREAM, "Stream closing, cancelling write of stream %p", (void*)write->data_stream);
        s_complete_write(stream, write, ZURO_ERROR_HTTP_STREAM_HAS_COMPLETED);
    }
}

/* Sending RST_STREAM and receive credit. */

static struct zuro_h2_result s_send_rst_and_close(struct zuro_h2_stream* stream, struct zuro_h2_result stream_error) {
    struct zuro_h2_connection* connection = s_connection(stream);
    // The state changes before anything else happens, so a cross-thread task that runs later sees
    // CLOSED and drops what the user asked for.
    stream->thread_data.state = ZURO_H2_STREAM_STATE_CLOSED;
    H2_STREAM_LOGF(DEBUG, stream, "Sending RST_STREAM with error code %s (0x%x). State -> CLOSED",
                   zuro_http2_error_code_to_str(stream_error.h2_code), stream_error.h2_code);
    struct zuro_h2_frame* frame = zuro_h2_frame_new_rst_stream(stream->base.alloc, stream->base.id, stream_error.h2_code);
    ZURO_FATAL_ASSERT(frame != NULL);
    zuro_h2_connection_enqueue_outgoing_frame(connection, frame);
    // Recorded before the connection closes the stream, so the code can already be read through
    // the getter by whatever runs during the close.
    stream->sent_reset_error_code = stream_error.h2_code;
    if (zuro_h2_connection_close_stream(connection, stream, ZURO_H2_STREAM_CLOSED_WHEN_RST_STREAM_SENT,
                                        stream_error.error_code)) {
        return zuro_h2_result_from_last_error();
    }
    return zuro_h2_result_success();
}

static struct zuro_h2_result s_stream_error(struct zuro_h2_stream* stream, uint32_t h2_code) {
    return s_send_rst_and_close(stream, zuro_h2_result_from_h2_code(h2_code));
}

// Adds credit to what is still owed to the peer and sends a WINDOW_UPDATE once our receive window
// has dropped below the threshold. Credit that is not sent stays in pending_window_update_size for
// a later call. It must run on the channel thread, and the caller must treat an error as a failure
// to write.
static int s_send_update_window(struct zuro_h2_stream* stream, uint64_t credit) {
    stream->thread_data.pending_window_update_size =
        s_add_saturating(stream->thread_data.pending_window_update_size, credit);
    uint64_t pending = stream->thread_data.pending_window_update_size;
    if (pending == 0) return ZURO_OP_SUCCESS;
    // Batches small credits into fewer frames. With a window of 65535, a threshold of 32767 and
    // automatic credit for DATA of 16384 bytes, the window goes to 49151 and then 32767 without an
    // update. The third frame leaves 16383, so the pending 49152 is sent and, if it is not capped,
    // the window returns to 65535.
    if (stream->thread_data.window_size_self >= (int64_t)stream->window_size_threshold_to_send_update) {
        H2_STREAM_LOGF(TRACE, stream,
                       "Ignoring sending WINDOW_UPDATE update of size %" PRIu64 ". Current size: %i, threshold: %u pending: %" PRIu64,
                       credit, stream->thread_data.window_size_self, stream->window_size_threshold_to_send_update,
                       pending);
        return ZURO_OP_SUCCESS;
    }
    // Pending credit is a 64-bit total that may be far larger than one frame or the window can
    // take, so only part of it may go out now. A delta of 0 sends nothing, and the credit stays
    // pending.
    uint32_t delta = zuro_h2_window_update_delta(pending, stream->thread_data.window_size_self);
    if (delta != pending) {
        H2_STREAM_LOGF(DEBUG, stream, "Capping window update delta from %" PRIu64 " to %u", pending, delta);
    }
    if (delta == 0) return ZURO_OP_SUCCESS;
    struct zuro_h2_frame* frame = zuro_h2_frame_new_window_update(stream->base.alloc, stream->base.id, delta);
    if (frame == NULL) {
        H2_STREAM_LOGF(ERROR, stream, "WINDOW_UPDATE frame on stream failed to be sent, error %s",
                       zuro_error_name(zuro_last_error()));
        return ZURO_OP_ERR;
    }
    H2_STREAM_LOGF(TRACE, stream, "Sending WINDOW_UPDATE by %u.", delta);
    zuro_h2_connection_enqueue_outgoing_frame(s_connection(stream), frame);
    // Our own window grows as soon as the frame is queued, and only the part sent leaves the
    // pending total. Both lines must use the same delta, or the window and the credit owed would
    // drift apart.
    stream->thread_data.window_size_self += (int32_t)delta;
    stream->thread_data.pending_window_update_size -= delta;
    return ZURO_OP_SUCCESS;
}

/* The stream's cross-thread task. */

static void s_schedule_task_locked(struct zuro_h2_stream* stream, bool* schedule) {
    *schedule = !stream->synced_data.is_cross_thread_work_task_scheduled;
    // The caller must hold the stream's lock. Reading and setting the flag in one locked step
    // means that, of several threads calling at once, just one gets schedule = true and posts the
    // task; the others rely on that same run to pick up their work.
    stream->synced_data.is_cross_thread_work_task_scheduled = true;
}

// Called after the lock is released, and only by the caller that turned the flag on. The same task
// object is used for each run, so posting it twice before it has run must not happen.
static void s_schedule_task(struct zuro_h2_stream* stream) {
    H2_STREAM_USER_LOG(TRACE, stream, "Scheduling stream cross-thread work task");
    // The task holds the stream until it has run.
    __atomic_fetch_add(&stream->base.refcount, 1, __ATOMIC_ACQ_REL);
    zuro_channel_schedule_task_now(zuro_http_connection_get_channel(stream->base.owning_connection),
                                   &stream->cross_thread_work_task);
}

// Takes over what users recorded since the last run and applies it in a fixed order: window
// credit, then reset, then body writes. Each way out passes through end, which gives back the
// reference taken by s_schedule_task.
static void s_cross_thread_work_task(struct zuro_channel_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    struct zuro_h2_stream* stream = arg;
    struct zuro_h2_connection* connection = s_connection(stream);
    // A cancelled task touches nothing but its reference. Writes still in the pending list are
    // left for s_cancel_pending_writes, which runs at completion or destruction.
    if (status != ZURO_TASK_STATUS_RUN_READY) goto end;
    if (stream->thread_data.state == ZURO_H2_STREAM_STATE_CLOSED) {
        H2_STREAM_LOG(TRACE, stream, "Stream closed before cross thread work task runs, ignoring everything was sent by user.");
        goto end;
    }
    struct zuro_linked_list writes;
    zuro_linked_list_init(&writes);
    // Everything is copied or swapped out under one short lock, because the steps below send
    // frames and run user callbacks. Such a callback may call write_data or reset, which take this
    // same lock.
    zuro_mutex_lock(&stream->lock);
    uint64_t credit = stream->synced_data.window_update_size;
    stream->synced_data.window_update_size = 0;
    // Cleared in the same locked section that empties the shared fields. A call that comes after
    // the unlock therefore finds false and schedules another run; clearing it later could leave
    // that call's work with no task to collect it.
    stream->synced_data.is_cross_thread_work_task_scheduled = false;
    bool reset_called = stream->synced_data.reset_called;
    struct zuro_h2_result reset_error = stream->synced_data.reset_error;
    zuro_linked_list_swap_contents(&writes, &stream->synced_data.pending_write_list);
    zuro_mutex_unlock(&stream->lock);
    // Once the peer has ended its side it sends no more DATA, so credit for this stream has no use
    // and is dropped.
    if (credit > 0 && stream->thread_data.state != ZURO_H2_STREAM_STATE_HALF_CLOSED_REMOTE &&
        s_send_update_window(stream, credit)) {
        zuro_h2_connection_shutdown_due_to_write_error(connection, zuro_last_error_or_unknown());
    }
    if (reset_called) {
        struct zuro_h2_result result = s_send_rst_and_close(stream, reset_error);
        if (zuro_h2_result_failed(result)) zuro_h2_connection_shutdown_due_to_write_error(connection, result.error_code);
    }
    // The reset, or a shutdown after a failed write, may have completed the stream just above. The
    // writes in the local list were already taken out of synced_data, so the cancelling done at
    // completion could not see them; they have to be failed here or they would leak and their
    // callbacks would not run.
    if (stream->thread_data.is_complete) {
        while (!zuro_linked_list_empty(&writes)) {
            struct zuro_h2_stream_data_write* write =
                ZURO_CONTAINER_OF(zuro_linked_list_pop_front(&writes), struct zuro_h2_stream_data_write, node);
            s_complete_write(stream, write, ZURO_ERROR_HTTP_STREAM_HAS_COMPLETED);
        }
        goto end;
    }
    // The stream was parked for lack of body data. If there are still no writes it stays parked,
    // but the connection is asked to write anyway, as a WINDOW_UPDATE may have been queued above.
    if (stream->thread_data.waiting_for_writes) {
        if (zuro_linked_list_empty(&writes)) {
            zuro_h2_connection_try_write_outgoing_frames(connection);
            goto end;
        }
        // One node links the stream into whichever connection list it is on, so it must be removed
        // before it is added to the list of streams with data to send.
        zuro_linked_list_remove(&stream->node);
        zuro_linked_list_push_back(&connection->thread_data.outgoing_streams_list, &stream->node);
        stream->thread_data.waiting_for_writes = false;
    }
    // Appending keeps the writes in call order behind any that are still being sent, including the
    // request's own body stream.
    zuro_linked_list_move_all_back(&stream->thread_data.outgoing_writes, &writes);
    zuro_h2_connection_try_write_outgoing_frames(connection);
end:
    // This may drop the last reference and destroy the stream, so nothing may use the stream after
    // it.
    zuro_http_stream_release(&stream->base);
}

/* The first-byte time-out: the whole request went out, and no response has begun within the time. */

static void s_first_byte_timeout_task(struct zuro_channel_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    struct zuro_h2_stream* stream = arg;
    // Cleared first because the reset below completes the stream, and completion calls
    // s_cancel_first_byte_timeout. With the flag still set, that would try to cancel the task that
    // is running now.
    stream->first_byte_timeout_scheduled = false;
    // All three conditions are needed: the task really ran at its deadline instead of being
    // cancelled, the stream is not over, and no header block has begun, which a receive start of
    // -1 shows.
    if (status == ZURO_TASK_STATUS_RUN_READY && !stream->thread_data.is_complete &&
        stream->base.metrics.receive_start_timestamp_ns == -1) {
        H2_STREAM_LOGF(ERROR, stream, "No response byte within %" PRIu64 " ms of sending the request.",
                       stream->base.response_first_byte_timeout_ms);
        // Only this stream is given up; the connection and its other streams go on.
        struct zuro_h2_result error = {ZURO_HTTP2_ERR_CANCEL, ZURO_ERROR_HTTP_RESPONSE_FIRST_BYTE_TIMEOUT};
        struct zuro_h2_result result = s_send_rst_and_close(stream, error);
        struct zuro_h2_connection* connection = s_connection(stream);
        if (zuro_h2_result_failed(result)) {
            zuro_h2_connection_shutdown_due_to_write_error(connection, result.error_code);
        } else {
            // The RST_STREAM has only been queued. This task is not part of the connection's own
            // writing, so it has to ask for the frame to be sent.
            zuro_h2_connection_try_write_outgoing_frames(connection);
        }
    }
    zuro_http_stream_release(&stream->base);
}

// Called when END_STREAM goes into a frame: from activation for a request without a body, or from
// the DATA encoder after the last write. It closes the sending metrics and starts the first-byte
// timer, so time spent uploading the body does not count against the limit.
static void s_on_request_sent(struct zuro_h2_stream* stream) {
    stream->base.metrics.send_end_timestamp_ns = (int64_t)s_now();
    stream->base.metrics.sending_duration_ns =
        stream->base.metrics.send_end_timestamp_ns - stream->base.metrics.send_start_timestamp_ns;
    uint64_t timeout_ms = stream->base.response_first_byte_timeout_ms;
    // No timer is started when the limit is 0, or when the response began before the request had
    // been fully sent, as a server may do with a long upload.
    if (timeout_ms == 0 || stream->base.metrics.receive_start_timestamp_ns != -1) return;
    struct zuro_channel* channel = zuro_http_connection_get_channel(stream->base.owning_connection);
    uint64_t now = 0;
    zuro_channel_current_clock_time(channel, &now);
    // The task holds the stream until it runs or the channel cancels it.
    __atomic_fetch_add(&stream->base.refcount, 1, __ATOMIC_ACQ_REL);
    stream->first_byte_timeout_scheduled = true;
    // The channel clock counts in nanoseconds while the option is in milliseconds: a limit of 500
    // adds 500000000 to the current time.
    zuro_channel_schedule_task_future(channel, &stream->first_byte_timeout_task, now + timeout_ms * 1000000ULL);
}

// Once the response has begun or the stream is over, the timer goes at once: waiting for its deadline, its
// reference would keep the stream, and through it the connection, alive after their owners let them go.
static void s_cancel_first_byte_timeout(struct zuro_h2_stream* stream) {
    if (!stream->first_byte_timeout_scheduled) return;
    // Cleared before the cancel so that a second call returns at once. No reference is released
    // here: the task function gives back its own, whatever status it is run with.
    stream->first_byte_timeout_scheduled = false;
    struct zuro_channel* channel = zuro_http_connection_get_channel(stream->base.owning_connection);
    zuro_event_loop_cancel_task(zuro_channel_get_event_loop(channel), &stream->first_byte_timeout_task.wrapper_task);
}

/* User operations. */

static void s_stream_destroy(struct zuro_http_stream* base) {
    struct zuro_h2_stream* stream = (struct zuro_h2_stream*)base;
    s_cancel_pending_writes(stream);
    H2_STREAM_USER_LOG(DEBUG, stream, "Destroying stream");
    zuro_mutex_clean_up(&stream->lock);
    zuro_http_message_release(stream->thread_data.outgoing_message);
    zuro_mem_release(base->alloc, stream);
}

// Returns receive credit after the user has consumed body bytes. It has no return value, so a call
// before activation shows up only in the log and the thread's last error. Calls are summed until
// the task runs: 1000 and then 500 become one credit of 1500.
static void s_stream_update_window(struct zuro_http_stream* base, size_t increment_size) {
    struct zuro_h2_stream* stream = (struct zuro_h2_stream*)base;
    if (increment_size == 0) return;
    // In automatic mode the stream already gives back the full length of the DATA it receives, so
    // accepting user credit as well would count the same bytes twice.
    if (!base->owning_connection->stream_manual_window_management) {
        H2_STREAM_USER_LOG(DEBUG, stream, "Manual window management is off, update window operations are not supported.");
        return;
    }
    zuro_mutex_lock(&stream->lock);
    if (stream->synced_data.api_state == ZURO_H2_STREAM_API_STATE_INIT) {
        zuro_mutex_unlock(&stream->lock);
        H2_STREAM_USER_LOG(ERROR, stream, "Stream update window failed. Stream is in initialized state, please activate the stream first.");
        zuro_raise_error(ZURO_ERROR_INVALID_STATE);
        return;
    }
    stream->synced_data.window_update_size = s_add_saturating(stream->synced_data.window_update_size, increment_size);
    bool schedule;
    s_schedule_task_locked(stream, &schedule);
    zuro_mutex_unlock(&stream->lock);
    if (schedule) s_schedule_task(stream);
}

// Common path for reset and cancel. They differ in one case: before activation a reset is an
// invalid state, while a cancel succeeds without recording anything. After completion the request
// is still recorded, but the task finds the stream closed and ignores it.
static int s_reset_or_cancel(struct zuro_h2_stream* stream, struct zuro_h2_result error, bool cancelling) {
    zuro_mutex_lock(&stream->lock);
    if (stream->synced_data.api_state == ZURO_H2_STREAM_API_STATE_INIT) {
        zuro_mutex_unlock(&stream->lock);
        if (cancelling) {
            ZURO_LOGF_DEBUG(ZURO_LS_HTTP_STREAM, "id=%p: Stream not in process, nothing to cancel.", (void*)stream);
            return ZURO_OP_SUCCESS;
        }
        H2_STREAM_USER_LOG(ERROR, stream, "Reset stream failed. Stream is in initialized state, please activate the stream first.");
        return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    }
    // The first request wins. A second reset or cancel reports success but changes neither the
    // code sent to the peer nor the error given at completion.
    if (stream->synced_data.reset_called) {
        zuro_mutex_unlock(&stream->lock);
        H2_STREAM_USER_LOG(DEBUG, stream, "Reset stream ignored. Reset stream has been called already.");
        return ZURO_OP_SUCCESS;
    }
    stream->synced_data.reset_called = true;
    stream->synced_data.reset_error = error;
    bool schedule;
    s_schedule_task_locked(stream, &schedule);
    zuro_mutex_unlock(&stream->lock);
    if (schedule) s_schedule_task(stream);
    return ZURO_OP_SUCCESS;
}

int zuro_h2_stream_reset_stream(struct zuro_http_stream* base, uint32_t http2_error) {
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_STREAM, "id=%p: User requested RST_STREAM with error code %s (0x%x)", (void*)base,
                    zuro_http2_error_code_to_str(http2_error), http2_error);
    struct zuro_h2_result error = {http2_error, ZURO_ERROR_HTTP_RST_STREAM_SENT};
    return s_reset_or_cancel((struct zuro_h2_stream*)base, error, false);
}

// The peer is always told CANCEL; the caller's error_code stays local and becomes the reason for
// closing the stream. The result is dropped because a cancel that finds nothing to do counts as
// success.
static void s_stream_cancel(struct zuro_http_stream* base, int error_code) {
    struct zuro_h2_result error = {ZURO_HTTP2_ERR_CANCEL, error_code};
    s_reset_or_cancel((struct zuro_h2_stream*)base, error, true);
}

// Queues one piece of the request body from any thread. When manual writes are off it returns
// before creating the write, so on_complete is not called. In the later failures the write exists,
// so on_complete runs with the error on the calling thread before this function returns the same
// error.
int zuro_h2_stream_write_data(struct zuro_http_stream* base, const struct zuro_http_stream_write_data_options* options) {
    struct zuro_h2_stream* stream = (struct zuro_h2_stream*)base;
    if (!stream->manual_write) {
        H2_STREAM_USER_LOG(ERROR, stream,
                      "Manual writes are not enabled. You need to enable manual writes using by setting "
                      "'http2_use_manual_data_writes' to true in 'zuro_http_make_request_options'");
        return zuro_raise_error(ZURO_ERROR_HTTP_MANUAL_WRITE_NOT_ENABLED);
    }
    struct zuro_h2_stream_data_write* write = zuro_mem_calloc(base->alloc, 1, sizeof(*write));
    if (options->data != NULL) {
        write->data_stream = zuro_input_stream_acquire(options->data);
    } else {
        // A write without data gets an empty stream, so the encoder can treat it like any other.
        // This lets a caller end the request with end_stream and no bytes.
        struct zuro_byte_cursor empty = {0};
        write->data_stream = zuro_input_stream_new_from_cursor(base->alloc, &empty);
    }
    write->end_stream = options->end_stream;
    write->on_complete = options->on_complete;
    write->user_data = options->user_data;
    zuro_mutex_lock(&stream->lock);
    enum zuro_h2_stream_api_state api_state = stream->synced_data.api_state;
    // The state check and the push share one locked section. zuro_h2_stream_complete sets COMPLETE
    // under the same lock, so a write is either queued before that and cancelled with the rest, or
    // refused here.
    if (api_state == ZURO_H2_STREAM_API_STATE_ACTIVE && !stream->synced_data.manual_write_ended) {
        // Latched when the last write is accepted, not when it is sent, so that no write can be
        // queued behind the one that carries END_STREAM.
        if (options->end_stream) stream->synced_data.manual_write_ended = true;
        zuro_linked_list_push_back(&stream->synced_data.pending_write_list, &write->node);
        bool schedule;
        s_schedule_task_locked(stream, &schedule);
        zuro_mutex_unlock(&stream->lock);
        if (schedule) s_schedule_task(stream);
        return ZURO_OP_SUCCESS;
    }
    zuro_mutex_unlock(&stream->lock);
    // The state was copied under the lock, so the error is chosen from what the check saw: ACTIVE
    // here means that the last write had already been given, INIT that the stream was not yet
    // activated, and otherwise that it is over.
    int error;
    if (api_state == ZURO_H2_STREAM_API_STATE_ACTIVE) {
        error = ZURO_ERROR_HTTP_MANUAL_WRITE_HAS_COMPLETED;
        H2_STREAM_USER_LOG(ERROR, stream, "Cannot write DATA frames to a stream after manual write ended");
    } else {
        error = api_state == ZURO_H2_STREAM_API_STATE_INIT ? ZURO_ERROR_HTTP_STREAM_NOT_ACTIVATED
                                                           : ZURO_ERROR_HTTP_STREAM_HAS_COMPLETED;
        H2_STREAM_USER_LOG(ERROR, stream, "Cannot write DATA frames to an inactive or closed stream");
    }
    s_complete_write(stream, write, error);
    return zuro_raise_error(error);
}

static int s_get_reset_code(int64_t code, uint32_t* out) {
    // The value -1 means that no reset took place. It lies outside the 32-bit range of HTTP/2
    // codes, so it cannot be confused with NO_ERROR, which is 0 and a valid answer.
    if (code == -1) return zuro_raise_error(ZURO_ERROR_HTTP_DATA_NOT_AVAILABLE);
    *out = (uint32_t)code;
    return ZURO_OP_SUCCESS;
}

int zuro_h2_stream_get_received_reset_error_code(struct zuro_http_stream* base, uint32_t* out_http2_error) {
    return s_get_reset_code(((struct zuro_h2_stream*)base)->received_reset_error_code, out_http2_error);
}

int zuro_h2_stream_get_sent_reset_error_code(struct zuro_http_stream* base, uint32_t* out_http2_error) {
    return s_get_reset_code(((struct zuro_h2_stream*)base)->sent_reset_error_code, out_http2_error);
}

static const struct zuro_http_stream_vtable s_stream_vtable = {
    .destroy = s_stream_destroy,
    .update_window = s_stream_update_window,
    .activate = zuro_h2_stream_activate,
    .cancel = s_stream_cancel,
    .http2_reset_stream = zuro_h2_stream_reset_stream,
    .http2_get_received_reset_error_code = zuro_h2_stream_get_received_reset_error_code,
    .http2_get_sent_reset_error_code = zuro_h2_stream_get_sent_reset_error_code,
    .write_data = zuro_h2_stream_write_data,
};

// Builds a stream in the IDLE state without sending anything; frames wait for activation. Returns
// NULL with an error raised if the request cannot be used, and then whatever was built is released
// through s_stream_destroy.
struct zuro_h2_stream* zuro_h2_stream_new_request(struct zuro_h2_connection* connection,
                                                  const struct zuro_http_make_request_options* options) {
    struct zuro_allocator* alloc = connection->base.alloc;
    struct zuro_h2_stream* stream = zuro_mem_calloc(alloc, 1, sizeof(*stream));
    zuro_http_stream_init_base(&stream->base, &s_stream_vtable, alloc, &connection->base, options);
    stream->on_peer_end_stream = options->on_peer_end_stream;
    // The lists and the lock must be ready before the first jump to error, because destroying the
    // stream walks both lists and cleans up the lock.
    zuro_linked_list_init(&stream->thread_data.outgoing_writes);
    zuro_linked_list_init(&stream->synced_data.pending_write_list);
    zuro_mutex_init(&stream->lock);
    zuro_channel_task_init(&stream->cross_thread_work_task, s_cross_thread_work_task, stream,
                           "HTTP/2 stream cross-thread work");
    zuro_channel_task_init(&stream->first_byte_timeout_task, s_first_byte_timeout_task, stream,
                           "HTTP/2 stream first-byte time-out");
    // The request's own limit wins, and the connection's is used when the request gives none. If
    // both are 0, s_on_request_sent starts no timer.
    if (stream->base.response_first_byte_timeout_ms == 0) {
        stream->base.response_first_byte_timeout_ms = connection->base.response_first_byte_timeout_ms;
    }
    stream->sent_reset_error_code = -1;
    stream->received_reset_error_code = -1;
    // An HTTP/1.1 message is converted into a new HTTP/2 message using the connection's scheme,
    // while an HTTP/2 message is shared by reference. Either way the stream owns one reference,
    // which is released on destruction.
    switch (zuro_http_message_get_protocol_version(options->request)) {
        case ZURO_HTTP_VERSION_1_1:
            stream->thread_data.outgoing_message =
                zuro_http2_message_new_from_http1(alloc, options->request, connection->scheme);
            if (stream->thread_data.outgoing_message == NULL) {
                H2_STREAM_LOG(ERROR, stream, "Stream failed to create the HTTP/2 message from HTTP/1.1 message");
                goto error;
            }
            break;
        case ZURO_HTTP_VERSION_2:
            stream->thread_data.outgoing_message = zuro_http_message_acquire(options->request);
            break;
        default:
            zuro_raise_error(ZURO_ERROR_HTTP_UNSUPPORTED_PROTOCOL);
            goto error;
    }
    struct zuro_byte_cursor method;
    if (zuro_http_message_get_request_method(options->request, &method)) goto error;
    stream->base.request_method = zuro_http_str_to_method(method);
    stream->thread_data.state = ZURO_H2_STREAM_STATE_IDLE;
    stream->manual_write = options->use_manual_data_writes || options->http2_use_manual_data_writes;
    stream->synced_data.manual_write_ended = !stream->manual_write;
    struct zuro_input_stream* body = zuro_http_message_get_body_stream(stream->thread_data.outgoing_message);
    if (body != NULL) {
        // With manual writes the body stream goes first and the writes follow it.
        struct zuro_h2_stream_data_write* write = zuro_mem_calloc(alloc, 1, sizeof(*write));
        write->data_stream = zuro_input_stream_acquire(body);
        // Without manual writes the body is the whole request, so finishing it ends the stream.
        // With them END_STREAM must wait for a user write that asks for it.
        write->end_stream = !stream->manual_write;
        zuro_linked_list_push_back(&stream->thread_data.outgoing_writes, &write->node);
    }
    stream->synced_data.api_state = ZURO_H2_STREAM_API_STATE_INIT;
    return stream;
error:
    s_stream_destroy(&stream->base);
    return NULL;
}

/* The connection's side. */

int zuro_h2_stream_on_activated(struct zuro_h2_stream* stream, enum zuro_h2_stream_body_state* out_body_state) {
    struct zuro_h2_connection* connection = s_connection(stream);
    struct zuro_http_message* message = stream->thread_data.outgoing_message;
    // Manual writing counts as having a body even if no write has come yet, since END_STREAM on
    // HEADERS would rule out later DATA.
    bool has_body = zuro_http_message_get_body_stream(message) != NULL || stream->manual_write;
    struct zuro_http_headers* headers = zuro_http_message_get_headers(message);
    size_t count = zuro_http_headers_count(headers);
    for (size_t i = 0; i < count; ++i) {
        struct zuro_http_header header;
        zuro_http_headers_get_index(headers, i, &header);
        enum zuro_http_header_name name = zuro_http_str_to_header_name(header.name);
        switch (name) {
            // These fields describe a single HTTP/1.1 connection and are forbidden in HTTP/2,
            // where a peer would treat the message as malformed. The request is refused here
            // before it takes up any of the peer's resources.
            case ZURO_HTTP_HEADER_CONNECTION:
            case ZURO_HTTP_HEADER_TRANSFER_ENCODING:
            case ZURO_HTTP_HEADER_UPGRADE:
            case ZURO_HTTP_HEADER_KEEP_ALIVE:
            case ZURO_HTTP_HEADER_PROXY_CONNECTION:
                return zuro_raise_error(ZURO_ERROR_HTTP_INVALID_HEADER_FIELD);
            default:
                break;
        }
        // Secret values are logged as three asterisks, so neither the value nor its length reaches
        // the log.
        bool secret = zuro_http_header_is_secret(name);
        H2_STREAM_LOGF(TRACE, stream, "Sending header: %.*s: %.*s", (int)header.name.len, (const char*)header.name.ptr,
                       secret ? 3 : (int)header.value.len, secret ? "***" : (const char*)header.value.ptr);
    }
    struct zuro_h2_frame* headers_frame =
        zuro_h2_frame_new_headers(stream->base.alloc, stream->base.id, headers, !has_body, 0, NULL);
    if (headers_frame == NULL) {
        H2_STREAM_LOGF(ERROR, stream, "Failed to create HEADERS frame: %s", zuro_error_name(zuro_last_error()));
        return ZURO_OP_ERR;
    }
    stream->base.metrics.send_start_timestamp_ns = (int64_t)s_now();
    // The windows are read at activation, not at creation, so that they follow the settings in
    // force when the stream opens. Later changes arrive through zuro_h2_stream_window_size_change.
    stream->thread_data.window_size_peer =
        (int32_t)connection->thread_data.settings_peer[ZURO_HTTP2_SETTINGS_INITIAL_WINDOW_SIZE];
    stream->thread_data.window_size_self =
        (int32_t)connection->thread_data.settings_self[ZURO_HTTP2_SETTINGS_INITIAL_WINDOW_SIZE];
    // A configured threshold of 0 means half of our initial window: with 65535 the integer
    // division gives 32767.
    stream->window_size_threshold_to_send_update =
        connection->stream_window_size_threshold_to_send_update != 0
            ? connection->stream_window_size_threshold_to_send_update
            : connection->thread_data.settings_self[ZURO_HTTP2_SETTINGS_INITIAL_WINDOW_SIZE] / 2;
    if (has_body) {
        stream->thread_data.state = ZURO_H2_STREAM_STATE_OPEN;
        H2_STREAM_LOG(TRACE, stream, "Sending HEADERS. State -> OPEN");
    } else {
        stream->thread_data.state = ZURO_H2_STREAM_STATE_HALF_CLOSED_LOCAL;
        H2_STREAM_LOG(TRACE, stream, "Sending HEADERS with END_STREAM. State -> HALF_CLOSED_LOCAL");
        s_on_request_sent(stream);
    }
    if (!zuro_linked_list_empty(&stream->thread_data.outgoing_writes)) {
        *out_body_state = ZURO_H2_STREAM_BODY_STATE_ONGOING;
    } else if (stream->manual_write) {
        // Marks the stream as parked. The cross-thread task checks this flag when writes arrive
        // and moves the stream to the list of streams with data to send.
        stream->thread_data.waiting_for_writes = true;
        *out_body_state = ZURO_H2_STREAM_BODY_STATE_WAITING_WRITES;
    } else {
        *out_body_state = ZURO_H2_STREAM_BODY_STATE_NONE;
    }
    zuro_h2_connection_enqueue_outgoing_frame(connection, headers_frame);
    return ZURO_OP_SUCCESS;
}

// Encodes at most one DATA frame from the front write and reports whether the stream can go on.
// Unless the peer's window is too small, outgoing_writes must not be empty. A failed body ends
// this stream but still returns success, with status COMPLETE; an error is returned only when the
// connection cannot close the stream.
int zuro_h2_stream_encode_data_frame(struct zuro_h2_stream* stream, struct zuro_h2_frame_encoder* encoder,
                                     struct zuro_byte_buf* output, enum zuro_h2_data_encode_status* out_status) {
    struct zuro_h2_connection* connection = s_connection(stream);
    // Checked before the body is read, so a stream without enough window does not take bytes that
    // it could not send.
    if (stream->thread_data.window_size_peer <= ZURO_H2_MIN_WINDOW_FOR_DATA) {
        *out_status = ZURO_H2_DATA_ENCODE_ONGOING_WINDOW_STALLED;
        return ZURO_OP_SUCCESS;
    }
    struct zuro_h2_stream_data_write* write = ZURO_CONTAINER_OF(
        zuro_linked_list_front(&stream->thread_data.outgoing_writes), struct zuro_h2_stream_data_write, node);
    bool body_complete = false;
    bool body_stalled = false;
    bool body_failed = false;
    // The encoder is given both peer windows by address, because DATA counts against the stream
    // and the connection alike. The three flags separate a finished body, one with no bytes ready
    // and one that failed to read.
    if (zuro_h2_encode_data_frame(encoder, stream->base.id, write->data_stream, write->end_stream, 0,
                                  &stream->thread_data.window_size_peer, &connection->thread_data.window_size_peer,
                                  output, &body_complete, &body_stalled, &body_failed)) {
        int error = zuro_last_error_or_unknown();
        // Only a write whose own body failed gets the real error. After any other encoding error
        // it stays queued, to be failed with the rest when the stream is completed or destroyed.
        if (body_failed) {
            zuro_linked_list_remove(&write->node);
            s_complete_write(stream, write, error);
        }
        H2_STREAM_LOGF(ERROR, stream, "Error encoding stream DATA, %s", zuro_error_name(error));
        struct zuro_h2_result result = s_send_rst_and_close(stream, zuro_h2_result_from_error_code(error));
        if (zuro_h2_result_failed(result)) zuro_h2_connection_shutdown_due_to_write_error(connection, result.error_code);
        *out_status = ZURO_H2_DATA_ENCODE_COMPLETE;
        return ZURO_OP_SUCCESS;
    }
    if (body_complete) {
        // Copied first because s_complete_write frees the write.
        bool ends_stream = write->end_stream;
        zuro_linked_list_remove(&write->node);
        s_complete_write(stream, write, 0);
        if (ends_stream) {
            s_on_request_sent(stream);
            // The response had already ended, so sending END_STREAM closes both sides. Otherwise
            // the stream stays half closed and waits for the rest of the response.
            if (stream->thread_data.state == ZURO_H2_STREAM_STATE_HALF_CLOSED_REMOTE) {
                stream->thread_data.state = ZURO_H2_STREAM_STATE_CLOSED;
                H2_STREAM_LOG(TRACE, stream, "Sent END_STREAM. State -> CLOSED");
                if (zuro_h2_connection_close_stream(connection, stream, ZURO_H2_STREAM_CLOSED_WHEN_BOTH_SIDES_END_STREAM,
                                                    0)) {
                    return ZURO_OP_ERR;
                }
            } else {
                stream->thread_data.state = ZURO_H2_STREAM_STATE_HALF_CLOSED_LOCAL;
                H2_STREAM_LOG(TRACE, stream, "Sent END_STREAM. State -> HALF_CLOSED_LOCAL");
            }
            *out_status = ZURO_H2_DATA_ENCODE_COMPLETE;
            return ZURO_OP_SUCCESS;
        }
    }
    *out_status = ZURO_H2_DATA_ENCODE_ONGOING;
    // The checks run from weakest to strongest, and a later one overwrites an earlier one. If the
    // window is used up and the list is empty as well, the result is WAITING_FOR_WRITES, since new
    // window alone would give the stream nothing to send.
    if (body_stalled) *out_status = ZURO_H2_DATA_ENCODE_ONGOING_BODY_STREAM_STALLED;
    if (stream->thread_data.window_size_peer <= ZURO_H2_MIN_WINDOW_FOR_DATA) {
        *out_status = ZURO_H2_DATA_ENCODE_ONGOING_WINDOW_STALLED;
    }
    if (zuro_linked_list_empty(&stream->thread_data.outgoing_writes)) {
        *out_status = ZURO_H2_DATA_ENCODE_ONGOING_WAITING_FOR_WRITES;
    }
    return ZURO_OP_SUCCESS;
}

// Final step of the stream, on the channel thread. The timer goes first, then new writes are shut
// out, then the queued writes are failed, and only after that do the user's metrics and completion
// callbacks run.
void zuro_h2_stream_complete(struct zuro_h2_stream* stream, int error_code) {
    s_cancel_first_byte_timeout(stream);
    zuro_mutex_lock(&stream->lock);
    // This has to come before the cancelling below, which reads the pending list without the lock.
    // Once COMPLETE is visible, zuro_h2_stream_write_data refuses to add to that list.
    stream->synced_data.api_state = ZURO_H2_STREAM_API_STATE_COMPLETE;
    zuro_mutex_unlock(&stream->lock);
    s_cancel_pending_writes(stream);
    if (stream->base.on_metrics != NULL) {
        stream->base.on_metrics(&stream->base, &stream->base.metrics, stream->base.user_data);
    }
    if (stream->base.on_complete != NULL) stream->base.on_complete(&stream->base, error_code, stream->base.user_data);
}

// Applies a changed initial window size to an open stream. The change may be negative and may push
// the window below zero, which HTTP/2 allows: 1000 changed by -3000 gives -2000, and later updates
// must first make that up. Only the upper limit is checked, and on failure the window keeps its
// old value.
struct zuro_h2_result zuro_h2_stream_window_size_change(struct zuro_h2_stream* stream, int32_t size_changed, bool self) {
    int32_t* window = self ? &stream->thread_data.window_size_self : &stream->thread_data.window_size_peer;
    // Summed in 64 bits so that the limit is tested on the true total; two large 32-bit values
    // could overflow before the comparison.
    int64_t changed = (int64_t)*window + size_changed;
    if (changed > (int64_t)ZURO_H2_WINDOW_UPDATE_MAX) {
        return zuro_h2_result_from_h2_code(ZURO_HTTP2_ERR_FLOW_CONTROL_ERROR);
    }
    *window = (int32_t)changed;
    return zuro_h2_result_success();
}

/* Received frames. */

struct zuro_h2_result zuro_h2_stream_on_decoder_headers_begin(struct zuro_h2_stream* stream) {
    struct zuro_h2_result allowed = s_check_frame_allowed(stream, ZURO_H2_FRAME_T_HEADERS);
    if (zuro_h2_result_failed(allowed)) return s_send_rst_and_close(stream, allowed);
    stream->base.metrics.receive_start_timestamp_ns = (int64_t)s_now();
    // Any header block that is allowed here stops the timer, an informational one included. The
    // time-out covers the wait for the first sign of a response, not the time until the main
    // headers.
    s_cancel_first_byte_timeout(stream);
    return zuro_h2_result_success();
}

// Checks and delivers one header at a time, so the user may already have seen earlier headers of a
// block that is later found to be malformed. The order enforced is any number of informational
// blocks, one main block, then trailers.
struct zuro_h2_result zuro_h2_stream_on_decoder_headers_i(struct zuro_h2_stream* stream,
                                                          const struct zuro_http_header* header,
                                                          enum zuro_http_header_name name_enum,
                                                          enum zuro_http_header_block block_type) {
    if (stream->thread_data.received_main_headers) {
        if (block_type == ZURO_HTTP_HEADER_BLOCK_MAIN) {
            H2_STREAM_LOG(ERROR, stream, "Malformed message, received second set of headers");
            return s_stream_error(stream, ZURO_HTTP2_ERR_PROTOCOL_ERROR);
        }
        if (block_type == ZURO_HTTP_HEADER_BLOCK_INFORMATIONAL) {
            H2_STREAM_LOG(ERROR, stream, "Malformed message, received informational (1xx) response after main response");
            return s_stream_error(stream, ZURO_HTTP2_ERR_PROTOCOL_ERROR);
        }
    } else if (block_type == ZURO_HTTP_HEADER_BLOCK_TRAILING) {
        H2_STREAM_LOG(ERROR, stream, "Malformed headers lack required pseudo-header fields.");
        return s_stream_error(stream, ZURO_HTTP2_ERR_PROTOCOL_ERROR);
    }
    if (name_enum == ZURO_HTTP_HEADER_STATUS) {
        uint64_t status = 0;
        zuro_byte_cursor_utf8_parse_u64(header->value, &status);
        stream->base.response_status = (int)status;
    } else if (name_enum == ZURO_HTTP_HEADER_CONTENT_LENGTH) {
        // A separate flag records that the header was seen, because a content-length of 0 is a
        // valid value that must still be enforced. A second one is refused even if it has the same
        // value.
        if (stream->thread_data.content_length_received) {
            H2_STREAM_LOG(ERROR, stream, "Duplicate content-length value");
            return s_stream_error(stream, ZURO_HTTP2_ERR_PROTOCOL_ERROR);
        }
        uint64_t length = 0;
        // The length is kept in a signed 64-bit field, so a value above INT64_MAX is refused along
        // with text that is not a number.
        if (zuro_byte_cursor_utf8_parse_u64(header->value, &length) || length > INT64_MAX) {
            H2_STREAM_LOG(ERROR, stream, "Invalid content-length value");
            return s_stream_error(stream, ZURO_HTTP2_ERR_PROTOCOL_ERROR);
        }
        stream->thread_data.incoming_content_length = (int64_t)length;
        stream->thread_data.content_length_received = true;
    }
    if (stream->base.on_incoming_headers != NULL &&
        stream->base.on_incoming_headers(&stream->base, block_type, header, 1, stream->base.user_data)) {
        H2_STREAM_LOGF(ERROR, stream, "Incoming header callback raised error, %s", zuro_error_name(zuro_last_error()));
        // An error raised by the user's callback resets this stream with that error and leaves the
        // connection running.
        return s_send_rst_and_close(stream, zuro_h2_result_from_last_error());
    }
    return zuro_h2_result_success();
}

struct zuro_h2_result zuro_h2_stream_on_decoder_headers_end(struct zuro_h2_stream* stream, bool malformed,
                                                            enum zuro_http_header_block block_type) {
    if (malformed) {
        H2_STREAM_LOG(ERROR, stream, "Headers are malformed");
        return s_stream_error(stream, ZURO_HTTP2_ERR_PROTOCOL_ERROR);
    }
    if (block_type == ZURO_HTTP_HEADER_BLOCK_INFORMATIONAL) {
        H2_STREAM_LOG(TRACE, stream, "Informational 1xx header-block done.");
    } else if (block_type == ZURO_HTTP_HEADER_BLOCK_MAIN) {
        H2_STREAM_LOG(TRACE, stream, "Main header-block done.");
        // Only the main block sets this, so several 1xx blocks may come before it. From here on
        // DATA is accepted, and a further main or informational block is an error.
        stream->thread_data.received_main_headers = true;
    }
    if (stream->base.on_incoming_header_block_done != NULL &&
        stream->base.on_incoming_header_block_done(&stream->base, block_type, stream->base.user_data)) {
        H2_STREAM_LOGF(ERROR, stream, "Incoming-header-block-done callback raised error, %s",
                       zuro_error_name(zuro_last_error()));
        return s_send_rst_and_close(stream, zuro_h2_result_from_last_error());
    }
    return zuro_h2_result_success();
}

struct zuro_h2_result zuro_h2_stream_on_decoder_push_promise(struct zuro_h2_stream* stream, uint32_t promised_stream_id) {
    struct zuro_h2_result allowed = s_check_frame_allowed(stream, ZURO_H2_FRAME_T_PUSH_PROMISE);
    if (zuro_h2_result_failed(allowed)) return s_send_rst_and_close(stream, allowed);
    H2_STREAM_LOG(DEBUG, stream, "Automatically rejecting promised stream, PUSH_PROMISE is not fully supported");
    // The refusal goes to the promised stream's id, not to this stream, whose own response
    // continues. An error here is returned as a failure because no reset of this stream would
    // settle it.
    if (zuro_h2_connection_send_rst_for_stream_id(s_connection(stream), promised_stream_id,
                                                  ZURO_HTTP2_ERR_REFUSED_STREAM)) {
        return zuro_h2_result_from_last_error();
    }
    return zuro_h2_result_success();
}

// Does the accounting for a DATA frame before its bytes are delivered: state, content-length, flow
// control, then credit. payload_len includes the padding. With a payload of 110 and 10 bytes of
// padding, 100 count towards content-length and 110 come off the window.
struct zuro_h2_result zuro_h2_stream_on_decoder_data_begin(struct zuro_h2_stream* stream, uint32_t payload_len,
                                                           uint32_t total_padding_bytes, bool end_stream) {
    struct zuro_h2_result allowed = s_check_frame_allowed(stream, ZURO_H2_FRAME_T_DATA);
    if (zuro_h2_result_failed(allowed)) return s_send_rst_and_close(stream, allowed);
    if (!stream->thread_data.received_main_headers) {
        H2_STREAM_LOG(ERROR, stream, "Malformed message, received DATA before main HEADERS");
        return s_stream_error(stream, ZURO_HTTP2_ERR_PROTOCOL_ERROR);
    }
    if (stream->thread_data.content_length_received) {
        uint64_t data_length = payload_len - total_padding_bytes;
        uint64_t total = stream->thread_data.incoming_data_length + data_length;
        if (total < stream->thread_data.incoming_data_length) {
            return s_send_rst_and_close(stream, zuro_h2_result_from_error_code(ZURO_ERROR_OVERFLOW_DETECTED));
        }
        stream->thread_data.incoming_data_length = total;
        // Stops an overlong body at the first frame that passes the declared length, before its
        // bytes reach the user. A body that is too short can be detected only at END_STREAM.
        if (total > (uint64_t)stream->thread_data.incoming_content_length) {
            H2_STREAM_LOGF(ERROR, stream,
                           "Total received data payload=%" PRIu64 " has exceed the received content-length header, which=%" PRIi64
                           ". Closing malformed stream",
                           total, stream->thread_data.incoming_content_length);
            return s_stream_error(stream, ZURO_HTTP2_ERR_PROTOCOL_ERROR);
        }
    }
    // An empty frame is allowed even when the window is zero or negative, since it uses none of
    // it. The comparison is made in signed 64 bits because converting a negative window to
    // unsigned would make it look huge.
    if (payload_len != 0 && (int64_t)payload_len > stream->thread_data.window_size_self) {
        H2_STREAM_LOGF(ERROR, stream, "DATA length=%u exceeds flow-control window=%i", payload_len,
                       stream->thread_data.window_size_self);
        return s_stream_error(stream, ZURO_HTTP2_ERR_FLOW_CONTROL_ERROR);
    }
    stream->thread_data.window_size_self -= (int32_t)payload_len;
    // After END_STREAM no more DATA will follow, so the window is not refilled.
    if (!end_stream) {
        // With manual management the user gives credit for the body bytes received and does not
        // see the padding, so the padding is returned here. For a payload of 110 with 10 of
        // padding, the credit is 10 in manual mode and 110 in automatic mode.
        uint64_t credit = s_connection(stream)->base.stream_manual_window_management ? total_padding_bytes : payload_len;
        if (s_send_update_window(stream, credit)) return zuro_h2_result_from_last_error();
    }
    return zuro_h2_result_success();
}

// May run several times for one DATA frame, as it takes whatever piece the decoder has. The window
// and the length totals were settled in zuro_h2_stream_on_decoder_data_begin, so nothing is
// counted here.
struct zuro_h2_result zuro_h2_stream_on_decoder_data_i(struct zuro_h2_stream* stream, struct zuro_byte_cursor data) {
    if (stream->base.on_incoming_body != NULL && stream->base.on_incoming_body(&stream->base, &data, stream->base.user_data)) {
        H2_STREAM_LOGF(ERROR, stream, "Incoming body callback raised error, %s", zuro_error_name(zuro_last_error()));
        return s_send_rst_and_close(stream, zuro_h2_result_from_last_error());
    }
    return zuro_h2_result_success();
}

struct zuro_h2_result zuro_h2_stream_on_decoder_end_stream(struct zuro_h2_stream* stream) {
    stream->base.metrics.receive_end_timestamp_ns = (int64_t)s_now();
    stream->base.metrics.receiving_duration_ns =
        stream->base.metrics.receive_end_timestamp_ns - stream->base.metrics.receive_start_timestamp_ns;
    // A response to HEAD and a 304 may declare the length of a body that is not sent, so they are
    // exempt. Otherwise the totals must match: 60 bytes received against a declared 100 resets the
    // stream, where the user might have taken a cut-off body for a whole one.
    if (stream->thread_data.content_length_received && stream->base.request_method != ZURO_HTTP_METHOD_HEAD &&
        stream->base.response_status != 304 &&
        stream->thread_data.incoming_data_length != (uint64_t)stream->thread_data.incoming_content_length) {
        H2_STREAM_LOGF(ERROR, stream,
                       "Total received data payload=%" PRIu64 " does not match the received content-length header, which=%" PRIi64
                       ". Closing malformed stream",
                       stream->thread_data.incoming_data_length, stream->thread_data.incoming_content_length);
        return s_stream_error(stream, ZURO_HTTP2_ERR_PROTOCOL_ERROR);
    }
    // Tells the user that the response is complete even though the request may still be uploading.
    // It comes after the length check, so a truncated response does not trigger it.
    if (stream->on_peer_end_stream != NULL) stream->on_peer_end_stream(&stream->base, stream->base.user_data);
    if (stream->thread_data.state == ZURO_H2_STREAM_STATE_HALF_CLOSED_LOCAL) {
        stream->thread_data.state = ZURO_H2_STREAM_STATE_CLOSED;
        H2_STREAM_LOG(TRACE, stream, "Received END_STREAM. State -> CLOSED");
        if (zuro_h2_connection_close_stream(s_connection(stream), stream, ZURO_H2_STREAM_CLOSED_WHEN_BOTH_SIDES_END_STREAM,
                                            0)) {
            return zuro_h2_result_from_last_error();
        }
    } else {
        // Our side is still sending. The stream closes later, when
        // zuro_h2_stream_encode_data_frame sends END_STREAM or when either side resets it.
        stream->thread_data.state = ZURO_H2_STREAM_STATE_HALF_CLOSED_REMOTE;
        H2_STREAM_LOG(TRACE, stream, "Received END_STREAM. State -> HALF_CLOSED_REMOTE");
    }
    return zuro_h2_result_success();
}

struct zuro_h2_result zuro_h2_stream_on_decoder_rst_stream(struct zuro_h2_stream* stream, uint32_t h2_error_code) {
    struct zuro_h2_result allowed = s_check_frame_allowed(stream, ZURO_H2_FRAME_T_RST_STREAM);
    // Never answer RST_STREAM with RST_STREAM: a refusal here is a connection error.
    if (zuro_h2_result_failed(allowed)) return allowed;
    // Stays 0 only for NO_ERROR in HALF_CLOSED_REMOTE. The same code in OPEN is still an error,
    // because the response was not complete.
    int error = 0;
    if (h2_error_code != ZURO_HTTP2_ERR_NO_ERROR ||
        stream->thread_data.state != ZURO_H2_STREAM_STATE_HALF_CLOSED_REMOTE) {
        // NO_ERROR after the whole response only stops the request body; anything else cuts the exchange.
        H2_STREAM_LOGF(ERROR, stream, "Peer terminated stream with HTTP/2 RST_STREAM frame, error-code=0x%x(%s)",
                       h2_error_code, zuro_http2_error_code_to_str(h2_error_code));
        error = ZURO_ERROR_HTTP_RST_STREAM_RECEIVED;
    }
    stream->thread_data.state = ZURO_H2_STREAM_STATE_CLOSED;
    // Stored before the close, as with the code of a sent reset, so that it can be read while the
    // stream is being completed.
    stream->received_reset_error_code = h2_error_code;
    H2_STREAM_LOGF(TRACE, stream, "Received RST_STREAM code=0x%x(%s). State -> CLOSED", h2_error_code,
                   zuro_http2_error_code_to_str(h2_error_code));
    if (zuro_h2_connection_close_stream(s_connection(stream), stream, ZURO_H2_STREAM_CLOSED_WHEN_RST_STREAM_RECEIVED,
                                        error)) {
        return zuro_h2_result_from_last_error();
    }
    return zuro_h2_result_success();
}

// Adds to the window that limits our DATA. window_resume tells the connection whether this update
// lets a stalled stream send again. It is cleared at the start, so it stays false on every path
// that ends in an error.
struct zuro_h2_result zuro_h2_stream_on_decoder_window_update(struct zuro_h2_stream* stream,
                                                              uint32_t window_size_increment, bool* window_resume) {
    *window_resume = false;
    struct zuro_h2_result allowed = s_check_frame_allowed(stream, ZURO_H2_FRAME_T_WINDOW_UPDATE);
    if (zuro_h2_result_failed(allowed)) return s_send_rst_and_close(stream, allowed);
    if (window_size_increment == 0) {
        H2_STREAM_LOG(ERROR, stream, "Window update frame with 0 increment size");
        return s_stream_error(stream, ZURO_HTTP2_ERR_PROTOCOL_ERROR);
    }
    // Computed in 64 bits because the increment and the current window may together exceed what an
    // int32_t holds. The sum is stored only after passing the limit.
    int64_t window = (int64_t)stream->thread_data.window_size_peer + window_size_increment;
    if (window > (int64_t)ZURO_H2_WINDOW_UPDATE_MAX) {
        H2_STREAM_LOG(ERROR, stream, "Window update frame causes the stream flow-control window to exceed the maximum size");
        return s_stream_error(stream, ZURO_HTTP2_ERR_FLOW_CONTROL_ERROR);
    }
    *window_resume = stream->thread_data.window_size_peer <= ZURO_H2_MIN_WINDOW_FOR_DATA &&
                     window > ZURO_H2_MIN_WINDOW_FOR_DATA;
    // Stored after the resume test, which needs the old value: only an update that crosses the
    // minimum counts as a resume. A stream that was already above it, or is still at or below it,
    // reports false.
    stream->thread_data.window_size_peer = (int32_t)window;
    return zuro_h2_result_success();
}
