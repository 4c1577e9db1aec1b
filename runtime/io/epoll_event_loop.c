// The event loop of this platform: one thread waiting on an epoll set, woken by socket readiness, by the
// wake-up of tasks queued from other threads, or by the time of the next scheduled task.

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "compat/poller/poller.h"
#include "runtime/common/allocator.h"
#include "runtime/common/clock.h"
#include "runtime/common/error.h"
#include "runtime/common/linked_list.h"
#include "runtime/common/logging.h"
#include "runtime/common/mutex.h"
#include "runtime/common/thread.h"
#include "runtime/io/event_loop.h"
#include "runtime/io/io.h"

// Used when nothing is scheduled or the clock cannot be read. At 100 seconds it is only an upper
// bound, as socket events and queued tasks end the wait sooner.
#define DEFAULT_TIMEOUT_MS 100000
// Bounds how many ready entries one tick handles, and sizes the array on the loop thread's stack.
#define MAX_EVENTS 100
// A wait of this many milliseconds has no end.
#define INFINITE_TIMEOUT_MS UINT32_MAX

// LOOP_NOT_RUNNING is zero, so the zeroed allocation in zuro_epoll_event_loop_new starts both
// state fields there.
enum loop_state { LOOP_NOT_RUNNING = 0, LOOP_RUNNING = 1, LOOP_STOPPING = 2 };

// Private state behind loop->impl_data. The mutex covers what other threads hand over
// (wakeup_pending, cross_thread_tasks and stop requests in synced_state), while the main loop uses
// the scheduler and thread_state without a lock.
struct epoll_loop {
    struct compat_poller* poller;
    struct zuro_thread thread;
    zuro_thread_id_t thread_id;
    zuro_thread_id_t destroying_thread_id;
    // Points at thread_id (or destroying_thread_id) while a thread owns the loop.
    zuro_thread_id_t* running_thread_id;
    struct zuro_mutex mutex;
    // True from the first hand-over until the loop thread drains the list, so a burst of queued
    // tasks costs a single poller wake.
    bool wakeup_pending;
    struct zuro_linked_list cross_thread_tasks;
    // The state other threads ask for. s_stop changes it under the mutex, and the loop thread
    // copies a stop request into thread_state when it handles a wake-up.
    enum loop_state synced_state;
    struct zuro_task_scheduler scheduler;
    // The state the main loop tests on each pass. Keeping it apart from synced_state lets that
    // test go without the mutex.
    enum loop_state thread_state;
    struct zuro_thread_options thread_options;
    // Backs thread_options.name, so the options point into this same struct and it must stay at
    // one address.
    char thread_name[32];
    // Set once a launch succeeds and cleared by the join, so a loop that was never run can be
    // destroyed without joining anything.
    bool thread_started;
};

// One per subscribed handle; freed by a task so that events of the current batch never see freed memory.
struct subscription {
    struct zuro_event_loop* loop;
    struct zuro_io_handle* handle;
    zuro_event_loop_on_event_fn* on_event;
    void* user_data;
    // Cleared by s_unsubscribe. The main loop checks it because an entry for this subscription may
    // still sit later in the batch being handled.
    bool active;
    // Embedded so that unsubscribing needs no allocation. Running it frees the struct that holds
    // it.
    struct zuro_task cleanup_task;
};

// The acquire load pairs with the release stores of running_thread_id, so the id it points at is
// written before it is read here. With no owner the answer is false for every caller, which sends
// their tasks to the cross-thread list.
static bool s_is_on_callers_thread(struct zuro_event_loop* loop) {
    struct epoll_loop* impl = loop->impl_data;
    zuro_thread_id_t* running = __atomic_load_n(&impl->running_thread_id, __ATOMIC_ACQUIRE);
    return running != NULL && zuro_thread_thread_id_equal(*running, zuro_thread_current_thread_id());
}

