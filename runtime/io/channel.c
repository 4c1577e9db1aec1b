/*
 * Runs a channel: a doubly linked chain of slots, each of which may hold a handler, driven by
 * tasks on one event loop. Read messages travel right and write messages left, each slot calling
 * its neighbour's handler directly, while read windows are paid back from right to left in
 * batches. Shutdown passes through the chain twice, in the read direction from the first slot and
 * then in the write direction back to it, before the completion callback is scheduled. Work from
 * other threads goes through a locked list that a single loop task drains. The channel is
 * reference counted, and its final deletion runs on the loop thread, after the creator and the
 * setup task have both let go.
 */
#include "runtime/io/channel.h"

#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/array_list.h"
#include "runtime/common/assert.h"
#include "runtime/common/clock.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/common/statistics.h"
#include "runtime/io/event_loop.h"
#include "runtime/io/io.h"
#include "runtime/io/message_pool.h"

// Sizes both the pool's application-data messages and the largest write message, which is this
// value less the overhead upstream of the writing slot.
const size_t g_zuro_channel_max_fragment_size = 16384;

// Window updates are batched until some window falls this low.
#define WINDOW_UPDATE_THRESHOLD (4 * 16384)

// Calloc zeroes a new channel, so flags start false and pointers NULL. The slot chain, the window
// fields and channel_thread_tasks have no lock and belong to the loop thread; other threads go
// through cross_thread.
struct zuro_channel {
    struct zuro_allocator* alloc;
    struct zuro_event_loop* loop;
    struct zuro_channel_slot* first;
    // The loop's pool, shared by its channels.
    struct zuro_message_pool* msg_pool;
    // Compared with < and >, so the order of the enum values matters: shutting down must come
    // after active, and shut down must come last. It is read without a lock; threads off the loop
    // check cross_thread.is_channel_shut_down instead.
    enum zuro_channel_state channel_state;
    // Its one task serves two steps in turn: starting the write pass, then reporting completion.
    // The second use is set up only after the first has begun to run, so the task is not queued
    // twice.
    struct {
        struct zuro_task task;
        int error_code;
        struct zuro_channel_slot* slot;
        bool free_scarce_resources_immediately;
    } shutdown_notify;
    zuro_channel_on_shutdown_completed_fn* on_shutdown_completed;
    void* shutdown_user_data;
    // Starts at 2: one hold for the creator, given up by zuro_channel_destroy, and one for the
    // setup task, given up once the setup callback has returned.
    size_t refcount;  // atomic
    struct zuro_task deletion_task;
    // Once per report interval the handlers' records are gathered and handed to the statistics handler.
    struct zuro_task statistics_task;
    // Owned once installed: destroyed when it is replaced or when the channel is deleted.
    struct zuro_crt_statistics_handler* statistics_handler;
    uint64_t statistics_interval_start_time_ms;
    struct zuro_array_list statistic_list;
    // Channel tasks now registered with the loop, linked so that shutdown can find and cancel
    // them. A task waiting in cross_thread.list uses the same node, so it can be in only one of
    // the two lists at a time.
    struct zuro_linked_list channel_thread_tasks;
    // The lock guards the list, the shutdown error and the two flags. The list is non-empty only
    // while scheduling_task is due to run, which is how a caller knows whether it must schedule
    // that task.
    struct {
        struct zuro_mutex lock;
        struct zuro_linked_list list;
        struct zuro_task scheduling_task;
        struct zuro_channel_task shutdown_task;
        int shutdown_error_code;
        bool shutdown_pending;
        bool is_channel_shut_down;
    } cross_thread;
    // Set only when read back-pressure is enabled; otherwise it stays zero and is not consulted.
    size_t window_update_batch_emit_threshold;
    struct zuro_channel_task window_update_task;
    bool read_back_pressure_enabled;
    // True from the moment window_update_task is scheduled until it starts, so the same task
    // object is not scheduled again while pending.
    bool window_update_scheduled;
};

// Lives from zuro_channel_new until the setup task frees it. It carries its own allocator because
// the channel may already be gone by then.
struct setup_args {
    struct zuro_allocator* alloc;
    struct zuro_channel* channel;
    zuro_channel_on_setup_completed_fn* on_setup_completed;
    void* user_data;
    struct zuro_task task;
};

static void s_schedule_cross_thread_tasks(struct zuro_task* task, void* arg, enum zuro_task_status status);
static void s_gather_statistics_task(struct zuro_task* task, void* arg, enum zuro_task_status status);
static void s_window_update_task(struct zuro_channel_task* task, void* arg, enum zuro_task_status status);

// Every loop keeps one message pool, made by the first channel set up on it and freed with the loop.
static int s_message_pool_key;

// The local object is embedded beside the pool, so one allocation holds both the loop's entry and
// what it points to, and one release frees both.
struct loop_message_pool {
    struct zuro_event_loop_local_object local_object;
    struct zuro_message_pool pool;
};

// Called when the loop drops the object. The allocator is copied out first, because it is stored
// inside the pool that is about to be cleaned up and freed.
static void s_on_message_pool_removed(struct zuro_event_loop_local_object* object) {
    struct loop_message_pool* owned = object->object;
    ZURO_LOGF_TRACE(ZURO_LS_IO_CHANNEL,
                    "static: message pool %p has been purged from the event-loop: likely because of shutdown",
                    (void*)&owned->pool);
    struct zuro_allocator* alloc = owned->pool.alloc;
    zuro_message_pool_clean_up(&owned->pool);
    zuro_mem_release(alloc, owned);
}

