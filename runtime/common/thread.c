/*
 * Starts pthreads and keeps track of those the runtime has to join itself. A launch packs the
 * function, its argument and the name into a heap record, which the trampoline unpacks on the new
 * thread, running the function and then the thread's exit callbacks. A managed thread ends by
 * queueing its own record; the next managed thread to finish, or the join of all, takes it from
 * the queue, joins it and lowers the count. One mutex guards the queue and the count, and a fork
 * holds it so that the child can start from an empty state.
 */
#define _GNU_SOURCE
#include "runtime/common/thread.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "compat/thread/fork_guarded_lock.h"
#include "runtime/common/allocator.h"
#include "runtime/common/condition_variable.h"
#include "runtime/common/error.h"
#include "runtime/common/linked_list.h"
#include "runtime/common/logging.h"
#include "runtime/common/mutex.h"
#include "runtime/common/system_info.h"

struct thread_atexit_callback {
    void (*callback)(void* user_data);
    void* user_data;
    struct thread_atexit_callback* next;
};

// Carries a launch to its thread. The trampoline frees it after func returns if the thread is
// joinable; for a managed thread it lives on, queued through node, until the thread has been
// joined. thread_copy is taken before pthread_create, so it misses whatever the launch writes into
// the caller's struct afterwards.
struct zuro_thread_start_record {
    struct zuro_allocator* allocator;
    struct zuro_linked_list_node node;
    void (*func)(void* arg);
    void* arg;
    struct thread_atexit_callback* atexit;
    struct zuro_thread thread_copy;
    // The kernel keeps 15 bytes of a thread name; empty for no name.
    char name[16];
};

static const struct zuro_thread_options s_default_options = {
    .stack_size = 0,
    .cpu_id = -1,
    .join_strategy = ZURO_THREAD_JOIN_MANUAL,
    .name = {0},
};

// Guards the count and the list below. No pthread_join may run under it: a thread that has queued
// itself may still need this lock to finish joining others, and the two would wait for each other.
static struct zuro_mutex s_managed_thread_lock = ZURO_MUTEX_INIT;
static struct zuro_condition_variable s_managed_thread_signal = ZURO_CONDITION_VARIABLE_INIT;
// Managed threads launched and not yet joined, plus what owners add for threads they join
// themselves. A finished thread stays counted while its record waits in the list.
static size_t s_unjoined_thread_count = 0;
static struct zuro_linked_list s_pending_join_managed_threads = {
    .head = {.next = &s_pending_join_managed_threads.tail, .prev = NULL},
    .tail = {.next = NULL, .prev = &s_pending_join_managed_threads.head},
};

// Points at the trampoline's stack record while func and the exit callbacks run, and is NULL on a
// thread that zuro_thread_launch did not start.
static _Thread_local struct zuro_thread_start_record* tl_wrapper = NULL;

const struct zuro_thread_options* zuro_default_thread_options(void) {
    return &s_default_options;
}

int zuro_thread_init(struct zuro_thread* thread, struct zuro_allocator* allocator) {
    *thread = (struct zuro_thread){.allocator = allocator, .detach_state = ZURO_THREAD_NOT_CREATED};
    return ZURO_OP_SUCCESS;
}

// Blocks until the thread has returned, then frees its record. The count goes down last, so the
// join of all cannot see zero while a record is still allocated.
static void s_join_start_record(struct zuro_thread_start_record* record) {
    record->thread_copy.detach_state = ZURO_THREAD_JOINABLE;
    pthread_join(record->thread_copy.thread_id, NULL);
    record->thread_copy.detach_state = ZURO_THREAD_JOIN_COMPLETED;
    record->thread_copy.has_handle = false;
    zuro_mem_release(record->allocator, record);
    zuro_thread_decrement_unjoined_count();
}

static void s_join_list(struct zuro_linked_list* list) {
    while (!zuro_linked_list_empty(list)) {
        struct zuro_linked_list_node* node = zuro_linked_list_pop_front(list);
        s_join_start_record(ZURO_CONTAINER_OF(node, struct zuro_thread_start_record, node));
    }
}