static void s_schedule_cross_thread(struct zuro_event_loop* loop, struct zuro_task* task, uint64_t run_at) {
    struct epoll_loop* impl = loop->impl_data;
    ZURO_LOGF_TRACE(ZURO_LS_IO_EVENT_LOOP, "id=%p: Scheduling %s task %p cross-thread for timestamp %llu",
                    (void*)loop, task->type_tag, (void*)task, (unsigned long long)run_at);
    // Carries the run time across to s_process_cross_thread_tasks, where zero means run as soon as
    // possible. It must be set before the push makes the task visible to the loop thread.
    task->timestamp = run_at;
    zuro_mutex_lock(&impl->mutex);
    zuro_linked_list_push_back(&impl->cross_thread_tasks, &task->node);
    // Only the caller that turns the flag from false to true wakes the poller: three tasks queued
    // before the loop drains the list give one wake. Flag and push share the lock, so a task is
    // either in the list being drained or causes a new wake.
    bool wake = !impl->wakeup_pending;
    impl->wakeup_pending = true;
    // Once the lock is released the loop thread may run the task and its owner may free it, so the
    // task must not be touched below this line.
    zuro_mutex_unlock(&impl->mutex);
    if (wake) {
        ZURO_LOGF_TRACE(ZURO_LS_IO_EVENT_LOOP, "id=%p: Waking up event-loop thread", (void*)loop);
        compat_poller_wake(impl->poller);
    }
}

static void s_schedule_task_common(struct zuro_event_loop* loop, struct zuro_task* task, uint64_t run_at) {
    struct epoll_loop* impl = loop->impl_data;
    if (s_is_on_callers_thread(loop)) {
        ZURO_LOGF_TRACE(ZURO_LS_IO_EVENT_LOOP, "id=%p: scheduling %s task %p in-thread for timestamp %llu",
                        (void*)loop, task->type_tag, (void*)task, (unsigned long long)run_at);
        // A time of zero stands for "now" and takes the scheduler's immediate path. Any other
        // value is an absolute time on the loop's clock.
        if (run_at == 0) {
            zuro_task_scheduler_schedule_now(&impl->scheduler, task);
        } else {
            zuro_task_scheduler_schedule_future(&impl->scheduler, task, run_at);
        }
        return;
    }
    s_schedule_cross_thread(loop, task, run_at);
}

static void s_schedule_task_now(struct zuro_event_loop* loop, struct zuro_task* task) {
    s_schedule_task_common(loop, task, 0);
}

// Takes the cross-thread path even on the loop thread, so the task waits for a wake-up to be
// handled instead of entering the scheduler directly.
static void s_schedule_task_now_queued(struct zuro_event_loop* loop, struct zuro_task* task) {
    s_schedule_cross_thread(loop, task, 0);
}

static void s_schedule_task_future(struct zuro_event_loop* loop, struct zuro_task* task, uint64_t run_at) {
    s_schedule_task_common(loop, task, run_at);
}

// Goes straight to the scheduler with no lock or hand-over, so it belongs on the thread that owns
// the loop.
static void s_cancel_task(struct zuro_event_loop* loop, struct zuro_task* task) {
    struct epoll_loop* impl = loop->impl_data;
    ZURO_LOGF_TRACE(ZURO_LS_IO_EVENT_LOOP, "id=%p: cancelling %s task %p", (void*)loop, task->type_tag, (void*)task);
    zuro_task_scheduler_cancel_task(&impl->scheduler, task);
}

static void s_process_cross_thread_tasks(struct zuro_event_loop* loop) {
    struct epoll_loop* impl = loop->impl_data;
    struct zuro_linked_list tasks;
    zuro_linked_list_init(&tasks);
    zuro_mutex_lock(&impl->mutex);
    // Cleared under the same lock as the swap below, so a task pushed afterwards sees false and
    // wakes the poller again.
    impl->wakeup_pending = false;
    // A stop request takes effect here. The current tick still finishes, including its run of due
    // tasks, before the main loop sees the new state and leaves.
    if (impl->synced_state == LOOP_STOPPING && impl->thread_state == LOOP_RUNNING) {
        impl->thread_state = LOOP_STOPPING;
    }
    // Taking the whole list in one swap keeps the lock short and lets the tasks be scheduled
    // without holding it. They keep the order in which they were queued.
    zuro_linked_list_swap_contents(&tasks, &impl->cross_thread_tasks);
    zuro_mutex_unlock(&impl->mutex);
    ZURO_LOGF_TRACE(ZURO_LS_IO_EVENT_LOOP, "id=%p: notified of cross-thread tasks to schedule", (void*)loop);
    while (!zuro_linked_list_empty(&tasks)) {
        struct zuro_linked_list_node* node = zuro_linked_list_pop_front(&tasks);
        struct zuro_task* task = ZURO_CONTAINER_OF(node, struct zuro_task, node);
        if (task->timestamp != 0) {
            zuro_task_scheduler_schedule_future(&impl->scheduler, task, task->timestamp);
        } else {
            zuro_task_scheduler_schedule_now(&impl->scheduler, task);
        }
    }
}

