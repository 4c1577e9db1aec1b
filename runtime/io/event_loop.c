/*
 * Implements the part of an event loop that does not depend on the backend, and the groups that
 * own loops. Calls to schedule, cancel, stop or subscribe go straight through the loop's vtable,
 * while load accounting and the local object table work on the base struct. A group is built by
 * calling a loop factory repeatedly and starting each loop it returns. When the last reference
 * goes, a separate thread destroys the loops, frees the group and then reports the shutdown. The
 * load factor ties both halves together: ticks publish it, and the group compares it when it picks
 * a loop.
 */
#include "runtime/io/event_loop.h"

#include <stdio.h>
#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/assert.h"
#include "runtime/common/clock.h"
#include "runtime/common/device_random.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/common/system_info.h"
#include "runtime/common/thread.h"
#include "runtime/io/io.h"

// Seconds a loop may go without finishing a tick before its load factor reads as idle.
#define LOAD_FACTOR_STALE_SECONDS 10

// Value destructor of the local object table. The table holds only pointers, so the object's own
// callback is the place to free it; a null callback means its owner needs no notice.
static void s_local_object_removed(void* value) {
    struct zuro_event_loop_local_object* object = value;
    if (object->on_object_removed != NULL) object->on_object_removed(object);
}

// Sets up only the shared fields. The vtable and base_elg are not touched here, so the backend has
// to fill them in before the dispatching functions or the group lookups are used on the loop.
int zuro_event_loop_init_base(struct zuro_event_loop* event_loop, struct zuro_allocator* alloc, zuro_io_clock_fn* clock) {
    event_loop->alloc = alloc;
    event_loop->clock = clock != NULL ? clock : zuro_high_res_clock_get_ticks;
    __atomic_store_n(&event_loop->current_load_factor, 0, __ATOMIC_RELAXED);
    event_loop->latest_tick_start = 0;
    event_loop->current_tick_latency_sum = 0;
    __atomic_store_n(&event_loop->next_flush_time, 0, __ATOMIC_RELAXED);
    // Keys are hashed and compared as pointers: two equal strings at different addresses are two
    // different keys. There is no key destructor, so keys stay the caller's property.
    return zuro_hash_table_init(&event_loop->local_data, alloc, 20, zuro_hash_ptr, zuro_ptr_eq, NULL,
                                s_local_object_removed);
}

void zuro_event_loop_clean_up_base(struct zuro_event_loop* event_loop) {
    zuro_hash_table_clean_up(&event_loop->local_data);
}

// Stores the pointer to obj, not a copy, so the object has to stay alive for as long as its entry
// is in the table.
int zuro_event_loop_put_local_object(struct zuro_event_loop* event_loop, struct zuro_event_loop_local_object* obj) {
    struct zuro_hash_element* element = NULL;
    int was_created = 0;
    // was_created is not looked at: storing under a key that is already present overwrites the
    // element's value.
    if (zuro_hash_table_create(&event_loop->local_data, obj->key, &element, &was_created)) return ZURO_OP_ERR;
    element->key = obj->key;
    element->value = obj;
    return ZURO_OP_SUCCESS;
}

// Copies the stored struct into obj, so changing the result does not change the entry. On a miss
// obj is left as it was and an error is raised.
int zuro_event_loop_fetch_local_object(struct zuro_event_loop* event_loop, void* key,
                                       struct zuro_event_loop_local_object* obj) {
    struct zuro_hash_element* element = NULL;
    if (zuro_hash_table_find(&event_loop->local_data, key, &element) == ZURO_OP_SUCCESS && element != NULL) {
        *obj = *(struct zuro_event_loop_local_object*)element->value;
        return ZURO_OP_SUCCESS;
    }
    return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
}

void zuro_event_loop_register_tick_start(struct zuro_event_loop* event_loop) {
    // Load accounting reads the high-resolution clock directly, not event_loop->clock, so an
    // overridden clock does not distort it.
    zuro_high_res_clock_get_ticks(&event_loop->latest_tick_start);
}