// Finds the loop's pool or creates it, returning NULL on failure with nothing left allocated. It
// runs from the setup task, on the loop thread, so two channels on one loop cannot both find the
// pool absent and create it.
static struct zuro_message_pool* s_loop_message_pool(struct zuro_channel* channel) {
    struct zuro_event_loop_local_object existing;
    if (zuro_event_loop_fetch_local_object(channel->loop, &s_message_pool_key, &existing) == ZURO_OP_SUCCESS) {
        struct loop_message_pool* owned = existing.object;
        ZURO_LOGF_DEBUG(ZURO_LS_IO_CHANNEL, "id=%p: message pool %p found in event-loop local storage: using it.",
                        (void*)channel, (void*)&owned->pool);
        return &owned->pool;
    }
    // The loop's allocator is used rather than the channel's, because the pool outlives the
    // channel that happened to create it.
    struct zuro_allocator* alloc = channel->loop->alloc;
    struct loop_message_pool* owned = zuro_mem_calloc(alloc, 1, sizeof(*owned));
    if (owned == NULL) return NULL;
    struct zuro_message_pool_creation_args args = {
        .application_data_msg_data_size = g_zuro_channel_max_fragment_size,
        .application_data_msg_count = 4,
        .small_block_msg_data_size = 128,
        .small_block_msg_count = 4,
    };
    if (zuro_message_pool_init(&owned->pool, alloc, &args)) {
        zuro_mem_release(alloc, owned);
        return NULL;
    }
    ZURO_LOGF_DEBUG(ZURO_LS_IO_CHANNEL,
                    "id=%p: no message pool is currently stored in the event-loop local storage, adding %p with max "
                    "message size %zu, message count 4, with 4 small blocks of 128 bytes.",
                    (void*)channel, (void*)&owned->pool, g_zuro_channel_max_fragment_size);
    owned->local_object.key = &s_message_pool_key;
    owned->local_object.object = owned;
    owned->local_object.on_object_removed = s_on_message_pool_removed;
    if (zuro_event_loop_put_local_object(channel->loop, &owned->local_object)) {
        zuro_message_pool_clean_up(&owned->pool);
        zuro_mem_release(alloc, owned);
        return NULL;
    }
    return &owned->pool;
}

// Finishes setup on the loop thread. The channel becomes active only if the task really ran and a
// pool was obtained. The state is set before the callback, so the callback already sees an active
// channel and can acquire messages.
static void s_on_channel_setup_complete(struct zuro_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    struct setup_args* setup = arg;
    struct zuro_channel* channel = setup->channel;
    ZURO_LOGF_DEBUG(ZURO_LS_IO_CHANNEL, "id=%p: setup complete, notifying caller.", (void*)channel);
    if (status == ZURO_TASK_STATUS_RUN_READY) channel->msg_pool = s_loop_message_pool(channel);
    if (status == ZURO_TASK_STATUS_RUN_READY && channel->msg_pool != NULL) {
        channel->channel_state = ZURO_CHANNEL_ACTIVE;
        setup->on_setup_completed(channel, 0, setup->user_data);
    } else {
        // The callback tells success from failure by the code alone, so a failure that left no
        // last error is reported as ZURO_ERROR_UNKNOWN instead of 0.
        int error = zuro_last_error();
        setup->on_setup_completed(channel, error != 0 ? error : ZURO_ERROR_UNKNOWN, setup->user_data);
    }
    // This may be the last hold. If the creator called zuro_channel_destroy before or during the
    // callback, the count goes from 1 to 0 here and the channel is freed at once, so nothing below
    // may touch it.
    zuro_channel_release_hold(channel);
    zuro_mem_release(setup->alloc, setup);
}

// Returns before setup is finished. If the caller is not on the loop thread, the setup callback
// may even run before this function returns, so the callback should use the channel pointer passed
// to it rather than one the caller has yet to store.
struct zuro_channel* zuro_channel_new(struct zuro_allocator* alloc, const struct zuro_channel_options* options) {
    struct zuro_channel* channel = zuro_mem_calloc(alloc, 1, sizeof(*channel));
    ZURO_LOGF_DEBUG(ZURO_LS_IO_CHANNEL, "id=%p: Beginning creation and setup of new channel.", (void*)channel);
    channel->alloc = alloc;
    channel->loop = options->event_loop;
    channel->on_shutdown_completed = options->on_shutdown_completed;
    channel->shutdown_user_data = options->shutdown_user_data;
    // Both holds must exist before the setup task is scheduled, since that task releases one of
    // them as soon as it ends.
    __atomic_store_n(&channel->refcount, 2, __ATOMIC_RELEASE);
    if (zuro_array_list_init_dynamic(&channel->statistic_list, alloc, 5, sizeof(void*))) {
        zuro_mem_release(alloc, channel);
        return NULL;
    }
    zuro_task_init(&channel->statistics_task, s_gather_statistics_task, channel, "gather_statistics");
    zuro_linked_list_init(&channel->channel_thread_tasks);
    zuro_linked_list_init(&channel->cross_thread.list);
    zuro_mutex_init(&channel->cross_thread.lock);
    zuro_task_init(&channel->cross_thread.scheduling_task, s_schedule_cross_thread_tasks, channel,
                   "schedule_cross_thread_tasks");
    if (options->enable_read_back_pressure) {
        channel->read_back_pressure_enabled = true;
        channel->window_update_batch_emit_threshold = WINDOW_UPDATE_THRESHOLD;
    }
    zuro_channel_task_init(&channel->window_update_task, s_window_update_task, channel, "window update task");

    struct setup_args* setup = zuro_mem_calloc(alloc, 1, sizeof(*setup));
    setup->alloc = alloc;
    setup->channel = channel;
    setup->on_setup_completed = options->on_setup_completed;
    setup->user_data = options->setup_user_data;
    zuro_task_init(&setup->task, s_on_channel_setup_complete, setup, "on_channel_setup_complete");
    // Keeps the loop's group alive for as long as the channel may schedule tasks on it. The
    // matching release is in s_final_channel_deletion.
    zuro_event_loop_group_acquire_from_event_loop(channel->loop);
    zuro_event_loop_schedule_task_now(channel->loop, &setup->task);
    return channel;
}