// The wait's time-out as the poller takes it: no end for the infinite one, and at most what an int holds.
static int s_poller_timeout(uint32_t timeout_ms) {
    if (timeout_ms == INFINITE_TIMEOUT_MS) return -1;
    // A wait of 3000000000 ms is cut to 2147483647, where a plain cast could turn negative and be
    // taken for no end.
    return timeout_ms > (uint32_t)INT_MAX ? INT_MAX : (int)timeout_ms;
}

static void s_main_loop(void* arg) {
    struct zuro_event_loop* loop = arg;
    struct epoll_loop* impl = loop->impl_data;
    ZURO_LOGF_INFO(ZURO_LS_IO_EVENT_LOOP, "id=%p: main loop started", (void*)loop);
    impl->thread_id = zuro_thread_current_thread_id();
    // The id is stored first and the pointer published after it, so a thread that sees the pointer
    // also sees a complete id. Until then, tasks scheduled after s_run take the cross-thread path.
    __atomic_store_n(&impl->running_thread_id, &impl->thread_id, __ATOMIC_RELEASE);
    // Set even if s_stop has already been called. The wake that stop left behind ends the first
    // wait, and the request is picked up from synced_state then.
    impl->thread_state = LOOP_RUNNING;
    ZURO_LOGF_INFO(ZURO_LS_IO_EVENT_LOOP, "id=%p: default timeout %d", (void*)loop, DEFAULT_TIMEOUT_MS);
    uint32_t timeout_ms = DEFAULT_TIMEOUT_MS;
    struct compat_poller_ready ready[MAX_EVENTS];

    while (impl->thread_state == LOOP_RUNNING) {
        ZURO_LOGF_TRACE(ZURO_LS_IO_EVENT_LOOP, "id=%p: waiting for a maximum of %d ms", (void*)loop, (int)timeout_ms);
        int count = compat_poller_wait(impl->poller, ready, MAX_EVENTS, s_poller_timeout(timeout_ms));
        zuro_event_loop_register_tick_start(loop);
        bool woken = false;
        if (count > 0) {
            ZURO_LOGF_TRACE(ZURO_LS_IO_EVENT_LOOP, "id=%p: wake up with %lu events to process.", (void*)loop,
                            (unsigned long)count);
        }
        // A count of zero or below skips the handlers, and the tick goes on to the scheduled
        // tasks.
        for (int i = 0; i < count; ++i) {
            struct subscription* subscription = ready[i].user_data;
            // A null user_data marks the poller's own wake-up, since s_subscribe registers a
            // non-null subscription. It is only noted here, so the drain happens once, after the
            // handlers of the batch.
            if (subscription == NULL) {
                woken = true;
                continue;
            }
            // An earlier handler in this batch may have unsubscribed this handle. The memory is
            // still valid because its cleanup task cannot run before the batch ends.
            if (!subscription->active) continue;
            int events = 0;
            if (ready[i].events & COMPAT_POLLER_READABLE) events |= ZURO_IO_EVENT_TYPE_READABLE;
            if (ready[i].events & COMPAT_POLLER_WRITABLE) events |= ZURO_IO_EVENT_TYPE_WRITABLE;
            if (ready[i].events & COMPAT_POLLER_HANG_UP) events |= ZURO_IO_EVENT_TYPE_REMOTE_HANG_UP;
            if (ready[i].events & COMPAT_POLLER_ERROR) events |= ZURO_IO_EVENT_TYPE_ERROR;
            ZURO_LOGF_TRACE(ZURO_LS_IO_EVENT_LOOP, "id=%p: invoking handler.", (void*)loop);
            subscription->on_event(loop, subscription->handle, events, subscription->user_data);
        }
        if (woken) s_process_cross_thread_tasks(loop);

        uint64_t now = 0;
        loop->clock(&now);
        ZURO_LOGF_TRACE(ZURO_LS_IO_EVENT_LOOP, "id=%p: running scheduled tasks.", (void*)loop);
        // Runs after the handlers and the drain, so tasks they scheduled for now run in this tick.
        // This is also the point where cleanup tasks free their subscriptions.
        zuro_task_scheduler_run_all(&impl->scheduler, now);

        uint64_t next_run = 0;
        bool has_tasks = zuro_task_scheduler_has_tasks(&impl->scheduler, &next_run);
        // The clock is read again because the tasks just run took time, and the wait should be
        // measured from now.
        bool clock_ok = loop->clock(&now) == ZURO_OP_SUCCESS;
        if (has_tasks && clock_ok) {
            // Nanoseconds to whole milliseconds, rounded down: a task due in 2500000 ns gives a
            // wait of 2 ms. An overdue task gives 0 instead of an unsigned wrap-around, so the
            // next wait returns at once.
            uint64_t delta_ms = (next_run > now ? next_run - now : 0) / 1000000ULL;
            timeout_ms = delta_ms > INFINITE_TIMEOUT_MS ? INFINITE_TIMEOUT_MS : (uint32_t)delta_ms;
            ZURO_LOGF_TRACE(ZURO_LS_IO_EVENT_LOOP,
                            "id=%p: detected more scheduled tasks with the next occurring at %llu, using timeout of %d.",
                            (void*)loop, (unsigned long long)next_run, (int)timeout_ms);
        } else {
            ZURO_LOGF_TRACE(ZURO_LS_IO_EVENT_LOOP, "id=%p: no more scheduled tasks using default timeout.", (void*)loop);
            timeout_ms = DEFAULT_TIMEOUT_MS;
        }
        zuro_event_loop_register_tick_end(loop);
    }
    ZURO_LOGF_DEBUG(ZURO_LS_IO_EVENT_LOOP, "id=%p: exiting main loop", (void*)loop);
    // From here no thread owns the loop, so later tasks go to the cross-thread list, where
    // s_destroy cancels those still waiting.
    __atomic_store_n(&impl->running_thread_id, NULL, __ATOMIC_RELEASE);
}

