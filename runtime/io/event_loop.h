/*
 * Splits an event loop into shared state and a vtable that a backend fills in, so that callers use
 * the same functions whichever backend runs. Options flow downwards: group options are turned into
 * loop options for each loop and handed to a factory, which returns a loop that is not yet
 * running. The group then starts it through the vtable and owns it until the group's reference
 * count reaches zero. Handles, callbacks and local objects are supplied by the users of a loop.
 */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "runtime/common/array_list.h"
#include "runtime/common/hash_table.h"
#include "runtime/common/ref_count.h"
#include "runtime/common/task_scheduler.h"

// Event loops: one thread each, waiting for I/O readiness and running tasks. Every socket, channel and
// timer lives on exactly one loop and is touched only from its thread; other threads reach a loop through
// cross-thread tasks. Loops come in reference-counted groups that hand them out by load.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_event_loop;
struct zuro_event_loop_group;
struct zuro_event_loop_local_object;
struct zuro_thread_options;

enum zuro_event_loop_type {
    // Zero, so options that leave the type out select it. It is resolved to the epoll loop.
    ZURO_EVENT_LOOP_PLATFORM_DEFAULT = 0,
    ZURO_EVENT_LOOP_EPOLL = 1,
    // The completion-port loop of other platforms; here it is served by the epoll loop.
    ZURO_EVENT_LOOP_IOCP = 2,
    // Known by name only: validation rejects this type and the next one as not supported on the
    // platform.
    ZURO_EVENT_LOOP_KQUEUE = 3,
    ZURO_EVENT_LOOP_DISPATCH_QUEUE = 4,
};

// Readiness kinds a subscription asks for and an event reports (bit set).
enum zuro_io_event_type {
    // Each kind has its own bit, so they can be combined: readable and writable together are 1 | 2
    // = 3.
    ZURO_IO_EVENT_TYPE_READABLE = 1,
    ZURO_IO_EVENT_TYPE_WRITABLE = 2,
    ZURO_IO_EVENT_TYPE_REMOTE_HANG_UP = 4,
    ZURO_IO_EVENT_TYPE_CLOSED = 8,
    ZURO_IO_EVENT_TYPE_ERROR = 16,
};

struct zuro_io_handle {
    int fd;
    // Per-subscription data of the loop; null while not subscribed.
    void* additional_data;
};

// The events argument is a bit set, so one call can report several kinds: 5 means readable and
// remote hang-up. Test single bits and do not compare for equality.
typedef void(zuro_event_loop_on_event_fn)(struct zuro_event_loop* loop, struct zuro_io_handle* handle, int events,
                                         void* user_data);

// Writes a timestamp in nanoseconds and returns a result code.
typedef int(zuro_io_clock_fn)(uint64_t* timestamp);

// The operations a backend supplies. Most public loop functions call their entry without a null
// check, so a backend has to set the entries it is used with.
struct zuro_event_loop_vtable {
    // Called on all loops of a group before destroy is called on the first of them.
    void (*begin_destroy)(struct zuro_event_loop* loop);
    void (*destroy)(struct zuro_event_loop* loop);
    // Called once by the group after the loop has been added to its list. A non-zero result makes
    // the creation of the whole group fail.
    int (*run)(struct zuro_event_loop* loop);
    int (*stop)(struct zuro_event_loop* loop);
    int (*wait_for_stop_completion)(struct zuro_event_loop* loop);
    void (*schedule_task_now)(struct zuro_event_loop* loop, struct zuro_task* task);
    void (*schedule_task_now_queued)(struct zuro_event_loop* loop, struct zuro_task* task);
    void (*schedule_task_future)(struct zuro_event_loop* loop, struct zuro_task* task, uint64_t run_at_nanos);
    void (*cancel_task)(struct zuro_event_loop* loop, struct zuro_task* task);
    int (*connect_to_completion_port)(struct zuro_event_loop* loop, struct zuro_io_handle* handle);
    int (*subscribe_to_io_events)(struct zuro_event_loop* loop, struct zuro_io_handle* handle, int events,
                                  zuro_event_loop_on_event_fn* on_event, void* user_data);
    int (*unsubscribe_from_io_events)(struct zuro_event_loop* loop, struct zuro_io_handle* handle);
    void (*release_io_event_resources)(struct zuro_event_loop* loop, struct zuro_io_handle* handle);
    bool (*is_on_callers_thread)(struct zuro_event_loop* loop);
};