struct zuro_event_loop* zuro_channel_get_event_loop(struct zuro_channel* channel) {
    return channel->loop;
}

struct zuro_channel_slot* zuro_channel_get_first_slot(struct zuro_channel* channel) {
    return channel->first;
}

enum zuro_channel_state zuro_channel_get_state(struct zuro_channel* channel) {
    return channel->channel_state;
}

// Frees the slots from left to right, destroying each handler before its slot. It must run on the
// loop thread, since it cancels a loop task.
static void s_final_channel_deletion(struct zuro_channel* channel) {
    if (channel->first == NULL || channel->first->handler == NULL) channel->channel_state = ZURO_CHANNEL_SHUT_DOWN;
    struct zuro_channel_slot* current = channel->first;
    while (current != NULL) {
        // Read before the slot is released, as the link lives inside the slot.
        struct zuro_channel_slot* next = current->adj_right;
        if (current->handler != NULL) zuro_channel_handler_destroy(current->handler);
        zuro_mem_release(current->alloc, current);
        current = next;
    }
    zuro_array_list_clean_up(&channel->statistic_list);
    if (channel->statistics_handler != NULL) {
        zuro_crt_statistics_handler_destroy(channel->statistics_handler);
        // Cleared before the cancel, so that if the statistics task is run as canceled it finds no
        // handler and returns without touching the destroyed one.
        channel->statistics_handler = NULL;
        zuro_event_loop_cancel_task(channel->loop, &channel->statistics_task);
    }
    zuro_event_loop_group_release_from_event_loop(channel->loop);
    zuro_mutex_clean_up(&channel->cross_thread.lock);
    zuro_mem_release(channel->alloc, channel);
}

static void s_final_channel_deletion_task(struct zuro_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    (void)status;
    s_final_channel_deletion(arg);
}

void zuro_channel_acquire_hold(struct zuro_channel* channel) {
    __atomic_fetch_add(&channel->refcount, 1, __ATOMIC_ACQ_REL);
}

// Only the caller that takes the count to zero goes on to delete. Off the loop thread, deletion is
// handed over through a task embedded in the channel itself, so that the hand-over needs no
// allocation.
void zuro_channel_release_hold(struct zuro_channel* channel) {
    if (__atomic_sub_fetch(&channel->refcount, 1, __ATOMIC_ACQ_REL) != 0) return;
    if (zuro_event_loop_thread_is_callers_thread(channel->loop)) {
        s_final_channel_deletion(channel);
    } else {
        zuro_task_init(&channel->deletion_task, s_final_channel_deletion_task, channel, "final_channel_deletion");
        zuro_event_loop_schedule_task_now(channel->loop, &channel->deletion_task);
    }
}

void zuro_channel_destroy(struct zuro_channel* channel) {
    ZURO_LOGF_DEBUG(ZURO_LS_IO_CHANNEL, "id=%p: destroying channel.", (void*)channel);
    zuro_channel_release_hold(channel);
}

// Clears out the tasks still pending, then tells the owner. The callback comes last, because the
// owner may drop the final hold in it, and the channel is not touched afterwards.
static void s_shutdown_completion_task(struct zuro_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    (void)status;
    struct zuro_channel* channel = arg;
    // Each pass takes the front node again, so the loop moves on only because canceling a task
    // reaches s_channel_task_run, which unlinks it. Tasks scheduled by those callbacks do not
    // prolong the loop: the state is already shut down, so they are run as canceled on the spot.
    while (!zuro_linked_list_empty(&channel->channel_thread_tasks)) {
        struct zuro_linked_list_node* node = zuro_linked_list_front(&channel->channel_thread_tasks);
        struct zuro_channel_task* channel_task = ZURO_CONTAINER_OF(node, struct zuro_channel_task, node);
        ZURO_LOGF_DEBUG(ZURO_LS_IO_CHANNEL, "id=%p: during shutdown, canceling task %p", (void*)channel,
                        (void*)channel_task);
        zuro_event_loop_cancel_task(channel->loop, &channel_task->wrapper_task);
    }
    // The lock is dropped before the cancel, because the canceled scheduling task takes it again
    // to empty the list. No entry can arrive in between, as is_channel_shut_down was set earlier
    // under this lock.
    zuro_mutex_lock(&channel->cross_thread.lock);
    bool cross_thread_pending = !zuro_linked_list_empty(&channel->cross_thread.list);
    zuro_mutex_unlock(&channel->cross_thread.lock);
    if (cross_thread_pending) zuro_event_loop_cancel_task(channel->loop, &channel->cross_thread.scheduling_task);
    if (channel->on_shutdown_completed != NULL) {
        channel->on_shutdown_completed(channel, channel->shutdown_notify.error_code, channel->shutdown_user_data);
    }
}

// Ends shutdown. The flag for other threads is set under the lock, so a task from such a thread is
// either already in the list, where the completion task will find it, or sees the flag and is
// canceled by its own caller.
static void s_mark_shut_down(struct zuro_channel* channel, int error_code) {
    channel->channel_state = ZURO_CHANNEL_SHUT_DOWN;
    ZURO_LOGF_TRACE(ZURO_LS_IO_CHANNEL, "id=%p: shutdown completed", (void*)channel);
    zuro_mutex_lock(&channel->cross_thread.lock);
    channel->cross_thread.is_channel_shut_down = true;
    zuro_mutex_unlock(&channel->cross_thread.lock);
    channel->shutdown_notify.error_code = error_code;
    if (channel->on_shutdown_completed != NULL) {
        zuro_task_init(&channel->shutdown_notify.task, s_shutdown_completion_task, channel,
                       "on_channel_shutdown_complete");
        zuro_event_loop_schedule_task_now(channel->loop, &channel->shutdown_notify.task);
    }
}