static int s_run(struct zuro_event_loop* loop) {
    struct epoll_loop* impl = loop->impl_data;
    ZURO_LOGF_INFO(ZURO_LS_IO_EVENT_LOOP, "id=%p: Starting event-loop thread.", (void*)loop);
    // Set before the launch, so the new thread and any early s_stop find the loop marked as
    // running. A failed launch puts it back.
    impl->synced_state = LOOP_RUNNING;
    // Counted before the thread exists and balanced exactly once, either by the failure branch
    // below or by the join in s_wait_for_stop_completion.
    zuro_thread_increment_unjoined_count();
    if (zuro_thread_launch(&impl->thread, s_main_loop, loop, &impl->thread_options)) {
        zuro_thread_decrement_unjoined_count();
        ZURO_LOGF_FATAL(ZURO_LS_IO_EVENT_LOOP, "id=%p: thread creation failed.", (void*)loop);
        impl->synced_state = LOOP_NOT_RUNNING;
        return ZURO_OP_ERR;
    }
    impl->thread_started = true;
    return ZURO_OP_SUCCESS;
}

// Only asks for the stop and returns without waiting. A loop that is not running, or is already
// stopping, is left as it is, so repeated calls do no harm.
static int s_stop(struct zuro_event_loop* loop) {
    struct epoll_loop* impl = loop->impl_data;
    ZURO_LOGF_INFO(ZURO_LS_IO_EVENT_LOOP, "id=%p: Stopping event-loop thread.", (void*)loop);
    bool wake = false;
    zuro_mutex_lock(&impl->mutex);
    if (impl->synced_state == LOOP_RUNNING) {
        impl->synced_state = LOOP_STOPPING;
        // If a wake is already pending, the loop thread has yet to take the mutex for it and will
        // see the new state then, so no second wake is needed.
        wake = !impl->wakeup_pending;
        impl->wakeup_pending = true;
    }
    zuro_mutex_unlock(&impl->mutex);
    if (wake) compat_poller_wake(impl->poller);
    return ZURO_OP_SUCCESS;
}

// Blocks until the main loop returns, so s_stop must come first and the caller must not be the
// loop thread, which cannot join itself.
static int s_wait_for_stop_completion(struct zuro_event_loop* loop) {
    struct epoll_loop* impl = loop->impl_data;
    if (!impl->thread_started) return ZURO_OP_SUCCESS;
    int result = zuro_thread_join(&impl->thread);
    zuro_thread_decrement_unjoined_count();
    impl->thread_started = false;
    if (result) return ZURO_OP_ERR;
    impl->synced_state = LOOP_NOT_RUNNING;
    impl->thread_state = LOOP_NOT_RUNNING;
    return ZURO_OP_SUCCESS;
}

// Ignores the status because the memory must be freed when the task is canceled during s_destroy
// as well as when it runs normally.
static void s_subscription_cleanup_task(struct zuro_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    (void)status;
    struct subscription* subscription = arg;
    zuro_mem_release(subscription->loop->alloc, subscription);
}