// Adds the finished tick to a running sum and now and then publishes that sum as the load factor.
// Needs a matching tick start: latest_tick_start is zero between ticks, and without one the whole
// clock value would count as elapsed time. The sum and the start time are plain fields, so both
// calls belong on the same thread.
void zuro_event_loop_register_tick_end(struct zuro_event_loop* event_loop) {
    uint64_t now = 0;
    zuro_high_res_clock_get_ticks(&now);
    // Without the comparison, a clock reading at or behind the start could wrap the unsigned
    // subtraction into a huge latency.
    uint64_t elapsed = now > event_loop->latest_tick_start ? now - event_loop->latest_tick_start : 0;
    uint64_t sum = event_loop->current_tick_latency_sum + elapsed;
    // A wrapped sum is smaller than what was just added; it is pinned to the maximum so that an
    // overloaded loop does not suddenly look idle.
    event_loop->current_tick_latency_sum = sum < elapsed ? UINT64_MAX : sum;
    event_loop->latest_tick_start = 0;
    uint64_t now_seconds = now / 1000000000ULL;
    // Whole seconds are compared with a strict greater-than. After a flush at 100.4 s the next
    // flush time is 101, a tick ending at 101.9 s still only adds to the sum, and the first one
    // ending at 102.0 s or later publishes it.
    if (now_seconds > __atomic_load_n(&event_loop->next_flush_time, __ATOMIC_ACQUIRE)) {
        __atomic_store_n(&event_loop->current_load_factor, event_loop->current_tick_latency_sum, __ATOMIC_RELEASE);
        event_loop->current_tick_latency_sum = 0;
        // Stored after the load factor with release order, so a reader that sees the new flush
        // time also sees the load factor published with it, or a later one.
        __atomic_store_n(&event_loop->next_flush_time, now_seconds + 1, __ATOMIC_RELEASE);
    }
}

// Returns the nanoseconds spent in ticks during the last published window, not a percentage. May
// be called from other threads, since it reads only the two atomic fields.
size_t zuro_event_loop_get_load_factor(struct zuro_event_loop* event_loop) {
    uint64_t now = 0;
    zuro_high_res_clock_get_ticks(&now);
    uint64_t now_seconds = now / 1000000000ULL;
    // A loop that stops ticking also stops publishing, and would otherwise keep the load of its
    // last busy spell. With a next flush time of 101 the stored value counts up to second 111 and
    // reads as zero from 112 on.
    if (now_seconds > __atomic_load_n(&event_loop->next_flush_time, __ATOMIC_ACQUIRE) + LOAD_FACTOR_STALE_SECONDS) {
        return 0;
    }
    return (size_t)__atomic_load_n(&event_loop->current_load_factor, __ATOMIC_ACQUIRE);
}

// Reads the loop's configured clock, which may be an override, unlike the load accounting above.
int zuro_event_loop_current_clock_time(struct zuro_event_loop* event_loop, uint64_t* time_nanos) {
    return event_loop->clock(time_nanos);
}

void zuro_event_loop_schedule_task_now(struct zuro_event_loop* event_loop, struct zuro_task* task) {
    event_loop->vtable->schedule_task_now(event_loop, task);
}

void zuro_event_loop_schedule_task_future(struct zuro_event_loop* event_loop, struct zuro_task* task,
                                          uint64_t run_at_nanos) {
    event_loop->vtable->schedule_task_future(event_loop, task, run_at_nanos);
}

void zuro_event_loop_cancel_task(struct zuro_event_loop* event_loop, struct zuro_task* task) {
    event_loop->vtable->cancel_task(event_loop, task);
}

int zuro_event_loop_stop(struct zuro_event_loop* event_loop) {
    return event_loop->vtable->stop(event_loop);
}

int zuro_event_loop_wait_for_stop_completion(struct zuro_event_loop* event_loop) {
    return event_loop->vtable->wait_for_stop_completion(event_loop);
}

bool zuro_event_loop_thread_is_callers_thread(struct zuro_event_loop* event_loop) {
    return event_loop->vtable->is_on_callers_thread(event_loop);
}

int zuro_event_loop_subscribe_to_io_events(struct zuro_event_loop* event_loop, struct zuro_io_handle* handle,
                                           int events, zuro_event_loop_on_event_fn* on_event, void* user_data) {
    return event_loop->vtable->subscribe_to_io_events(event_loop, handle, events, on_event, user_data);
}

int zuro_event_loop_unsubscribe_from_io_events(struct zuro_event_loop* event_loop, struct zuro_io_handle* handle) {
    return event_loop->vtable->unsubscribe_from_io_events(event_loop, handle);
}

