#include "runtime/io/l4_proxy.h"

#include "runtime/common/allocator.h"
#include "runtime/common/assert.h"
#include "runtime/common/checked_math.h"
#include "runtime/common/clock.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/common/string.h"
#include "runtime/common/task_scheduler.h"
#include "runtime/io/event_loop.h"
#include "runtime/io/io.h"

// Room for the bytes one negotiation step sends.
#define NEGOTIATION_MESSAGE_SIZE 1024
// Covers the proxy's negotiation replies; the handler to the right reconciles its own window against it.
#define INITIAL_WINDOW_SIZE 1024

struct zuro_l4_proxy_negotiation_timeout {
    struct zuro_task task;
    struct zuro_l4_proxy_handler* handler;
};

static void s_options_destroy(void* object) {
    struct zuro_l4_proxy_options* options = object;
    if (options->destroy_impl != NULL) options->destroy_impl(options);
    zuro_string_destroy(options->host);
    zuro_mem_release(options->allocator, options);
}

struct zuro_l4_proxy_options* zuro_l4_proxy_options_new(struct zuro_allocator* allocator,
                                                        zuro_l4_proxy_handler_factory_fn* new_handler,
                                                        struct zuro_byte_cursor host, uint32_t port,
                                                        uint32_t negotiation_timeout_ms, void* impl,
                                                        void (*destroy_impl)(struct zuro_l4_proxy_options* options)) {
    struct zuro_l4_proxy_options* options = zuro_mem_calloc(allocator, 1, sizeof(*options));
    if (options == NULL) return NULL;
    options->host = zuro_string_new_from_cursor(allocator, &host);
    if (options->host == NULL) {
        zuro_mem_release(allocator, options);
        return NULL;
    }
    options->allocator = allocator;
    options->new_handler = new_handler;
    options->port = port;
    options->negotiation_timeout_ms = negotiation_timeout_ms;
    options->impl = impl;
    options->destroy_impl = destroy_impl;
    zuro_ref_count_init(&options->ref_count, options, s_options_destroy);
    return options;
}

struct zuro_l4_proxy_options* zuro_l4_proxy_options_acquire(struct zuro_l4_proxy_options* options) {
    if (options != NULL) zuro_ref_count_acquire(&options->ref_count);
    return options;
}

void zuro_l4_proxy_options_release(struct zuro_l4_proxy_options* options) {
    if (options != NULL) zuro_ref_count_release(&options->ref_count);
}

void zuro_l4_proxy_get_proxy_endpoint(const struct zuro_l4_proxy_options* options, struct zuro_byte_cursor* out_host,
                                      uint32_t* out_port) {
    *out_host = zuro_byte_cursor_from_string(options->host);
    *out_port = options->port;
}

struct zuro_l4_proxy_handler* zuro_l4_proxy_new_handler(struct zuro_l4_proxy_options* options,
                                                        const struct zuro_l4_proxy_handler_factory_args* args) {
    return options->new_handler(options, args);
}

static struct zuro_channel* s_channel(struct zuro_l4_proxy_handler* handler) {
    return handler->channel_handler.slot->channel;
}

static void s_cancel_timeout(struct zuro_l4_proxy_handler* handler) {
    struct zuro_l4_proxy_negotiation_timeout* timeout = handler->timeout;
    if (timeout == NULL) return;
    // Cancelling runs the task, which frees it.
    zuro_event_loop_cancel_task(zuro_channel_get_event_loop(s_channel(handler)), &timeout->task);
}

static void s_timeout_task(struct zuro_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    struct zuro_l4_proxy_negotiation_timeout* timeout = arg;
    struct zuro_l4_proxy_handler* handler = timeout->handler;
    handler->timeout = NULL;
    if (status == ZURO_TASK_STATUS_RUN_READY) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_L4_PROXY, "id=%p: proxy negotiation timed out", (void*)handler);
        zuro_channel_shutdown(s_channel(handler), ZURO_IO_SOCKS5_NEGOTIATION_TIMEOUT);
    }
    zuro_mem_release(handler->allocator, timeout);
}

static void s_on_negotiation_write_complete(struct zuro_channel* channel, struct zuro_io_message* message,
                                            int error_code, void* user_data) {
    (void)message;
    struct zuro_l4_proxy_handler* handler = user_data;
    if (error_code == 0) return;
    handler->state = ZURO_L4_PROXY_FAILED;
    zuro_channel_shutdown(channel, error_code);
}

