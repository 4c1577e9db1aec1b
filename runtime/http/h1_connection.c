// The HTTP/1.1 client connection: the last handler of its channel. Streams are served one at a time in
// activation order: the request is encoded and written, the response decoded and delivered, then the next
// stream starts. A connection that ends a response with "Connection: close", or whose peer closes, takes
// no new requests.

#include <inttypes.h>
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
#include "runtime/http/statistics.h"
#include "runtime/io/event_loop.h"
#include "runtime/io/io.h"

// Write messages in flight at once; the next are made as earlier ones complete.
#define MAX_WRITES_IN_FLIGHT 4
#define DECODER_SCRATCH_SIZE 256

struct h1_stream {
    struct zuro_http_stream base;
    struct zuro_linked_list_node node;
    struct zuro_http_message* request;
    struct zuro_h1_encoder_message encoder_message;
    struct zuro_channel_task first_byte_timeout_task;
    bool first_byte_timeout_scheduled;
    bool response_started;
    bool is_complete;
    bool activated;
    bool response_connection_close;
    // Body bytes delivered that the caller has not yet given window for (manual window management).
};

struct h1_connection {
    struct zuro_http_connection base;
    struct zuro_h1_decoder* decoder;
    struct zuro_h1_encoder encoder;
    struct zuro_channel_task outgoing_task;
    struct zuro_channel_task cross_thread_task;
    struct zuro_channel_task window_task;
    // Streams handed to the loop, in order; the first is the one being served.
    struct zuro_linked_list stream_list;
    struct h1_stream* current;
    size_t writes_in_flight;
    // Body bytes of the read message being decoded: with manual window management only the caller gives
    // window back for them, the connection itself for everything else.
    size_t body_bytes_in_message;
    bool request_fully_sent;
    bool outgoing_task_scheduled;
    bool is_reading_stopped;
    bool is_writing_stopped;
    bool shutdown_started;
    // After a successful CONNECT the connection only passes bytes between its neighbours.
    bool switched_to_midchannel;
    size_t initial_window_size;
    // Throughput accounts: the stream whose request is being written, the stream whose response is awaited
    // or being read, and the channel-clock readings from which their waiting time is counted.
    struct h1_stream* outgoing_stream;
    struct h1_stream* incoming_stream;
    uint64_t outgoing_stream_timestamp_ns;
    uint64_t incoming_stream_timestamp_ns;
    struct zuro_crt_statistics_http1_channel stats;
    struct {
        struct zuro_mutex lock;
        struct zuro_linked_list pending_streams;
        bool cross_thread_task_scheduled;
        bool is_open;
        bool new_stream_allowed;
        int new_stream_error_code;
        size_t window_update_size;
        bool window_task_scheduled;
    } synced;
};

static void s_stream_complete(struct h1_connection* connection, struct h1_stream* stream, int error_code);
static void s_schedule_outgoing(struct h1_connection* connection);

/* Statistics. */

static void s_add_elapsed_ms(uint64_t start_ns, uint64_t end_ns, uint64_t* counter_ms) {
    if (end_ns <= start_ns) return;
    uint64_t elapsed_ms = zuro_timestamp_convert(end_ns - start_ns, ZURO_TIMESTAMP_NANOS, ZURO_TIMESTAMP_MILLIS, NULL);
    *counter_ms = zuro_add_u64_saturating(*counter_ms, elapsed_ms);
}

// Moves one side's account from one stream to another: waiting starts when a stream appears and the time
// waited is added when none is left.
static void s_account_stream_change(struct h1_connection* connection, struct h1_stream** current,
                                    struct h1_stream* next, uint64_t* timestamp_ns, uint64_t* pending_ms) {
    if (*current == next) return;
    uint64_t now = 0;
    if (zuro_channel_current_clock_time(connection->base.channel_slot->channel, &now) == ZURO_OP_SUCCESS) {
        if (*current == NULL) {
            *timestamp_ns = now;
        } else if (next == NULL) {
            s_add_elapsed_ms(*timestamp_ns, now, pending_ms);
        }
    }
    *current = next;
}

static void s_set_outgoing_stream(struct h1_connection* connection, struct h1_stream* stream) {
    s_account_stream_change(connection, &connection->outgoing_stream, stream, &connection->outgoing_stream_timestamp_ns,
                            &connection->stats.pending_outgoing_stream_ms);
}

