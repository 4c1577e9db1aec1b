// The HTTP/1.1 connection: the last handler of its channel, in one of two roles. A client writes the
// requests of its activated streams one after another without waiting for their responses (pipelining)
// and matches the responses to them in order; a server reads requests in arrival order, makes a stream for
// each through its incoming-request callback, and writes each response once the user gave it and every
// earlier response is sent. A message that carries "Connection: close" is the last one either way.
//
// Users reach the connection from any thread; what they ask for goes through the lock and a channel task
// to the channel's thread, where all protocol work runs.

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/assert.h"
#include "runtime/common/checked_math.h"
#include "runtime/common/clock.h"
#include "runtime/common/error.h"
#include "runtime/common/linked_list.h"
#include "runtime/common/logging.h"
#include "runtime/common/mutex.h"
#include "runtime/http/connection.h"
#include "runtime/http/h1_decoder.h"
#include "runtime/http/h1_encoder.h"
#include "runtime/http/http_string_rules.h"
#include "runtime/http/statistics.h"
#include "runtime/io/event_loop.h"
#include "runtime/io/io.h"
#include "runtime/io/stream.h"

#define DECODER_SCRATCH_SIZE 256
// A server reads no further requests while this many wait for their responses: a client that pipelines
// without reading the answers meets TCP's back-pressure instead of growing the server.
#define MAX_REQUESTS_AWAITING_RESPONSE 32

enum zuro_h1_read_state {
    ZURO_H1_READ_OPEN = 0,
    // The read side was asked to shut down and waits until the queued data is delivered.
    ZURO_H1_READ_SHUTTING_DOWN = 1,
    ZURO_H1_READ_SHUT_DOWN = 2,
};

enum zuro_h1_stream_api_state {
    ZURO_H1_STREAM_API_INIT = 0,
    ZURO_H1_STREAM_API_ACTIVE = 1,
    ZURO_H1_STREAM_API_COMPLETE = 2,
};

struct zuro_h1_stream {
    struct zuro_http_stream base;
    // In the connection's stream_list (channel thread) or new_client_stream_list (under the lock).
    struct zuro_linked_list_node node;
    struct zuro_channel_task cross_thread_work_task;
    struct zuro_channel_task first_byte_timeout_task;
    bool use_manual_data_writes;
    // The request, kept for the log of its head.
    struct zuro_http_message* request;
    struct zuro_http_stream_server_data server_data;
    // Channel thread only.
    struct {
        // The request (client), or the response once handed over (server).
        struct zuro_h1_encoder_message encoder_message;
        bool is_outgoing_message_done;
        bool is_incoming_message_done;
        bool is_incoming_head_done;
        bool is_final_stream;
        bool has_outgoing_response;
        bool has_response_started;
        bool is_first_byte_timeout_scheduled;
        bool is_complete;
        // Server: the request asked for "Expect: 100-continue", and the interim answer went out.
        bool expects_continue;
        bool has_sent_continue;
        // Server: copies of the received method and target.
        struct zuro_byte_buf incoming_storage_buf;
        // The queues the encoder takes from.
        struct zuro_linked_list pending_chunk_list;
        struct zuro_linked_list pending_data_write_list;
        // Body bytes the stream may still receive: the decoder is offered no more than this.
        uint64_t stream_window;
    } thread_data;
    // Under the connection's lock.
    struct {
        struct zuro_h1_encoder_message pending_response;
        struct zuro_linked_list pending_chunk_list;
        struct zuro_linked_list pending_data_write_list;
        struct zuro_h1_trailer* pending_trailer;
        enum zuro_h1_stream_api_state api_state;
        bool is_cross_thread_work_task_scheduled;
        bool has_outgoing_response;
        bool using_chunked_encoding;
        bool has_final_chunk;
        bool has_final_data_write;
        bool has_added_trailer;
        // Window the user gave back and the channel thread did not take yet (saturating sum).
        uint64_t pending_window_update;
    } synced_data;
};

struct zuro_h1_connection {
    struct zuro_http_connection base;
    struct zuro_http_connection_server_data server_data;
    struct zuro_h1_decoder* decoder;
    struct zuro_h1_encoder encoder;
    struct zuro_channel_task outgoing_stream_task;
    struct zuro_channel_task cross_thread_work_task;
    // Window every new stream starts with.
    uint64_t initial_stream_window_size;
    // Channel thread only: the streams being worked on, a client's in activation order, a server's in
    // arrival order, from when the channel thread takes them over until they complete.
    struct zuro_linked_list stream_list;
    // Received messages not yet fully decoded (or relayed), in arrival order; each is consumed from its copy
    // mark. With back-pressure the window granted upstream never exceeds the buffer's free room, so a user
    // who stops opening a stream's window stops the socket. The room is counted in the memory the queued
    // messages take, not only in the bytes they carry: a socket read of one byte still takes a whole message.
    struct {
        struct zuro_linked_list messages;
        size_t pending_bytes;
        size_t held_memory;
        size_t capacity;
    } read_buffer;
    // Read window currently granted to the upstream slot.
    size_t connection_window;
    // The code of a read shutdown that waits for the queued data to be delivered.
    int pending_shutdown_error_code;
    enum zuro_h1_read_state read_state;
    // Guards the read loop against re-entry from the callbacks it calls.
    bool is_processing_read_messages;
    // Reading stopped after the last message the connection takes ("Connection: close"): what the peer
    // sends after it is dropped, so that the answer to that message still goes out.
    bool has_read_final_message;
    bool is_writing_stopped;
    // After a switch of protocols (a 101 answer, or a completed CONNECT) the connection only passes bytes between
    // its neighbours.
    bool switched_to_midchannel;
    // True only while the server's incoming-request callback runs.
    bool can_create_request_handler_stream;
    bool is_outgoing_stream_task_active;
    // Server: reading waits until one of the requests that wait for their responses is answered.
    bool is_reading_held_for_responses;
    // Server: a request that could not be read is answered with this status (0: none) once every earlier
    // response is out; then the connection ends with refusal_error_code.
    int refusal_status;
    int refusal_error_code;
    bool has_written_refusal;
    // Server: the peer closed its sending side and the write direction's shutdown waits until the answers
    // to the requests it sent are out.
    bool is_write_shutdown_deferred;
    int deferred_write_shutdown_error_code;
    // Server: a connection waiting for a request's head is closed after idle_timeout_ms (0: never).
    uint64_t idle_timeout_ms;
    uint64_t idle_since_ns;
    bool is_waiting_for_request;
    bool is_idle_timeout_task_scheduled;
    struct zuro_channel_task idle_timeout_task;
    // The stream whose message the encoder writes, and the stream whose message the decoder reads; with
    // the channel-clock readings from which their waiting time is counted.
    struct zuro_h1_stream* outgoing_stream;
    struct zuro_h1_stream* incoming_stream;
    uint64_t outgoing_stream_timestamp_ns;
    uint64_t incoming_stream_timestamp_ns;
    struct zuro_crt_statistics_http1_channel stats;
    struct {
        struct zuro_mutex lock;
        struct zuro_linked_list new_client_stream_list;
        bool is_cross_thread_work_task_scheduled;
        bool is_open;
        // 0 while new streams may be made, else what those who try are told.
        int new_stream_error_code;
        // A close waiting for the cross-thread work task.
        bool shutdown_requested;
        int shutdown_error_code;
    } synced_data;
};

static void zuro_h1_stream_complete(struct zuro_h1_stream* stream, int error_code);
static void zuro_h1_connection_start_outgoing_stream_task(struct zuro_h1_connection* connection);
static void zuro_h1_connection_try_process_read_messages(struct zuro_h1_connection* connection);
static void s_finish_deferred_write_shutdown(struct zuro_h1_connection* connection);

static struct zuro_h1_connection* s_connection_of(const struct zuro_http_stream* stream) {
    return (struct zuro_h1_connection*)stream->owning_connection;
}

static bool s_is_server(const struct zuro_h1_connection* connection) {
    return connection->base.server_data != NULL;
}

static int64_t s_high_res_now(void) {
    uint64_t now = 0;
    zuro_high_res_clock_get_ticks(&now);
    return (int64_t)now;
}

/* Statistics. */

static void zuro_h1_add_elapsed_ms(uint64_t start_ns, uint64_t end_ns, uint64_t* counter_ms) {
    if (end_ns <= start_ns) return;
    uint64_t elapsed_ms = zuro_timestamp_convert(end_ns - start_ns, ZURO_TIMESTAMP_NANOS, ZURO_TIMESTAMP_MILLIS, NULL);
    *counter_ms = zuro_add_u64_saturating(*counter_ms, elapsed_ms);
}

// Moves one side's account from one stream to another: waiting starts when a stream appears and the time
// waited is added when none is left.
static void s_account_stream_change(struct zuro_h1_connection* connection, struct zuro_h1_stream** current,
                                    struct zuro_h1_stream* next, uint64_t* timestamp_ns, uint64_t* pending_ms) {
    if (*current == next) return;
    uint64_t now = 0;
    if (zuro_channel_current_clock_time(connection->base.channel_slot->channel, &now) == ZURO_OP_SUCCESS) {
        if (*current == NULL) {
            *timestamp_ns = now;
        } else if (next == NULL) {
            zuro_h1_add_elapsed_ms(*timestamp_ns, now, pending_ms);
        }
    }
    *current = next;
}

static void zuro_h1_connection_set_outgoing_stream(struct zuro_h1_connection* connection,
                                                   struct zuro_h1_stream* stream) {
    s_account_stream_change(connection, &connection->outgoing_stream, stream, &connection->outgoing_stream_timestamp_ns,
                            &connection->stats.pending_outgoing_stream_ms);
}

static void zuro_h1_connection_set_incoming_stream(struct zuro_h1_connection* connection,
                                                   struct zuro_h1_stream* stream) {
    s_account_stream_change(connection, &connection->incoming_stream, stream, &connection->incoming_stream_timestamp_ns,
                            &connection->stats.pending_incoming_stream_ms);
}

/* Stopping. */

static void s_refuse_new_streams(struct zuro_h1_connection* connection, bool close) {
    zuro_mutex_lock(&connection->synced_data.lock);
    if (close) connection->synced_data.is_open = false;
    if (connection->synced_data.new_stream_error_code == 0) {
        connection->synced_data.new_stream_error_code = ZURO_ERROR_HTTP_CONNECTION_CLOSED;
    }
    zuro_mutex_unlock(&connection->synced_data.lock);
}

// Channel thread: no more reading and/or writing; with schedule_shutdown the channel goes down too.
static void zuro_h1_connection_stop(struct zuro_h1_connection* connection, bool stop_reading, bool stop_writing,
                                    bool schedule_shutdown, int error_code) {
    if (stop_reading) {
        bool was_waiting = connection->read_state == ZURO_H1_READ_SHUTTING_DOWN;
        connection->read_state = ZURO_H1_READ_SHUT_DOWN;
        if (was_waiting) {
            // The read direction whose shutdown waited for the queued data is complete now.
            int read_error =
                connection->pending_shutdown_error_code != 0 ? connection->pending_shutdown_error_code : error_code;
            zuro_channel_slot_on_handler_shutdown_complete(connection->base.channel_slot, ZURO_CHANNEL_DIR_READ,
                                                           read_error, false);
        }
    }
    if (stop_writing) connection->is_writing_stopped = true;
    s_refuse_new_streams(connection, true);
    // A stop that ends writing also ends a write shutdown that waited for answers still to be sent.
    if (stop_writing) s_finish_deferred_write_shutdown(connection);
    if (schedule_shutdown) {
        ZURO_LOGF_INFO(ZURO_LS_HTTP_CONNECTION, "id=%p: Shutting down connection with error code %d (%s).",
                       (void*)connection, error_code, zuro_error_name(error_code));
        zuro_channel_shutdown(connection->base.channel_slot->channel, error_code);
        // Data the TLS handler still holds must not block the shutdown.
        if (stop_reading) zuro_channel_slot_increment_read_window(connection->base.channel_slot, SIZE_MAX);
    }
}

static void s_shutdown_due_to_error(struct zuro_h1_connection* connection, int error_code) {
    if (error_code == 0) error_code = ZURO_ERROR_UNKNOWN;
    zuro_h1_connection_stop(connection, true, true, true, error_code);
}

static void s_stop_writing(struct zuro_h1_connection* connection) {
    connection->is_writing_stopped = true;
    s_refuse_new_streams(connection, true);
}

static void s_stop_new_requests(struct zuro_http_connection* base) {
    s_refuse_new_streams((struct zuro_h1_connection*)base, false);
}

// After unlocking: the connection's cross-thread work task, unless it was scheduled already (its next run
// takes what the caller queued).
static void s_schedule_connection_task(struct zuro_h1_connection* connection, bool schedule) {
    if (schedule) {
        ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION, "id=%p: Scheduling connection cross-thread work task.",
                        (void*)connection);
        zuro_channel_schedule_task_now(connection->base.channel_slot->channel, &connection->cross_thread_work_task);
    } else {
        ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION, "id=%p: Connection cross-thread work task was already scheduled",
                        (void*)connection);
    }
}

// Any thread: no new streams, and the channel thread stops the connection (the first code asked for is the
// one kept). The stop goes through the channel thread because only there can it end a read shutdown that
// waits for queued data.
static void zuro_h1_connection_close(struct zuro_h1_connection* connection, int error_code) {
    zuro_mutex_lock(&connection->synced_data.lock);
    if (!connection->synced_data.shutdown_requested) {
        connection->synced_data.shutdown_requested = true;
        connection->synced_data.shutdown_error_code = error_code;
    }
    connection->synced_data.is_open = false;
    if (connection->synced_data.new_stream_error_code == 0) {
        connection->synced_data.new_stream_error_code = ZURO_ERROR_HTTP_CONNECTION_CLOSED;
    }
    bool schedule = !connection->synced_data.is_cross_thread_work_task_scheduled;
    connection->synced_data.is_cross_thread_work_task_scheduled = true;
    zuro_mutex_unlock(&connection->synced_data.lock);
    s_schedule_connection_task(connection, schedule);
}

static void s_close(struct zuro_http_connection* base) {
    zuro_h1_connection_close((struct zuro_h1_connection*)base, 0);
}

