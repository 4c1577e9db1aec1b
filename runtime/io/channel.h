/*
 * Lays down the C interface for building, driving and tearing down a channel. An owner creates a
 * channel from its options, waits for the setup callback, then adds slots on the loop thread and
 * gives them handlers, which the channel calls through a vtable. Messages come from a pool, pass
 * from slot to slot through the send call and are released by whoever holds them last. Shutting
 * down is asynchronous: handlers report back slot by slot, and then the shutdown callback follows.
 */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "runtime/common/array_list.h"
#include "runtime/common/byte_buf.h"
#include "runtime/common/linked_list.h"
#include "runtime/common/mutex.h"
#include "runtime/common/task_scheduler.h"

// A channel is a pipeline of handlers bound to one event loop: the socket handler in the first slot, TLS
// and proxy handlers after it, the protocol (HTTP) handler last. Read messages travel left to right, write
// messages right to left, and read windows let a slow consumer hold back the producer on its left.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_channel;
struct zuro_crt_statistics_handler;
struct zuro_channel_handler;
struct zuro_channel_slot;
struct zuro_event_loop;
struct zuro_io_message;

// The largest message any handler writes.
extern const size_t g_zuro_channel_max_fragment_size;

enum zuro_channel_direction { ZURO_CHANNEL_DIR_READ = 0, ZURO_CHANNEL_DIR_WRITE = 1 };

enum zuro_io_message_type { ZURO_IO_MESSAGE_APPLICATION_DATA = 0 };

enum zuro_channel_state {
    ZURO_CHANNEL_SETTING_UP = 0,
    ZURO_CHANNEL_ACTIVE = 1,
    ZURO_CHANNEL_SHUTTING_DOWN = 2,
    ZURO_CHANNEL_SHUT_DOWN = 3,
};

typedef void(zuro_channel_on_message_write_completed_fn)(struct zuro_channel* channel,
                                                        struct zuro_io_message* message, int err_code,
                                                        void* user_data);

// A pooled buffer with its routing data. Whoever holds the message releases it through its own
// allocator field, which gives the block back to the pool.
struct zuro_io_message {
    struct zuro_allocator* allocator;
    struct zuro_byte_buf message_data;
    enum zuro_io_message_type message_type;
    int message_tag;
    size_t copy_mark;
    struct zuro_channel* owning_channel;
    zuro_channel_on_message_write_completed_fn* on_completion;
    void* user_data;
    struct zuro_linked_list_node queueing_handle;
};

struct zuro_channel_handler_vtable {
    // A successful return means the handler has taken over the message and must release it or pass
    // it on; after an error the sender still owns it.
    int (*process_read_message)(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot,
                                struct zuro_io_message* message);
    int (*process_write_message)(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot,
                                 struct zuro_io_message* message);
    int (*increment_read_window)(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot, size_t size);
    // Called once per direction. The handler ends its part by calling
    // zuro_channel_slot_on_handler_shutdown_complete with the same slot and direction; until then
    // the shutdown does not move on to the next slot.
    int (*shutdown)(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot,
                    enum zuro_channel_direction dir, int error_code, bool free_scarce_resources_immediately);
    // Under back pressure this is what the handler on the left is granted when this one is
    // installed, for example 1000 bytes arriving as an increment of 1000.
    size_t (*initial_window_size)(struct zuro_channel_handler* handler);
    size_t (*message_overhead)(struct zuro_channel_handler* handler);
    void (*destroy)(struct zuro_channel_handler* handler);
    void (*reset_statistics)(struct zuro_channel_handler* handler);
    void (*gather_statistics)(struct zuro_channel_handler* handler, struct zuro_array_list* stats_list);
    void (*trigger_read)(struct zuro_channel_handler* handler);
};

struct zuro_channel_handler {
    const struct zuro_channel_handler_vtable* vtable;
    struct zuro_allocator* alloc;
    struct zuro_channel_slot* slot;
    void* impl;
};

struct zuro_channel_slot {
    struct zuro_allocator* alloc;
    struct zuro_channel* channel;
    struct zuro_channel_slot* adj_left;
    struct zuro_channel_slot* adj_right;
    struct zuro_channel_handler* handler;
    size_t window_size;
    size_t upstream_message_overhead;
    size_t current_window_update_batch_size;
};

struct zuro_channel_task;
typedef void(zuro_channel_task_fn)(struct zuro_channel_task* channel_task, void* arg, enum zuro_task_status status);

// The caller provides the memory, and it has to stay valid until task_fn has been called, with a
// run or a cancelled status.
struct zuro_channel_task {
    struct zuro_task wrapper_task;
    zuro_channel_task_fn* task_fn;
    void* arg;
    const char* type_tag;
    struct zuro_linked_list_node node;
};

typedef void(zuro_channel_on_setup_completed_fn)(struct zuro_channel* channel, int error_code, void* user_data);
typedef void(zuro_channel_on_shutdown_completed_fn)(struct zuro_channel* channel, int error_code, void* user_data);