// Starts the read pass at the first slot. From there the handlers drive it by calling
// zuro_channel_slot_on_handler_shutdown_complete, at once or later. With no first handler there is
// nobody to carry the passes, so the channel is marked shut down directly.
static void s_shutdown_task(struct zuro_channel_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    (void)status;
    struct zuro_channel* channel = arg;
    if (channel->channel_state > ZURO_CHANNEL_ACTIVE) return;
    ZURO_LOGF_DEBUG(ZURO_LS_IO_CHANNEL, "id=%p: beginning shutdown process", (void*)channel);
    channel->channel_state = ZURO_CHANNEL_SHUTTING_DOWN;
    int error_code = channel->cross_thread.shutdown_error_code;
    struct zuro_channel_slot* slot = channel->first;
    if (slot != NULL && slot->handler != NULL) {
        ZURO_LOGF_TRACE(ZURO_LS_IO_CHANNEL, "id=%p: shutting down slot %p (the first one) in the read direction",
                        (void*)channel, (void*)slot);
        ZURO_LOGF_TRACE(ZURO_LS_IO_CHANNEL,
                        "id=%p: shutting down slot %p, with handler %p in read direction with error code %d : %s",
                        (void*)channel, (void*)slot, (void*)slot->handler, error_code, zuro_error_name(error_code));
        slot->handler->vtable->shutdown(slot->handler, slot, ZURO_CHANNEL_DIR_READ, error_code, false);
    } else {
        s_mark_shut_down(channel, error_code);
    }
}

// May be called from any thread, and more than once. Only the first call counts: after a shutdown
// with error 5, one with error 7 returns success and its code is dropped, because shutdown_pending
// is not reset.
int zuro_channel_shutdown(struct zuro_channel* channel, int error_code) {
    zuro_mutex_lock(&channel->cross_thread.lock);
    if (channel->cross_thread.shutdown_pending) {
        ZURO_LOGF_DEBUG(ZURO_LS_IO_CHANNEL, "id=%p: Channel shutdown is already pending, not scheduling another.",
                        (void*)channel);
        zuro_mutex_unlock(&channel->cross_thread.lock);
        return ZURO_OP_SUCCESS;
    }
    channel->cross_thread.shutdown_pending = true;
    channel->cross_thread.shutdown_error_code = error_code;
    zuro_channel_task_init(&channel->cross_thread.shutdown_task, s_shutdown_task, channel, "channel_shutdown");
    // Released before scheduling, because s_schedule_channel_task takes the same lock when called
    // off the loop thread.
    zuro_mutex_unlock(&channel->cross_thread.lock);
    ZURO_LOGF_TRACE(ZURO_LS_IO_CHANNEL, "id=%p: channel shutdown task is scheduled", (void*)channel);
    zuro_channel_schedule_task_now(channel, &channel->cross_thread.shutdown_task);
    return ZURO_OP_SUCCESS;
}

static void s_write_shutdown_task(struct zuro_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    (void)status;
    struct zuro_channel* channel = arg;
    struct zuro_channel_slot* slot = channel->shutdown_notify.slot;
    slot->handler->vtable->shutdown(slot->handler, slot, ZURO_CHANNEL_DIR_WRITE, channel->shutdown_notify.error_code,
                                    channel->shutdown_notify.free_scarce_resources_immediately);
}

// Each handler reports here when it has finished one direction, and this moves on to its
// neighbour. With three slots, the read pass visits first, middle, last; a task then starts the
// write pass, which visits last, middle, first, and the channel is marked shut down. A handler may
// change the error code on the way, since the neighbour gets the value reported here. A slot
// without a handler ends the pass at that point.
int zuro_channel_slot_on_handler_shutdown_complete(struct zuro_channel_slot* slot, enum zuro_channel_direction dir,
                                                   int err_code, bool free_scarce_resources_immediately) {
    struct zuro_channel* channel = slot->channel;
    ZURO_LOGF_DEBUG(ZURO_LS_IO_CHANNEL, "id=%p: handler %p shutdown in %s dir completed.", (void*)channel,
                    (void*)slot->handler, dir == ZURO_CHANNEL_DIR_READ ? "read" : "write");
    if (channel->channel_state == ZURO_CHANNEL_SHUT_DOWN) return ZURO_OP_SUCCESS;
    if (dir == ZURO_CHANNEL_DIR_READ) {
        if (slot->adj_right != NULL && slot->adj_right->handler != NULL) {
            return slot->adj_right->handler->vtable->shutdown(slot->adj_right->handler, slot->adj_right, dir, err_code,
                                                              free_scarce_resources_immediately);
        }
        // The read pass reached the last slot: the write pass starts there, from a fresh task.
        channel->shutdown_notify.slot = slot;
        channel->shutdown_notify.error_code = err_code;
        channel->shutdown_notify.free_scarce_resources_immediately = free_scarce_resources_immediately;
        zuro_task_init(&channel->shutdown_notify.task, s_write_shutdown_task, channel, "channel_write_shutdown");
        zuro_event_loop_schedule_task_now(channel->loop, &channel->shutdown_notify.task);
        return ZURO_OP_SUCCESS;
    }
    if (slot->adj_left != NULL && slot->adj_left->handler != NULL) {
        return slot->adj_left->handler->vtable->shutdown(slot->adj_left->handler, slot->adj_left, dir, err_code,
                                                         free_scarce_resources_immediately);
    }
    s_mark_shut_down(channel, err_code);
    return ZURO_OP_SUCCESS;
}

int zuro_channel_slot_shutdown(struct zuro_channel_slot* slot, enum zuro_channel_direction dir, int err_code,
                               bool free_scarce_resources_immediately) {
    return slot->handler->vtable->shutdown(slot->handler, slot, dir, err_code, free_scarce_resources_immediately);
}

// The first slot made for an empty channel becomes its head at once. Later ones stay outside the
// chain until they are inserted.
struct zuro_channel_slot* zuro_channel_slot_new(struct zuro_channel* channel) {
    struct zuro_channel_slot* slot = zuro_mem_calloc(channel->alloc, 1, sizeof(*slot));
    slot->alloc = channel->alloc;
    slot->channel = channel;
    if (channel->first == NULL) channel->first = slot;
    return slot;
}