static void s_drop_read_messages(struct zuro_h1_connection* connection);

/* Server: requests that cannot be read, and connections that carry none. */

// Answers the request being read, which cannot be read on (or did not come in time), with the status
// rather than dropping the connection unanswered: nothing more is read, the status goes out once every
// earlier response is sent, and then the connection ends. False where no status can be written any more
// (the response to that request has begun, or writing has stopped).
static bool s_refuse_request(struct zuro_h1_connection* connection, int status, int error_code) {
    struct zuro_h1_stream* stream = connection->incoming_stream;
    if (!s_is_server(connection) || connection->switched_to_midchannel || connection->is_writing_stopped ||
        connection->refusal_status != 0) {
        return false;
    }
    if (stream != NULL) {
        zuro_mutex_lock(&connection->synced_data.lock);
        bool answered = stream->synced_data.has_outgoing_response;
        zuro_mutex_unlock(&connection->synced_data.lock);
        if (answered) return false;
    }
    ZURO_LOGF_DEBUG(ZURO_LS_HTTP_CONNECTION, "id=%p: Refusing the request being read with status %d, error %d (%s).",
                    (void*)connection, status, error_code, zuro_error_name(error_code));
    connection->refusal_status = status;
    connection->refusal_error_code = error_code;
    // What follows the refused request is dropped, never read as a request of its own.
    zuro_h1_connection_stop(connection, true, false, false, 0);
    connection->has_read_final_message = true;
    s_drop_read_messages(connection);
    if (stream != NULL) zuro_h1_stream_complete(stream, error_code);
    zuro_h1_connection_start_outgoing_stream_task(connection);
    return true;
}

static void s_schedule_idle_check(struct zuro_h1_connection* connection, uint64_t run_at_ns) {
    connection->is_idle_timeout_task_scheduled = true;
    zuro_channel_schedule_task_future(connection->base.channel_slot->channel, &connection->idle_timeout_task,
                                      run_at_ns);
}

static uint64_t s_idle_timeout_ns(const struct zuro_h1_connection* connection) {
    return zuro_timestamp_convert(connection->idle_timeout_ms, ZURO_TIMESTAMP_MILLIS, ZURO_TIMESTAMP_NANOS, NULL);
}

// Server: from now on the connection waits for a request's head (from its start, and after the last
// pending answer); the idle bound counts from here.
static void s_wait_for_request(struct zuro_h1_connection* connection) {
    if (connection->idle_timeout_ms == 0 || connection->is_waiting_for_request ||
        connection->read_state != ZURO_H1_READ_OPEN || connection->is_writing_stopped) {
        return;
    }
    uint64_t now = 0;
    if (zuro_channel_current_clock_time(connection->base.channel_slot->channel, &now)) return;
    connection->is_waiting_for_request = true;
    connection->idle_since_ns = now;
    if (!connection->is_idle_timeout_task_scheduled) {
        s_schedule_idle_check(connection, zuro_add_u64_saturating(now, s_idle_timeout_ns(connection)));
    }
}

static void s_idle_timeout_task(struct zuro_channel_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    struct zuro_h1_connection* connection = arg;
    connection->is_idle_timeout_task_scheduled = false;
    if (status != ZURO_TASK_STATUS_RUN_READY || !connection->is_waiting_for_request) return;
    uint64_t now = 0;
    if (zuro_channel_current_clock_time(connection->base.channel_slot->channel, &now)) return;
    uint64_t deadline = zuro_add_u64_saturating(connection->idle_since_ns, s_idle_timeout_ns(connection));
    if (now < deadline) {
        // The wait restarted since this check was planned.
        s_schedule_idle_check(connection, deadline);
        return;
    }
    ZURO_LOGF_INFO(ZURO_LS_HTTP_CONNECTION,
                   "id=%p: Closing connection. No request arrived within idle_timeout_ms=%" PRIu64 ".",
                   (void*)connection, connection->idle_timeout_ms);
    connection->is_waiting_for_request = false;
    // A head begun but not finished is answered; a silent connection just ends.
    if (connection->incoming_stream != NULL && s_refuse_request(connection, 408, ZURO_IO_SOCKET_TIMEOUT)) return;
    s_shutdown_due_to_error(connection, ZURO_IO_SOCKET_TIMEOUT);
}

void zuro_h1_connection_set_idle_timeout(struct zuro_http_connection* base, uint64_t idle_timeout_ms) {
    struct zuro_h1_connection* connection = (struct zuro_h1_connection*)base;
    connection->idle_timeout_ms = idle_timeout_ms;
    if (zuro_linked_list_empty(&connection->stream_list)) s_wait_for_request(connection);
}

/* The first-byte timeout of client streams. */

// The scheduled task holds a reference on the stream, and the stream one on the connection: left waiting
// for its deadline, it would keep a finished exchange's connection (and the event loop it runs on) alive
// for the whole time-out, well after the pool or its owner let it go.
static void s_cancel_first_byte_timeout(struct zuro_h1_stream* stream) {
    if (!stream->thread_data.is_first_byte_timeout_scheduled) return;
    stream->thread_data.is_first_byte_timeout_scheduled = false;
    struct zuro_h1_connection* connection = s_connection_of(&stream->base);
    zuro_event_loop_cancel_task(zuro_channel_get_event_loop(connection->base.channel_slot->channel),
                                &stream->first_byte_timeout_task.wrapper_task);
}

static void zuro_h1_stream_first_byte_timeout_task(struct zuro_channel_task* task, void* arg,
                                                   enum zuro_task_status status) {
    (void)task;
    struct zuro_h1_stream* stream = arg;
    stream->thread_data.is_first_byte_timeout_scheduled = false;
    if (status != ZURO_TASK_STATUS_RUN_READY || stream->thread_data.is_complete ||
        stream->thread_data.has_response_started) {
        zuro_http_stream_release(&stream->base);
        return;
    }
    struct zuro_h1_connection* connection = s_connection_of(&stream->base);
    ZURO_LOGF_INFO(ZURO_LS_HTTP_CONNECTION,
                   "id=%p: Closing connection. Timed out waiting for first byte of HTTP response, after sending the "
                   "full request. response_first_byte_timeout_ms=%" PRIu64,
                   (void*)connection, stream->base.response_first_byte_timeout_ms);
    s_shutdown_due_to_error(connection, ZURO_ERROR_HTTP_RESPONSE_FIRST_BYTE_TIMEOUT);
    zuro_http_stream_release(&stream->base);
}

static void zuro_h1_stream_mark_outgoing_message_done(struct zuro_h1_stream* stream) {
    if (stream->thread_data.is_outgoing_message_done) return;
    stream->thread_data.is_outgoing_message_done = true;
    stream->base.metrics.send_end_timestamp_ns = s_high_res_now();
    if (stream->base.metrics.send_start_timestamp_ns >= 0) {
        stream->base.metrics.sending_duration_ns =
            stream->base.metrics.send_end_timestamp_ns - stream->base.metrics.send_start_timestamp_ns;
    }
    struct zuro_h1_connection* connection = s_connection_of(&stream->base);
    if (stream->thread_data.has_response_started || s_is_server(connection) ||
        stream->base.response_first_byte_timeout_ms == 0) {
        return;
    }
    uint64_t now = 0;
    zuro_channel_current_clock_time(connection->base.channel_slot->channel, &now);
    __atomic_fetch_add(&stream->base.refcount, 1, __ATOMIC_ACQ_REL);
    stream->thread_data.is_first_byte_timeout_scheduled = true;
    zuro_channel_task_init(&stream->first_byte_timeout_task, zuro_h1_stream_first_byte_timeout_task, stream,
                           "http_stream_response_first_byte_timeout_task");
    uint64_t timeout_ns = zuro_timestamp_convert(stream->base.response_first_byte_timeout_ms, ZURO_TIMESTAMP_MILLIS,
                                                 ZURO_TIMESTAMP_NANOS, NULL);
    zuro_channel_schedule_task_future(connection->base.channel_slot->channel, &stream->first_byte_timeout_task,
                                      zuro_add_u64_saturating(now, timeout_ns));
}

/* Choosing the streams being written and read. */

static void zuro_h1_connection_client_update_incoming_stream(struct zuro_h1_connection* connection) {
    struct zuro_h1_stream* candidate = NULL;
    if (connection->read_state != ZURO_H1_READ_SHUT_DOWN && !zuro_linked_list_empty(&connection->stream_list)) {
        candidate = ZURO_CONTAINER_OF(zuro_linked_list_front(&connection->stream_list), struct zuro_h1_stream, node);
    }
    if (candidate == connection->incoming_stream) return;
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION, "id=%p: Current incoming stream is now %p.", (void*)connection,
                    (void*)candidate);
    zuro_h1_connection_set_incoming_stream(connection, candidate);
}

// The stream to write next: the current one while its message is unfinished, else the oldest stream whose
// message is not sent (on a server only once its response is given: responses go out in request order).
static struct zuro_h1_stream* zuro_h1_connection_update_outgoing_stream(struct zuro_h1_connection* connection) {
    struct zuro_h1_stream* current = connection->outgoing_stream;
    if (current != NULL && zuro_h1_encoder_is_message_in_progress(&connection->encoder)) return current;
    if (current != NULL) {
        zuro_h1_stream_mark_outgoing_message_done(current);
        if (current->thread_data.is_final_stream) {
            ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION,
                            "id=%p: Done sending final stream, no further streams will be sent.", (void*)connection);
            s_stop_writing(connection);
        }
        if (current->thread_data.is_incoming_message_done) zuro_h1_stream_complete(current, 0);
    }
    struct zuro_h1_stream* next = NULL;
    if (!connection->is_writing_stopped) {
        for (struct zuro_linked_list_node* node = zuro_linked_list_begin(&connection->stream_list);
             node != zuro_linked_list_end(&connection->stream_list); node = zuro_linked_list_next(node)) {
            struct zuro_h1_stream* stream = ZURO_CONTAINER_OF(node, struct zuro_h1_stream, node);
            if (stream->thread_data.is_outgoing_message_done) continue;
            if (!s_is_server(connection) || stream->thread_data.has_outgoing_response) next = stream;
            break;
        }
    }
    if (current == NULL && next == NULL) return NULL;
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION, "id=%p: Current outgoing stream is now %p.", (void*)connection,
                    (void*)next);
    zuro_h1_connection_set_outgoing_stream(connection, next);
    if (next != NULL) {
        // The answer to a request that asked to close says that it is the last one (RFC 9112, 9.6).
        if (s_is_server(connection) && next->thread_data.is_final_stream) {
            zuro_h1_encoder_message_add_connection_close(&next->thread_data.encoder_message);
        }
        next->base.metrics.send_start_timestamp_ns = s_high_res_now();
        zuro_h1_encoder_start_message(&connection->encoder, &next->thread_data.encoder_message, &next->base);
    }
    if (!s_is_server(connection)) zuro_h1_connection_client_update_incoming_stream(connection);
    return next;
}

/* The outgoing-stream writer: one channel message in flight at a time. */

static void zuro_h1_connection_on_write_message_complete(struct zuro_channel* channel, struct zuro_io_message* message,
                                                         int error_code, void* user_data) {
    (void)message;
    struct zuro_h1_connection* connection = user_data;
    if (error_code != 0) {
        ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION, "id=%p: Message did not write to network, error %d (%s)",
                        (void*)connection, error_code, zuro_error_name(error_code));
        s_shutdown_due_to_error(connection, error_code);
        return;
    }
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION,
                    "id=%p: Message finished writing to network. Rescheduling outgoing stream task.",
                    (void*)connection);
    zuro_channel_schedule_task_now(channel, &connection->outgoing_stream_task);
}

static void zuro_h1_connection_on_refusal_written(struct zuro_channel* channel, struct zuro_io_message* message,
                                                  int error_code, void* user_data) {
    (void)channel;
    (void)message;
    struct zuro_h1_connection* connection = user_data;
    connection->is_outgoing_stream_task_active = false;
    if (error_code != 0) {
        s_shutdown_due_to_error(connection, error_code);
        return;
    }
    zuro_h1_connection_stop(connection, true, true, true, connection->refusal_error_code);
}

// The first stream whose response is not sent yet.
static struct zuro_h1_stream* s_first_unsent_stream(struct zuro_h1_connection* connection) {
    for (struct zuro_linked_list_node* node = zuro_linked_list_begin(&connection->stream_list);
         node != zuro_linked_list_end(&connection->stream_list); node = zuro_linked_list_next(node)) {
        struct zuro_h1_stream* stream = ZURO_CONTAINER_OF(node, struct zuro_h1_stream, node);
        if (!stream->thread_data.is_outgoing_message_done) return stream;
    }
    return NULL;
}

// Server, when no response is due: a message of the connection's own, in its place in the order of
// answers. The refusal of a request that could not be read, once every earlier response is out; or the
// interim answer to a request that waits for it before sending its body (a final response sent first
// makes it needless). True when one went out: the writer goes on from its completion.
static bool s_write_connection_message(struct zuro_h1_connection* connection) {
    if (!s_is_server(connection)) return false;
    char text[128];
    zuro_channel_on_message_write_completed_fn* on_written = zuro_h1_connection_on_write_message_complete;
    if (connection->refusal_status != 0) {
        if (connection->has_written_refusal || !zuro_linked_list_empty(&connection->stream_list)) return false;
        connection->has_written_refusal = true;
        snprintf(text, sizeof(text), "HTTP/1.1 %d %s\r\nConnection: close\r\nContent-Length: 0\r\n\r\n",
                 connection->refusal_status, zuro_http_status_text(connection->refusal_status));
        on_written = zuro_h1_connection_on_refusal_written;
    } else {
        struct zuro_h1_stream* next = s_first_unsent_stream(connection);
        if (next == NULL || !next->thread_data.expects_continue || next->thread_data.has_sent_continue ||
            !next->thread_data.is_incoming_head_done || next->thread_data.is_incoming_message_done ||
            next->thread_data.has_outgoing_response) {
            return false;
        }
        next->thread_data.has_sent_continue = true;
        snprintf(text, sizeof(text), "HTTP/1.1 100 Continue\r\n\r\n");
    }
    struct zuro_channel_slot* slot = connection->base.channel_slot;
    struct zuro_io_message* message = zuro_channel_slot_acquire_max_message_for_write(slot);
    if (message == NULL) {
        s_shutdown_due_to_error(connection, zuro_last_error_or_unknown());
        return true;
    }
    message->user_data = connection;
    message->on_completion = on_written;
    zuro_byte_buf_write(&message->message_data, (const uint8_t*)text, strlen(text));
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION, "id=%p: Sending the connection's own message: %.*s", (void*)connection,
                    (int)(strlen(text) - 4), text);
    if (zuro_channel_slot_send_message(slot, message, ZURO_CHANNEL_DIR_WRITE)) {
        int error = zuro_last_error_or_unknown();
        zuro_mem_release(message->allocator, message);
        s_shutdown_due_to_error(connection, error);
    }
    return true;
}

