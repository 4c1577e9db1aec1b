// The first handler of a client channel: bytes read from the socket go right as application-data
// messages within the downstream read window; written messages leave through the socket.

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/io/channel.h"
#include "runtime/io/io.h"
#include "runtime/io/socket.h"
#include "runtime/io/statistics.h"

// Ties one socket to one channel slot. The generic handler is embedded, and its impl pointer leads
// back to this struct, so a single allocation holds both and s_destroy frees them together.
struct socket_handler {
    struct zuro_channel_handler handler;
    struct zuro_socket* socket;
    struct zuro_channel_slot* slot;
    // Upper bound for one run of s_do_read, which keeps a busy socket from holding the loop thread
    // for as long as data arrives.
    size_t max_rw_size;
    // One storage for every read task, so it must not be initialised again while a task is queued;
    // read_task_pending guards that.
    struct zuro_channel_task read_task_storage;
    struct zuro_channel_task shutdown_task_storage;
    struct zuro_crt_statistics_socket stats;
    // Kept from s_shutdown until s_close_task reports it, because the close callback carries no
    // error code.
    int shutdown_err_code;
    // Set by the first shutdown call of either direction and not cleared again; from then on no
    // new read starts.
    bool shutdown_in_progress;
    bool read_task_pending;
};

static void s_read_task(struct zuro_channel_task* task, void* arg, enum zuro_task_status status);

// Reads until the limit for this run is used up, the socket has nothing more or an error ends the
// loop. It is reached from readable events, from the read task and from s_trigger_read, so its
// guards have to hold for all three.
static void s_do_read(struct socket_handler* handler) {
    if (handler->shutdown_in_progress) return;
    if (handler->slot->adj_right == NULL) {
        ZURO_LOGF_WARN(ZURO_LS_IO_SOCKET_HANDLER, "id=%p: no downstream handler, skipping read.", (void*)handler);
        return;
    }
    size_t downstream_window = zuro_channel_slot_downstream_read_window(handler->slot);
    // With a window of 4096 and a max_rw_size of 16384 this gives 4096; with an unlimited window
    // it gives 16384.
    size_t max_to_read = downstream_window < handler->max_rw_size ? downstream_window : handler->max_rw_size;
    ZURO_LOGF_TRACE(ZURO_LS_IO_SOCKET_HANDLER, "id=%p: invoking read. Downstream window %zu, max_to_read %zu",
                    (void*)handler, downstream_window, max_to_read);
    if (max_to_read == 0) return;

    size_t total_read = 0;
    int last_error = 0;
    // One read may bring less than was asked for, so each pass requests just the remainder.
    while (total_read < max_to_read) {
        struct zuro_io_message* message = zuro_channel_acquire_message_from_pool(
            handler->slot->channel, ZURO_IO_MESSAGE_APPLICATION_DATA, max_to_read - total_read);
        size_t read = 0;
        if (zuro_socket_read(handler->socket, &message->message_data, &read)) {
            last_error = zuro_last_error();
            // The message was not handed on, so it is still owned here; the same holds when
            // sending it fails below.
            zuro_mem_release(message->allocator, message);
            break;
        }
        total_read += read;
        ZURO_LOGF_TRACE(ZURO_LS_IO_SOCKET_HANDLER, "id=%p: read %zu from socket", (void*)handler, read);
        if (zuro_channel_slot_send_message(handler->slot, message, ZURO_CHANNEL_DIR_READ)) {
            last_error = zuro_last_error();
            zuro_mem_release(message->allocator, message);
            break;
        }
        // The downstream handler may have shut the channel down while consuming the message.
        if (handler->shutdown_in_progress) break;
    }
    ZURO_LOGF_TRACE(ZURO_LS_IO_SOCKET_HANDLER, "id=%p: total read on this tick %zu", (void*)handler, total_read);
    handler->stats.bytes_read += total_read;

    // Less than the limit was read, so the loop ended early: with a would-block, a real error or a
    // shutdown from downstream.
    if (total_read < max_to_read) {
        if (last_error == ZURO_IO_READ_WOULD_BLOCK) {
            ZURO_LOGF_TRACE(ZURO_LS_IO_SOCKET_HANDLER,
                            "id=%p: out of data to read on socket. Waiting on event-loop notification.",
                            (void*)handler);
            return;
        }
        // A shutdown already under way keeps its own error code, so no second one is started.
        if (last_error != 0 && !handler->shutdown_in_progress) {
            zuro_channel_shutdown(handler->slot->channel, last_error);
        }
        return;
    }
    // Applies when max_rw_size was the limit. If the window was smaller (4096 read of a possible
    // 16384), it is now used up, and s_increment_read_window schedules the next read. A downstream
    // handler may already have done so during the loop, hence the check of the flag.
    if (total_read == handler->max_rw_size && !handler->read_task_pending) {
        ZURO_LOGF_TRACE(ZURO_LS_IO_SOCKET_HANDLER,
                        "id=%p: more data is pending read, but we've exceeded the max read on this tick. Scheduling "
                        "a task to read on next tick.",
                        (void*)handler);
        handler->read_task_pending = true;
        zuro_channel_task_init(&handler->read_task_storage, s_read_task, handler, "socket_handler_re_read");
        zuro_channel_schedule_task_now(handler->slot->channel, &handler->read_task_storage);
    }
}