// Common base of all loops. zuro_event_loop_init_base sets the allocator, the clock, the local
// data and the load fields; the rest is up to the backend.
struct zuro_event_loop {
    const struct zuro_event_loop_vtable* vtable;
    struct zuro_allocator* alloc;
    zuro_io_clock_fn* clock;
    struct zuro_hash_table local_data;
    // Nanoseconds spent in ticks during the last published window. Other threads read it to
    // compare loops.
    uint64_t current_load_factor;  // atomic
    // Zero while no tick is being measured.
    uint64_t latest_tick_start;
    // Collects tick times until the next flush, then starts again from zero. Not atomic, so it
    // belongs to the thread that registers the ticks.
    uint64_t current_tick_latency_sum;
    // A tick has to end in a later second than this one to publish the load. Readers also use it
    // to tell whether the published load is stale.
    uint64_t next_flush_time;  // atomic, whole seconds
    // The group that zuro_event_loop_group_acquire_from_event_loop and its release counterpart
    // work on.
    struct zuro_event_loop_group* base_elg;
    void* impl_data;
};

typedef void(zuro_event_loop_on_local_object_removed_fn)(struct zuro_event_loop_local_object* object);

// A value attached to a loop under a key. The loop's table points to this struct itself, so it
// must outlive its entry, while a fetch hands out a copy.
struct zuro_event_loop_local_object {
    // Compared by address, not by content; the address of a static variable makes a unique key.
    const void* key;
    void* object;
    // May be null if nothing has to happen on removal.
    zuro_event_loop_on_local_object_removed_fn* on_object_removed;
};

struct zuro_shutdown_callback_options {
    // Called after the loops are destroyed and the group is freed, so it may only rely on its user
    // data. May be null.
    void (*shutdown_callback_fn)(void* user_data);
    void* shutdown_callback_user_data;
};

struct zuro_event_loop_group_options {
    // Zero selects the default count. When a CPU group is given this is an upper limit, as
    // hyper-threads and numbers beyond the CPU count are skipped.
    uint16_t loop_count;
    enum zuro_event_loop_type type;
    // May be null. The struct is copied into the group, so it need not outlive the creation call.
    const struct zuro_shutdown_callback_options* shutdown_options;
    // Null for no pinning; otherwise each loop is tied to one CPU of this group. A group without
    // CPUs makes the creation fail.
    const uint16_t* cpu_group;
    // Null selects the high-resolution clock.
    zuro_io_clock_fn* clock_override;
};

struct zuro_event_loop_options {
    zuro_io_clock_fn* clock;
    // In a group this points to data that is valid only during the factory call.
    const struct zuro_thread_options* thread_options;
    enum zuro_event_loop_type type;
    struct zuro_event_loop_group* parent_elg;
};

// Creates one loop without running it. A null result makes the group destroy the loops it already
// has and fail with the last raised error.
typedef struct zuro_event_loop*(zuro_new_event_loop_fn)(struct zuro_allocator* alloc,
                                                        const struct zuro_event_loop_options* options,
                                                        void* new_loop_user_data);

// Owns its loops. The list is filled during creation and not changed again until the tear-down,
// which is why the lookups read it without a lock.
struct zuro_event_loop_group {
    struct zuro_allocator* allocator;
    struct zuro_array_list event_loops;
    struct zuro_ref_count ref_count;
    struct zuro_shutdown_callback_options shutdown_options;
    // The resolved type, never PLATFORM_DEFAULT.
    enum zuro_event_loop_type type;
};