static void zuro_h1_connection_write_outgoing_streams(struct zuro_h1_connection* connection, bool first_try) {
    if (connection->is_writing_stopped || connection->switched_to_midchannel) return;
    struct zuro_h1_stream* stream = zuro_h1_connection_update_outgoing_stream(connection);
    if (stream == NULL && s_write_connection_message(connection)) return;
    bool waiting_for_chunks = stream != NULL && zuro_h1_encoder_is_waiting_for_chunks(&connection->encoder);
    bool waiting_for_data_writes = stream != NULL && zuro_h1_encoder_is_waiting_for_data_writes(&connection->encoder);
    if (stream == NULL || waiting_for_chunks || waiting_for_data_writes) {
        if (!first_try) {
            ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION,
                            "id=%p: Outgoing stream task stopped. outgoing_stream=%p waiting_for_chunks:%d "
                            "waiting_for_data_writes:%d",
                            (void*)connection, (void*)stream, waiting_for_chunks, waiting_for_data_writes);
        }
        connection->is_outgoing_stream_task_active = false;
        return;
    }
    if (first_try)
        ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION, "id=%p: Outgoing stream task has begun.", (void*)connection);
    struct zuro_channel_slot* slot = connection->base.channel_slot;
    struct zuro_io_message* message = zuro_channel_slot_acquire_max_message_for_write(slot);
    if (message == NULL) {
        int error = zuro_last_error_or_unknown();
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION,
                        "id=%p: Failed to acquire message from pool, error %d (%s). Closing connection.",
                        (void*)connection, error, zuro_error_name(error));
        s_shutdown_due_to_error(connection, error);
        return;
    }
    message->user_data = connection;
    message->on_completion = zuro_h1_connection_on_write_message_complete;
    if (zuro_h1_encoder_process(&connection->encoder, &message->message_data)) {
        int error = zuro_last_error_or_unknown();
        zuro_mem_release(message->allocator, message);
        s_shutdown_due_to_error(connection, error);
        return;
    }
    // A request is sent once it is encoded: a response that arrives before the write completes (the answer
    // to a CONNECT, whose tunnel bytes may follow at once) then finds its stream done sending.
    if (!s_is_server(connection) && !zuro_h1_encoder_is_message_in_progress(&connection->encoder)) {
        zuro_h1_stream_mark_outgoing_message_done(stream);
    }
    if (message->message_data.len == 0) {
        // The body stream has nothing now: look again on the next tick instead of spinning.
        ZURO_LOGF_WARN(ZURO_LS_HTTP_CONNECTION,
                       "id=%p: Current outgoing stream %p sent no data, will try again next tick.", (void*)connection,
                       (void*)stream);
        zuro_mem_release(message->allocator, message);
        zuro_channel_schedule_task_now(slot->channel, &connection->outgoing_stream_task);
        return;
    }
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION, "id=%p: Outgoing stream task is sending message of size %zu.",
                    (void*)connection, message->message_data.len);
    if (zuro_channel_slot_send_message(slot, message, ZURO_CHANNEL_DIR_WRITE)) {
        int error = zuro_last_error_or_unknown();
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION,
                        "id=%p: Failed to send message in write direction, error %d (%s). Closing connection.",
                        (void*)connection, error, zuro_error_name(error));
        zuro_mem_release(message->allocator, message);
        s_shutdown_due_to_error(connection, error);
    }
}

static void zuro_h1_connection_outgoing_stream_task(struct zuro_channel_task* task, void* arg,
                                                    enum zuro_task_status status) {
    (void)task;
    if (status != ZURO_TASK_STATUS_RUN_READY) return;
    zuro_h1_connection_write_outgoing_streams(arg, false);
}

static void zuro_h1_connection_start_outgoing_stream_task(struct zuro_h1_connection* connection) {
    if (connection->is_outgoing_stream_task_active) return;
    connection->is_outgoing_stream_task_active = true;
    zuro_h1_connection_write_outgoing_streams(connection, true);
}

/* Completion. */

static void s_complete_queued_writes(struct zuro_h1_stream* stream) {
    while (!zuro_linked_list_empty(&stream->thread_data.pending_chunk_list)) {
        struct zuro_h1_chunk* chunk = ZURO_CONTAINER_OF(
            zuro_linked_list_pop_front(&stream->thread_data.pending_chunk_list), struct zuro_h1_chunk, node);
        zuro_h1_chunk_complete_and_destroy(chunk, &stream->base, ZURO_ERROR_HTTP_STREAM_HAS_COMPLETED);
    }
    while (!zuro_linked_list_empty(&stream->thread_data.pending_data_write_list)) {
        struct zuro_h1_data_write* write = ZURO_CONTAINER_OF(
            zuro_linked_list_pop_front(&stream->thread_data.pending_data_write_list), struct zuro_h1_data_write, node);
        zuro_h1_data_write_complete_and_destroy(write, &stream->base, ZURO_ERROR_HTTP_STREAM_HAS_COMPLETED);
    }
}

// From here on the connection only relays bytes between its neighbours (the protocol the peer switched to is
// another handler's). Only the stream whose answer switches may be open: the others could never be served.
static int zuro_h1_connection_switch_protocols(struct zuro_h1_connection* connection) {
    ZURO_FATAL_ASSERT(zuro_channel_thread_is_callers_thread(connection->base.channel_slot->channel));
    struct zuro_linked_list_node* first = zuro_linked_list_begin(&connection->stream_list);
    if (first == zuro_linked_list_end(&connection->stream_list) ||
        zuro_linked_list_next(first) != zuro_linked_list_end(&connection->stream_list)) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION,
                        "id=%p: Cannot switch protocols while further streams are pending, closing connection.",
                        (void*)connection);
        return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    }
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION,
                    "id=%p: Connection has switched protocols, another channel handler must be installed to deal with "
                    "further data.",
                    (void*)connection);
    connection->switched_to_midchannel = true;
    zuro_mutex_lock(&connection->synced_data.lock);
    connection->synced_data.new_stream_error_code = ZURO_ERROR_HTTP_SWITCHED_PROTOCOLS;
    zuro_mutex_unlock(&connection->synced_data.lock);
    return ZURO_OP_SUCCESS;
}

// Only a head not yet finished, or none, is being read: the server waits for the client.
static bool s_is_waiting_for_client(struct zuro_h1_connection* connection) {
    struct zuro_linked_list_node* first = zuro_linked_list_begin(&connection->stream_list);
    if (first == zuro_linked_list_end(&connection->stream_list)) return true;
    struct zuro_h1_stream* only = ZURO_CONTAINER_OF(first, struct zuro_h1_stream, node);
    return zuro_linked_list_next(first) == zuro_linked_list_end(&connection->stream_list) &&
           only == connection->incoming_stream && !only->thread_data.is_incoming_head_done;
}

// Server: answers (or the refusal) still to be written.
static bool s_has_more_to_write(const struct zuro_h1_connection* connection) {
    return !zuro_linked_list_empty(&connection->stream_list) || connection->refusal_status != 0;
}

// Server, after a stream completed: the write shutdown that waited for it may end, the idle bound starts
// again once nothing is pending, and reading that waited for a response goes on.
static void s_after_server_stream_left(struct zuro_h1_connection* connection) {
    if (connection->is_write_shutdown_deferred) {
        if (!s_has_more_to_write(connection)) s_finish_deferred_write_shutdown(connection);
        return;
    }
    if (s_is_waiting_for_client(connection)) s_wait_for_request(connection);
    if (connection->is_reading_held_for_responses && connection->read_state != ZURO_H1_READ_SHUT_DOWN) {
        connection->is_reading_held_for_responses = false;
        zuro_h1_connection_try_process_read_messages(connection);
    }
}

static void zuro_h1_stream_complete(struct zuro_h1_stream* stream, int error_code) {
    if (stream->thread_data.is_complete) return;
    struct zuro_h1_connection* connection = s_connection_of(&stream->base);
    bool is_server = s_is_server(connection);
    // A successful CONNECT opens a tunnel: what follows its answer is the tunnel's.
    if (error_code == 0 && !is_server && stream->base.request_method == ZURO_HTTP_METHOD_CONNECT &&
        stream->base.response_status == 200 && !connection->switched_to_midchannel &&
        zuro_h1_connection_switch_protocols(connection)) {
        s_shutdown_due_to_error(connection, ZURO_ERROR_HTTP_PROTOCOL_SWITCH_FAILURE);
        error_code = ZURO_ERROR_HTTP_PROTOCOL_SWITCH_FAILURE;
    }
    stream->thread_data.is_complete = true;
    s_cancel_first_byte_timeout(stream);
    if (error_code != 0 && !is_server && stream->thread_data.is_incoming_message_done) {
        ZURO_LOGF_DEBUG(ZURO_LS_HTTP_STREAM,
                        "id=%p: Ignoring error code %d (%s). The response has been fully received,so the stream will "
                        "complete successfully.",
                        (void*)stream, error_code, zuro_error_name(error_code));
        error_code = 0;
    }
    if (error_code != 0 && is_server && stream->thread_data.is_outgoing_message_done) {
        ZURO_LOGF_DEBUG(ZURO_LS_HTTP_STREAM,
                        "id=%p: Ignoring error code %d (%s). The response has been fully sent, so the stream will "
                        "complete successfully",
                        (void*)stream, error_code, zuro_error_name(error_code));
        error_code = 0;
    }
    zuro_linked_list_remove(&stream->node);
    if (connection->incoming_stream == stream) zuro_h1_connection_set_incoming_stream(connection, NULL);
    if (connection->outgoing_stream == stream) zuro_h1_connection_set_outgoing_stream(connection, NULL);
    // A message cut off by an error leaves the encoder for the next stream.
    if (connection->encoder.message == &stream->thread_data.encoder_message) {
        zuro_h1_encoder_init(&connection->encoder, connection->base.alloc);
    }
    if (error_code != 0) {
        ZURO_LOGF_DEBUG(ZURO_LS_HTTP_STREAM, "id=%p: Stream completed with error code %d (%s).", (void*)stream,
                        error_code, zuro_error_name(error_code));
    } else if (is_server) {
        ZURO_LOGF_DEBUG(ZURO_LS_HTTP_STREAM, "id=%p: Server response to %.*s request complete.", (void*)stream,
                        (int)stream->server_data.request_method_str.len,
                        (const char*)stream->server_data.request_method_str.ptr);
    } else {
        ZURO_LOGF_DEBUG(ZURO_LS_HTTP_STREAM, "id=%p: Client request complete, response status: %d (%s).", (void*)stream,
                        stream->base.response_status, zuro_http_status_text(stream->base.response_status));
    }
    if (stream->thread_data.is_final_stream) {
        ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION, "id=%p: Closing connection due to completion of final stream.",
                        (void*)connection);
        zuro_h1_connection_close(connection, 0);
    }
    zuro_mutex_lock(&connection->synced_data.lock);
    stream->synced_data.api_state = ZURO_H1_STREAM_API_COMPLETE;
    zuro_linked_list_move_all_back(&stream->thread_data.pending_chunk_list, &stream->synced_data.pending_chunk_list);
    zuro_linked_list_move_all_back(&stream->thread_data.pending_data_write_list,
                                   &stream->synced_data.pending_data_write_list);
    zuro_mutex_unlock(&connection->synced_data.lock);
    s_complete_queued_writes(stream);
    if (stream->base.on_metrics != NULL) {
        stream->base.on_metrics(&stream->base, &stream->base.metrics, stream->base.user_data);
    }
    if (stream->base.on_complete != NULL) stream->base.on_complete(&stream->base, error_code, stream->base.user_data);
    zuro_http_stream_release(&stream->base);
    if (is_server) s_after_server_stream_left(connection);
}

/* Decoder callbacks: they deliver to the incoming stream. */

static int s_callback_failed(const char* format, const struct zuro_h1_connection* connection) {
    int error = zuro_last_error() != 0 ? zuro_last_error() : ZURO_ERROR_HTTP_CALLBACK_FAILURE;
    ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, format, (void*)connection->incoming_stream, error, zuro_error_name(error));
    return zuro_raise_error(ZURO_ERROR_HTTP_CALLBACK_FAILURE);
}

static int zuro_h1_connection_on_decoder_request(enum zuro_http_method method,
                                                 const struct zuro_byte_cursor* method_text,
                                                 const struct zuro_byte_cursor* target, void* user_data) {
    struct zuro_h1_connection* connection = user_data;
    struct zuro_h1_stream* stream = connection->incoming_stream;
    ZURO_FATAL_ASSERT(stream->base.server_data != NULL);
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_STREAM, "id=%p: Incoming request: method=%.*s uri=%.*s", (void*)stream,
                    (int)method_text->len, (const char*)method_text->ptr, (int)target->len, (const char*)target->ptr);
    size_t storage_size = 0;
    if (zuro_add_size_checked(method_text->len, target->len, &storage_size)) {
        zuro_raise_error(ZURO_ERROR_OVERFLOW_DETECTED);
        goto error;
    }
    if (zuro_byte_buf_init(&stream->thread_data.incoming_storage_buf, connection->base.alloc, storage_size)) goto error;
    struct zuro_byte_buf* storage = &stream->thread_data.incoming_storage_buf;
    zuro_byte_buf_write_from_whole_cursor(storage, *method_text);
    zuro_byte_buf_write_from_whole_cursor(storage, *target);
    stream->server_data.request_method_str = zuro_byte_cursor_from_array(storage->buffer, method_text->len);
    stream->server_data.request_path = zuro_byte_cursor_from_array(storage->buffer + method_text->len, target->len);
    stream->base.request_method = method;
    return ZURO_OP_SUCCESS;