// Tells managed from joinable by the copied state, which the launch sets before copying, and so
// never reads the caller's zuro_thread.
static void* s_thread_trampoline(void* arg) {
    struct zuro_thread_start_record* heap_record = arg;
    bool managed = heap_record->thread_copy.detach_state == ZURO_THREAD_MANAGED;
    if (managed) {
        // The later join waits on this thread through the handle it records for itself.
        heap_record->thread_copy.thread_id = pthread_self();
        heap_record->thread_copy.has_handle = true;
    }
    // The thread works on this copy from here on, because a joinable thread's heap record is freed
    // before the exit callbacks run.
    struct zuro_thread_start_record stack_record = *heap_record;
    tl_wrapper = &stack_record;
    // Named by the thread itself, so the name is in place before the function runs.
    if (stack_record.name[0] != '\0') {
        (void)pthread_setname_np(pthread_self(), stack_record.name);
    }

    stack_record.func(stack_record.arg);

    if (!managed) {
        zuro_mem_release(heap_record->allocator, heap_record);
    }
    // Read only after func, which may have pushed callbacks. Each entry is copied and freed before
    // its callback runs, so the next pointer comes from the copy.
    struct thread_atexit_callback* entry = stack_record.atexit;
    while (entry) {
        struct thread_atexit_callback current = *entry;
        zuro_mem_release(stack_record.allocator, entry);
        current.callback(current.user_data);
        entry = current.next;
    }
    tl_wrapper = NULL;
    if (managed) {
        zuro_thread_pending_join_add(heap_record);
    }
    return NULL;
}

// Splits the id into a group and a bit: 70 of 128 processors gives group 70 / 64 = 1 and mask 1 <<
// 6. A negative id, or one at or past processor_count, keeps the initial group 0 and mask 1.
struct zuro_thread_affinity zuro_thread_affinity_for(int32_t cpu_id, size_t processor_count) {
    struct zuro_thread_affinity affinity = {.mask = 1, .group = 0};
    if (cpu_id >= 0 && (size_t)cpu_id < processor_count) {
        affinity.group = (uint16_t)(cpu_id / ZURO_THREAD_PROCESSORS_PER_GROUP);
        affinity.mask = (uint64_t)1 << (cpu_id % ZURO_THREAD_PROCESSORS_PER_GROUP);
    }
    return affinity;
}

// Reverses the split: group 1 with mask 1 << 6 gives 1 * 64 + 6 = 70. The mask has one bit set in
// either case, which matters because __builtin_ctzll is undefined for zero.
size_t zuro_thread_processor_for(int32_t cpu_id, size_t processor_count) {
    struct zuro_thread_affinity affinity = zuro_thread_affinity_for(cpu_id, processor_count);
    return (size_t)affinity.group * ZURO_THREAD_PROCESSORS_PER_GROUP + (size_t)__builtin_ctzll(affinity.mask);
}

// Whether the calling thread may run on the processor: a new thread starts with its creator's affinity,
// which is the process's CPU set unless the creator was pinned itself. Unknown counts as yes (the system
// then decides). The set grows until it covers every processor the kernel knows.
static bool s_caller_may_run_on(size_t cpu) {
    // Starts at 1024 bits, or at cpu + 1 for a higher id, and doubles up to 2^20.
    // sched_getaffinity reports EINVAL for a set smaller than the kernel's own, and only that
    // error leads to another round.
    for (size_t count = cpu + 1 > 1024 ? cpu + 1 : 1024; count <= ((size_t)1 << 20); count *= 2) {
        cpu_set_t* allowed = CPU_ALLOC(count);
        if (!allowed) {
            return true;
        }
        size_t set_size = CPU_ALLOC_SIZE(count);
        int rc = sched_getaffinity(0, set_size, allowed);
        bool may = rc == 0 && CPU_ISSET_S(cpu, set_size, allowed);
        CPU_FREE(allowed);
        if (rc == 0) {
            return may;
        }
        if (errno != EINVAL) {
            return true;
        }
    }
    return true;
}

// Cuts the name to 15 bytes and a terminator, since pthread_setname_np refuses a longer one
// instead of shortening it: "a-rather-long-thread-name" becomes "a-rather-long-t". Without a name
// the zeroed array stays as it is and the trampoline sets nothing.
static void s_copy_name(struct zuro_thread_start_record* record, const struct zuro_thread_options* options) {
    if (options->name.len == 0 || !options->name.ptr) {
        return;
    }
    size_t len = options->name.len < sizeof(record->name) - 1 ? options->name.len : sizeof(record->name) - 1;
    memcpy(record->name, options->name.ptr, len);
    record->name[len] = '\0';
}