static void s_set_incoming_stream(struct h1_connection* connection, struct h1_stream* stream) {
    s_account_stream_change(connection, &connection->incoming_stream, stream, &connection->incoming_stream_timestamp_ns,
                            &connection->stats.pending_incoming_stream_ms);
}

static struct h1_connection* s_connection_of(struct zuro_http_stream* stream) {
    return (struct h1_connection*)stream->owning_connection;
}

static void s_shutdown_due_to_error(struct h1_connection* connection, int error_code) {
    if (error_code == 0) error_code = ZURO_ERROR_UNKNOWN;
    zuro_mutex_lock(&connection->synced.lock);
    connection->synced.new_stream_allowed = false;
    connection->synced.new_stream_error_code = ZURO_ERROR_HTTP_CONNECTION_CLOSED;
    zuro_mutex_unlock(&connection->synced.lock);
    zuro_channel_shutdown(connection->base.channel_slot->channel, error_code);
}

static void s_stop_new_requests(struct zuro_http_connection* base) {
    struct h1_connection* connection = (struct h1_connection*)base;
    zuro_mutex_lock(&connection->synced.lock);
    connection->synced.new_stream_allowed = false;
    if (connection->synced.new_stream_error_code == 0) {
        connection->synced.new_stream_error_code = ZURO_ERROR_HTTP_CONNECTION_CLOSED;
    }
    zuro_mutex_unlock(&connection->synced.lock);
}

/* Decoder callbacks: they deliver to the stream being served. */

static int s_decoder_on_response(int status_code, void* user_data) {
    struct h1_connection* connection = user_data;
    struct h1_stream* stream = connection->current;
    stream->base.response_status = status_code;
    return ZURO_OP_SUCCESS;
}

static int s_decoder_on_header(const struct zuro_h1_decoded_header* header, void* user_data) {
    struct h1_connection* connection = user_data;
    struct h1_stream* stream = connection->current;
    if (header->name == ZURO_HTTP_HEADER_CONNECTION &&
        zuro_byte_cursor_eq_c_str_ignore_case(&header->value_data, "close")) {
        stream->response_connection_close = true;
    }
    if (stream->base.on_incoming_headers == NULL) return ZURO_OP_SUCCESS;
    struct zuro_http_header delivered = {.name = header->name_data, .value = header->value_data};
    enum zuro_http_header_block block = (enum zuro_http_header_block)zuro_h1_decoder_get_header_block(connection->decoder);
    if (stream->base.on_incoming_headers(&stream->base, block, &delivered, 1, stream->base.user_data)) {
        return zuro_raise_error(ZURO_ERROR_HTTP_CALLBACK_FAILURE);
    }
    return ZURO_OP_SUCCESS;
}

static int s_decoder_on_body(const struct zuro_byte_cursor* data, bool finished, void* user_data) {
    (void)finished;
    struct h1_connection* connection = user_data;
    struct h1_stream* stream = connection->current;
    connection->body_bytes_in_message += data->len;
    if (data->len == 0 || stream->base.on_incoming_body == NULL) return ZURO_OP_SUCCESS;
    if (stream->base.on_incoming_body(&stream->base, data, stream->base.user_data)) {
        return zuro_raise_error(ZURO_ERROR_HTTP_CALLBACK_FAILURE);
    }
    return ZURO_OP_SUCCESS;
}

static int s_decoder_on_done(void* user_data) {
    struct h1_connection* connection = user_data;
    struct h1_stream* stream = connection->current;
    int block = zuro_h1_decoder_get_header_block(connection->decoder);
    if (stream->base.on_incoming_header_block_done != NULL &&
        stream->base.on_incoming_header_block_done(&stream->base, (enum zuro_http_header_block)block,
                                                   stream->base.user_data)) {
        return zuro_raise_error(ZURO_ERROR_HTTP_CALLBACK_FAILURE);
    }
    // An informational response is followed by the real one.
    if (block == ZURO_HTTP_HEADER_BLOCK_INFORMATIONAL) return ZURO_OP_SUCCESS;
    if (!connection->request_fully_sent) {
        // The peer answered before the request was sent; HTTP/1.1 cannot carry on with this connection.
        stream->response_connection_close = true;
    }
    s_stream_complete(connection, stream, 0);
    return ZURO_OP_SUCCESS;
}

/* Streams. */

static void s_stream_destroy(struct zuro_http_stream* base) {
    struct h1_stream* stream = (struct h1_stream*)base;
    zuro_h1_encoder_message_clean_up(&stream->encoder_message);
    zuro_http_message_release(stream->request);
    zuro_mem_release(base->alloc, stream);
}