error:
    ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "id=%p: Failed to process new incoming request, error %d (%s).",
                    (void*)connection, zuro_last_error(), zuro_error_name(zuro_last_error()));
    return ZURO_OP_ERR;
}

static int zuro_h1_connection_on_decoder_response(int status_code, void* user_data) {
    struct zuro_h1_connection* connection = user_data;
    struct zuro_h1_stream* stream = connection->incoming_stream;
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_STREAM, "id=%p: Incoming response status: %d (%s).", (void*)stream, status_code,
                    zuro_http_status_text(status_code));
    stream->base.response_status = status_code;
    return ZURO_OP_SUCCESS;
}

static int zuro_h1_connection_on_decoder_header(const struct zuro_h1_decoded_header* header, void* user_data) {
    struct zuro_h1_connection* connection = user_data;
    struct zuro_h1_stream* stream = connection->incoming_stream;
    bool is_server = s_is_server(connection);
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_STREAM, "id=%p: Incoming header: %.*s: %.*s", (void*)stream,
                    (int)header->name_data.len, (const char*)header->name_data.ptr,
                    zuro_http_header_is_secret(header->name) ? 3 : (int)header->value_data.len,
                    zuro_http_header_is_secret(header->name) ? "***" : (const char*)header->value_data.ptr);
    // A successful CONNECT's answer opens a tunnel, whatever it says of the connection.
    bool is_tunnel =
        !is_server && stream->base.request_method == ZURO_HTTP_METHOD_CONNECT && stream->base.response_status == 200;
    if (header->name == ZURO_HTTP_HEADER_CONNECTION && zuro_http_list_has_token(header->value_data, "close") &&
        !is_tunnel) {
        ZURO_LOGF_TRACE(ZURO_LS_HTTP_STREAM,
                        "id=%p: Received 'Connection: close' header. This will be the final stream on this connection.",
                        (void*)stream);
        stream->thread_data.is_final_stream = true;
        s_refuse_new_streams(connection, false);
        if (!is_server) {
            if (!stream->thread_data.is_outgoing_message_done) {
                ZURO_LOGF_DEBUG(ZURO_LS_HTTP_STREAM,
                                "id=%p: Received 'Connection: close' header, no more request data will be sent.",
                                (void*)stream);
                zuro_h1_stream_mark_outgoing_message_done(stream);
            }
            s_stop_writing(connection);
        }
    }
    if (is_server && header->name == ZURO_HTTP_HEADER_EXPECT && !stream->thread_data.is_incoming_head_done &&
        zuro_byte_cursor_eq_c_str_ignore_case(&header->value_data, "100-continue")) {
        stream->thread_data.expects_continue = true;
    }
    if (stream->base.on_incoming_headers == NULL) return ZURO_OP_SUCCESS;
    struct zuro_http_header delivered = {.name = header->name_data, .value = header->value_data};
    enum zuro_http_header_block block =
        (enum zuro_http_header_block)zuro_h1_decoder_get_header_block(connection->decoder);
    if (stream->base.on_incoming_headers(&stream->base, block, &delivered, 1, stream->base.user_data)) {
        return s_callback_failed("id=%p: Incoming header callback raised error %d (%s).", connection);
    }
    return ZURO_OP_SUCCESS;
}

// The end of a header block: the main block is reported once, every informational block as it ends.
static int zuro_h1_stream_mark_head_done(struct zuro_h1_connection* connection, struct zuro_h1_stream* stream) {
    if (stream->thread_data.is_incoming_head_done) return ZURO_OP_SUCCESS;
    enum zuro_http_header_block block =
        (enum zuro_http_header_block)zuro_h1_decoder_get_header_block(connection->decoder);
    if (block == ZURO_HTTP_HEADER_BLOCK_MAIN) {
        ZURO_LOGF_TRACE(ZURO_LS_HTTP_STREAM, "id=%p: Main header block done.", (void*)stream);
        stream->thread_data.is_incoming_head_done = true;
        // A request came whole: the time it takes to answer is the server's, not idleness.
        connection->is_waiting_for_request = false;
    } else {
        ZURO_LOGF_TRACE(ZURO_LS_HTTP_STREAM, "id=%p: Informational header block done.", (void*)stream);
        if (!s_is_server(connection) && stream->base.response_status == 101 &&
            zuro_h1_connection_switch_protocols(connection)) {
            return ZURO_OP_ERR;
        }
    }
    if (stream->base.on_incoming_header_block_done != NULL &&
        stream->base.on_incoming_header_block_done(&stream->base, block, stream->base.user_data)) {
        return s_callback_failed("id=%p: Incoming-header-block-done callback raised error %d (%s).", connection);
    }
    return ZURO_OP_SUCCESS;
}

static int zuro_h1_connection_on_decoder_body(const struct zuro_byte_cursor* data, bool finished, void* user_data) {
    (void)finished;
    struct zuro_h1_connection* connection = user_data;
    struct zuro_h1_stream* stream = connection->incoming_stream;
    if (zuro_h1_stream_mark_head_done(connection, stream)) return ZURO_OP_ERR;
    if (data->len == 0) return ZURO_OP_SUCCESS;
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_STREAM, "id=%p: Incoming body: %zu bytes received.", (void*)stream, data->len);
    if (connection->base.stream_manual_window_management) {
        if (data->len > stream->thread_data.stream_window) {
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Internal error. Data exceeds HTTP-stream's window.",
                            (void*)stream);
            return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
        }
        stream->thread_data.stream_window -= data->len;
        if (stream->thread_data.stream_window == 0) {
            ZURO_LOGF_DEBUG(ZURO_LS_HTTP_STREAM,
                            "id=%p: Flow-control window has reached 0. No more data can be received until window is "
                            "updated.",
                            (void*)stream);
        }
    }
    if (stream->base.on_incoming_body != NULL &&
        stream->base.on_incoming_body(&stream->base, data, stream->base.user_data)) {
        return s_callback_failed("id=%p: Incoming body callback raised error %d (%s).", connection);
    }
    return ZURO_OP_SUCCESS;
}

static int zuro_h1_connection_on_decoder_done(void* user_data) {
    struct zuro_h1_connection* connection = user_data;
    struct zuro_h1_stream* stream = connection->incoming_stream;
    if (zuro_h1_stream_mark_head_done(connection, stream)) return ZURO_OP_ERR;
    // An informational response is followed by the real one.
    if (zuro_h1_decoder_get_header_block(connection->decoder) == ZURO_HTTP_HEADER_BLOCK_INFORMATIONAL) {
        stream->thread_data.is_incoming_head_done = false;
        return ZURO_OP_SUCCESS;
    }
    stream->thread_data.is_incoming_message_done = true;
    stream->base.metrics.receive_end_timestamp_ns = s_high_res_now();
    if (stream->base.metrics.receive_start_timestamp_ns >= 0) {
        stream->base.metrics.receiving_duration_ns =
            stream->base.metrics.receive_end_timestamp_ns - stream->base.metrics.receive_start_timestamp_ns;
    }
    if (stream->thread_data.is_final_stream) {
        ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION, "id=%p: Done reading final stream, no further streams will be read.",
                        (void*)connection);
        zuro_h1_connection_stop(connection, true, false, false, 0);
        connection->has_read_final_message = true;
    }
    if (!s_is_server(connection)) {
        if (stream->thread_data.is_outgoing_message_done) zuro_h1_stream_complete(stream, 0);
        zuro_h1_connection_client_update_incoming_stream(connection);
        return ZURO_OP_SUCCESS;
    }
    zuro_http_on_incoming_request_done_fn* on_request_done = stream->server_data.on_request_done;
    if (on_request_done != NULL && on_request_done(&stream->base, stream->base.user_data)) {
        return s_callback_failed("id=%p: Incoming request done callback raised error %d (%s).", connection);
    }
    // The next request asks for a new stream.
    zuro_h1_connection_set_incoming_stream(connection, NULL);
    if (stream->thread_data.is_outgoing_message_done) zuro_h1_stream_complete(stream, 0);
    return ZURO_OP_SUCCESS;
}

/* Streams. */

static void zuro_h1_stream_destroy(struct zuro_http_stream* base) {
    struct zuro_h1_stream* stream = (struct zuro_h1_stream*)base;
    zuro_h1_encoder_message_clean_up(&stream->thread_data.encoder_message);
    zuro_h1_encoder_message_clean_up(&stream->synced_data.pending_response);
    // A trailer whose hand-over task never ran (the channel went down first) goes with the stream.
    zuro_h1_trailer_destroy(stream->synced_data.pending_trailer);
    zuro_byte_buf_clean_up(&stream->thread_data.incoming_storage_buf);
    zuro_http_message_release(stream->request);
    zuro_mem_release(base->alloc, stream);
}

// Hands what users queued (chunks, data writes, a response, a trailer) to the channel thread and wakes the
// writer.
static void zuro_h1_stream_cross_thread_work_task(struct zuro_channel_task* task, void* arg,
                                                  enum zuro_task_status status) {
    (void)task;
    struct zuro_h1_stream* stream = arg;
    if (status == ZURO_TASK_STATUS_RUN_READY) {
        struct zuro_h1_connection* connection = s_connection_of(&stream->base);
        ZURO_LOGF_TRACE(ZURO_LS_HTTP_STREAM, "id=%p: Running stream cross-thread work task.", (void*)stream);
        zuro_mutex_lock(&connection->synced_data.lock);
        enum zuro_h1_stream_api_state api_state = stream->synced_data.api_state;
        stream->synced_data.is_cross_thread_work_task_scheduled = false;
        bool found_work = !zuro_linked_list_empty(&stream->synced_data.pending_chunk_list) ||
                          !zuro_linked_list_empty(&stream->synced_data.pending_data_write_list);
        zuro_linked_list_move_all_back(&stream->thread_data.pending_chunk_list,
                                       &stream->synced_data.pending_chunk_list);
        zuro_linked_list_move_all_back(&stream->thread_data.pending_data_write_list,
                                       &stream->synced_data.pending_data_write_list);
        if (stream->synced_data.has_outgoing_response && !stream->thread_data.has_outgoing_response) {
            stream->thread_data.has_outgoing_response = true;
            stream->thread_data.encoder_message = stream->synced_data.pending_response;
            memset(&stream->synced_data.pending_response, 0, sizeof(stream->synced_data.pending_response));
            if (stream->thread_data.encoder_message.has_connection_close_header) {
                stream->thread_data.is_final_stream = true;
            }
            found_work = true;
        }
        if (stream->synced_data.pending_trailer != NULL) {
            zuro_h1_trailer_destroy(stream->thread_data.encoder_message.trailer);
            stream->thread_data.encoder_message.trailer = stream->synced_data.pending_trailer;
            stream->synced_data.pending_trailer = NULL;
        }
        uint64_t window_update = stream->synced_data.pending_window_update;
        stream->synced_data.pending_window_update = 0;
        zuro_mutex_unlock(&connection->synced_data.lock);
        if (found_work && api_state == ZURO_H1_STREAM_API_ACTIVE)
            zuro_h1_connection_start_outgoing_stream_task(connection);
        stream->thread_data.stream_window = zuro_add_u64_saturating(stream->thread_data.stream_window, window_update);
        if (window_update != 0 && api_state == ZURO_H1_STREAM_API_ACTIVE) {
            zuro_h1_connection_try_process_read_messages(connection);
        }
    }
    zuro_http_stream_release(&stream->base);
}

// After unlocking: the task (and the reference it holds) for work the caller queued under the lock.
static void s_schedule_stream_task(struct zuro_h1_stream* stream, bool schedule) {
    if (!schedule) {
        ZURO_LOGF_TRACE(ZURO_LS_HTTP_STREAM, "id=%p: Stream cross-thread work task was already scheduled.",
                        (void*)stream);
        return;
    }
    __atomic_fetch_add(&stream->base.refcount, 1, __ATOMIC_ACQ_REL);
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_STREAM, "id=%p: Scheduling stream cross-thread work task.", (void*)stream);
    zuro_channel_schedule_task_now(s_connection_of(&stream->base)->base.channel_slot->channel,
                                   &stream->cross_thread_work_task);
}

// Under the lock: marks the task scheduled; true when the caller must schedule it.
static bool s_mark_stream_task(struct zuro_h1_stream* stream) {
    if (stream->synced_data.is_cross_thread_work_task_scheduled) return false;
    stream->synced_data.is_cross_thread_work_task_scheduled = true;
    return true;
}

// Any thread: the window given back goes to the channel thread through the stream's task, which lets the
// connection decode what the stream could not take before.
static void zuro_h1_stream_update_window(struct zuro_http_stream* base, size_t increment_size) {
    struct zuro_h1_stream* stream = (struct zuro_h1_stream*)base;
    struct zuro_h1_connection* connection = s_connection_of(base);
    if (increment_size == 0 || !connection->base.stream_manual_window_management) return;
    zuro_mutex_lock(&connection->synced_data.lock);
    stream->synced_data.pending_window_update =
        zuro_add_u64_saturating(stream->synced_data.pending_window_update, increment_size);
    bool schedule = stream->synced_data.api_state == ZURO_H1_STREAM_API_ACTIVE && s_mark_stream_task(stream);
    zuro_mutex_unlock(&connection->synced_data.lock);
    if (schedule) s_schedule_stream_task(stream, true);
}

static int s_inactive_error(const struct zuro_h1_stream* stream) {
    return stream->synced_data.api_state == ZURO_H1_STREAM_API_INIT ? ZURO_ERROR_HTTP_STREAM_NOT_ACTIVATED
                                                                    : ZURO_ERROR_HTTP_STREAM_HAS_COMPLETED;
}