// Gives each slot the sum of the overheads of the handlers to its left, leaving out its own. With
// handlers that add 5, 20 and 0 bytes, the three slots get 0, 5 and 25. The walk starts at the
// head, so a slot not yet linked in keeps its old value.
static void s_update_overheads(struct zuro_channel* channel) {
    size_t overhead = 0;
    for (struct zuro_channel_slot* slot = channel->first; slot != NULL; slot = slot->adj_right) {
        slot->upstream_message_overhead = overhead;
        if (slot->handler != NULL) overhead += slot->handler->vtable->message_overhead(slot->handler);
    }
}

int zuro_channel_slot_insert_end(struct zuro_channel* channel, struct zuro_channel_slot* to_add) {
    // The head is already in the chain, so adding it again would link it into a loop. An empty
    // channel has no end to insert after.
    if (channel->first == NULL || channel->first == to_add) return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    struct zuro_channel_slot* last = channel->first;
    while (last->adj_right != NULL) last = last->adj_right;
    return zuro_channel_slot_insert_right(last, to_add);
}

// Expects a slot that is not yet in a chain, as its old links are overwritten. Overheads are not
// recomputed here; that happens when a handler is set.
int zuro_channel_slot_insert_right(struct zuro_channel_slot* slot, struct zuro_channel_slot* to_add) {
    to_add->adj_right = slot->adj_right;
    if (slot->adj_right != NULL) slot->adj_right->adj_left = to_add;
    slot->adj_right = to_add;
    to_add->adj_left = slot;
    return ZURO_OP_SUCCESS;
}

// Unlinks the slot before its handler is destroyed, so the overheads are recomputed without it and
// no neighbour still points to it. Both the handler and the slot are gone on return.
int zuro_channel_slot_remove(struct zuro_channel_slot* slot) {
    struct zuro_channel* channel = slot->channel;
    if (slot->adj_right != NULL) slot->adj_right->adj_left = slot->adj_left;
    if (slot == channel->first) channel->first = slot->adj_right;
    if (slot->adj_left != NULL) slot->adj_left->adj_right = slot->adj_right;
    s_update_overheads(channel);
    if (slot->handler != NULL) zuro_channel_handler_destroy(slot->handler);
    zuro_mem_release(slot->alloc, slot);
    return ZURO_OP_SUCCESS;
}

// Puts the new slot between the old one's neighbours, then destroys the old handler and frees the
// old slot. The new slot should not be linked anywhere else, since both its links are overwritten.
int zuro_channel_slot_replace(struct zuro_channel_slot* remove, struct zuro_channel_slot* new_slot) {
    struct zuro_channel* channel = remove->channel;
    new_slot->adj_left = remove->adj_left;
    if (remove->adj_left != NULL) remove->adj_left->adj_right = new_slot;
    new_slot->adj_right = remove->adj_right;
    if (remove->adj_right != NULL) remove->adj_right->adj_left = new_slot;
    if (remove == channel->first) channel->first = new_slot;
    s_update_overheads(channel);
    if (remove->handler != NULL) zuro_channel_handler_destroy(remove->handler);
    zuro_mem_release(remove->alloc, remove);
    return ZURO_OP_SUCCESS;
}

// Insert the slot first, so that the overhead walk reaches it and the window update can see its
// left neighbour. The initial window is not open on return: it joins the pending batch, and
// s_window_update_task grants it later.
int zuro_channel_slot_set_handler(struct zuro_channel_slot* slot, struct zuro_channel_handler* handler) {
    slot->handler = handler;
    handler->slot = slot;
    s_update_overheads(slot->channel);
    return zuro_channel_slot_increment_read_window(slot, handler->vtable->initial_window_size(handler));
}

void zuro_channel_handler_destroy(struct zuro_channel_handler* handler) {
    handler->vtable->destroy(handler);
}

static void s_check_window_update(struct zuro_channel_slot* slot);

// Hands the message straight to the neighbour's handler on the caller's stack. The neighbour must
// exist, and its handler is used without a check. On the window error the message is neither
// delivered nor released here.
int zuro_channel_slot_send_message(struct zuro_channel_slot* slot, struct zuro_io_message* message,
                                   enum zuro_channel_direction dir) {
    struct zuro_channel* channel = slot->channel;
    if (dir == ZURO_CHANNEL_DIR_WRITE) {
        ZURO_FATAL_ASSERT(slot->adj_left != NULL);
        ZURO_LOGF_TRACE(ZURO_LS_IO_CHANNEL,
                        "id=%p: sending write message of size %zu, from slot %p to slot %p with handler %p.",
                        (void*)channel, message->message_data.len, (void*)slot, (void*)slot->adj_left,
                        (void*)slot->adj_left->handler);
        return slot->adj_left->handler->vtable->process_write_message(slot->adj_left->handler, slot->adj_left, message);
    }
    ZURO_FATAL_ASSERT(slot->adj_right != NULL);
    struct zuro_channel_slot* right = slot->adj_right;
    // A message may use the window up exactly: with 100 bytes left, 100 pass and leave 0, while
    // 101 are refused.
    if (channel->read_back_pressure_enabled && right->window_size < message->message_data.len) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_CHANNEL,
                        "id=%p: sending message of size %zu, from slot %p to slot %p with handler %p, but this would "
                        "exceed the channel's read window, this is always a programming error.",
                        (void*)channel, message->message_data.len, (void*)slot, (void*)right, (void*)right->handler);
        return zuro_raise_error(ZURO_IO_CHANNEL_READ_WOULD_EXCEED_WINDOW);
    }
    ZURO_LOGF_TRACE(ZURO_LS_IO_CHANNEL, "id=%p: sending read message of size %zu, from slot %p to slot %p with handler %p.",
                    (void*)channel, message->message_data.len, (void*)slot, (void*)right, (void*)right->handler);
    if (channel->read_back_pressure_enabled) {
        // Charged before the handler runs, so a handler that opens its window again while
        // processing works from the reduced figure.
        right->window_size -= message->message_data.len;
        s_check_window_update(right);
    }
    return right->handler->vtable->process_read_message(right->handler, right, message);
}