// One step of the negotiation, with the bytes the proxy sent (none for the first step).
static int s_negotiation_step(struct zuro_l4_proxy_handler* handler, struct zuro_io_message* input) {
    struct zuro_channel* channel = s_channel(handler);
    struct zuro_channel_slot* slot = handler->channel_handler.slot;
    ZURO_FATAL_ASSERT(zuro_channel_thread_is_callers_thread(channel));
    struct zuro_io_message* output =
        zuro_channel_acquire_message_from_pool(channel, ZURO_IO_MESSAGE_APPLICATION_DATA, NEGOTIATION_MESSAGE_SIZE);
    output->on_completion = s_on_negotiation_write_complete;
    output->user_data = handler;

    struct zuro_byte_cursor received = {0};
    if (input != NULL) received = zuro_byte_cursor_from_buf(&input->message_data);
    size_t received_length = received.len;
    struct zuro_l4_proxy_step step = {
        .input = input != NULL ? &received : NULL,
        .state = handler->state,
        .output = &output->message_data,
    };
    bool failed = false;
    if (handler->state != ZURO_L4_PROXY_NEGOTIATING) {
        zuro_raise_error(ZURO_ERROR_INVALID_STATE);
        failed = true;
    } else {
        failed = handler->protocol->process(handler, &step) != ZURO_OP_SUCCESS;
    }
    if (input != NULL) {
        zuro_channel_slot_increment_read_window(slot, received_length - received.len);
        zuro_mem_release(input->allocator, input);
    }
    bool sent = false;
    if (!failed && received.len > 0) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_L4_PROXY,
                        "L4 proxy channel handler implementation did not consume all incoming bytes.  The common "
                        "runtime does not support server-first data through a proxy.");
        zuro_raise_error(ZURO_IO_L4_PROXY_SERVER_FIRST_DATA);
        failed = true;
    } else if (!failed && step.state == ZURO_L4_PROXY_FAILED) {
        failed = true;
    } else if (!failed) {
        handler->state = step.state;
        if (output->message_data.len > 0) {
            if (zuro_channel_slot_send_message(slot, output, ZURO_CHANNEL_DIR_WRITE)) {
                failed = true;
            } else {
                sent = true;
            }
        }
    }
    int error = 0;
    if (failed) {
        handler->state = ZURO_L4_PROXY_FAILED;
        error = step.error_code != 0 ? step.error_code : zuro_last_error_or_unknown();
    }
    if (handler->state == ZURO_L4_PROXY_SUCCEEDED || failed) {
        if (handler->on_negotiation_result != NULL) handler->on_negotiation_result(channel, error, handler->user_data);
        s_cancel_timeout(handler);
    }
    if (!sent) zuro_mem_release(output->allocator, output);
    return failed ? zuro_raise_error(error) : ZURO_OP_SUCCESS;
}

int zuro_l4_proxy_handler_start(struct zuro_l4_proxy_handler* handler) {
    struct zuro_channel* channel = s_channel(handler);
    uint64_t now = 0;
    if (handler->options->negotiation_timeout_ms > 0 && zuro_high_res_clock_get_ticks(&now) == ZURO_OP_SUCCESS) {
        struct zuro_l4_proxy_negotiation_timeout* timeout = zuro_mem_calloc(handler->allocator, 1, sizeof(*timeout));
        if (timeout != NULL) {
            timeout->handler = handler;
            zuro_task_init(&timeout->task, s_timeout_task, timeout, "socks5_negotiation_timeout");
            handler->timeout = timeout;
            uint64_t delay = zuro_mul_u64_saturating(handler->options->negotiation_timeout_ms, 1000000ULL);
            zuro_event_loop_schedule_task_future(zuro_channel_get_event_loop(channel), &timeout->task,
                                                 zuro_add_u64_saturating(now, delay));
        }
    }
    return s_negotiation_step(handler, NULL);
}

/* Channel handler. */

static int s_process_read_message(struct zuro_channel_handler* channel_handler, struct zuro_channel_slot* slot,
                                  struct zuro_io_message* message) {
    struct zuro_l4_proxy_handler* handler = channel_handler->impl;
    switch (handler->state) {
        case ZURO_L4_PROXY_NEGOTIATING:
            // The step owns the message from here, whatever its outcome.
            s_negotiation_step(handler, message);
            return ZURO_OP_SUCCESS;
        case ZURO_L4_PROXY_SUCCEEDED:
            return zuro_channel_slot_send_message(slot, message, ZURO_CHANNEL_DIR_READ);
        default:
            return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    }
}