static int zuro_h1_stream_write_chunk(struct zuro_http_stream* base, const struct zuro_http1_chunk_options* options) {
    struct zuro_h1_stream* stream = (struct zuro_h1_stream*)base;
    struct zuro_h1_connection* connection = s_connection_of(base);
    if (options->chunk_data == NULL && options->chunk_data_size > 0) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Chunk data cannot be NULL if data size is non-zero", (void*)base);
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    struct zuro_h1_chunk* chunk = zuro_h1_chunk_new(base->alloc, options);
    if (chunk == NULL) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Failed to initialize streamed chunk, error %d (%s).", (void*)base,
                        zuro_last_error(), zuro_error_name(zuro_last_error()));
        return ZURO_OP_ERR;
    }
    int error = 0;
    bool schedule = false;
    zuro_mutex_lock(&connection->synced_data.lock);
    if (stream->synced_data.api_state != ZURO_H1_STREAM_API_ACTIVE) {
        error = s_inactive_error(stream);
    } else if (!stream->synced_data.using_chunked_encoding) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Cannot write chunks without 'transfer-encoding: chunked' header.",
                        (void*)base);
        error = ZURO_ERROR_INVALID_STATE;
    } else if (stream->synced_data.has_final_chunk) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Cannot write additional chunk after final chunk.", (void*)base);
        error = ZURO_ERROR_INVALID_STATE;
    } else {
        if (options->chunk_data_size == 0) stream->synced_data.has_final_chunk = true;
        zuro_linked_list_push_back(&stream->synced_data.pending_chunk_list, &chunk->node);
        schedule = s_mark_stream_task(stream);
    }
    zuro_mutex_unlock(&connection->synced_data.lock);
    if (error != 0) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Failed to add chunk, error %d (%s)", (void*)base, error,
                        zuro_error_name(error));
        zuro_h1_chunk_destroy(chunk);
        return zuro_raise_error(error);
    }
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_STREAM, "id=%p: Adding chunk with size %" PRIu64 " to stream", (void*)base,
                    options->chunk_data_size);
    s_schedule_stream_task(stream, schedule);
    return ZURO_OP_SUCCESS;
}

static int zuro_h1_stream_add_trailer(struct zuro_http_stream* base, const struct zuro_http_headers* trailing_headers) {
    struct zuro_h1_stream* stream = (struct zuro_h1_stream*)base;
    struct zuro_h1_connection* connection = s_connection_of(base);
    struct zuro_h1_trailer* trailer = zuro_h1_trailer_new(base->alloc, trailing_headers);
    if (trailer == NULL) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Failed to initialize streamed trailer, error %d (%s).",
                        (void*)base, zuro_last_error(), zuro_error_name(zuro_last_error()));
        return ZURO_OP_ERR;
    }
    int error = 0;
    bool schedule = false;
    zuro_mutex_lock(&connection->synced_data.lock);
    if (stream->synced_data.api_state != ZURO_H1_STREAM_API_ACTIVE) {
        error = s_inactive_error(stream);
    } else if (!stream->synced_data.using_chunked_encoding) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM,
                        "id=%p: Cannot write trailers without 'transfer-encoding: chunked' header.", (void*)base);
        error = ZURO_ERROR_INVALID_STATE;
    } else if (stream->synced_data.has_added_trailer) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Cannot write trailers twice.", (void*)base);
        error = ZURO_ERROR_INVALID_STATE;
    } else if (stream->synced_data.has_final_chunk) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Cannot write trailers after final chunk.", (void*)base);
        error = ZURO_ERROR_INVALID_STATE;
    } else {
        stream->synced_data.pending_trailer = trailer;
        stream->synced_data.has_added_trailer = true;
        schedule = s_mark_stream_task(stream);
    }
    zuro_mutex_unlock(&connection->synced_data.lock);
    if (error != 0) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Failed to add trailer, error %d (%s)", (void*)base, error,
                        zuro_error_name(error));
        zuro_h1_trailer_destroy(trailer);
        return zuro_raise_error(error);
    }
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_STREAM, "id=%p: Adding trailer to stream", (void*)base);
    s_schedule_stream_task(stream, schedule);
    return ZURO_OP_SUCCESS;
}

// A manual write on a chunked message: its bytes as one chunk, and with end_stream the zero-size chunk,
// which then carries the caller's callback (so it fires once, after the last chunk).
static int s_write_data_as_chunks(struct zuro_h1_stream* stream,
                                  const struct zuro_http_stream_write_data_options* options) {
    if (options->data != NULL) {
        int64_t length = 0;
        if (zuro_input_stream_get_length(options->data, &length) || length < 0) {
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Failed to get data stream length for chunked conversion",
                            (void*)stream);
            return ZURO_OP_ERR;
        }
        struct zuro_http1_chunk_options chunk = {
            .chunk_data = options->data,
            .chunk_data_size = (uint64_t)length,
            .on_complete = options->end_stream ? NULL : options->on_complete,
            .user_data = options->end_stream ? NULL : options->user_data,
        };
        if (length > 0 && zuro_http1_stream_write_chunk(&stream->base, &chunk)) {
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Failed to write chunk to stream, error %d (%s).",
                            (void*)stream, zuro_last_error(), zuro_error_name(zuro_last_error()));
            return ZURO_OP_ERR;
        }
        // An empty write is no chunk (a zero-size one would end the body): it is done at once.
        if (length == 0 && !options->end_stream && options->on_complete != NULL) {
            options->on_complete(&stream->base, 0, options->user_data);
        }
    }
    if (options->end_stream) {
        struct zuro_http1_chunk_options last = {.on_complete = options->on_complete, .user_data = options->user_data};
        if (zuro_http1_stream_write_chunk(&stream->base, &last)) {
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Failed to write termination chunk, error %d (%s).",
                            (void*)stream, zuro_last_error(), zuro_error_name(zuro_last_error()));
            return ZURO_OP_ERR;
        }
    }
    return ZURO_OP_SUCCESS;
}

static int zuro_h1_stream_write_data(struct zuro_http_stream* base,
                                     const struct zuro_http_stream_write_data_options* options) {
    struct zuro_h1_stream* stream = (struct zuro_h1_stream*)base;
    struct zuro_h1_connection* connection = s_connection_of(base);
    if (options->data == NULL && !options->end_stream) {
        if (options->on_complete != NULL) options->on_complete(base, 0, options->user_data);
        return ZURO_OP_SUCCESS;
    }
    if (!stream->use_manual_data_writes) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM,
                        "id=%p: Manual writes not enabled. Set 'use_manual_data_writes' in "
                        "zuro_http_make_request_options.",
                        (void*)base);
        return zuro_raise_error(ZURO_ERROR_HTTP_MANUAL_WRITE_NOT_ENABLED);
    }
    struct zuro_h1_data_write* write = NULL;
    int error = 0;
    bool schedule = false;
    zuro_mutex_lock(&connection->synced_data.lock);
    bool chunked = stream->synced_data.using_chunked_encoding;
    if (stream->synced_data.api_state != ZURO_H1_STREAM_API_ACTIVE) {
        error = s_inactive_error(stream);
    } else if (stream->synced_data.has_final_data_write) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Cannot write data after final write (end_stream=true).",
                        (void*)base);
        error = ZURO_ERROR_HTTP_MANUAL_WRITE_HAS_COMPLETED;
    } else if (!chunked) {
        write = zuro_h1_data_write_new(base->alloc, options);
        if (write == NULL) {
            error = zuro_last_error_or_unknown();
        } else {
            zuro_linked_list_push_back(&stream->synced_data.pending_data_write_list, &write->node);
            schedule = s_mark_stream_task(stream);
        }
    }
    if (error == 0) stream->synced_data.has_final_data_write = options->end_stream;
    zuro_mutex_unlock(&connection->synced_data.lock);
    if (error != 0) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Could not complete write data successfully.", (void*)base);
        return zuro_raise_error(error);
    }
    if (chunked) return s_write_data_as_chunks(stream, options);
    s_schedule_stream_task(stream, schedule);
    return ZURO_OP_SUCCESS;
}

static void s_log_request_head(struct zuro_h1_stream* stream) {
    struct zuro_logger* logger = zuro_logger_get();
    if (logger == NULL || logger->vtable->get_log_level(logger, ZURO_LS_HTTP_STREAM) < ZURO_LL_TRACE) return;
    size_t count = zuro_http_message_get_header_count(stream->request);
    for (size_t i = 0; i < count; ++i) {
        struct zuro_http_header header;
        zuro_http_message_get_header(stream->request, &header, i);
        // Credentials, proxy credentials and tokens never reach a log.
        bool secret = zuro_http_header_is_secret(zuro_http_str_to_header_name(header.name));
        ZURO_LOGF_TRACE(ZURO_LS_HTTP_STREAM, "id=%p: Sending header: %.*s: %.*s", (void*)stream, (int)header.name.len,
                        (const char*)header.name.ptr, secret ? 3 : (int)header.value.len,
                        secret ? "***" : (const char*)header.value.ptr);
    }
}

static int zuro_h1_stream_activate(struct zuro_http_stream* base) {
    struct zuro_h1_stream* stream = (struct zuro_h1_stream*)base;
    struct zuro_h1_connection* connection = s_connection_of(base);
    zuro_mutex_lock(&connection->synced_data.lock);
    if (stream->base.id != 0) {
        zuro_mutex_unlock(&connection->synced_data.lock);
        return ZURO_OP_SUCCESS;
    }
    int error = connection->synced_data.new_stream_error_code;
    if (error != 0) {
        zuro_mutex_unlock(&connection->synced_data.lock);
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION,
                        "id=%p: Failed to activate the stream id=%p, new streams are not allowed now. error %d (%s)",
                        (void*)connection, (void*)stream, error, zuro_error_name(error));
        return zuro_raise_error(error);
    }
    uint32_t id = zuro_http_connection_get_next_stream_id(&connection->base);
    if (id == 0) {
        zuro_mutex_unlock(&connection->synced_data.lock);
        return ZURO_OP_ERR;
    }
    stream->base.id = id;
    stream->synced_data.api_state = ZURO_H1_STREAM_API_ACTIVE;
    zuro_linked_list_push_back(&connection->synced_data.new_client_stream_list, &stream->node);
    bool schedule = !connection->synced_data.is_cross_thread_work_task_scheduled;
    connection->synced_data.is_cross_thread_work_task_scheduled = true;
    zuro_mutex_unlock(&connection->synced_data.lock);
    // The connection keeps the stream alive until it completes.
    __atomic_fetch_add(&stream->base.refcount, 1, __ATOMIC_ACQ_REL);
    stream->base.metrics.stream_id = id;
    s_log_request_head(stream);
    s_schedule_connection_task(connection, schedule);
    return ZURO_OP_SUCCESS;
}

static void zuro_h1_stream_cancel(struct zuro_http_stream* base, int error_code) {
    struct zuro_h1_stream* stream = (struct zuro_h1_stream*)base;
    struct zuro_h1_connection* connection = s_connection_of(base);
    zuro_mutex_lock(&connection->synced_data.lock);
    bool cancel = stream->synced_data.api_state == ZURO_H1_STREAM_API_ACTIVE && connection->synced_data.is_open;
    zuro_mutex_unlock(&connection->synced_data.lock);
    if (!cancel) {
        ZURO_LOGF_DEBUG(ZURO_LS_HTTP_CONNECTION, "id=%p: Stream not active, nothing to cancel.", (void*)base);
        return;
    }
    if (error_code == 0) error_code = ZURO_ERROR_HTTP_STREAM_CANCELLED;
    ZURO_LOGF_INFO(ZURO_LS_HTTP_CONNECTION,
                   "id=%p: Connection shutting down due to stream=%p cancelled with error code %d (%s).",
                   (void*)connection, (void*)base, error_code, zuro_error_name(error_code));
    // An exchange cannot be abandoned halfway on HTTP/1.1: the connection goes with it.
    zuro_h1_connection_close(connection, error_code);
}

static const struct zuro_http_stream_vtable s_stream_vtable = {
    .destroy = zuro_h1_stream_destroy,
    .update_window = zuro_h1_stream_update_window,
    .activate = zuro_h1_stream_activate,
    .cancel = zuro_h1_stream_cancel,
    .http1_write_chunk = zuro_h1_stream_write_chunk,
    .http1_add_trailer = zuro_h1_stream_add_trailer,
    .write_data = zuro_h1_stream_write_data,
};

static struct zuro_h1_stream* zuro_h1_stream_new(struct zuro_h1_connection* connection) {
    struct zuro_h1_stream* stream = zuro_mem_calloc(connection->base.alloc, 1, sizeof(*stream));
    if (stream == NULL) return NULL;
    zuro_channel_task_init(&stream->cross_thread_work_task, zuro_h1_stream_cross_thread_work_task, stream,
                           "http1_stream_cross_thread_work");
    zuro_linked_list_init(&stream->thread_data.pending_chunk_list);
    zuro_linked_list_init(&stream->thread_data.pending_data_write_list);
    zuro_linked_list_init(&stream->synced_data.pending_chunk_list);
    zuro_linked_list_init(&stream->synced_data.pending_data_write_list);
    stream->thread_data.stream_window = connection->initial_stream_window_size;
    return stream;
}

static struct zuro_http_stream* zuro_h1_connection_make_request(struct zuro_http_connection* base,
                                                                const struct zuro_http_make_request_options* options) {
    struct zuro_h1_connection* connection = (struct zuro_h1_connection*)base;
    struct zuro_h1_stream* stream = zuro_h1_stream_new(connection);
    if (stream == NULL) goto error;
    zuro_http_stream_init_base(&stream->base, &s_stream_vtable, base->alloc, base, options);
    if (stream->base.response_first_byte_timeout_ms == 0) {
        stream->base.response_first_byte_timeout_ms = base->response_first_byte_timeout_ms;
    }
    stream->use_manual_data_writes = options->use_manual_data_writes;
    if (base->proxy_request_transform != NULL && base->proxy_request_transform(options->request, base->user_data)) {
        goto error;
    }
    if (zuro_h1_encoder_message_init_from_request(&stream->thread_data.encoder_message, base->alloc, options->request,
                                                  &stream->thread_data.pending_chunk_list,
                                                  &stream->thread_data.pending_data_write_list,
                                                  options->use_manual_data_writes)) {
        goto error;
    }
    stream->thread_data.is_final_stream = stream->thread_data.encoder_message.has_connection_close_header;
    stream->synced_data.using_chunked_encoding = stream->thread_data.encoder_message.has_chunked_encoding_header;
    stream->request = zuro_http_message_acquire(options->request);

    zuro_mutex_lock(&connection->synced_data.lock);
    int refused = connection->synced_data.new_stream_error_code;
    zuro_mutex_unlock(&connection->synced_data.lock);
    if (refused != 0) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "id=%p: Cannot create request stream, error %d (%s)",
                        (void*)connection, refused, zuro_error_name(refused));
        zuro_h1_stream_destroy(&stream->base);
        zuro_raise_error(refused);
        return NULL;
    }
    struct zuro_byte_cursor method = {0};
    struct zuro_byte_cursor path = {0};
    zuro_http_message_get_request_method(options->request, &method);
    zuro_http_message_get_request_path(options->request, &path);
    ZURO_LOGF_DEBUG(ZURO_LS_HTTP_STREAM, "id=%p: Created client request on connection=%p: %.*s %.*s %s", (void*)stream,
                    (void*)connection, (int)method.len, (const char*)method.ptr, (int)path.len, (const char*)path.ptr,
                    "HTTP/1.1");
    return &stream->base;