static int s_subscribe(struct zuro_event_loop* loop, struct zuro_io_handle* handle, int events,
                       zuro_event_loop_on_event_fn* on_event, void* user_data) {
    struct epoll_loop* impl = loop->impl_data;
    // handle->additional_data doubles as the subscribed mark, so a handle has at most one
    // subscription at a time.
    if (handle->additional_data != NULL) return zuro_raise_error(ZURO_ERROR_IO_ALREADY_SUBSCRIBED);
    struct subscription* subscription = zuro_mem_calloc(loop->alloc, 1, sizeof(*subscription));
    subscription->loop = loop;
    subscription->handle = handle;
    subscription->on_event = on_event;
    subscription->user_data = user_data;
    subscription->active = true;
    int poller_events = 0;
    if (events & ZURO_IO_EVENT_TYPE_READABLE) poller_events |= COMPAT_POLLER_READABLE;
    if (events & ZURO_IO_EVENT_TYPE_WRITABLE) poller_events |= COMPAT_POLLER_WRITABLE;
    ZURO_LOGF_TRACE(ZURO_LS_IO_EVENT_LOOP, "id=%p: subscribing to events on fd %d", (void*)loop, handle->fd);
    // The subscription is registered as user_data, and the main loop gets this same pointer back
    // with each event. It must therefore be filled in before this call.
    if (compat_poller_add(impl->poller, handle->fd, poller_events, subscription)) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_EVENT_LOOP, "id=%p: failed to subscribe to events on fd %d", (void*)loop,
                        handle->fd);
        zuro_mem_release(loop->alloc, subscription);
        return zuro_raise_error(ZURO_ERROR_SYS_CALL_FAILURE);
    }
    handle->additional_data = subscription;
    return ZURO_OP_SUCCESS;
}

static int s_unsubscribe(struct zuro_event_loop* loop, struct zuro_io_handle* handle) {
    struct epoll_loop* impl = loop->impl_data;
    struct subscription* subscription = handle->additional_data;
    if (subscription == NULL) return zuro_raise_error(ZURO_ERROR_IO_NOT_SUBSCRIBED);
    ZURO_LOGF_TRACE(ZURO_LS_IO_EVENT_LOOP, "id=%p: un-subscribing from events on fd %d", (void*)loop, handle->fd);
    int result = compat_poller_remove(impl->poller, handle->fd);
    // Done even when the poller reports a failure: the handle is detached and its callback gets no
    // more events, and the error is returned afterwards.
    subscription->active = false;
    handle->additional_data = NULL;
    zuro_task_init(&subscription->cleanup_task, s_subscription_cleanup_task, subscription, "epoll_event_data_cleanup");
    // On the loop thread this goes into the scheduler, and from other threads through the queue.
    // Both are served after the current batch of events.
    s_schedule_task_now(loop, &subscription->cleanup_task);
    if (result) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_EVENT_LOOP, "id=%p: failed to un-subscribe from events on fd %d", (void*)loop,
                        handle->fd);
        return zuro_raise_error(ZURO_ERROR_SYS_CALL_FAILURE);
    }
    return ZURO_OP_SUCCESS;
}

static int s_connect_to_completion_port(struct zuro_event_loop* loop, struct zuro_io_handle* handle) {
    (void)handle;
    ZURO_LOGF_ERROR(ZURO_LS_IO_EVENT_LOOP, "id=%p: completion ports are not used by epoll event loops", (void*)loop);
    return zuro_raise_error(ZURO_ERROR_PLATFORM_NOT_SUPPORTED);
}

static void s_begin_destroy(struct zuro_event_loop* loop) {
    (void)loop;
}

static void s_release_io_event_resources(struct zuro_event_loop* loop, struct zuro_io_handle* handle) {
    (void)loop;
    (void)handle;
}