static int s_process_write_message(struct zuro_channel_handler* channel_handler, struct zuro_channel_slot* slot,
                                   struct zuro_io_message* message) {
    struct zuro_l4_proxy_handler* handler = channel_handler->impl;
    int error = ZURO_ERROR_INVALID_STATE;
    if (handler->state == ZURO_L4_PROXY_SUCCEEDED) {
        if (zuro_channel_slot_send_message(slot, message, ZURO_CHANNEL_DIR_WRITE) == ZURO_OP_SUCCESS) {
            return ZURO_OP_SUCCESS;
        }
        error = zuro_last_error_or_unknown();
    }
    // Nothing may reach the proxy ahead of the negotiation.
    ZURO_LOGF_ERROR(ZURO_LS_IO_L4_PROXY, "id=%p: Destroying write message without passing it along, error %d (%s)",
                    (void*)handler, error, zuro_error_name(error));
    if (message->on_completion != NULL) message->on_completion(slot->channel, message, error, message->user_data);
    zuro_mem_release(message->allocator, message);
    zuro_channel_shutdown(slot->channel, error);
    return ZURO_OP_SUCCESS;
}

static int s_increment_read_window(struct zuro_channel_handler* channel_handler, struct zuro_channel_slot* slot,
                                   size_t size) {
    struct zuro_l4_proxy_handler* handler = channel_handler->impl;
    if (handler->downstream == NULL && slot->adj_right != NULL) {
        // The window granted for the negotiation already counts towards what the right neighbour asks for.
        handler->downstream = slot->adj_right;
        if (size < slot->window_size) return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
        size_t excess = size - slot->window_size;
        if (excess < slot->current_window_update_batch_size) {
            slot->current_window_update_batch_size = excess;
            return ZURO_OP_SUCCESS;
        }
        size = excess - slot->current_window_update_batch_size;
    }
    if (size > 0) zuro_channel_slot_increment_read_window(slot, size);
    return ZURO_OP_SUCCESS;
}

static int s_shutdown(struct zuro_channel_handler* channel_handler, struct zuro_channel_slot* slot,
                      enum zuro_channel_direction dir, int error_code, bool free_scarce_resources_immediately) {
    s_cancel_timeout(channel_handler->impl);
    return zuro_channel_slot_on_handler_shutdown_complete(slot, dir, error_code, free_scarce_resources_immediately);
}

static size_t s_initial_window_size(struct zuro_channel_handler* channel_handler) {
    (void)channel_handler;
    return INITIAL_WINDOW_SIZE;
}

static size_t s_message_overhead(struct zuro_channel_handler* channel_handler) {
    (void)channel_handler;
    return 0;
}

static void s_destroy(struct zuro_channel_handler* channel_handler) {
    struct zuro_l4_proxy_handler* handler = channel_handler->impl;
    if (channel_handler->slot != NULL) s_cancel_timeout(handler);
    zuro_l4_proxy_options_release(handler->options);
    handler->protocol->destroy(handler);
    zuro_mem_release(handler->allocator, handler);
}

static const struct zuro_channel_handler_vtable s_channel_handler_vtable = {
    .process_read_message = s_process_read_message,
    .process_write_message = s_process_write_message,
    .increment_read_window = s_increment_read_window,
    .shutdown = s_shutdown,
    .initial_window_size = s_initial_window_size,
    .message_overhead = s_message_overhead,
    .destroy = s_destroy,
};

struct zuro_l4_proxy_handler* zuro_l4_proxy_handler_new(struct zuro_allocator* allocator,
                                                        const struct zuro_l4_proxy_protocol_vtable* protocol,
                                                        void* impl, struct zuro_l4_proxy_options* options,
                                                        const struct zuro_l4_proxy_handler_factory_args* args) {
    struct zuro_l4_proxy_handler* handler = zuro_mem_calloc(allocator, 1, sizeof(*handler));
    if (handler == NULL) return NULL;
    handler->allocator = allocator;
    handler->protocol = protocol;
    handler->impl = impl;
    handler->channel_handler.vtable = &s_channel_handler_vtable;
    handler->channel_handler.alloc = allocator;
    handler->channel_handler.impl = handler;
    handler->options = zuro_l4_proxy_options_acquire(options);
    handler->on_negotiation_result = args->on_negotiation_result;
    handler->user_data = args->user_data;
    handler->state = ZURO_L4_PROXY_NEGOTIATING;
    return handler;
}