static void s_window_task(struct zuro_channel_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    struct h1_connection* connection = arg;
    zuro_mutex_lock(&connection->synced.lock);
    size_t increment = connection->synced.window_update_size;
    connection->synced.window_update_size = 0;
    connection->synced.window_task_scheduled = false;
    zuro_mutex_unlock(&connection->synced.lock);
    if (status == ZURO_TASK_STATUS_RUN_READY && increment > 0) {
        zuro_channel_slot_increment_read_window(connection->base.channel_slot, increment);
    }
}

static void s_stream_update_window(struct zuro_http_stream* base, size_t increment_size) {
    struct h1_connection* connection = s_connection_of(base);
    if (increment_size == 0 || !connection->base.stream_manual_window_management) return;
    zuro_mutex_lock(&connection->synced.lock);
    connection->synced.window_update_size += increment_size;
    bool schedule = !connection->synced.window_task_scheduled;
    connection->synced.window_task_scheduled = true;
    zuro_mutex_unlock(&connection->synced.lock);
    if (schedule) zuro_channel_schedule_task_now(connection->base.channel_slot->channel, &connection->window_task);
}

static void s_cross_thread_task(struct zuro_channel_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    struct h1_connection* connection = arg;
    struct zuro_linked_list pending;
    zuro_linked_list_init(&pending);
    zuro_mutex_lock(&connection->synced.lock);
    connection->synced.cross_thread_task_scheduled = false;
    zuro_linked_list_swap_contents(&pending, &connection->synced.pending_streams);
    zuro_mutex_unlock(&connection->synced.lock);
    zuro_linked_list_move_all_back(&connection->stream_list, &pending);
    if (status != ZURO_TASK_STATUS_RUN_READY) {
        while (!zuro_linked_list_empty(&connection->stream_list)) {
            struct h1_stream* stream =
                ZURO_CONTAINER_OF(zuro_linked_list_front(&connection->stream_list), struct h1_stream, node);
            s_stream_complete(connection, stream, ZURO_ERROR_HTTP_CONNECTION_CLOSED);
        }
        return;
    }
    s_schedule_outgoing(connection);
}

static void s_log_request_head(struct h1_stream* stream) {
    struct zuro_logger* logger = zuro_logger_get();
    if (logger == NULL || logger->vtable->get_log_level(logger, ZURO_LS_HTTP_STREAM) < ZURO_LL_TRACE) return;
    struct zuro_byte_cursor method = {0};
    struct zuro_byte_cursor path = {0};
    zuro_http_message_get_request_method(stream->request, &method);
    zuro_http_message_get_request_path(stream->request, &path);
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_STREAM, "id=%p: Created client request on connection=%p: %.*s %.*s HTTP/1.1",
                    (void*)stream, (void*)stream->base.owning_connection, (int)method.len, (const char*)method.ptr,
                    (int)path.len, (const char*)path.ptr);
    size_t count = zuro_http_message_get_header_count(stream->request);
    for (size_t i = 0; i < count; ++i) {
        struct zuro_http_header header;
        zuro_http_message_get_header(stream->request, &header, i);
        // Credentials, proxy credentials and tokens never reach a log.
        bool secret = zuro_http_header_is_secret(zuro_http_str_to_header_name(header.name));
        ZURO_LOGF_TRACE(ZURO_LS_HTTP_STREAM, "id=%p: %.*s: %.*s", (void*)stream, (int)header.name.len,
                        (const char*)header.name.ptr, secret ? 3 : (int)header.value.len,
                        secret ? "***" : (const char*)header.value.ptr);
    }
}