// Tells how much a slot may send to the right. Increments still waiting in a batch are not
// counted. The last slot gets 0, having nobody to send to, and without back-pressure the answer is
// SIZE_MAX.
size_t zuro_channel_slot_downstream_read_window(struct zuro_channel_slot* slot) {
    if (slot->adj_right == NULL) return 0;
    return slot->channel->read_back_pressure_enabled ? slot->adj_right->window_size : SIZE_MAX;
}

size_t zuro_channel_slot_upstream_message_overhead(struct zuro_channel_slot* slot) {
    return slot->upstream_message_overhead;
}

// Unsigned addition wraps, so a sum smaller than an operand means overflow. SIZE_MAX + 16384 wraps
// to 16383, which is less than SIZE_MAX, so the result stays at SIZE_MAX and an unlimited window
// does not turn into a tiny one.
static size_t s_add_saturating(size_t a, size_t b) {
    return a + b < a ? SIZE_MAX : a + b;
}

// Schedules the update task when some increment is pending and the smallest window is at or below
// the threshold of 65536 bytes. At 65537 the increments go on collecting, which saves a pass
// through the chain for every small read.
static void s_check_window_update(struct zuro_channel_slot* slot) {
    struct zuro_channel* channel = slot->channel;
    if (!channel->read_back_pressure_enabled || channel->channel_state == ZURO_CHANNEL_SHUT_DOWN ||
        channel->window_update_scheduled) {
        return;
    }
    bool has_pending = slot->current_window_update_batch_size != 0;
    size_t min_window = slot->window_size;
    for (struct zuro_channel_slot* it = channel->first; it != NULL; it = it->adj_right) {
        // The head has no left neighbour to send it read messages, so its window does not count in
        // the search.
        if (it->adj_left == NULL) continue;
        if (it->window_size < min_window) min_window = it->window_size;
        if (it->current_window_update_batch_size != 0) has_pending = true;
    }
    if (!has_pending || min_window > channel->window_update_batch_emit_threshold) return;
    channel->window_update_scheduled = true;
    zuro_channel_schedule_task_now(channel, &channel->window_update_task);
}

// Walks from the last slot to the left, adding each batch to its slot's window and passing the
// same amount to the left handler. If that handler increments its own slot in turn, the amount is
// picked up by the next step, so one pass can carry an increment through the whole chain.
static void s_window_update_task(struct zuro_channel_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    struct zuro_channel* channel = arg;
    // Cleared first, even for a canceled run, so that increments made during the pass can schedule
    // another one.
    channel->window_update_scheduled = false;
    if (status != ZURO_TASK_STATUS_RUN_READY || channel->channel_state == ZURO_CHANNEL_SHUT_DOWN) return;
    struct zuro_channel_slot* slot = channel->first;
    while (slot != NULL && slot->adj_right != NULL) slot = slot->adj_right;
    for (; slot != NULL && slot->adj_left != NULL; slot = slot->adj_left) {
        struct zuro_channel_slot* left = slot->adj_left;
        // A batch whose left neighbour has no handler is kept for a later pass instead of being
        // lost.
        if (left->handler == NULL || slot->current_window_update_batch_size == 0) continue;
        size_t increment = slot->current_window_update_batch_size;
        // Zeroed before the handler is called, so that an increment made to this slot during the
        // call starts a new batch and is not wiped.
        slot->current_window_update_batch_size = 0;
        slot->window_size = s_add_saturating(slot->window_size, increment);
        if (left->handler->vtable->increment_read_window(left->handler, left, increment)) {
            ZURO_LOGF_ERROR(ZURO_LS_IO_CHANNEL, "channel %p: channel update task failed with status %d",
                            (void*)channel, zuro_last_error());
            zuro_channel_shutdown(channel, zuro_last_error_or_unknown());
            return;
        }
    }
}

// Only records the increment; the window itself grows in s_window_update_task. Without
// back-pressure, or once the channel is shut down, the call does nothing and still succeeds.
int zuro_channel_slot_increment_read_window(struct zuro_channel_slot* slot, size_t window) {
    struct zuro_channel* channel = slot->channel;
    if (channel->read_back_pressure_enabled && channel->channel_state < ZURO_CHANNEL_SHUT_DOWN) {
        slot->current_window_update_batch_size = s_add_saturating(slot->current_window_update_batch_size, window);
        s_check_window_update(slot);
    }
    return ZURO_OP_SUCCESS;
}

// Needs a finished setup, since msg_pool is set there. Returns NULL if the pool cannot supply a
// message.
struct zuro_io_message* zuro_channel_acquire_message_from_pool(struct zuro_channel* channel,
                                                               enum zuro_io_message_type message_type,
                                                               size_t size_hint) {
    struct zuro_io_message* message = zuro_message_pool_acquire(channel->msg_pool, message_type, size_hint);
    if (message == NULL) return NULL;
    // The pool is shared by the channels of the loop, so the owner has to be set on each acquire.
    message->owning_channel = channel;
    ZURO_LOGF_TRACE(ZURO_LS_IO_CHANNEL,
                    "id=%p: acquired message %p of capacity %zu from pool %p. Requested size was %zu", (void*)channel,
                    (void*)message, message->message_data.capacity, (void*)channel->msg_pool, size_hint);
    return message;
}