struct zuro_event_loop_group* zuro_event_loop_group_new(struct zuro_allocator* alloc,
                                                        const struct zuro_event_loop_group_options* options,
                                                        zuro_new_event_loop_fn* new_loop_fn,
                                                        void* new_loop_user_data);
struct zuro_event_loop_group* zuro_event_loop_group_new_default(
    struct zuro_allocator* alloc, uint16_t max_threads, const struct zuro_shutdown_callback_options* shutdown_options);
struct zuro_event_loop_group* zuro_event_loop_group_acquire(struct zuro_event_loop_group* el_group);
void zuro_event_loop_group_release(struct zuro_event_loop_group* el_group);
struct zuro_event_loop_group* zuro_event_loop_group_acquire_from_event_loop(struct zuro_event_loop* event_loop);
void zuro_event_loop_group_release_from_event_loop(struct zuro_event_loop* event_loop);
size_t zuro_event_loop_group_get_loop_count(const struct zuro_event_loop_group* el_group);
// The loop stays owned by the group, and no reference is taken for the caller.
struct zuro_event_loop* zuro_event_loop_group_get_loop_at(struct zuro_event_loop_group* el_group, size_t index);
// Returns null only for a group without loops, which can happen when pinning skips every CPU.
struct zuro_event_loop* zuro_event_loop_group_get_next_loop(struct zuro_event_loop_group* el_group);

// Loop count the default rule gives on a machine with the processor count: half of them, at least one.
uint16_t zuro_event_loop_default_loop_count(size_t processor_count);
// Thread name of the loop with the 1-based number: "ZuroEventLoop%d", or the bare prefix when that would
// exceed the 15 characters a thread name may carry.
void zuro_event_loop_thread_name(char name[32], size_t loop_number);

struct zuro_event_loop* zuro_event_loop_new(struct zuro_allocator* alloc, const struct zuro_event_loop_options* options);
int zuro_event_loop_type_validate(enum zuro_event_loop_type type);
struct zuro_event_loop* zuro_epoll_event_loop_new(struct zuro_allocator* alloc,
                                                  const struct zuro_event_loop_options* options);

int zuro_event_loop_init_base(struct zuro_event_loop* event_loop, struct zuro_allocator* alloc, zuro_io_clock_fn* clock);
void zuro_event_loop_clean_up_base(struct zuro_event_loop* event_loop);
int zuro_event_loop_put_local_object(struct zuro_event_loop* event_loop, struct zuro_event_loop_local_object* obj);
int zuro_event_loop_fetch_local_object(struct zuro_event_loop* event_loop, void* key,
                                       struct zuro_event_loop_local_object* obj);
// Call this and the tick end in pairs on the loop's thread, once around each tick.
void zuro_event_loop_register_tick_start(struct zuro_event_loop* event_loop);
void zuro_event_loop_register_tick_end(struct zuro_event_loop* event_loop);
size_t zuro_event_loop_get_load_factor(struct zuro_event_loop* event_loop);
int zuro_event_loop_current_clock_time(struct zuro_event_loop* event_loop, uint64_t* time_nanos);

void zuro_event_loop_schedule_task_now(struct zuro_event_loop* event_loop, struct zuro_task* task);
void zuro_event_loop_schedule_task_future(struct zuro_event_loop* event_loop, struct zuro_task* task,
                                          uint64_t run_at_nanos);
void zuro_event_loop_cancel_task(struct zuro_event_loop* event_loop, struct zuro_task* task);
int zuro_event_loop_stop(struct zuro_event_loop* event_loop);
int zuro_event_loop_wait_for_stop_completion(struct zuro_event_loop* event_loop);
bool zuro_event_loop_thread_is_callers_thread(struct zuro_event_loop* event_loop);
int zuro_event_loop_subscribe_to_io_events(struct zuro_event_loop* event_loop, struct zuro_io_handle* handle,
                                           int events, zuro_event_loop_on_event_fn* on_event, void* user_data);
int zuro_event_loop_unsubscribe_from_io_events(struct zuro_event_loop* event_loop, struct zuro_io_handle* handle);

#ifdef __cplusplus
}
#endif