static int s_stream_activate(struct zuro_http_stream* base) {
    struct h1_stream* stream = (struct h1_stream*)base;
    struct h1_connection* connection = s_connection_of(base);
    zuro_mutex_lock(&connection->synced.lock);
    if (stream->activated) {
        zuro_mutex_unlock(&connection->synced.lock);
        return ZURO_OP_SUCCESS;
    }
    if (!connection->synced.new_stream_allowed) {
        int error = connection->synced.new_stream_error_code;
        zuro_mutex_unlock(&connection->synced.lock);
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "id=%p: Cannot activate stream, connection is closed.",
                        (void*)connection);
        return zuro_raise_error(error != 0 ? error : ZURO_ERROR_HTTP_CONNECTION_CLOSED);
    }
    stream->activated = true;
    // The connection keeps the stream alive until it completes.
    __atomic_fetch_add(&stream->base.refcount, 1, __ATOMIC_ACQ_REL);
    zuro_linked_list_push_back(&connection->synced.pending_streams, &stream->node);
    bool schedule = !connection->synced.cross_thread_task_scheduled;
    connection->synced.cross_thread_task_scheduled = true;
    zuro_mutex_unlock(&connection->synced.lock);
    s_log_request_head(stream);
    if (schedule) {
        zuro_channel_schedule_task_now(connection->base.channel_slot->channel, &connection->cross_thread_task);
    }
    return ZURO_OP_SUCCESS;
}

static void s_stream_cancel(struct zuro_http_stream* base, int error_code) {
    struct h1_connection* connection = s_connection_of(base);
    // An exchange cannot be abandoned halfway on HTTP/1.1: the connection goes with it.
    s_shutdown_due_to_error(connection, error_code != 0 ? error_code : ZURO_ERROR_HTTP_STREAM_CANCELLED);
}

static const struct zuro_http_stream_vtable s_stream_vtable = {
    .destroy = s_stream_destroy,
    .update_window = s_stream_update_window,
    .activate = s_stream_activate,
    .cancel = s_stream_cancel,
};

static struct zuro_http_stream* s_make_request(struct zuro_http_connection* base,
                                               const struct zuro_http_make_request_options* options) {
    struct h1_connection* connection = (struct h1_connection*)base;
    if (options->use_manual_data_writes) {
        // Bodies written piece by piece after activation are not offered on HTTP/1.1 here; a request that
        // asked for them would otherwise go out without its body.
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION,
                        "id=%p: Cannot create request stream, manual data writes are not supported on HTTP/1.1.",
                        (void*)connection);
        zuro_raise_error(ZURO_ERROR_UNIMPLEMENTED);
        return NULL;
    }
    struct h1_stream* stream = zuro_mem_calloc(base->alloc, 1, sizeof(*stream));
    zuro_http_stream_init_base(&stream->base, &s_stream_vtable, base->alloc, base, options);
    if (stream->base.response_first_byte_timeout_ms == 0) {
        stream->base.response_first_byte_timeout_ms = base->response_first_byte_timeout_ms;
    }
    if (base->proxy_request_transform != NULL && base->proxy_request_transform(options->request, base->user_data)) {
        zuro_mem_release(base->alloc, stream);
        return NULL;
    }
    if (zuro_h1_encoder_message_init_from_request(&stream->encoder_message, base->alloc, options->request)) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "id=%p: Cannot create request stream, error %d (%s)",
                        (void*)connection, zuro_last_error(), zuro_error_name(zuro_last_error()));
        zuro_mem_release(base->alloc, stream);
        return NULL;
    }
    stream->request = zuro_http_message_acquire(options->request);
    stream->base.id = zuro_http_connection_get_next_stream_id(base);
    return &stream->base;
}

/* Completion and the outgoing side. */

// Channel thread only. The scheduled task holds a reference on the stream, and the stream one on the
// connection: left waiting for its deadline, it would keep a finished exchange's connection (and the event
// loop it runs on) alive for the whole time-out, well after the pool or its owner let it go.
static void s_cancel_first_byte_timeout(struct h1_connection* connection, struct h1_stream* stream) {
    if (!stream->first_byte_timeout_scheduled) return;
    stream->first_byte_timeout_scheduled = false;
    zuro_event_loop_cancel_task(zuro_channel_get_event_loop(connection->base.channel_slot->channel),
                                &stream->first_byte_timeout_task.wrapper_task);
}

static void s_stream_complete(struct h1_connection* connection, struct h1_stream* stream, int error_code) {
    if (stream->is_complete) return;
    stream->is_complete = true;
    s_cancel_first_byte_timeout(connection, stream);
    zuro_linked_list_remove(&stream->node);
    if (connection->current == stream) {
        connection->current = NULL;
        connection->request_fully_sent = false;
    }
    if (connection->outgoing_stream == stream) s_set_outgoing_stream(connection, NULL);
    if (connection->incoming_stream == stream) s_set_incoming_stream(connection, NULL);
    if (error_code == 0 && (stream->response_connection_close || stream->encoder_message.has_connection_close_header)) {
        s_stop_new_requests(&connection->base);
        zuro_channel_shutdown(connection->base.channel_slot->channel, 0);
    }
    ZURO_LOGF_DEBUG(ZURO_LS_HTTP_STREAM, "id=%p: Client request complete, response status: %d (%s).", (void*)stream,
                    stream->base.response_status, zuro_http_status_text(stream->base.response_status));
    if (stream->base.on_metrics != NULL) {
        stream->base.on_metrics(&stream->base, &stream->base.metrics, stream->base.user_data);
    }
    if (stream->base.on_complete != NULL) stream->base.on_complete(&stream->base, error_code, stream->base.user_data);
    zuro_http_stream_release(&stream->base);
    if (error_code == 0) s_schedule_outgoing(connection);
}