error:
    ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "id=%p: Cannot create request stream, error %d (%s)", (void*)connection,
                    zuro_last_error(), zuro_error_name(zuro_last_error()));
    if (stream != NULL) zuro_h1_stream_destroy(&stream->base);
    return NULL;
}

static struct zuro_http_stream* zuro_h1_connection_new_server_request_handler_stream(
    const struct zuro_http_request_handler_options* options) {
    struct zuro_h1_connection* connection = (struct zuro_h1_connection*)options->server_connection;
    if (!zuro_channel_thread_is_callers_thread(connection->base.channel_slot->channel) ||
        !connection->can_create_request_handler_stream) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION,
                        "id=%p: zuro_http_stream_new_server_request_handler() can only be called during incoming "
                        "request callback.",
                        (void*)connection);
        zuro_raise_error(ZURO_ERROR_INVALID_STATE);
        return NULL;
    }
    struct zuro_h1_stream* stream = zuro_h1_stream_new(connection);
    uint32_t id = stream != NULL ? zuro_http_connection_get_next_stream_id(&connection->base) : 0;
    if (id == 0) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "id=%p: Failed to create request handler stream, error %d (%s).",
                        (void*)connection, zuro_last_error(), zuro_error_name(zuro_last_error()));
        if (stream != NULL) zuro_h1_stream_destroy(&stream->base);
        return NULL;
    }
    struct zuro_http_stream* base = &stream->base;
    base->vtable = &s_stream_vtable;
    base->alloc = connection->base.alloc;
    base->owning_connection = &connection->base;
    base->id = id;
    base->user_data = options->user_data;
    base->on_incoming_headers = options->on_request_headers;
    base->on_incoming_header_block_done = options->on_request_header_block_done;
    base->on_incoming_body = options->on_request_body;
    base->on_complete = options->on_complete;
    base->on_destroy = options->on_destroy;
    base->metrics = (struct zuro_http_stream_metrics){-1, -1, -1, -1, -1, -1, id};
    base->response_status = -1;
    stream->server_data.on_request_done = options->on_request_done;
    base->server_data = &stream->server_data;
    stream->synced_data.api_state = ZURO_H1_STREAM_API_ACTIVE;
    // The user's reference and the connection's, which it drops when the stream completes.
    __atomic_store_n(&base->refcount, 2, __ATOMIC_RELEASE);
    connection->can_create_request_handler_stream = false;
    zuro_linked_list_push_back(&connection->stream_list, &stream->node);
    zuro_http_connection_acquire(&connection->base);
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_STREAM, "id=%p: Created request handler stream on server connection=%p", (void*)base,
                    (void*)connection);
    return base;
}

static int zuro_h1_stream_send_response(struct zuro_http_stream* base, struct zuro_http_message* response) {
    struct zuro_h1_stream* stream = (struct zuro_h1_stream*)base;
    struct zuro_h1_connection* connection = s_connection_of(base);
    struct zuro_h1_encoder_message message;
    int error = 0;
    bool schedule = false;
    if (zuro_h1_encoder_message_init_from_response(&message, base->alloc, response,
                                                   base->request_method == ZURO_HTTP_METHOD_HEAD,
                                                   &stream->thread_data.pending_chunk_list)) {
        error = zuro_last_error_or_unknown();
    } else {
        zuro_mutex_lock(&connection->synced_data.lock);
        if (stream->synced_data.api_state == ZURO_H1_STREAM_API_COMPLETE) {
            error = ZURO_ERROR_HTTP_STREAM_HAS_COMPLETED;
        } else if (stream->synced_data.has_outgoing_response) {
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Response already created on the stream", (void*)base);
            error = ZURO_ERROR_INVALID_STATE;
        } else {
            stream->synced_data.pending_response = message;
            stream->synced_data.has_outgoing_response = true;
            stream->synced_data.using_chunked_encoding = message.has_chunked_encoding_header;
            if (message.has_connection_close_header && connection->synced_data.new_stream_error_code == 0) {
                connection->synced_data.new_stream_error_code = ZURO_ERROR_HTTP_CONNECTION_CLOSED;
            }
            schedule = s_mark_stream_task(stream);
        }
        zuro_mutex_unlock(&connection->synced_data.lock);
        if (error != 0) zuro_h1_encoder_message_clean_up(&message);
    }
    if (error != 0) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: Sending response on the stream failed, error %d (%s)", (void*)base,
                        error, zuro_error_name(error));
        return zuro_raise_error(error);
    }
    ZURO_LOGF_DEBUG(ZURO_LS_HTTP_STREAM, "id=%p: Created response on connection=%p: ", (void*)base, (void*)connection);
    s_schedule_stream_task(stream, schedule);
    return ZURO_OP_SUCCESS;
}

static void zuro_h1_connection_cross_thread_work_task(struct zuro_channel_task* task, void* arg,
                                                      enum zuro_task_status status) {
    (void)task;
    struct zuro_h1_connection* connection = arg;
    struct zuro_linked_list new_streams;
    zuro_linked_list_init(&new_streams);
    zuro_mutex_lock(&connection->synced_data.lock);
    connection->synced_data.is_cross_thread_work_task_scheduled = false;
    zuro_linked_list_swap_contents(&new_streams, &connection->synced_data.new_client_stream_list);
    bool shutdown_requested = connection->synced_data.shutdown_requested;
    int shutdown_error_code = connection->synced_data.shutdown_error_code;
    connection->synced_data.shutdown_requested = false;
    connection->synced_data.shutdown_error_code = 0;
    zuro_mutex_unlock(&connection->synced_data.lock);
    bool has_new_streams = !zuro_linked_list_empty(&new_streams);
    zuro_linked_list_move_all_back(&connection->stream_list, &new_streams);
    if (status != ZURO_TASK_STATUS_RUN_READY) {
        while (!zuro_linked_list_empty(&connection->stream_list)) {
            struct zuro_h1_stream* stream =
                ZURO_CONTAINER_OF(zuro_linked_list_front(&connection->stream_list), struct zuro_h1_stream, node);
            zuro_h1_stream_complete(stream, ZURO_ERROR_HTTP_CONNECTION_CLOSED);
        }
        return;
    }
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION, "id=%p: Running connection cross-thread work task.", (void*)connection);
    if (shutdown_requested) zuro_h1_connection_stop(connection, true, true, true, shutdown_error_code);
    if (has_new_streams) zuro_h1_connection_start_outgoing_stream_task(connection);
}

/* Channel handler. */

static struct zuro_io_message* s_front_read_message(struct zuro_h1_connection* connection) {
    return ZURO_CONTAINER_OF(zuro_linked_list_front(&connection->read_buffer.messages), struct zuro_io_message,
                             queueing_handle);
}

// The memory a queued message keeps from its channel's pool: a message whose data is shorter than a
// fragment still takes a fragment's block (counted the same for the pool's small blocks, which only a read
// window of a few bytes asks for).
static size_t s_read_message_footprint(const struct zuro_io_message* message) {
    size_t capacity = message->message_data.capacity;
    return capacity > g_zuro_channel_max_fragment_size ? capacity : g_zuro_channel_max_fragment_size;
}

static void s_queue_read_message(struct zuro_h1_connection* connection, struct zuro_io_message* message) {
    zuro_linked_list_push_back(&connection->read_buffer.messages, &message->queueing_handle);
    connection->read_buffer.pending_bytes += message->message_data.len;
    connection->read_buffer.held_memory += s_read_message_footprint(message);
}

// Takes a queued message out of the read buffer, with the bytes of it not yet consumed.
static void s_unqueue_read_message(struct zuro_h1_connection* connection, struct zuro_io_message* message) {
    zuro_linked_list_remove(&message->queueing_handle);
    connection->read_buffer.pending_bytes -= message->message_data.len - message->copy_mark;
    connection->read_buffer.held_memory -= s_read_message_footprint(message);
}

// A message that arrives while others wait joins the last of them when it fits in that one's free room, so
// that a peer sending a byte at a time makes the connection hold no more messages than it holds bytes' worth.
static bool s_join_last_read_message(struct zuro_h1_connection* connection, struct zuro_io_message* message) {
    if (zuro_linked_list_empty(&connection->read_buffer.messages) || message->copy_mark != 0 ||
        message->message_tag != 0) {
        return false;
    }
    struct zuro_io_message* last = ZURO_CONTAINER_OF(zuro_linked_list_back(&connection->read_buffer.messages),
                                                     struct zuro_io_message, queueing_handle);
    struct zuro_byte_buf* kept = &last->message_data;
    if (last->message_tag != 0 || message->message_data.len > kept->capacity - kept->len) return false;
    zuro_byte_buf_write(kept, message->message_data.buffer, message->message_data.len);
    connection->read_buffer.pending_bytes += message->message_data.len;
    zuro_mem_release(message->allocator, message);
    return true;
}

// Takes consumed bytes off the front message; the message goes once all of it is consumed.
static void s_consume_read_bytes(struct zuro_h1_connection* connection, struct zuro_io_message* message,
                                 size_t consumed) {
    message->copy_mark += consumed;
    connection->read_buffer.pending_bytes -= consumed;
    if (message->copy_mark == message->message_data.len) {
        s_unqueue_read_message(connection, message);
        zuro_mem_release(message->allocator, message);
    }
}

// After switching protocols: the queued bytes go to the handler installed for the new protocol, only as
// fast as its window allows.
static int zuro_h1_connection_forward_next_midchannel_message(struct zuro_h1_connection* connection, bool* stop) {
    struct zuro_channel_slot* slot = connection->base.channel_slot;
    if (slot->adj_right == NULL) {
        // Nobody reads the new protocol: its bytes must not vanish unnoticed.
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION,
                        "id=%p: Connection has switched protocols, but no handler is installed to deal with this data.",
                        (void*)connection);
        return zuro_raise_error(ZURO_ERROR_HTTP_SWITCHED_PROTOCOLS);
    }
    size_t window = zuro_channel_slot_downstream_read_window(slot);
    if (window == 0) {
        ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION,
                        "id=%p: Downstream window is 0, cannot send switched-protocol message now.", (void*)connection);
        *stop = true;
        return ZURO_OP_SUCCESS;
    }
    struct zuro_io_message* queued = s_front_read_message(connection);
    size_t unsent = queued->message_data.len - queued->copy_mark;
    size_t count = unsent < window ? unsent : window;
    struct zuro_io_message* sending = NULL;
    if (count == queued->message_data.len) {
        ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION,
                        "id=%p: Sending full switched-protocol message of size %zu to downstream handler.",
                        (void*)connection, count);
        s_unqueue_read_message(connection, queued);
        sending = queued;
    } else {
        sending = zuro_channel_acquire_message_from_pool(slot->channel, ZURO_IO_MESSAGE_APPLICATION_DATA, count);
        if (sending == NULL) return ZURO_OP_ERR;
        size_t room = sending->message_data.capacity - sending->message_data.len;
        if (count > room) count = room;
        struct zuro_byte_cursor part =
            zuro_byte_cursor_from_array(queued->message_data.buffer + queued->copy_mark, count);
        zuro_byte_buf_write_from_whole_cursor(&sending->message_data, part);
        ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION,
                        "id=%p: Sending %zu bytes switched-protocol message to downstream handler, %zu bytes remain.",
                        (void*)connection, count, unsent - count);
        s_consume_read_bytes(connection, queued, count);
    }
    if (zuro_channel_slot_send_message(slot, sending, ZURO_CHANNEL_DIR_READ)) {
        int error = zuro_last_error_or_unknown();
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "id=%p: Failed to send message in read direction, error %d (%s).",
                        (void*)connection, error, zuro_error_name(error));
        zuro_mem_release(sending->allocator, sending);
        return zuro_raise_error(error);
    }
    return ZURO_OP_SUCCESS;
}

// The stream the next received bytes belong to: on a client the oldest stream, on a server a new stream
// the incoming-request callback makes when no request is being read. Null with the error raised.
static struct zuro_h1_stream* s_incoming_stream_for_data(struct zuro_h1_connection* connection) {
    if (connection->incoming_stream != NULL) return connection->incoming_stream;
    if (!s_is_server(connection)) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION,
                        "id=%p: Cannot process message because no requests are currently awaiting response, closing "
                        "connection.",
                        (void*)connection);
        zuro_raise_error(ZURO_ERROR_INVALID_STATE);
        return NULL;
    }
    struct zuro_http_stream* made = NULL;
    if (connection->server_data.on_incoming_request != NULL) {
        connection->can_create_request_handler_stream = true;
        made = connection->server_data.on_incoming_request(&connection->base, connection->base.user_data);
        connection->can_create_request_handler_stream = false;
    }
    if (made == NULL) {
        int error = zuro_last_error_or_unknown();
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION,
                        "id=%p: Incoming request callback failed to provide a new stream, last error %d (%s). Closing "
                        "connection.",
                        (void*)connection, error, zuro_error_name(error));
        zuro_raise_error(error);
        return NULL;
    }
    zuro_h1_connection_set_incoming_stream(connection, (struct zuro_h1_stream*)made);
    return connection->incoming_stream;
}