// PLATFORM_DEFAULT is not accepted and ends in the default branch, so callers have to resolve it
// to a concrete type first, as zuro_event_loop_new does.
int zuro_event_loop_type_validate(enum zuro_event_loop_type type) {
    switch (type) {
        case ZURO_EVENT_LOOP_EPOLL:
        case ZURO_EVENT_LOOP_IOCP:
            return ZURO_OP_SUCCESS;
        case ZURO_EVENT_LOOP_KQUEUE:
            ZURO_LOGF_ERROR(ZURO_LS_IO_EVENT_LOOP, "Event loop type KQUEUE is not supported on the platform.");
            return zuro_raise_error(ZURO_ERROR_PLATFORM_NOT_SUPPORTED);
        case ZURO_EVENT_LOOP_DISPATCH_QUEUE:
            ZURO_LOGF_ERROR(ZURO_LS_IO_EVENT_LOOP, "Event loop type Dispatch Queue is not supported on the platform.");
            return zuro_raise_error(ZURO_ERROR_PLATFORM_NOT_SUPPORTED);
        default:
            ZURO_LOGF_ERROR(ZURO_LS_IO_EVENT_LOOP, "Invalid event loop type.");
            return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
}

struct zuro_event_loop* zuro_event_loop_new(struct zuro_allocator* alloc, const struct zuro_event_loop_options* options) {
    enum zuro_event_loop_type type = options->type;
    // Only the local copy is resolved. The constructor below receives the options unchanged and
    // may still find PLATFORM_DEFAULT in them.
    if (type == ZURO_EVENT_LOOP_PLATFORM_DEFAULT) type = ZURO_EVENT_LOOP_EPOLL;
    if (zuro_event_loop_type_validate(type)) {
        ZURO_LOGF_DEBUG(ZURO_LS_IO_EVENT_LOOP, "Invalid event loop type on the platform.");
        return NULL;
    }
    // Each type that passes validation, IOCP included, gets the epoll loop.
    return zuro_epoll_event_loop_new(alloc, options);
}

uint16_t zuro_event_loop_default_loop_count(size_t processor_count) {
    // Rounds down: 8 processors give 4 loops, 5 give 2, and both 1 and 0 give 1. The cap below
    // matters from 131072 processors on, where half would no longer fit in 16 bits.
    size_t count = processor_count > 1 ? processor_count / 2 : 1;
    return count > UINT16_MAX ? UINT16_MAX : (uint16_t)count;
}

void zuro_event_loop_thread_name(char name[32], size_t loop_number) {
    int length = snprintf(name, 32, "ZuroEventLoop%zu", loop_number);
    // snprintf returns the length the full text needs, even if it was cut. The prefix has 13
    // characters, so loops 1 to 99 keep their number, while 100 would need 16 and gets the bare
    // prefix.
    if (length > 15) snprintf(name, 32, "ZuroEventLoop");
}

// Runs in two passes: every loop is told to begin its destruction before the first one is
// destroyed. The second pass works from the back, so that popping an entry never shifts the ones
// still to be handled.
static void s_destroy_loops(struct zuro_event_loop_group* group) {
    size_t count = zuro_array_list_length(&group->event_loops);
    for (size_t i = 0; i < count; ++i) {
        struct zuro_event_loop* loop = NULL;
        zuro_array_list_get_at(&group->event_loops, &loop, i);
        loop->vtable->begin_destroy(loop);
    }
    while (zuro_array_list_length(&group->event_loops) > 0) {
        struct zuro_event_loop* loop = NULL;
        size_t last = zuro_array_list_length(&group->event_loops) - 1;
        zuro_array_list_get_at(&group->event_loops, &loop, last);
        loop->vtable->destroy(loop);
        zuro_array_list_pop_back(&group->event_loops);
    }
    zuro_array_list_clean_up(&group->event_loops);
}

static void s_group_free_and_report(void* user_data) {
    struct zuro_event_loop_group* group = user_data;
    // Copied out first because the callback is called after the group's memory has been released.
    // By then the callback must not touch the group.
    struct zuro_shutdown_callback_options shutdown = group->shutdown_options;
    zuro_mem_release(group->allocator, group);
    if (shutdown.shutdown_callback_fn != NULL) shutdown.shutdown_callback_fn(shutdown.shutdown_callback_user_data);
}

static void s_group_cleanup_thread(void* arg) {
    struct zuro_event_loop_group* group = arg;
    s_destroy_loops(group);
    // Freeing the group and reporting are put off until this thread exits, so the shutdown
    // callback comes after all loops are destroyed.
    zuro_thread_current_at_exit(s_group_free_and_report, group);
}

// Loops are torn down on a thread of their own, so the last release may come from a loop thread.
static void s_group_on_zero(void* arg) {
    struct zuro_event_loop_group* group = arg;
    struct zuro_thread cleanup_thread;
    zuro_thread_init(&cleanup_thread, group->allocator);
    struct zuro_thread_options thread_options = *zuro_default_thread_options();
    // The launching thread does not join the clean-up thread. It may itself be a loop thread that
    // the clean-up has to destroy.
    thread_options.join_strategy = ZURO_THREAD_JOIN_MANAGED;
    // Exactly 15 characters, the most a Linux thread name can hold.
    thread_options.name = zuro_byte_cursor_from_c_str("EvntLoopCleanup");
    if (zuro_thread_launch(&cleanup_thread, s_group_cleanup_thread, group, &thread_options)) {
        // Without a thread of its own the group is torn down here; a loop thread would have to join itself.
        ZURO_LOGF_ERROR(ZURO_LS_IO_EVENT_LOOP, "static: could not start the clean-up thread of group %p", (void*)group);
    }
    zuro_thread_clean_up(&cleanup_thread);
}

// Returns a group whose loops are all running, or null with an error raised and everything built
// so far taken down again. The options are only read during the call.
struct zuro_event_loop_group* zuro_event_loop_group_new(struct zuro_allocator* alloc,
                                                        const struct zuro_event_loop_group_options* options,
                                                        zuro_new_event_loop_fn* new_loop_fn,
                                                        void* new_loop_user_data) {
    ZURO_FATAL_ASSERT(new_loop_fn);
    zuro_io_clock_fn* clock = options->clock_override != NULL ? options->clock_override : zuro_high_res_clock_get_ticks;

    struct zuro_cpu_info* cpus = NULL;
    size_t cpu_count = 0;
    // The CPU group is passed by pointer so that group 0 can be told apart from no pinning at all.
    if (options->cpu_group != NULL) {
        cpu_count = zuro_get_cpu_count_for_group(*options->cpu_group);
        if (cpu_count == 0) {
            zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
            return NULL;
        }
        cpus = zuro_mem_calloc(alloc, cpu_count, sizeof(*cpus));
        zuro_get_cpu_ids_for_group(*options->cpu_group, cpus, cpu_count);
    }

    // Zeroed memory matters here: the error path tests event_loops.data to see whether the list
    // was ever set up.
    struct zuro_event_loop_group* group = zuro_mem_calloc(alloc, 1, sizeof(*group));
    group->allocator = alloc;
    zuro_ref_count_init(&group->ref_count, group, s_group_on_zero);

    uint16_t loop_count = options->loop_count;
    if (loop_count == 0) loop_count = zuro_event_loop_default_loop_count(zuro_system_info_processor_count());
    group->type = options->type != ZURO_EVENT_LOOP_PLATFORM_DEFAULT ? options->type : ZURO_EVENT_LOOP_EPOLL;

    if (zuro_array_list_init_dynamic(&group->event_loops, alloc, loop_count, sizeof(struct zuro_event_loop*))) {
        goto on_error;
    }

    for (uint16_t i = 0; i < loop_count; ++i) {
        // With pinning there is at most one loop per CPU, and suspected hyper-threads are skipped,
        // so the group can end up smaller than loop_count. For 8 requested loops and 4 CPUs of
        // which 1 and 3 are hyper-threads, only i = 0 and i = 2 create loops, named ZuroEventLoop1
        // and ZuroEventLoop3.
        if (cpus != NULL && (i >= cpu_count || cpus[i].suspected_hyper_thread)) continue;
        struct zuro_thread_options thread_options = *zuro_default_thread_options();
        if (cpus != NULL) thread_options.cpu_id = cpus[i].cpu_id;
        char thread_name[32];
        zuro_event_loop_thread_name(thread_name, (size_t)i + 1);
        thread_options.name = zuro_byte_cursor_from_c_str(thread_name);

        // These options point to thread_options and thread_name, which live only for this
        // iteration. A factory has to copy whatever its loop needs later.
        struct zuro_event_loop_options loop_options = {
            .clock = clock,
            .thread_options = &thread_options,
            .type = options->type,
            .parent_elg = group,
        };
        struct zuro_event_loop* loop = new_loop_fn(alloc, &loop_options, new_loop_user_data);
        if (loop == NULL) goto on_error;
        if (zuro_array_list_push_back(&group->event_loops, &loop)) {
            // The loop is not in the list yet, so s_destroy_loops would miss it and it has to be
            // destroyed here. A loop whose run fails is already listed and is left to the error
            // path.
            loop->vtable->begin_destroy(loop);
            loop->vtable->destroy(loop);
            goto on_error;
        }
        if (loop->vtable->run(loop)) goto on_error;
    }

    // Copied only once every loop runs: a failed creation is reported by the null result and never
    // through the shutdown callback.
    if (options->shutdown_options != NULL) group->shutdown_options = *options->shutdown_options;
    zuro_mem_release(alloc, cpus);
    return group;

on_error: {
    // Saved before the clean-up, whose calls could overwrite the last error, and raised again at
    // the end.
    int error = zuro_last_error_or_unknown();
    zuro_mem_release(alloc, cpus);
    if (group->event_loops.data != NULL) s_destroy_loops(group);
    // Released directly, not through the reference count, which would start the clean-up thread.
    zuro_mem_release(alloc, group);
    zuro_raise_error(error);
    return NULL;
}
}

static struct zuro_event_loop* s_platform_loop_factory(struct zuro_allocator* alloc,
                                                      const struct zuro_event_loop_options* options, void* user_data) {
    (void)user_data;
    return zuro_event_loop_new(alloc, options);
}

// A max_threads of 0 selects the default loop count. The fields left out are null, which means no
// CPU pinning and the high-resolution clock.
struct zuro_event_loop_group* zuro_event_loop_group_new_default(
    struct zuro_allocator* alloc, uint16_t max_threads, const struct zuro_shutdown_callback_options* shutdown_options) {
    struct zuro_event_loop_group_options options = {
        .loop_count = max_threads,
        .type = ZURO_EVENT_LOOP_PLATFORM_DEFAULT,
        .shutdown_options = shutdown_options,
    };
    return zuro_event_loop_group_new(alloc, &options, s_platform_loop_factory, NULL);
}

struct zuro_event_loop_group* zuro_event_loop_group_acquire(struct zuro_event_loop_group* el_group) {
    if (el_group != NULL) zuro_ref_count_acquire(&el_group->ref_count);
    return el_group;
}

void zuro_event_loop_group_release(struct zuro_event_loop_group* el_group) {
    if (el_group != NULL) zuro_ref_count_release(&el_group->ref_count);
}

// Relies on base_elg of the loop. Pair it with zuro_event_loop_group_release_from_event_loop; a
// null loop is ignored by both.
struct zuro_event_loop_group* zuro_event_loop_group_acquire_from_event_loop(struct zuro_event_loop* event_loop) {
    return event_loop != NULL ? zuro_event_loop_group_acquire(event_loop->base_elg) : NULL;
}

void zuro_event_loop_group_release_from_event_loop(struct zuro_event_loop* event_loop) {
    if (event_loop != NULL) zuro_event_loop_group_release(event_loop->base_elg);
}

size_t zuro_event_loop_group_get_loop_count(const struct zuro_event_loop_group* el_group) {
    return zuro_array_list_length(&el_group->event_loops);
}

struct zuro_event_loop* zuro_event_loop_group_get_loop_at(struct zuro_event_loop_group* el_group, size_t index) {
    struct zuro_event_loop* loop = NULL;
    // An index past the end makes the lookup fail and gives null.
    if (zuro_array_list_get_at(&el_group->event_loops, &loop, index)) return NULL;
    return loop;
}

// Two random candidates, the less loaded one wins: cheap and without shared counters.
struct zuro_event_loop* zuro_event_loop_group_get_next_loop(struct zuro_event_loop_group* el_group) {
    size_t count = zuro_array_list_length(&el_group->event_loops);
    // Also keeps the modulo operations below from dividing by zero.
    if (count == 0) return NULL;
    uint32_t random = 0;
    zuro_device_random_u32(&random);
    // One random number supplies both picks. With 4 loops, 0x00070002 gives index 2 from the low
    // half and 7 % 4 = 3 from the high half. A group is built with at most 65535 loops, so 16 bits
    // reach every index.
    struct zuro_event_loop* a = zuro_event_loop_group_get_loop_at(el_group, (random & 0xFFFF) % count);
    struct zuro_event_loop* b = zuro_event_loop_group_get_loop_at(el_group, (random >> 16) % count);
    // Both picks may be the same loop, and a tie goes to b. The result carries no reference to the
    // group, so the caller has to keep the group alive while using the loop.
    return zuro_event_loop_get_load_factor(a) < zuro_event_loop_get_load_factor(b) ? a : b;
}