static void s_first_byte_timeout(struct zuro_channel_task* task, void* arg, enum zuro_task_status status) {
    struct h1_stream* stream = arg;
    (void)task;
    stream->first_byte_timeout_scheduled = false;
    if (status != ZURO_TASK_STATUS_RUN_READY || stream->is_complete || stream->response_started) {
        zuro_http_stream_release(&stream->base);
        return;
    }
    struct h1_connection* connection = s_connection_of(&stream->base);
    ZURO_LOGF_ERROR(ZURO_LS_HTTP_STREAM, "id=%p: No response byte within %" PRIu64 " ms of sending the request.",
                    (void*)stream, stream->base.response_first_byte_timeout_ms);
    s_stream_complete(connection, stream, ZURO_ERROR_HTTP_RESPONSE_FIRST_BYTE_TIMEOUT);
    s_shutdown_due_to_error(connection, ZURO_ERROR_HTTP_RESPONSE_FIRST_BYTE_TIMEOUT);
    zuro_http_stream_release(&stream->base);
}

static void s_on_request_sent(struct h1_connection* connection, struct h1_stream* stream) {
    connection->request_fully_sent = true;
    s_set_outgoing_stream(connection, NULL);
    if (stream->base.response_first_byte_timeout_ms == 0 || stream->response_started) return;
    uint64_t now = 0;
    zuro_channel_current_clock_time(connection->base.channel_slot->channel, &now);
    __atomic_fetch_add(&stream->base.refcount, 1, __ATOMIC_ACQ_REL);
    stream->first_byte_timeout_scheduled = true;
    zuro_channel_task_init(&stream->first_byte_timeout_task, s_first_byte_timeout, stream, "http1_first_byte_timeout");
    zuro_channel_schedule_task_future(connection->base.channel_slot->channel, &stream->first_byte_timeout_task,
                                      now + stream->base.response_first_byte_timeout_ms * 1000000ULL);
}

static void s_on_write_complete(struct zuro_channel* channel, struct zuro_io_message* message, int error_code,
                                void* user_data) {
    (void)channel;
    (void)message;
    struct h1_connection* connection = user_data;
    connection->writes_in_flight -= 1;
    if (error_code != 0) {
        s_shutdown_due_to_error(connection, error_code);
        return;
    }
    s_schedule_outgoing(connection);
}

static void s_outgoing_task(struct zuro_channel_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    struct h1_connection* connection = arg;
    connection->outgoing_task_scheduled = false;
    if (status != ZURO_TASK_STATUS_RUN_READY || connection->is_writing_stopped) return;
    if (connection->current == NULL) {
        if (zuro_linked_list_empty(&connection->stream_list)) return;
        struct h1_stream* next =
            ZURO_CONTAINER_OF(zuro_linked_list_front(&connection->stream_list), struct h1_stream, node);
        connection->current = next;
        connection->request_fully_sent = false;
        s_set_outgoing_stream(connection, next);
        s_set_incoming_stream(connection, next);
        zuro_h1_decoder_set_logging_id(connection->decoder, next);
        zuro_h1_decoder_set_body_headers_ignored(connection->decoder,
                                                 next->base.request_method == ZURO_HTTP_METHOD_HEAD);
        zuro_h1_decoder_set_request_was_connect(connection->decoder,
                                                next->base.request_method == ZURO_HTTP_METHOD_CONNECT);
        zuro_h1_encoder_start_message(&connection->encoder, &next->encoder_message, next);
    }
    struct h1_stream* stream = connection->current;
    while (zuro_h1_encoder_is_message_in_progress(&connection->encoder) &&
           connection->writes_in_flight < MAX_WRITES_IN_FLIGHT) {
        struct zuro_io_message* message =
            zuro_channel_slot_acquire_max_message_for_write(connection->base.channel_slot);
        if (zuro_h1_encoder_process(&connection->encoder, &message->message_data)) {
            int error = zuro_last_error_or_unknown();
            zuro_mem_release(message->allocator, message);
            zuro_h1_encoder_init(&connection->encoder, connection->base.alloc);
            s_stream_complete(connection, stream, error);
            s_shutdown_due_to_error(connection, error);
            return;
        }
        if (message->message_data.len == 0) {
            // The body stream has nothing now; look again on a later tick.
            zuro_mem_release(message->allocator, message);
            s_schedule_outgoing(connection);
            return;
        }
        message->on_completion = s_on_write_complete;
        message->user_data = connection;
        connection->writes_in_flight += 1;
        if (zuro_channel_slot_send_message(connection->base.channel_slot, message, ZURO_CHANNEL_DIR_WRITE)) {
            connection->writes_in_flight -= 1;
            int error = zuro_last_error_or_unknown();
            zuro_mem_release(message->allocator, message);
            s_shutdown_due_to_error(connection, error);
            return;
        }
        if (!zuro_h1_encoder_is_message_in_progress(&connection->encoder)) s_on_request_sent(connection, stream);
    }
}