static size_t s_count_streams(const struct zuro_linked_list* streams, size_t limit) {
    size_t count = 0;
    for (const struct zuro_linked_list_node* node = zuro_linked_list_begin(streams);
         node != zuro_linked_list_end(streams) && count < limit; node = zuro_linked_list_next(node)) {
        ++count;
    }
    return count;
}

// One step of reading: the queued bytes that belong to the incoming stream's current message, as many as the
// stream's window allows, told to the decoder (which stops at the end of each message, so the next one may
// go to another stream). A server that holds its most requests awaiting responses reads none further.

static int zuro_h1_connection_decode_next_read_message(struct zuro_h1_connection* connection, bool* stop) {
    if (connection->incoming_stream == NULL && s_is_server(connection) &&
        s_count_streams(&connection->stream_list, MAX_REQUESTS_AWAITING_RESPONSE) >= MAX_REQUESTS_AWAITING_RESPONSE) {
        ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION,
                        "id=%p: %d requests wait for their responses, reading stops until one is sent.",
                        (void*)connection, MAX_REQUESTS_AWAITING_RESPONSE);
        connection->is_reading_held_for_responses = true;
        *stop = true;
        return ZURO_OP_SUCCESS;
    }
    struct zuro_h1_stream* stream = s_incoming_stream_for_data(connection);
    if (stream == NULL) return ZURO_OP_ERR;
    if (stream->thread_data.stream_window == 0) {
        ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION, "id=%p: HTTP-stream's window is 0, cannot process message now.",
                        (void*)connection);
        *stop = true;
        return ZURO_OP_SUCCESS;
    }
    struct zuro_io_message* message = s_front_read_message(connection);
    struct zuro_byte_cursor data = zuro_byte_cursor_from_buf(&message->message_data);
    zuro_byte_cursor_advance(&data, message->copy_mark);
    if (data.len > stream->thread_data.stream_window) data.len = (size_t)stream->thread_data.stream_window;
    zuro_h1_decoder_set_logging_id(connection->decoder, stream);
    // The hints are only ever raised here: the decoder clears them at the end of each message, and a status
    // line it already read may have raised them itself (a 304 read before the rest of its head).
    if (!s_is_server(connection) && stream->base.request_method == ZURO_HTTP_METHOD_HEAD) {
        zuro_h1_decoder_set_body_headers_ignored(connection->decoder, true);
    }
    if (!s_is_server(connection) && stream->base.request_method == ZURO_HTTP_METHOD_CONNECT) {
        zuro_h1_decoder_set_request_was_connect(connection->decoder, true);
    }
    if (!stream->thread_data.has_response_started) {
        stream->thread_data.has_response_started = true;
        stream->base.metrics.receive_start_timestamp_ns = s_high_res_now();
        s_cancel_first_byte_timeout(stream);
    }
    size_t offered = data.len;
    if (zuro_h1_decode(connection->decoder, &data)) {
        int error = zuro_last_error_or_unknown();
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "id=%p: Message processing failed, error %d (%s). Closing connection.",
                        (void*)connection, error, zuro_error_name(error));
        return zuro_raise_error(error);
    }
    size_t consumed = offered - data.len;
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION, "id=%p: Decoded %zu bytes of message, %zu bytes remain.",
                    (void*)connection, consumed, message->message_data.len - message->copy_mark - consumed);
    s_consume_read_bytes(connection, message, consumed);
    // A server learns of a request's head as soon as it is read, before any of its body: the client may wait
    // for an answer before it sends the body (100-continue), or the answer may make the body needless.
    struct zuro_h1_stream* reading = connection->incoming_stream;
    if (s_is_server(connection) && reading != NULL && !reading->thread_data.is_incoming_head_done &&
        zuro_h1_decoder_is_reading_body(connection->decoder)) {
        if (zuro_h1_stream_mark_head_done(connection, reading)) return ZURO_OP_ERR;
        if (reading->thread_data.expects_continue) zuro_h1_connection_start_outgoing_stream_task(connection);
    }
    return ZURO_OP_SUCCESS;
}

// Grants the upstream slot the read window the buffer has room for (all of it without back-pressure; after
// switching protocols, what the downstream handler takes).
static int zuro_h1_connection_update_connection_window(struct zuro_h1_connection* connection) {
    if (connection->read_state == ZURO_H1_READ_SHUT_DOWN) return ZURO_OP_SUCCESS;
    struct zuro_channel_slot* slot = connection->base.channel_slot;
    size_t target;
    if (connection->switched_to_midchannel) {
        target = zuro_channel_slot_downstream_read_window(slot);
    } else if (!connection->base.stream_manual_window_management && !s_is_server(connection)) {
        target = SIZE_MAX;
    } else {
        size_t pending = connection->read_buffer.pending_bytes;
        size_t held = connection->read_buffer.held_memory;
        size_t capacity = connection->read_buffer.capacity;
        target = held >= capacity ? 0 : capacity - held;
        ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION, "id=%p: Window stats: connection=%zu+%zu stream=%llu buffer=%zu/%zu",
                        (void*)connection, connection->connection_window,
                        target > connection->connection_window ? target - connection->connection_window : 0,
                        connection->incoming_stream != NULL
                            ? (unsigned long long)connection->incoming_stream->thread_data.stream_window
                            : 0ULL,
                        pending, capacity);
    }
    if (target <= connection->connection_window) return ZURO_OP_SUCCESS;
    size_t increment = target - connection->connection_window;
    connection->connection_window = target;
    if (zuro_channel_slot_increment_read_window(slot, increment)) {
        int error = zuro_last_error_or_unknown();
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION,
                        "id=%p: Failed to increment read window, error %d (%s). Closing connection.", (void*)connection,
                        error, zuro_error_name(error));
        return zuro_raise_error(error);
    }
    return ZURO_OP_SUCCESS;
}

static void s_drop_read_messages(struct zuro_h1_connection* connection) {
    while (!zuro_linked_list_empty(&connection->read_buffer.messages)) {
        struct zuro_io_message* message = s_front_read_message(connection);
        s_unqueue_read_message(connection, message);
        zuro_mem_release(message->allocator, message);
    }
}

// The peer ended its sending side cleanly: its FIN over TCP, its close_notify over TLS.
static bool s_is_clean_end_of_peer_data(int error_code) {
    return error_code == ZURO_IO_SOCKET_CLOSED || error_code == ZURO_IO_TLS_CLOSED_GRACEFUL;
}

// The peer ended its sending side, cleanly or (a FIN over TLS without close_notify) with what came last
// possibly cut off by someone on the path.
static bool s_is_end_of_peer_data(int error_code) {
    return s_is_clean_end_of_peer_data(error_code) || error_code == ZURO_IO_TLS_CLOSED_ABORT;
}

// The end of the connection ends a body that the closing delimits. Only a clean end completes it: a reset, a
// TLS end without close_notify or a TLS failure leaves it cut short, and that is reported as an error.
static int s_end_close_delimited_message(struct zuro_h1_connection* connection, int error_code) {
    bool clean_close = error_code == 0 || s_is_clean_end_of_peer_data(error_code);
    if (!clean_close || connection->incoming_stream == NULL ||
        !zuro_h1_decoder_is_body_until_close(connection->decoder)) {
        return ZURO_OP_SUCCESS;
    }
    return zuro_h1_decoder_end_by_connection_close(connection->decoder);
}

// Server: the peer only closed its sending side: the requests it sent whole are still answered before the
// connection ends. That holds over TLS without close_notify too: a cut can only shorten what was sent, and
// a request it cut short is never served (the decoder did not finish it).
static bool s_answers_outlive_read_side(const struct zuro_h1_connection* connection, int error_code,
                                        bool free_scarce_resources_immediately) {
    return s_is_server(connection) && s_is_end_of_peer_data(error_code) && !free_scarce_resources_immediately &&
           !connection->is_writing_stopped && !connection->switched_to_midchannel;
}

// A request cut off by the end of the peer's data can never be answered.
static void s_end_unfinished_request(struct zuro_h1_connection* connection, int error_code) {
    struct zuro_h1_stream* incoming = connection->incoming_stream;
    zuro_h1_connection_set_incoming_stream(connection, NULL);
    if (incoming != NULL && !incoming->thread_data.is_incoming_message_done) {
        zuro_h1_stream_complete(incoming, error_code);
    }
}

// Channel thread: the only place queued data is consumed. It stops where a stream's window (or, after
// switching protocols, the downstream window) is 0 and goes on when the window opens.
static void zuro_h1_connection_try_process_read_messages(struct zuro_h1_connection* connection) {
    if (connection->is_processing_read_messages) return;
    connection->is_processing_read_messages = true;
    int error = 0;
    bool stop = false;
    while (!stop && !zuro_linked_list_empty(&connection->read_buffer.messages)) {
        if (connection->read_state == ZURO_H1_READ_SHUT_DOWN) {
            if (connection->has_read_final_message) {
                // What follows the last message the connection takes is dropped, so that the answer to that
                // message still goes out.
                ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION, "id=%p: Dropping %zu bytes received after the final message.",
                                (void*)connection, connection->read_buffer.pending_bytes);
                s_drop_read_messages(connection);
                break;
            }
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION,
                            "id=%p: Cannot process message because connection is shutting down.", (void*)connection);
            error = ZURO_ERROR_HTTP_CONNECTION_CLOSED;
            goto shut_down;
        }
        int result = connection->switched_to_midchannel
                         ? zuro_h1_connection_forward_next_midchannel_message(connection, &stop)
                         : zuro_h1_connection_decode_next_read_message(connection, &stop);
        if (result) {
            error = zuro_last_error_or_unknown();
            // A request the decoder refuses is answered where a status can still be written.
            if (!connection->switched_to_midchannel && error == ZURO_ERROR_HTTP_PROTOCOL_ERROR &&
                s_refuse_request(connection, zuro_h1_decoder_get_refusal_status(connection->decoder), error)) {
                break;
            }
            goto shut_down;
        }
    }
    if (connection->read_state == ZURO_H1_READ_SHUTTING_DOWN && connection->read_buffer.pending_bytes == 0) {
        // Everything a delayed read shutdown held back is delivered.
        if (s_answers_outlive_read_side(connection, connection->pending_shutdown_error_code, false)) {
            s_end_unfinished_request(connection, ZURO_ERROR_HTTP_CONNECTION_CLOSED);
            zuro_h1_connection_stop(connection, true, false, false, 0);
            return;
        }
        if (s_end_close_delimited_message(connection, connection->pending_shutdown_error_code)) {
            error = zuro_last_error_or_unknown();
        } else {
            error = connection->pending_shutdown_error_code;
        }
        goto shut_down;
    }
    if (zuro_h1_connection_update_connection_window(connection) == ZURO_OP_SUCCESS) {
        connection->is_processing_read_messages = false;
        return;
    }
    error = zuro_last_error_or_unknown();
shut_down:
    // is_processing_read_messages stays set: nothing more is processed.
    if (error != 0) {
        s_shutdown_due_to_error(connection, error);
    } else {
        zuro_h1_connection_stop(connection, true, false, true, 0);
    }
}

static int s_process_read_message(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot,
                                  struct zuro_io_message* message) {
    (void)slot;
    struct zuro_h1_connection* connection = handler->impl;
    size_t size = message->message_data.len;
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION, "id=%p: Incoming message of size %zu.", (void*)connection, size);
    if (connection->read_state == ZURO_H1_READ_SHUT_DOWN) {
        zuro_mem_release(message->allocator, message);
        if (connection->has_read_final_message) {
            ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION, "id=%p: Dropping %zu bytes received after the final message.",
                            (void*)connection, size);
        } else {
            s_shutdown_due_to_error(connection, ZURO_ERROR_HTTP_CONNECTION_CLOSED);
        }
        return ZURO_OP_SUCCESS;
    }
    if (size > connection->connection_window) {
        // A server bounds what it holds even on a channel that does not pass its window on to the socket.
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION,
                        s_is_server(connection)
                            ? "id=%p: The peer sent past the connection's read window (the channel does not hold it "
                              "back); closing connection."
                            : "id=%p: Internal error. Message exceeds connection's window.",
                        (void*)connection);
        return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    }
    connection->connection_window -= size;
    if (!s_join_last_read_message(connection, message)) s_queue_read_message(connection, message);
    zuro_h1_connection_try_process_read_messages(connection);
    return ZURO_OP_SUCCESS;
}

// Only the handler installed after a protocol switch writes through the connection, and its messages pass
// on unchanged. A message that cannot pass is never handed back: its writer hears of the failure once,
// through the message's completion, and the connection ends, since the writer's protocol is broken.
static int s_process_write_message(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot,
                                   struct zuro_io_message* message) {
    struct zuro_h1_connection* connection = handler->impl;
    if (connection->is_writing_stopped) {
        zuro_raise_error(ZURO_ERROR_HTTP_CONNECTION_CLOSED);
    } else if (!connection->switched_to_midchannel) {
        zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    } else if (zuro_channel_slot_send_message(slot, message, ZURO_CHANNEL_DIR_WRITE) == ZURO_OP_SUCCESS) {
        return ZURO_OP_SUCCESS;
    }
    int error = zuro_last_error_or_unknown();
    ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "id=%p: Destroying write message without passing it along, error %d (%s)",
                    (void*)connection, error, zuro_error_name(error));
    if (message->on_completion != NULL) message->on_completion(slot->channel, message, error, message->user_data);
    zuro_mem_release(message->allocator, message);
    s_shutdown_due_to_error(connection, error);
    return ZURO_OP_SUCCESS;
}

static int s_increment_read_window(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot, size_t size) {
    (void)slot;
    struct zuro_h1_connection* connection = handler->impl;
    if (connection->switched_to_midchannel) {
        ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION,
                        "id=%p: Handler in read direction incremented read window by %zu. Sending queued messages, if "
                        "any.",
                        (void*)connection, size);
        zuro_h1_connection_try_process_read_messages(connection);
        return ZURO_OP_SUCCESS;
    }
    ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION,
                    "id=%p: HTTP connection cannot have a downstream handler without first switching protocols",
                    (void*)connection);
    zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    s_shutdown_due_to_error(connection, ZURO_ERROR_INVALID_STATE);
    return ZURO_OP_SUCCESS;
}