static void s_read_task(struct zuro_channel_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    struct socket_handler* handler = arg;
    // Cleared before reading so that s_do_read can queue the task again, and cleared for a
    // cancelled task too.
    handler->read_task_pending = false;
    if (status == ZURO_TASK_STATUS_RUN_READY) s_do_read(handler);
}

static void s_on_readable(struct zuro_socket* socket, int error_code, void* user_data) {
    (void)socket;
    struct socket_handler* handler = user_data;
    ZURO_LOGF_TRACE(ZURO_LS_IO_SOCKET_HANDLER, "id=%p: socket on-readable with error code %d(%s)", (void*)handler,
                    error_code, zuro_error_name(error_code));
    // The error code is logged and nothing else; whether the channel shuts down depends on what
    // zuro_socket_read returns in s_do_read.
    s_do_read(handler);
}

static int s_process_read_message(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot,
                                  struct zuro_io_message* message) {
    (void)slot;
    (void)message;
    ZURO_LOGF_FATAL(ZURO_LS_IO_SOCKET_HANDLER,
                    "id=%p: process_read_message called on socket handler. This should never happen", (void*)handler);
    // Nothing sits to the left of the first handler, so no read message can rightly arrive here.
    return zuro_raise_error(ZURO_IO_CHANNEL_ERROR_ERROR_CANT_ACCEPT_INPUT);
}

// Runs when the socket is done with a message from s_process_write_message, whether it was written
// or failed, and ends the ownership taken there.
static void s_on_written(struct zuro_socket* socket, int error_code, size_t bytes_written, void* user_data) {
    struct zuro_io_message* message = user_data;
    // Fetched first, because the channel is still needed after the message has been released.
    struct zuro_channel* channel = message->owning_channel;
    ZURO_LOGF_TRACE(ZURO_LS_IO_SOCKET_HANDLER, "static: write of size %zu, completed on channel %p", bytes_written,
                    (void*)channel);
    // Must come before the release, since the callback is given the message itself.
    if (message->on_completion != NULL) message->on_completion(channel, message, error_code, message->user_data);
    if (socket->handler != NULL) {
        struct socket_handler* handler = socket->handler->impl;
        handler->stats.bytes_written += bytes_written;
    }
    zuro_mem_release(message->allocator, message);
    if (error_code != 0) zuro_channel_shutdown(channel, error_code);
}

static int s_process_write_message(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot,
                                   struct zuro_io_message* message) {
    (void)slot;
    struct socket_handler* impl = handler->impl;
    ZURO_LOGF_TRACE(ZURO_LS_IO_SOCKET_HANDLER, "id=%p: writing message of size %zu", (void*)handler,
                    message->message_data.len);
    // Refused before the socket takes the message, so s_on_written does not run and the message is
    // not released here.
    if (!zuro_socket_is_open(impl->socket)) return zuro_raise_error(ZURO_IO_SOCKET_CLOSED);
    struct zuro_byte_cursor cursor = zuro_byte_cursor_from_buf(&message->message_data);
    // The cursor points into the message's own buffer, so the message has to live until
    // s_on_written releases it.
    return zuro_socket_write(impl->socket, &cursor, s_on_written, message);
}

// Ignores size because s_do_read asks for the whole current window. The read goes through a task
// since this may be called from inside s_do_read, while a downstream handler consumes a message.
static int s_increment_read_window(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot, size_t size) {
    (void)size;
    struct socket_handler* impl = handler->impl;
    if (impl->shutdown_in_progress || impl->read_task_pending) return ZURO_OP_SUCCESS;
    ZURO_LOGF_TRACE(ZURO_LS_IO_SOCKET_HANDLER,
                    "id=%p: increment read window message received, scheduling task for another read operation.",
                    (void*)handler);
    impl->read_task_pending = true;
    zuro_channel_task_init(&impl->read_task_storage, s_read_task, impl, "socket_handler_read_on_window_increment");
    zuro_channel_schedule_task_now(slot->channel, &impl->read_task_storage);
    return ZURO_OP_SUCCESS;
}

// Ignores the task status: a cancelled task must report too, or the channel would wait for the
// write direction without end.
static void s_close_task(struct zuro_channel_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    (void)status;
    struct socket_handler* handler = arg;
    zuro_channel_slot_on_handler_shutdown_complete(handler->slot, ZURO_CHANNEL_DIR_WRITE, handler->shutdown_err_code,
                                                   false);
}