static void s_schedule_outgoing(struct h1_connection* connection) {
    if (connection->outgoing_task_scheduled || connection->is_writing_stopped) return;
    connection->outgoing_task_scheduled = true;
    zuro_channel_schedule_task_now(connection->base.channel_slot->channel, &connection->outgoing_task);
}

/* Channel handler. */

static int s_forward_read(struct h1_connection* connection, struct zuro_io_message* message) {
    struct zuro_channel_slot* slot = connection->base.channel_slot;
    if (slot->adj_right == NULL) {
        zuro_mem_release(message->allocator, message);
        return ZURO_OP_SUCCESS;
    }
    if (zuro_channel_slot_send_message(slot, message, ZURO_CHANNEL_DIR_READ)) {
        zuro_mem_release(message->allocator, message);
        return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

static int s_process_read_message(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot,
                                  struct zuro_io_message* message) {
    struct h1_connection* connection = handler->impl;
    if (connection->switched_to_midchannel) return s_forward_read(connection, message);
    size_t length = message->message_data.len;
    struct zuro_byte_cursor data = zuro_byte_cursor_from_buf(&message->message_data);
    connection->body_bytes_in_message = 0;
    int error = 0;
    if (connection->is_reading_stopped) {
        error = ZURO_ERROR_HTTP_CONNECTION_CLOSED;
    }
    while (error == 0 && data.len > 0) {
        if (connection->switched_to_midchannel) {
            // Bytes after the CONNECT response already belong to the tunnel.
            struct zuro_io_message* rest = zuro_channel_acquire_message_from_pool(
                slot->channel, ZURO_IO_MESSAGE_APPLICATION_DATA, data.len);
            zuro_byte_buf_write_from_whole_cursor(&rest->message_data, data);
            zuro_byte_cursor_advance(&data, data.len);
            if (s_forward_read(connection, rest)) error = zuro_last_error_or_unknown();
            break;
        }
        struct h1_stream* stream = connection->current;
        if (stream == NULL) {
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_CONNECTION, "id=%p: Received %zu bytes no request asked for.",
                            (void*)connection, data.len);
            error = ZURO_ERROR_HTTP_PROTOCOL_ERROR;
            break;
        }
        if (!stream->response_started) {
            stream->response_started = true;
            s_cancel_first_byte_timeout(connection, stream);
        }
        if (zuro_h1_decode(connection->decoder, &data)) error = zuro_last_error_or_unknown();
    }
    zuro_mem_release(message->allocator, message);
    if (error != 0) {
        if (connection->current != NULL) s_stream_complete(connection, connection->current, error);
        s_shutdown_due_to_error(connection, error);
        return ZURO_OP_SUCCESS;
    }
    size_t credit = connection->base.stream_manual_window_management ? length - connection->body_bytes_in_message : length;
    if (credit > 0) zuro_channel_slot_increment_read_window(slot, credit);
    return ZURO_OP_SUCCESS;
}

static int s_process_write_message(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot,
                                   struct zuro_io_message* message) {
    struct h1_connection* connection = handler->impl;
    if (!connection->switched_to_midchannel) return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    return zuro_channel_slot_send_message(slot, message, ZURO_CHANNEL_DIR_WRITE);
}

static int s_increment_read_window(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot, size_t size) {
    struct h1_connection* connection = handler->impl;
    if (connection->switched_to_midchannel) return zuro_channel_slot_increment_read_window(slot, size);
    return ZURO_OP_SUCCESS;
}

static int s_shutdown(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot,
                      enum zuro_channel_direction dir, int error_code, bool free_scarce_resources_immediately) {
    struct h1_connection* connection = handler->impl;
    zuro_mutex_lock(&connection->synced.lock);
    connection->synced.is_open = false;
    connection->synced.new_stream_allowed = false;
    if (connection->synced.new_stream_error_code == 0) {
        connection->synced.new_stream_error_code = ZURO_ERROR_HTTP_CONNECTION_CLOSED;
    }
    zuro_mutex_unlock(&connection->synced.lock);
    if (dir == ZURO_CHANNEL_DIR_READ) {
        connection->is_reading_stopped = true;
        s_set_incoming_stream(connection, NULL);
        // Only a clean end of the connection completes a body that the closing delimits; a reset or a TLS
        // failure leaves it cut short, and that is reported as an error.
        bool clean_close = error_code == 0 || error_code == ZURO_IO_SOCKET_CLOSED;
        if (clean_close && connection->current != NULL && zuro_h1_decoder_is_body_until_close(connection->decoder)) {
            if (zuro_h1_decoder_end_by_connection_close(connection->decoder) && connection->current != NULL) {
                s_stream_complete(connection, connection->current, zuro_last_error_or_unknown());
            }
        }
    } else {
        connection->is_writing_stopped = true;
    }
    int stream_error = error_code != 0 && error_code != ZURO_IO_SOCKET_CLOSED ? error_code
                                                                             : ZURO_ERROR_HTTP_CONNECTION_CLOSED;
    while (!zuro_linked_list_empty(&connection->stream_list)) {
        struct h1_stream* stream =
            ZURO_CONTAINER_OF(zuro_linked_list_front(&connection->stream_list), struct h1_stream, node);
        s_stream_complete(connection, stream, stream_error);
    }
    if (dir == ZURO_CHANNEL_DIR_WRITE) {
        zuro_mutex_lock(&connection->synced.lock);
        struct zuro_linked_list pending;
        zuro_linked_list_init(&pending);
        zuro_linked_list_swap_contents(&pending, &connection->synced.pending_streams);
        zuro_mutex_unlock(&connection->synced.lock);
        while (!zuro_linked_list_empty(&pending)) {
            struct h1_stream* stream = ZURO_CONTAINER_OF(zuro_linked_list_front(&pending), struct h1_stream, node);
            s_stream_complete(connection, stream, stream_error);
        }
    }
    return zuro_channel_slot_on_handler_shutdown_complete(slot, dir, error_code, free_scarce_resources_immediately);
}

static size_t s_initial_window_size(struct zuro_channel_handler* handler) {
    struct h1_connection* connection = handler->impl;
    return connection->initial_window_size;
}

static size_t s_message_overhead(struct zuro_channel_handler* handler) {
    (void)handler;
    return 0;
}

static void s_destroy(struct zuro_channel_handler* handler) {
    struct h1_connection* connection = handler->impl;
    ZURO_LOGF_TRACE(ZURO_LS_HTTP_CONNECTION, "id=%p: Destroying connection.", (void*)connection);
    zuro_h1_decoder_destroy(connection->decoder);
    zuro_mutex_clean_up(&connection->synced.lock);
    zuro_mem_release(connection->base.alloc, connection);
}

static void s_on_channel_handler_installed(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot) {
    struct h1_connection* connection = handler->impl;
    connection->base.channel_slot = slot;
    zuro_channel_acquire_hold(slot->channel);
    zuro_mutex_lock(&connection->synced.lock);
    connection->synced.is_open = true;
    connection->synced.new_stream_allowed = true;
    zuro_mutex_unlock(&connection->synced.lock);
}

static void s_close(struct zuro_http_connection* base) {
    struct h1_connection* connection = (struct h1_connection*)base;
    s_stop_new_requests(base);
    zuro_channel_shutdown(connection->base.channel_slot->channel, 0);
}

static bool s_is_open(const struct zuro_http_connection* base) {
    struct h1_connection* connection = (struct h1_connection*)base;
    zuro_mutex_lock(&connection->synced.lock);
    bool is_open = connection->synced.is_open;
    zuro_mutex_unlock(&connection->synced.lock);
    return is_open;
}

static bool s_new_requests_allowed(const struct zuro_http_connection* base) {
    struct h1_connection* connection = (struct h1_connection*)base;
    zuro_mutex_lock(&connection->synced.lock);
    bool allowed = connection->synced.new_stream_allowed;
    zuro_mutex_unlock(&connection->synced.lock);
    return allowed;
}

static void s_reset_statistics(struct zuro_channel_handler* handler) {
    struct h1_connection* connection = handler->impl;
    zuro_crt_statistics_http1_channel_reset(&connection->stats);
}

static void s_gather_statistics(struct zuro_channel_handler* handler, struct zuro_array_list* stats_list) {
    struct h1_connection* connection = handler->impl;
    uint64_t now = 0;
    if (zuro_channel_current_clock_time(connection->base.channel_slot->channel, &now) == ZURO_OP_SUCCESS) {
        if (connection->outgoing_stream != NULL) {
            s_add_elapsed_ms(connection->outgoing_stream_timestamp_ns, now, &connection->stats.pending_outgoing_stream_ms);
            connection->outgoing_stream_timestamp_ns = now;
            connection->stats.current_outgoing_stream_id = connection->outgoing_stream->base.id;
        }
        if (connection->incoming_stream != NULL) {
            s_add_elapsed_ms(connection->incoming_stream_timestamp_ns, now, &connection->stats.pending_incoming_stream_ms);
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
    .make_request = s_make_request,
    .close = s_close,
    .stop_new_requests = s_stop_new_requests,
    .is_open = s_is_open,
    .new_requests_allowed = s_new_requests_allowed,
};

int zuro_h1_connection_switch_to_midchannel(struct zuro_http_connection* base) {
    struct h1_connection* connection = (struct h1_connection*)base;
    if (!zuro_linked_list_empty(&connection->stream_list) || connection->current != NULL) {
        return zuro_raise_error(ZURO_ERROR_HTTP_PROTOCOL_SWITCH_FAILURE);
    }
    s_stop_new_requests(base);
    connection->switched_to_midchannel = true;
    return ZURO_OP_SUCCESS;
}

struct zuro_http_connection* zuro_http_connection_new_http1_1_client(struct zuro_allocator* allocator,
                                                                     bool manual_window_management,
                                                                     size_t initial_window_size,
                                                                     const struct zuro_http1_connection_options* options) {
    (void)options;
    struct h1_connection* connection = zuro_mem_calloc(allocator, 1, sizeof(*connection));
    connection->base.vtable = &s_vtable;
    connection->base.channel_handler.vtable = &s_vtable.channel_handler_vtable;
    connection->base.channel_handler.alloc = allocator;
    connection->base.channel_handler.impl = connection;
    connection->base.alloc = allocator;
    connection->base.http_version = ZURO_HTTP_VERSION_1_1;
    connection->base.refcount = 1;
    connection->base.next_stream_id = 1;
    connection->base.stream_manual_window_management = manual_window_management;
    connection->initial_window_size = manual_window_management ? initial_window_size : SIZE_MAX;
    struct zuro_h1_decoder_params params = {
        .alloc = allocator,
        .scratch_space_initial_size = DECODER_SCRATCH_SIZE,
        .user_data = connection,
        .vtable =
            {
                .on_header = s_decoder_on_header,
                .on_body = s_decoder_on_body,
                .on_response = s_decoder_on_response,
                .on_done = s_decoder_on_done,
            },
    };
    connection->decoder = zuro_h1_decoder_new(&params);
    if (connection->decoder == NULL || zuro_mutex_init(&connection->synced.lock)) {
        zuro_h1_decoder_destroy(connection->decoder);
        zuro_mem_release(allocator, connection);
        return NULL;
    }
    zuro_h1_encoder_init(&connection->encoder, allocator);
    zuro_crt_statistics_http1_channel_init(&connection->stats);
    zuro_linked_list_init(&connection->stream_list);
    zuro_linked_list_init(&connection->synced.pending_streams);
    zuro_channel_task_init(&connection->outgoing_task, s_outgoing_task, connection, "http1_connection_outgoing");
    zuro_channel_task_init(&connection->cross_thread_task, s_cross_thread_task, connection, "http1_cross_thread_work");
    zuro_channel_task_init(&connection->window_task, s_window_task, connection, "http1_update_window");
    return &connection->base;
}