// Leaves room for what the handlers to the left will add, so the finished message still fits one
// fragment: with 25 bytes of upstream overhead, 16384 - 25 = 16359 are requested. The assert keeps
// the subtraction from reaching zero or wrapping.
struct zuro_io_message* zuro_channel_slot_acquire_max_message_for_write(struct zuro_channel_slot* slot) {
    ZURO_FATAL_ASSERT(slot->upstream_message_overhead < g_zuro_channel_max_fragment_size);
    return zuro_channel_acquire_message_from_pool(slot->channel, ZURO_IO_MESSAGE_APPLICATION_DATA,
                                                  g_zuro_channel_max_fragment_size - slot->upstream_message_overhead);
}

// Clears the whole task, list node included, so it must not be used on a task that is still
// scheduled.
void zuro_channel_task_init(struct zuro_channel_task* channel_task, zuro_channel_task_fn* task_fn, void* arg,
                            const char* type_tag) {
    memset(channel_task, 0, sizeof(*channel_task));
    channel_task->task_fn = task_fn;
    channel_task->arg = arg;
    channel_task->type_tag = type_tag;
}

static void s_channel_task_run(struct zuro_task* task, void* arg, enum zuro_task_status status) {
    struct zuro_channel_task* channel_task = ZURO_CONTAINER_OF(task, struct zuro_channel_task, wrapper_task);
    struct zuro_channel* channel = arg;
    // Unlinked before the callback, which may schedule the same task again or free the memory it
    // lives in.
    zuro_linked_list_remove(&channel_task->node);
    // A task that comes due after shutdown is still called, but as canceled, so its owner can
    // clean up.
    if (channel->channel_state == ZURO_CHANNEL_SHUT_DOWN) status = ZURO_TASK_STATUS_CANCELED;
    channel_task->task_fn(channel_task, channel_task->arg, status);
}

static void s_register_on_loop(struct zuro_channel* channel, struct zuro_channel_task* task, uint64_t run_at) {
    zuro_linked_list_push_back(&channel->channel_thread_tasks, &task->node);
    if (run_at == 0) {
        zuro_event_loop_schedule_task_now(channel->loop, &task->wrapper_task);
    } else {
        zuro_event_loop_schedule_task_future(channel->loop, &task->wrapper_task, run_at);
    }
}

// Moves the tasks left by other threads onto the loop. The list is swapped out under the lock and
// handled after it is released, so callbacks can schedule more work without deadlock. The swap
// leaves the shared list empty, so the next task from outside schedules this one again.
static void s_schedule_cross_thread_tasks(struct zuro_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    struct zuro_channel* channel = arg;
    struct zuro_linked_list tasks;
    zuro_linked_list_init(&tasks);
    zuro_mutex_lock(&channel->cross_thread.lock);
    zuro_linked_list_swap_contents(&tasks, &channel->cross_thread.list);
    zuro_mutex_unlock(&channel->cross_thread.lock);
    if (channel->channel_state == ZURO_CHANNEL_SHUT_DOWN) status = ZURO_TASK_STATUS_CANCELED;
    while (!zuro_linked_list_empty(&tasks)) {
        struct zuro_linked_list_node* node = zuro_linked_list_pop_front(&tasks);
        struct zuro_channel_task* channel_task = ZURO_CONTAINER_OF(node, struct zuro_channel_task, node);
        if (channel_task->wrapper_task.timestamp != 0 && status == ZURO_TASK_STATUS_RUN_READY) {
            s_register_on_loop(channel, channel_task, channel_task->wrapper_task.timestamp);
        } else if (status == ZURO_TASK_STATUS_RUN_READY) {
            s_register_on_loop(channel, channel_task, 0);
        } else {
            // These tasks are not on channel_thread_tasks, so the callback is called directly
            // instead of through s_channel_task_run, which would unlink the node.
            channel_task->task_fn(channel_task, channel_task->arg, status);
        }
    }
}

// Every task passed in gets its callback called, with canceled status if the channel is already
// shut down. In that case the callback runs inside this call, on the caller's thread, so a caller
// must not hold a lock that the callback needs.
static void s_schedule_channel_task(struct zuro_channel* channel, struct zuro_channel_task* channel_task,
                                    uint64_t run_at) {
    zuro_task_init(&channel_task->wrapper_task, s_channel_task_run, channel, channel_task->type_tag);
    // Carries the due time across threads for s_schedule_cross_thread_tasks to read back; 0 means
    // as soon as possible.
    channel_task->wrapper_task.timestamp = run_at;
    if (zuro_event_loop_thread_is_callers_thread(channel->loop)) {
        ZURO_LOGF_TRACE(ZURO_LS_IO_CHANNEL, "id=%p: scheduling task with wrapper task id %p.", (void*)channel,
                        (void*)&channel_task->wrapper_task);
        if (channel->channel_state == ZURO_CHANNEL_SHUT_DOWN) {
            ZURO_LOGF_DEBUG(ZURO_LS_IO_CHANNEL,
                            "id=%p: Running %s channel task immediately as canceled due to shut down channel",
                            (void*)channel, channel_task->type_tag);
            channel_task->task_fn(channel_task, channel_task->arg, ZURO_TASK_STATUS_CANCELED);
            return;
        }
        s_register_on_loop(channel, channel_task, run_at);
        return;
    }
    ZURO_LOGF_TRACE(ZURO_LS_IO_CHANNEL,
                    "id=%p: scheduling task with wrapper task id %p from outside the event-loop thread.",
                    (void*)channel, (void*)&channel_task->wrapper_task);
    zuro_mutex_lock(&channel->cross_thread.lock);
    if (channel->cross_thread.is_channel_shut_down) {
        zuro_mutex_unlock(&channel->cross_thread.lock);
        channel_task->task_fn(channel_task, channel_task->arg, ZURO_TASK_STATUS_CANCELED);
        return;
    }
    // Only the task that finds the list empty schedules the drain; later ones are picked up by the
    // same run. Testing, adding and scheduling under one lock keeps the drain from emptying the
    // list in between, which would leave a task stranded or scheduling_task queued twice.
    bool was_empty = zuro_linked_list_empty(&channel->cross_thread.list);
    zuro_linked_list_push_back(&channel->cross_thread.list, &channel_task->node);
    if (was_empty) zuro_event_loop_schedule_task_now(channel->loop, &channel->cross_thread.scheduling_task);
    zuro_mutex_unlock(&channel->cross_thread.lock);
}