struct zuro_channel_options {
    struct zuro_event_loop* event_loop;
    zuro_channel_on_setup_completed_fn* on_setup_completed;
    zuro_channel_on_shutdown_completed_fn* on_shutdown_completed;
    void* setup_user_data;
    void* shutdown_user_data;
    // When false, windows are not checked: a 5000-byte message passes to a handler that offered
    // 100.
    bool enable_read_back_pressure;
};

struct zuro_channel* zuro_channel_new(struct zuro_allocator* allocator, const struct zuro_channel_options* options);
void zuro_channel_destroy(struct zuro_channel* channel);
// Keeps the channel's memory alive while something still refers to it, such as a setup report
// posted to another thread; pair it with one release.
void zuro_channel_acquire_hold(struct zuro_channel* channel);
void zuro_channel_release_hold(struct zuro_channel* channel);
// Further calls also succeed but change nothing, so the error code of the first one is what the
// shutdown callback receives.
int zuro_channel_shutdown(struct zuro_channel* channel, int error_code);
struct zuro_event_loop* zuro_channel_get_event_loop(struct zuro_channel* channel);
struct zuro_channel_slot* zuro_channel_get_first_slot(struct zuro_channel* channel);
enum zuro_channel_state zuro_channel_get_state(struct zuro_channel* channel);

struct zuro_channel_slot* zuro_channel_slot_new(struct zuro_channel* channel);
// Fails with ZURO_ERROR_INVALID_STATE when to_add is the channel's sole slot, because the first
// slot created is already the head of the list.
int zuro_channel_slot_insert_end(struct zuro_channel* channel, struct zuro_channel_slot* to_add);
int zuro_channel_slot_insert_right(struct zuro_channel_slot* slot, struct zuro_channel_slot* to_add);
int zuro_channel_slot_remove(struct zuro_channel_slot* slot);
int zuro_channel_slot_replace(struct zuro_channel_slot* remove, struct zuro_channel_slot* new_slot);
int zuro_channel_slot_set_handler(struct zuro_channel_slot* slot, struct zuro_channel_handler* handler);
void zuro_channel_handler_destroy(struct zuro_channel_handler* handler);
// Under back pressure a read message larger than the remaining window is refused with
// ZURO_IO_CHANNEL_READ_WOULD_EXCEED_WINDOW; accepted ones use the window up, so after 60 and 40 of
// 100 bytes a single byte no longer fits.
int zuro_channel_slot_send_message(struct zuro_channel_slot* slot, struct zuro_io_message* message,
                                   enum zuro_channel_direction dir);
// Increments are gathered and handed to the left handler later: 10 and then 20 arrive as one
// update of 30.
int zuro_channel_slot_increment_read_window(struct zuro_channel_slot* slot, size_t window);
size_t zuro_channel_slot_downstream_read_window(struct zuro_channel_slot* slot);
// The sum of the overheads of the handlers left of the slot, its own excluded: with 29 and 7
// before it a slot sees 36.
size_t zuro_channel_slot_upstream_message_overhead(struct zuro_channel_slot* slot);
int zuro_channel_slot_on_handler_shutdown_complete(struct zuro_channel_slot* slot, enum zuro_channel_direction dir,
                                                   int err_code, bool free_scarce_resources_immediately);
int zuro_channel_slot_shutdown(struct zuro_channel_slot* slot, enum zuro_channel_direction dir, int err_code,
                               bool free_scarce_resources_immediately);

struct zuro_io_message* zuro_channel_acquire_message_from_pool(struct zuro_channel* channel,
                                                               enum zuro_io_message_type message_type,
                                                               size_t size_hint);
// The capacity leaves room for what the handlers on the left will add, so it is the maximum
// fragment size less the upstream overhead.
struct zuro_io_message* zuro_channel_slot_acquire_max_message_for_write(struct zuro_channel_slot* slot);

void zuro_channel_task_init(struct zuro_channel_task* channel_task, zuro_channel_task_fn* task_fn, void* arg,
                            const char* type_tag);
void zuro_channel_schedule_task_now(struct zuro_channel* channel, struct zuro_channel_task* task);
void zuro_channel_schedule_task_future(struct zuro_channel* channel, struct zuro_channel_task* task,
                                       uint64_t run_at_nanos);
int zuro_channel_current_clock_time(struct zuro_channel* channel, uint64_t* time_nanos);
bool zuro_channel_thread_is_callers_thread(struct zuro_channel* channel);
void zuro_channel_trigger_read(struct zuro_channel* channel);
// Loop thread only. The channel owns the handler (null removes the current one) and, once per its report
// interval, hands it the records its channel handlers gathered, the channel being the context.
int zuro_channel_set_statistics_handler(struct zuro_channel* channel, struct zuro_crt_statistics_handler* handler);

#ifdef __cplusplus
}
#endif