// The affinity goes into the creation attributes, so the thread never runs elsewhere first.
static void s_apply_affinity(struct zuro_thread* thread, const struct zuro_thread_options* options,
                             pthread_attr_t* attributes) {
    if (options->cpu_id < 0) {
        return;
    }
    ZURO_LOGF_INFO(ZURO_LS_COMMON_THREAD,
                   "id=%p: cpu affinity of cpu_id %i was specified, attempting to honor the value.", (void*)thread,
                   options->cpu_id);
    size_t processor_count = zuro_system_info_processor_count();
    struct zuro_thread_affinity affinity = zuro_thread_affinity_for(options->cpu_id, processor_count);
    ZURO_LOGF_DEBUG(ZURO_LS_COMMON_THREAD, "id=%p: computed mask %llx on group %hu.", (void*)thread,
                    (unsigned long long)affinity.mask, affinity.group);
    // Can differ from the requested id: 100 on a machine with 8 processors gives 0, and it is this
    // result that is checked and pinned.
    size_t cpu = zuro_thread_processor_for(options->cpu_id, processor_count);
    if (!s_caller_may_run_on(cpu)) {
        ZURO_LOGF_WARN(ZURO_LS_COMMON_THREAD,
                       "id=%p: processor %zu is outside the processors this process may run on; the thread is not "
                       "pinned.",
                       (void*)thread, cpu);
        return;
    }
    // The set is sized for every processor, so an id past the fixed cpu_set_t (1024) is pinned too.
    size_t set_count = cpu + 1 > processor_count ? cpu + 1 : processor_count;
    cpu_set_t* cpuset = CPU_ALLOC(set_count);
    if (!cpuset) {
        ZURO_LOGF_WARN(ZURO_LS_COMMON_THREAD, "id=%p: pthread_attr_setaffinity_np() failed with %x.", (void*)thread,
                       (unsigned)ENOMEM);
        return;
    }
    size_t set_size = CPU_ALLOC_SIZE(set_count);
    CPU_ZERO_S(set_size, cpuset);
    CPU_SET_S(cpu, set_size, cpuset);
    int rc = pthread_attr_setaffinity_np(attributes, set_size, cpuset);
    CPU_FREE(cpuset);
    // A failure is only logged. Nothing is reported to the launch, which goes on to create the
    // thread without the pin.
    if (rc != 0) {
        ZURO_LOGF_WARN(ZURO_LS_COMMON_THREAD, "id=%p: pthread_attr_setaffinity_np() failed with %x.", (void*)thread,
                       (unsigned)rc);
    }
}

// On success the record belongs to the new thread and must not be touched here again. On failure
// no thread exists, so the count and the state are put back and the record is freed here. NULL
// options mean the default stack size, no name, no affinity and a manual join.
int zuro_thread_launch(struct zuro_thread* thread, void (*func)(void* arg), void* arg,
                       const struct zuro_thread_options* options) {
    size_t stack_size = options ? options->stack_size : 0;
    bool managed = options && options->join_strategy == ZURO_THREAD_JOIN_MANAGED;
    enum zuro_thread_detach_state earlier_state = thread->detach_state;
    if (managed) {
        thread->detach_state = ZURO_THREAD_MANAGED;
    }
    struct zuro_thread_start_record* record = zuro_mem_calloc(thread->allocator, 1, sizeof(*record));
    record->allocator = thread->allocator;
    record->func = func;
    record->arg = arg;
    record->thread_copy = *thread;
    if (options) {
        s_copy_name(record, options);
    }
    if (managed) {
        // Counted before the thread exists; otherwise it could finish and be joined first,
        // lowering the unsigned count before it was raised.
        zuro_thread_increment_unjoined_count();
    }

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int rc = 0;
    if (stack_size > 0) {
        rc = pthread_attr_setstacksize(&attributes, stack_size);
    }
    if (rc == 0 && options) {
        s_apply_affinity(thread, options, &attributes);
    }
    if (rc == 0) {
        rc = pthread_create(&thread->thread_id, &attributes, s_thread_trampoline, record);
    }
    pthread_attr_destroy(&attributes);
    if (rc != 0) {
        if (managed) {
            zuro_thread_decrement_unjoined_count();
            thread->detach_state = ZURO_THREAD_NOT_CREATED;
        } else {
            thread->detach_state = earlier_state;
        }
        zuro_mem_release(thread->allocator, record);
        // EINVAL is what pthread_attr_setstacksize returns for a stack below the system's minimum.
        // Other codes, such as EAGAIN from pthread_create, are reported as a lack of resources.
        return zuro_raise_error(rc == EINVAL ? ZURO_ERROR_THREAD_INVALID_SETTINGS
                                             : ZURO_ERROR_THREAD_INSUFFICIENT_RESOURCE);
    }
    thread->has_handle = true;
    if (managed) {
        // The creator keeps no handle: the runtime joins the thread by itself.
        thread->has_handle = false;
    } else {
        thread->detach_state = ZURO_THREAD_JOINABLE;
    }
    return ZURO_OP_SUCCESS;
}