void zuro_channel_schedule_task_now(struct zuro_channel* channel, struct zuro_channel_task* task) {
    s_schedule_channel_task(channel, task, 0);
}

void zuro_channel_schedule_task_future(struct zuro_channel* channel, struct zuro_channel_task* task,
                                       uint64_t run_at_nanos) {
    s_schedule_channel_task(channel, task, run_at_nanos);
}

int zuro_channel_current_clock_time(struct zuro_channel* channel, uint64_t* time_nanos) {
    return zuro_event_loop_current_clock_time(channel->loop, time_nanos);
}

bool zuro_channel_thread_is_callers_thread(struct zuro_channel* channel) {
    return zuro_event_loop_thread_is_callers_thread(channel->loop);
}

// Not every handler keeps statistics, so the vtable entry may be NULL and is then skipped.
static void s_reset_handler_statistics(struct zuro_channel* channel) {
    for (struct zuro_channel_slot* slot = channel->first; slot != NULL; slot = slot->adj_right) {
        struct zuro_channel_handler* handler = slot->handler;
        if (handler != NULL && handler->vtable->reset_statistics != NULL) handler->vtable->reset_statistics(handler);
    }
}

// Collects one interval's records, hands them over and schedules itself again. The chain of runs
// ends when the handler is removed or shutdown has begun, because the early return schedules
// nothing.
static void s_gather_statistics_task(struct zuro_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    struct zuro_channel* channel = arg;
    if (status != ZURO_TASK_STATUS_RUN_READY || channel->statistics_handler == NULL ||
        channel->channel_state == ZURO_CHANNEL_SHUTTING_DOWN || channel->channel_state == ZURO_CHANNEL_SHUT_DOWN) {
        return;
    }
    uint64_t now_ns = 0;
    if (zuro_channel_current_clock_time(channel, &now_ns)) return;
    uint64_t now_ms = zuro_timestamp_convert(now_ns, ZURO_TIMESTAMP_NANOS, ZURO_TIMESTAMP_MILLIS, NULL);
    zuro_array_list_clear(&channel->statistic_list);
    for (struct zuro_channel_slot* slot = channel->first; slot != NULL; slot = slot->adj_right) {
        struct zuro_channel_handler* handler = slot->handler;
        if (handler != NULL && handler->vtable->gather_statistics != NULL) {
            handler->vtable->gather_statistics(handler, &channel->statistic_list);
        }
    }
    struct zuro_crt_statistics_sample_interval interval = {
        .begin_time_ms = channel->statistics_interval_start_time_ms,
        .end_time_ms = now_ms,
    };
    zuro_crt_statistics_handler_process_statistics(channel->statistics_handler, &interval, &channel->statistic_list,
                                                   channel);
    // The handler may have shut the channel down: that stops the sampling, but the counters still restart.
    s_reset_handler_statistics(channel);
    uint64_t report_interval_ms = zuro_crt_statistics_handler_get_report_interval_ms(channel->statistics_handler);
    // The loop counts in nanoseconds and the handler in milliseconds: with an interval of 1000 ms,
    // the next run is due at now_ns + 1000000000.
    zuro_event_loop_schedule_task_future(
        channel->loop, &channel->statistics_task,
        now_ns + zuro_timestamp_convert(report_interval_ms, ZURO_TIMESTAMP_MILLIS, ZURO_TIMESTAMP_NANOS, NULL));
    // The next interval begins exactly where this one ended, so a late run makes an interval
    // longer but leaves no gap.
    channel->statistics_interval_start_time_ms = now_ms;
}

// Replaces the current handler, or just removes it when given NULL. Must be called on the loop
// thread, since it touches the statistics task and the slots. The new handler is stored last: if
// the clock fails, the old one is already gone and the caller still owns the new one.
int zuro_channel_set_statistics_handler(struct zuro_channel* channel, struct zuro_crt_statistics_handler* handler) {
    ZURO_FATAL_ASSERT(zuro_channel_thread_is_callers_thread(channel));
    if (channel->statistics_handler != NULL) {
        zuro_crt_statistics_handler_destroy(channel->statistics_handler);
        // Set to NULL before the cancel, for the same reason as in s_final_channel_deletion.
        channel->statistics_handler = NULL;
        zuro_event_loop_cancel_task(channel->loop, &channel->statistics_task);
    }
    if (handler != NULL) {
        uint64_t now_ns = 0;
        if (zuro_channel_current_clock_time(channel, &now_ns)) return ZURO_OP_ERR;
        channel->statistics_interval_start_time_ms =
            zuro_timestamp_convert(now_ns, ZURO_TIMESTAMP_NANOS, ZURO_TIMESTAMP_MILLIS, NULL);
        // Counters are restarted so that the first report covers only the time since this handler
        // was installed.
        s_reset_handler_statistics(channel);
        uint64_t report_interval_ms = zuro_crt_statistics_handler_get_report_interval_ms(handler);
        zuro_event_loop_schedule_task_future(
            channel->loop, &channel->statistics_task,
            now_ns + zuro_timestamp_convert(report_interval_ms, ZURO_TIMESTAMP_MILLIS, ZURO_TIMESTAMP_NANOS, NULL));
    }
    channel->statistics_handler = handler;
    return ZURO_OP_SUCCESS;
}

// Asks only the head of the chain to read, as that is where read data enters. It does nothing if
// the head has no handler or the handler does not support the call.
void zuro_channel_trigger_read(struct zuro_channel* channel) {
    struct zuro_channel_slot* slot = channel->first;
    if (slot != NULL && slot->handler != NULL && slot->handler->vtable->trigger_read != NULL) {
        slot->handler->vtable->trigger_read(slot->handler);
    }
}