static void s_destroy(struct zuro_event_loop* loop) {
    struct epoll_loop* impl = loop->impl_data;
    ZURO_LOGF_TRACE(ZURO_LS_IO_EVENT_LOOP, "id=%p: destroying event-loop", (void*)loop);
    s_stop(loop);
    // Without a completed join the thread may still be using the loop, so everything is kept and
    // the function returns early.
    if (s_wait_for_stop_completion(loop)) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_EVENT_LOOP, "id=%p: Failed to destroy event-thread, resources have been leaked.",
                        (void*)loop);
        return;
    }
    // From here the destroying thread counts as the loop thread, so canceled tasks may touch loop state.
    impl->destroying_thread_id = zuro_thread_current_thread_id();
    __atomic_store_n(&impl->running_thread_id, &impl->destroying_thread_id, __ATOMIC_RELEASE);
    zuro_task_scheduler_clean_up(&impl->scheduler);
    // The thread is joined, so the list is read without the mutex. Testing it afresh each time
    // also catches tasks that a canceled task queues while this runs.
    while (!zuro_linked_list_empty(&impl->cross_thread_tasks)) {
        struct zuro_linked_list_node* node = zuro_linked_list_pop_front(&impl->cross_thread_tasks);
        struct zuro_task* task = ZURO_CONTAINER_OF(node, struct zuro_task, node);
        zuro_task_run(task, ZURO_TASK_STATUS_CANCELED);
    }
    __atomic_store_n(&impl->running_thread_id, NULL, __ATOMIC_RELEASE);
    // Comes after the cancellations, because a canceled task may still unsubscribe a handle or
    // queue a task, and both use the poller.
    compat_poller_destroy(impl->poller);
    zuro_mutex_clean_up(&impl->mutex);
    zuro_thread_clean_up(&impl->thread);
    zuro_mem_release(loop->alloc, impl);
    zuro_event_loop_clean_up_base(loop);
    zuro_mem_release(loop->alloc, loop);
}

static const struct zuro_event_loop_vtable s_vtable = {
    .begin_destroy = s_begin_destroy,
    .destroy = s_destroy,
    .run = s_run,
    .stop = s_stop,
    .wait_for_stop_completion = s_wait_for_stop_completion,
    .schedule_task_now = s_schedule_task_now,
    .schedule_task_now_queued = s_schedule_task_now_queued,
    .schedule_task_future = s_schedule_task_future,
    .cancel_task = s_cancel_task,
    .connect_to_completion_port = s_connect_to_completion_port,
    .subscribe_to_io_events = s_subscribe,
    .unsubscribe_from_io_events = s_unsubscribe,
    .release_io_event_resources = s_release_io_event_resources,
    .is_on_callers_thread = s_is_on_callers_thread,
};

// Builds a loop that is ready but idle, as no thread exists until the run entry of the vtable is
// called. Returns NULL on failure.
struct zuro_event_loop* zuro_epoll_event_loop_new(struct zuro_allocator* alloc,
                                                  const struct zuro_event_loop_options* options) {
    struct zuro_event_loop* loop = zuro_mem_calloc(alloc, 1, sizeof(*loop));
    ZURO_LOGF_INFO(ZURO_LS_IO_EVENT_LOOP, "id=%p: Initializing edge-triggered epoll", (void*)loop);
    if (zuro_event_loop_init_base(loop, alloc, options->clock)) {
        zuro_mem_release(alloc, loop);
        return NULL;
    }
    struct epoll_loop* impl = zuro_mem_calloc(alloc, 1, sizeof(*impl));
    impl->thread_options = options->thread_options != NULL ? *options->thread_options : *zuro_default_thread_options();
    // The name cursor may point into the caller's stack: keep a copy.
    size_t name_length = impl->thread_options.name.len < sizeof(impl->thread_name) - 1
                             ? impl->thread_options.name.len
                             : sizeof(impl->thread_name) - 1;
    if (name_length > 0) memcpy(impl->thread_name, impl->thread_options.name.ptr, name_length);
    impl->thread_name[name_length] = '\0';
    // Repoints the copied options at the private buffer, since s_run reads them later, when the
    // caller's string may be gone.
    impl->thread_options.name = zuro_byte_cursor_from_c_str(impl->thread_name);

    impl->poller = compat_poller_new();
    if (impl->poller == NULL) {
        ZURO_LOGF_FATAL(ZURO_LS_IO_EVENT_LOOP, "id=%p: could not create the epoll set", (void*)loop);
        zuro_raise_error(ZURO_ERROR_SYS_CALL_FAILURE);
        goto on_error;
    }
    if (zuro_thread_init(&impl->thread, alloc) || zuro_mutex_init(&impl->mutex) ||
        zuro_task_scheduler_init(&impl->scheduler, alloc)) {
        goto on_error;
    }
    zuro_linked_list_init(&impl->cross_thread_tasks);
    loop->impl_data = impl;
    loop->vtable = &s_vtable;
    loop->base_elg = options->parent_elg;
    return loop;

on_error:
    compat_poller_destroy(impl->poller);
    zuro_mem_release(alloc, impl);
    zuro_event_loop_clean_up_base(loop);
    zuro_mem_release(alloc, loop);
    return NULL;
}