// Waits only in the joinable state. A second join, a thread never launched and a managed thread
// all return success at once, so success does not show that a managed thread has ended.
int zuro_thread_join(struct zuro_thread* thread) {
    if (thread->detach_state == ZURO_THREAD_JOINABLE) {
        pthread_join(thread->thread_id, NULL);
        thread->detach_state = ZURO_THREAD_JOIN_COMPLETED;
    }
    return ZURO_OP_SUCCESS;
}

void zuro_thread_clean_up(struct zuro_thread* thread) {
    // A joinable thread that nobody joined must not keep its resources after it ends.
    if (thread->has_handle && thread->detach_state == ZURO_THREAD_JOINABLE) {
        pthread_detach(thread->thread_id);
    }
    // With the flag cleared, a second clean-up cannot detach the same thread again.
    thread->has_handle = false;
}

enum zuro_thread_detach_state zuro_thread_get_detach_state(struct zuro_thread* thread) {
    return thread->detach_state;
}

zuro_thread_id_t zuro_thread_get_id(struct zuro_thread* thread) {
    return (zuro_thread_id_t)thread->thread_id;
}

zuro_thread_id_t zuro_thread_current_thread_id(void) {
    return (zuro_thread_id_t)pthread_self();
}

bool zuro_thread_thread_id_equal(zuro_thread_id_t t1, zuro_thread_id_t t2) {
    return t1 == t2;
}

// nanosleep writes the unslept time back into duration when a signal interrupts it, so the loop
// sleeps only the rest. 1500000000 splits into 1 second and 500000000 nanoseconds.
void zuro_thread_current_sleep(uint64_t nanos) {
    struct timespec duration = {.tv_sec = (time_t)(nanos / 1000000000ULL), .tv_nsec = (long)(nanos % 1000000000ULL)};
    while (nanosleep(&duration, &duration) == -1 && errno == EINTR) {
    }
}

// Pushes at the front of the calling thread's list, so the callbacks run newest first.
int zuro_thread_current_at_exit(void (*callback)(void* user_data), void* user_data) {
    if (!tl_wrapper) {
        return zuro_raise_error(ZURO_ERROR_THREAD_NOT_JOINABLE);
    }
    struct thread_atexit_callback* entry = zuro_mem_calloc(tl_wrapper->allocator, 1, sizeof(*entry));
    entry->callback = callback;
    entry->user_data = user_data;
    entry->next = tl_wrapper->atexit;
    tl_wrapper->atexit = entry;
    return ZURO_OP_SUCCESS;
}

void zuro_thread_increment_unjoined_count(void) {
    zuro_mutex_lock(&s_managed_thread_lock);
    ++s_unjoined_thread_count;
    zuro_mutex_unlock(&s_managed_thread_lock);
}

// Each call must match an earlier increment. It notifies at any count, and waiters check their
// condition again.
void zuro_thread_decrement_unjoined_count(void) {
    zuro_mutex_lock(&s_managed_thread_lock);
    --s_unjoined_thread_count;
    zuro_condition_variable_notify_all(&s_managed_thread_signal);
    zuro_mutex_unlock(&s_managed_thread_lock);
}