static void s_complete_streams_of(struct zuro_linked_list* streams, int error_code) {
    while (!zuro_linked_list_empty(streams)) {
        zuro_h1_stream_complete(ZURO_CONTAINER_OF(zuro_linked_list_front(streams), struct zuro_h1_stream, node),
                                error_code);
    }
}

static void s_finish_deferred_write_shutdown(struct zuro_h1_connection* connection) {
    if (!connection->is_write_shutdown_deferred) return;
    connection->is_write_shutdown_deferred = false;
    connection->is_writing_stopped = true;
    s_refuse_new_streams(connection, true);
    s_complete_streams_of(&connection->stream_list, ZURO_ERROR_HTTP_CONNECTION_CLOSED);
    zuro_channel_slot_on_handler_shutdown_complete(connection->base.channel_slot, ZURO_CHANNEL_DIR_WRITE,
                                                   connection->deferred_write_shutdown_error_code, false);
}

static int s_shutdown(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot,
                      enum zuro_channel_direction dir, int error_code, bool free_scarce_resources_immediately) {
    struct zuro_h1_connection* connection = handler->impl;
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION, "id=%p: Channel shutting down in %s direction with error code %d (%s).",
                    (void*)connection, dir == ZURO_CHANNEL_DIR_READ ? "read" : "write", error_code,
                    zuro_error_name(error_code));
    if (dir == ZURO_CHANNEL_DIR_READ) {
        if (!free_scarce_resources_immediately && connection->read_state == ZURO_H1_READ_OPEN &&
            connection->read_buffer.pending_bytes > 0) {
            // A connection whose peer stopped sending carries no new request, even while what it sent is still
            // being delivered; it stays open so that a cancel can still end it.
            s_refuse_new_streams(connection, false);
            ZURO_LOGF_DEBUG(ZURO_LS_HTTP_CONNECTION,
                            "id=%p: Connection still have pending data to be delivered during shutdown. Wait until "
                            "downstream reads the data.",
                            (void*)connection);
            ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION,
                            "id=%p: Current window stats: connection=%zu, stream=%llu buffer=%zu/%zu",
                            (void*)connection, connection->connection_window,
                            connection->incoming_stream != NULL
                                ? (unsigned long long)connection->incoming_stream->thread_data.stream_window
                                : 0ULL,
                            connection->read_buffer.pending_bytes, connection->read_buffer.capacity);
            connection->read_state = ZURO_H1_READ_SHUTTING_DOWN;
            connection->pending_shutdown_error_code = error_code;
            // The read direction is reported complete once the queue is drained (or the connection stops).
            zuro_h1_connection_try_process_read_messages(connection);
            return ZURO_OP_SUCCESS;
        }
        // A second read shutdown while the first one waits ends the wait: the direction is reported once, here.
        s_refuse_new_streams(connection, true);
        bool was_open = connection->read_state == ZURO_H1_READ_OPEN;
        connection->read_state = ZURO_H1_READ_SHUT_DOWN;
        struct zuro_h1_stream* incoming = connection->incoming_stream;
        if (was_open && s_end_close_delimited_message(connection, error_code) && incoming != NULL) {
            zuro_h1_stream_complete(incoming, zuro_last_error_or_unknown());
        }
        if (s_answers_outlive_read_side(connection, error_code, free_scarce_resources_immediately)) {
            s_end_unfinished_request(connection, ZURO_ERROR_HTTP_CONNECTION_CLOSED);
            return zuro_channel_slot_on_handler_shutdown_complete(slot, dir, error_code, false);
        }
        zuro_h1_connection_set_incoming_stream(connection, NULL);
    } else if (s_answers_outlive_read_side(connection, error_code, free_scarce_resources_immediately) &&
               s_has_more_to_write(connection)) {
        // Reported once the answers are out (or the connection stops).
        ZURO_LOGF_DEBUG(ZURO_LS_HTTP_CONNECTION,
                        "id=%p: The peer closed its side; the write side shuts down once the answers to its requests "
                        "are sent.",
                        (void*)connection);
        s_refuse_new_streams(connection, false);
        connection->is_write_shutdown_deferred = true;
        connection->deferred_write_shutdown_error_code = error_code;
        zuro_h1_connection_start_outgoing_stream_task(connection);
        return ZURO_OP_SUCCESS;
    } else {
        s_refuse_new_streams(connection, true);
        connection->is_writing_stopped = true;
    }
    int stream_error =
        error_code != 0 && !s_is_clean_end_of_peer_data(error_code) ? error_code : ZURO_ERROR_HTTP_CONNECTION_CLOSED;
    s_complete_streams_of(&connection->stream_list, stream_error);
    if (dir == ZURO_CHANNEL_DIR_WRITE) {
        // Nothing can join this list once the connection stopped.
        zuro_mutex_lock(&connection->synced_data.lock);
        struct zuro_linked_list pending;
        zuro_linked_list_init(&pending);
        zuro_linked_list_swap_contents(&pending, &connection->synced_data.new_client_stream_list);
        zuro_mutex_unlock(&connection->synced_data.lock);
        s_complete_streams_of(&pending, stream_error);
    }
    return zuro_channel_slot_on_handler_shutdown_complete(slot, dir, error_code, free_scarce_resources_immediately);
}

static size_t s_initial_window_size(struct zuro_channel_handler* handler) {
    struct zuro_h1_connection* connection = handler->impl;
    return connection->connection_window;
}

static size_t s_message_overhead(struct zuro_channel_handler* handler) {
    (void)handler;
    return 0;
}

static void s_destroy(struct zuro_channel_handler* handler) {
    struct zuro_h1_connection* connection = handler->impl;
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION, "id=%p: Destroying connection.", (void*)connection);
    s_drop_read_messages(connection);
    zuro_h1_decoder_destroy(connection->decoder);
    zuro_h1_encoder_clean_up(&connection->encoder);
    zuro_mutex_clean_up(&connection->synced_data.lock);
    zuro_mem_release(connection->base.alloc, connection);
}

static void s_on_channel_handler_installed(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot) {
    struct zuro_h1_connection* connection = handler->impl;
    connection->base.channel_slot = slot;
    zuro_channel_acquire_hold(slot->channel);
}

static bool s_is_open(const struct zuro_http_connection* base) {
    struct zuro_h1_connection* connection = (struct zuro_h1_connection*)base;
    zuro_mutex_lock(&connection->synced_data.lock);
    bool is_open = connection->synced_data.is_open;
    zuro_mutex_unlock(&connection->synced_data.lock);
    return is_open;
}

static bool s_new_requests_allowed(const struct zuro_http_connection* base) {
    struct zuro_h1_connection* connection = (struct zuro_h1_connection*)base;
    zuro_mutex_lock(&connection->synced_data.lock);
    bool allowed = connection->synced_data.new_stream_error_code == 0;
    zuro_mutex_unlock(&connection->synced_data.lock);
    return allowed;
}

static void s_reset_statistics(struct zuro_channel_handler* handler) {
    struct zuro_h1_connection* connection = handler->impl;
    zuro_crt_statistics_http1_channel_reset(&connection->stats);
}

static void s_gather_statistics(struct zuro_channel_handler* handler, struct zuro_array_list* stats_list) {
    struct zuro_h1_connection* connection = handler->impl;
    uint64_t now = 0;
    if (zuro_channel_current_clock_time(connection->base.channel_slot->channel, &now) == ZURO_OP_SUCCESS) {
        if (connection->outgoing_stream != NULL) {
            zuro_h1_add_elapsed_ms(connection->outgoing_stream_timestamp_ns, now,
                                   &connection->stats.pending_outgoing_stream_ms);
            connection->outgoing_stream_timestamp_ns = now;
            connection->stats.current_outgoing_stream_id = connection->outgoing_stream->base.id;
        }
        if (connection->incoming_stream != NULL) {
            zuro_h1_add_elapsed_ms(connection->incoming_stream_timestamp_ns, now,
                                   &connection->stats.pending_incoming_stream_ms);
            connection->incoming_stream_timestamp_ns = now;
            connection->stats.current_incoming_stream_id = connection->incoming_stream->base.id;
        }
    }
    void* stats = &connection->stats;
    zuro_array_list_push_back(stats_list, &stats);
}

static const struct zuro_http_connection_vtable s_vtable = {
    .channel_handler_vtable =
        {
            .process_read_message = s_process_read_message,
            .process_write_message = s_process_write_message,
            .increment_read_window = s_increment_read_window,
            .shutdown = s_shutdown,
            .initial_window_size = s_initial_window_size,
            .message_overhead = s_message_overhead,
            .destroy = s_destroy,
            .reset_statistics = s_reset_statistics,
            .gather_statistics = s_gather_statistics,
        },
    .on_channel_handler_installed = s_on_channel_handler_installed,
    .make_request = zuro_h1_connection_make_request,
    .new_server_request_handler_stream = zuro_h1_connection_new_server_request_handler_stream,
    .stream_send_response = zuro_h1_stream_send_response,
    .close = s_close,
    .stop_new_requests = s_stop_new_requests,
    .is_open = s_is_open,
    .new_requests_allowed = s_new_requests_allowed,
};

int zuro_h1_connection_switch_to_midchannel(struct zuro_http_connection* base) {
    struct zuro_h1_connection* connection = (struct zuro_h1_connection*)base;
    // The successful CONNECT's completion switched the connection already.
    if (connection->switched_to_midchannel) return ZURO_OP_SUCCESS;
    return zuro_raise_error(ZURO_ERROR_HTTP_PROTOCOL_SWITCH_FAILURE);
}

// With back-pressure the read buffer holds at least four fragments (but no more than 256 KiB for that) and at
// most 1 MiB of the initial window, unless the options name its size.
static size_t s_read_buffer_capacity(size_t initial_window_size, const struct zuro_http1_connection_options* options) {
    if (options != NULL && options->read_buffer_capacity != 0) return options->read_buffer_capacity;
    size_t fragments = 4 * g_zuro_channel_max_fragment_size;
    size_t lower = fragments < 262144 ? fragments : 262144;
    size_t from_window = initial_window_size < 1048576 ? initial_window_size : 1048576;
    return lower > from_window ? lower : from_window;
}

static struct zuro_http_connection* zuro_http1_connection_new(struct zuro_allocator* allocator,
                                                              bool manual_window_management, size_t initial_window_size,
                                                              const struct zuro_http1_connection_options* options,
                                                              bool is_server) {
    struct zuro_h1_connection* connection = zuro_mem_calloc(allocator, 1, sizeof(*connection));
    if (connection == NULL) return NULL;
    connection->base.vtable = &s_vtable;
    connection->base.channel_handler.vtable = &s_vtable.channel_handler_vtable;
    connection->base.channel_handler.alloc = allocator;
    connection->base.channel_handler.impl = connection;
    connection->base.alloc = allocator;
    connection->base.http_version = ZURO_HTTP_VERSION_1_1;
    connection->base.refcount = 1;
    connection->base.next_stream_id = is_server ? 2 : 1;
    connection->base.is_server = is_server;
    if (is_server) connection->base.server_data = &connection->server_data;
    connection->base.stream_manual_window_management = manual_window_management;
    connection->initial_stream_window_size = manual_window_management ? initial_window_size : UINT64_MAX;
    // A server bounds its read buffer either way: requests without a body take no stream window, so only the
    // buffer's room holds a pipelining client back.
    connection->read_buffer.capacity =
        manual_window_management || is_server ? s_read_buffer_capacity(initial_window_size, options) : SIZE_MAX;
    connection->connection_window = connection->read_buffer.capacity;
    zuro_linked_list_init(&connection->read_buffer.messages);
    zuro_h1_encoder_init(&connection->encoder, allocator);
    zuro_channel_task_init(&connection->outgoing_stream_task, zuro_h1_connection_outgoing_stream_task, connection,
                           "http1_connection_outgoing_stream");
    zuro_channel_task_init(&connection->cross_thread_work_task, zuro_h1_connection_cross_thread_work_task, connection,
                           "http1_connection_cross_thread_work");
    zuro_channel_task_init(&connection->idle_timeout_task, s_idle_timeout_task, connection,
                           "http1_connection_idle_timeout");
    zuro_linked_list_init(&connection->stream_list);
    zuro_linked_list_init(&connection->synced_data.new_client_stream_list);
    zuro_crt_statistics_http1_channel_init(&connection->stats);
    if (zuro_mutex_init(&connection->synced_data.lock)) {
        int error = zuro_last_error_or_unknown();
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "static: Failed to initialize mutex, error %d (%s).", error,
                        zuro_error_name(error));
        zuro_mem_release(allocator, connection);
        return NULL;
    }
    connection->synced_data.is_open = true;
    struct zuro_h1_decoder_params params = {
        .alloc = allocator,
        .scratch_space_initial_size = DECODER_SCRATCH_SIZE,
        .is_server = is_server,
        .user_data = connection,
        .vtable =
            {
                .on_header = zuro_h1_connection_on_decoder_header,
                .on_body = zuro_h1_connection_on_decoder_body,
                .on_request = zuro_h1_connection_on_decoder_request,
                .on_response = zuro_h1_connection_on_decoder_response,
                .on_done = zuro_h1_connection_on_decoder_done,
            },
    };
    connection->decoder = zuro_h1_decoder_new(&params);
    if (connection->decoder == NULL) {
        int error = zuro_last_error_or_unknown();
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "static: Failed to create decoder, error %d (%s).", error,
                        zuro_error_name(error));
        zuro_mutex_clean_up(&connection->synced_data.lock);
        zuro_mem_release(allocator, connection);
        return NULL;
    }
    return &connection->base;
}

struct zuro_http_connection* zuro_http_connection_new_http1_1_client(
    struct zuro_allocator* allocator, bool manual_window_management, size_t initial_window_size,
    const struct zuro_http1_connection_options* options) {
    return zuro_http1_connection_new(allocator, manual_window_management, initial_window_size, options, false);
}

struct zuro_http_connection* zuro_http_connection_new_http1_1_server(
    struct zuro_allocator* allocator, bool manual_window_management, size_t initial_window_size,
    const struct zuro_http1_connection_options* options) {
    return zuro_http1_connection_new(allocator, manual_window_management, initial_window_size, options, true);
}