// Reports through a channel task, so that the slot does not hear of the completion from inside
// s_shutdown.
static void s_on_close_complete_write(void* user_data) {
    struct socket_handler* handler = user_data;
    zuro_channel_task_init(&handler->shutdown_task_storage, s_close_task, handler, "socket_handler_close");
    zuro_channel_schedule_task_now(handler->slot->channel, &handler->shutdown_task_storage);
}

static int s_shutdown(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot,
                      enum zuro_channel_direction dir, int error_code, bool free_scarce_resources_immediately) {
    struct socket_handler* impl = handler->impl;
    impl->shutdown_in_progress = true;
    if (dir == ZURO_CHANNEL_DIR_READ) {
        ZURO_LOGF_TRACE(ZURO_LS_IO_SOCKET_HANDLER, "id=%p: shutting down read direction with error_code %d : %s",
                        (void*)handler, error_code, zuro_error_name(error_code));
        // Without the immediate flag the socket stays open here, because the write direction still
        // needs it and closes it later.
        if (free_scarce_resources_immediately && zuro_socket_is_open(impl->socket)) {
            if (zuro_socket_close(impl->socket)) return ZURO_OP_ERR;
        }
        return zuro_channel_slot_on_handler_shutdown_complete(slot, dir, error_code, free_scarce_resources_immediately);
    }
    ZURO_LOGF_TRACE(ZURO_LS_IO_SOCKET_HANDLER, "id=%p: shutting down write direction with error_code %d",
                    (void*)handler, error_code);
    impl->shutdown_err_code = error_code;
    if (zuro_socket_is_open(impl->socket)) {
        // Registered before the close, which could otherwise complete with nobody listening.
        zuro_socket_set_close_complete_callback(impl->socket, s_on_close_complete_write, impl);
        zuro_socket_close(impl->socket);
    } else {
        // Already closed, for example by an immediate read shutdown. No close callback will
        // follow, so the completion is started by hand.
        s_on_close_complete_write(impl);
    }
    return ZURO_OP_SUCCESS;
}

static size_t s_initial_window_size(struct zuro_channel_handler* handler) {
    (void)handler;
    // Sets no limit of its own; reading is bounded by the downstream window and max_rw_size.
    return SIZE_MAX;
}

static size_t s_message_overhead(struct zuro_channel_handler* handler) {
    (void)handler;
    // The bytes go to the socket as they are, without framing.
    return 0;
}

static void s_destroy(struct zuro_channel_handler* handler) {
    // The socket may already be gone (the bootstrap cleans it up when the channel shuts down); it is closed
    // by then, so it never calls back into this handler.
    zuro_mem_release(handler->alloc, handler->impl);
}

static void s_reset_statistics(struct zuro_channel_handler* handler) {
    struct socket_handler* impl = handler->impl;
    zuro_crt_statistics_socket_reset(&impl->stats);
}

static void s_gather_statistics(struct zuro_channel_handler* handler, struct zuro_array_list* stats_list) {
    struct socket_handler* impl = handler->impl;
    void* record = &impl->stats;
    // The element pushed is a pointer to the live counters, so it is valid only as long as the
    // handler.
    zuro_array_list_push_back(stats_list, &record);
}

static void s_trigger_read(struct zuro_channel_handler* handler) {
    s_do_read(handler->impl);
}

static const struct zuro_channel_handler_vtable s_vtable = {
    .process_read_message = s_process_read_message,
    .process_write_message = s_process_write_message,
    .increment_read_window = s_increment_read_window,
    .shutdown = s_shutdown,
    .initial_window_size = s_initial_window_size,
    .message_overhead = s_message_overhead,
    .destroy = s_destroy,
    .reset_statistics = s_reset_statistics,
    .gather_statistics = s_gather_statistics,
    .trigger_read = s_trigger_read,
};

struct zuro_channel_handler* zuro_socket_handler_new(struct zuro_allocator* allocator, struct zuro_socket* socket,
                                                     struct zuro_channel_slot* slot, size_t max_read_size) {
    // The zeroed memory gives both flags their starting value of false.
    struct socket_handler* impl = zuro_mem_calloc(allocator, 1, sizeof(*impl));
    impl->socket = socket;
    impl->slot = slot;
    impl->max_rw_size = max_read_size;
    impl->handler.vtable = &s_vtable;
    impl->handler.alloc = allocator;
    impl->handler.impl = impl;
    zuro_crt_statistics_socket_init(&impl->stats);
    ZURO_LOGF_DEBUG(ZURO_LS_IO_SOCKET_HANDLER, "id=%p: Socket handler created with max_read_size of %zu",
                    (void*)&impl->handler, max_read_size);
    // Comes after the fields are filled in, because a readable event uses the socket, slot and
    // limit. On failure the caller gets null and the socket's handler field stays untouched.
    if (zuro_socket_subscribe_to_readable_events(socket, s_on_readable, impl)) {
        zuro_mem_release(allocator, impl);
        return NULL;
    }
    socket->handler = &impl->handler;
    return &impl->handler;
}