size_t zuro_thread_get_managed_thread_count(void) {
    zuro_mutex_lock(&s_managed_thread_lock);
    size_t count = s_unjoined_thread_count;
    zuro_mutex_unlock(&s_managed_thread_lock);
    return count;
}

// Takes over the records queued so far before adding its own, so a finishing thread joins its
// predecessors and never itself. The joins happen after the unlock. The last thread to finish
// stays queued until zuro_thread_join_all_managed collects it.
void zuro_thread_pending_join_add(struct zuro_thread_start_record* start_record) {
    struct zuro_linked_list to_join;
    zuro_linked_list_init(&to_join);
    zuro_mutex_lock(&s_managed_thread_lock);
    zuro_linked_list_move_all_back(&to_join, &s_pending_join_managed_threads);
    zuro_linked_list_push_back(&s_pending_join_managed_threads, &start_record->node);
    zuro_condition_variable_notify_all(&s_managed_thread_signal);
    zuro_mutex_unlock(&s_managed_thread_lock);
    s_join_list(&to_join);
}

static bool s_join_all_can_proceed(void* context) {
    (void)context;
    return s_unjoined_thread_count == 0 || !zuro_linked_list_empty(&s_pending_join_managed_threads);
}

// Must not run on a managed thread: that thread's own count falls only after it has returned, so
// the wait would not end.
int zuro_thread_join_all_managed(void) {
    for (;;) {
        struct zuro_linked_list to_join;
        zuro_linked_list_init(&to_join);
        zuro_mutex_lock(&s_managed_thread_lock);
        // Sleeps until a finished thread waits to be joined rather than polling the count.
        zuro_condition_variable_wait_pred(&s_managed_thread_signal, &s_managed_thread_lock, s_join_all_can_proceed,
                                          NULL);
        // Taken under the same lock as the list. Queued managed records are still counted, so a
        // round that finds some has to join them and come back to see zero.
        bool done = s_unjoined_thread_count == 0;
        zuro_linked_list_move_all_back(&to_join, &s_pending_join_managed_threads);
        zuro_mutex_unlock(&s_managed_thread_lock);
        s_join_list(&to_join);
        if (done) {
            return ZURO_OP_SUCCESS;
        }
    }
}

// Runs before the fork, so that no other thread is halfway through changing the list or the count
// when the child's memory is copied.
static void s_lock_managed_threads_for_fork(void) {
    zuro_mutex_lock(&s_managed_thread_lock);
}

static void s_unlock_managed_threads_after_fork(void) {
    zuro_mutex_unlock(&s_managed_thread_lock);
}

// A forked child has none of its parent's threads: counted as the parent's, the join of every managed thread at
// the runtime's clean-up would wait for ever in the child for threads that never end there. The records of the
// parent's threads waiting to be joined are the parent's to join, and the signal's waiters are the parent's.
static void s_forget_the_parents_managed_threads(void) {
    s_unjoined_thread_count = 0;
    zuro_linked_list_init(&s_pending_join_managed_threads);
    s_managed_thread_signal = (struct zuro_condition_variable)ZURO_CONDITION_VARIABLE_INIT;
    zuro_mutex_unlock(&s_managed_thread_lock);
}

static pthread_once_t s_fork_handlers_once = PTHREAD_ONCE_INIT;

// A leaf lock: under it only the count and the threads waiting to be joined change and no other lock is taken,
// so the fork takes it after every piece's lock, which a thread starting or ending a managed thread may hold.
static void s_register_fork_handlers(void) {
    compat_thread_register_fork_handlers(s_lock_managed_threads_for_fork, s_unlock_managed_threads_after_fork,
                                         s_forget_the_parents_managed_threads);
}

// pthread_once keeps repeated calls from registering the handlers twice, which would run the lock
// step twice in one fork. The reset drops queued records but leaves the count alone, so this
// belongs before the first managed launch.
void zuro_thread_initialize_thread_management(void) {
    pthread_once(&s_fork_handlers_once, s_register_fork_handlers);
    zuro_mutex_lock(&s_managed_thread_lock);
    zuro_linked_list_init(&s_pending_join_managed_threads);
    zuro_mutex_unlock(&s_managed_thread_lock);
}
