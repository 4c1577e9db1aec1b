/*
 * Runs callbacks at once or at a given time, always on the thread that calls in. Immediate tasks
 * wait in asap_list and timed ones in a heap, with a sorted list as the fallback when the heap
 * cannot take one. A run first gathers everything due into a local list and only then calls back,
 * so callbacks may schedule and cancel freely. Tasks are linked in place, so the caller must keep
 * each one alive and unmoved until its callback starts.
 */
#include "runtime/common/task_scheduler.h"

#include <string.h>

#include "runtime/common/error.h"
#include "runtime/common/logging.h"

#define DEFAULT_QUEUE_SIZE 7

// Zeroing matters beyond the fields set here: cancel reads node.next and scheduled to find out
// where a task is queued. Do not call this on a task that is still queued, as its links would be
// lost.
void zuro_task_init(struct zuro_task* task, zuro_task_fn* fn, void* arg, const char* type_tag) {
    memset(task, 0, sizeof(*task));
    task->fn = fn;
    task->arg = arg;
    task->type_tag = type_tag;
}

const char* zuro_task_status_to_c_str(enum zuro_task_status status) {
    switch (status) {
        case ZURO_TASK_STATUS_RUN_READY: return "<Running>";
        case ZURO_TASK_STATUS_CANCELED: return "<Canceled>";
        default: return "<Unknown>";
    }
}

void zuro_task_run(struct zuro_task* task, enum zuro_task_status status) {
    ZURO_LOGF_TRACE(ZURO_LS_COMMON_TASK_SCHEDULER, "id=%p: Running %s task with %s status", (void*)task, task->type_tag,
                    zuro_task_status_to_c_str(status));
    // Cleared before the callback, which may schedule the same task again or free it. For that
    // reason nothing touches the task after fn returns.
    task->scheduled = false;
    task->fn(task, task->arg, status);
}

static int s_compare_timestamps(const void* a, const void* b) {
    uint64_t a_time = (*(struct zuro_task* const*)a)->timestamp;
    uint64_t b_time = (*(struct zuro_task* const*)b)->timestamp;
    // Comparing instead of subtracting avoids squeezing a 64-bit difference into an int, where the
    // sign could change.
    return a_time > b_time;
}

int zuro_task_scheduler_init(struct zuro_task_scheduler* scheduler, struct zuro_allocator* alloc) {
    memset(scheduler, 0, sizeof(*scheduler));
    if (zuro_priority_queue_init_dynamic(&scheduler->timed_queue, alloc, DEFAULT_QUEUE_SIZE, sizeof(struct zuro_task*),
                                         s_compare_timestamps)) {
        return ZURO_OP_ERR;
    }
    // Set only once the queue exists. After a failed init it stays null, so the scheduler counts
    // as invalid and clean-up returns at once.
    scheduler->alloc = alloc;
    zuro_linked_list_init(&scheduler->timed_list);
    zuro_linked_list_init(&scheduler->asap_list);
    return ZURO_OP_SUCCESS;
}

bool zuro_task_scheduler_is_valid(const struct zuro_task_scheduler* scheduler) {
    return scheduler && scheduler->alloc && zuro_priority_queue_is_valid(&scheduler->timed_queue) &&
           zuro_linked_list_is_valid(&scheduler->asap_list) && zuro_linked_list_is_valid(&scheduler->timed_list);
}

static void s_run_all(struct zuro_task_scheduler* scheduler, uint64_t current_time, enum zuro_task_status status);

void zuro_task_scheduler_clean_up(struct zuro_task_scheduler* scheduler) {
    if (!zuro_task_scheduler_is_valid(scheduler)) {
        return;
    }
    // Callbacks may schedule more work while they are being canceled: repeat until nothing is left.
    while (zuro_task_scheduler_has_tasks(scheduler, NULL)) {
        // The largest time makes every timed task due, however far ahead it lies. The loop ends
        // only when callbacks stop scheduling, so a task must not keep rescheduling itself after a
        // canceled status.
        s_run_all(scheduler, UINT64_MAX, ZURO_TASK_STATUS_CANCELED);
    }
    zuro_priority_queue_clean_up(&scheduler->timed_queue);
    // Clears alloc as well, which makes a second clean-up return at the validity check.
    memset(scheduler, 0, sizeof(*scheduler));
}

// Reports the earliest time at which a run would find work: 0 if an immediate task waits,
// otherwise the smaller of the first times in the list and the heap. Without tasks it stores
// UINT64_MAX, which is also a possible task time, so rely on the returned flag. next_task_time may
// be null.
bool zuro_task_scheduler_has_tasks(const struct zuro_task_scheduler* scheduler, uint64_t* next_task_time) {
    bool has_tasks = false;
    uint64_t timestamp = UINT64_MAX;
    if (!zuro_linked_list_empty(&scheduler->asap_list)) {
        timestamp = 0;
        has_tasks = true;
    } else {
        if (!zuro_linked_list_empty(&scheduler->timed_list)) {
            struct zuro_task* first =
                ZURO_CONTAINER_OF(zuro_linked_list_front(&scheduler->timed_list), struct zuro_task, node);
            timestamp = first->timestamp;
            has_tasks = true;
        }
        void* top = NULL;
        if (zuro_priority_queue_size(&scheduler->timed_queue) > 0 &&
            zuro_priority_queue_top(&scheduler->timed_queue, &top) == ZURO_OP_SUCCESS) {
            struct zuro_task* heap_first = *(struct zuro_task**)top;
            if (heap_first->timestamp < timestamp) {
                timestamp = heap_first->timestamp;
            }
            has_tasks = true;
        }
    }
    if (next_task_time) {
        *next_task_time = timestamp;
    }
    return has_tasks;
}

void zuro_task_scheduler_schedule_now(struct zuro_task_scheduler* scheduler, struct zuro_task* task) {
    ZURO_LOGF_TRACE(ZURO_LS_COMMON_TASK_SCHEDULER, "id=%p: Scheduling %s task for immediate execution", (void*)task,
                    task->type_tag);
    task->timestamp = 0;
    zuro_priority_queue_node_init(&task->priority_queue_node);
    zuro_linked_list_push_back(&scheduler->asap_list, &task->node);
    task->scheduled = true;
}

void zuro_task_scheduler_schedule_future(struct zuro_task_scheduler* scheduler, struct zuro_task* task,
                                         uint64_t time_to_run) {
    ZURO_LOGF_TRACE(ZURO_LS_COMMON_TASK_SCHEDULER, "id=%p: Scheduling %s task for future execution at time %llu",
                    (void*)task, task->type_tag, (unsigned long long)time_to_run);
    task->timestamp = time_to_run;
    zuro_priority_queue_node_init(&task->priority_queue_node);
    // A null node.next is how cancel recognises a task held by the heap; a link left from an
    // earlier list would send it down the wrong branch.
    zuro_linked_list_node_reset(&task->node);
    if (zuro_priority_queue_push_ref(&scheduler->timed_queue, &task, &task->priority_queue_node)) {
        // The heap could not grow: keep the task in the sorted list instead, after equal times.
        struct zuro_linked_list_node* node = zuro_linked_list_begin(&scheduler->timed_list);
        // Passing over equal times keeps first come, first served: with 10, 20 and 30 in the list,
        // a new 20 goes just before the 30. If the list is empty, the loop ends at once and the
        // task goes before the end node.
        while (node != zuro_linked_list_end(&scheduler->timed_list) &&
               ZURO_CONTAINER_OF(node, struct zuro_task, node)->timestamp <= time_to_run) {
            node = zuro_linked_list_next(node);
        }
        zuro_linked_list_insert_before(node, &task->node);
    }
    task->scheduled = true;
}

// Takes the task out of wherever it waits and calls it back at once with the canceled status. A
// linked node means one of the lists, including the local list of a run in progress, so a callback
// can cancel a task due later in the same run. A task that was never scheduled is simply called
// back.
void zuro_task_scheduler_cancel_task(struct zuro_task_scheduler* scheduler, struct zuro_task* task) {
    if (task->node.next) {
        zuro_linked_list_remove(&task->node);
    } else if (task->scheduled) {
        struct zuro_task* removed = NULL;
        zuro_priority_queue_remove(&scheduler->timed_queue, &removed, &task->priority_queue_node);
    }
    zuro_task_run(task, ZURO_TASK_STATUS_CANCELED);
}

static void s_run_all(struct zuro_task_scheduler* scheduler, uint64_t current_time, enum zuro_task_status status) {
    struct zuro_linked_list running;
    zuro_linked_list_init(&running);
    // Emptying asap_list first means that whatever callbacks add to it waits for the next run, so
    // a task that reschedules itself cannot keep this one going forever.
    zuro_linked_list_move_all_back(&running, &scheduler->asap_list);

    while (!zuro_linked_list_empty(&scheduler->timed_list)) {
        struct zuro_task* list_first =
            ZURO_CONTAINER_OF(zuro_linked_list_front(&scheduler->timed_list), struct zuro_task, node);
        if (list_first->timestamp > current_time) {
            break;
        }
        void* top = NULL;
        struct zuro_task* heap_first = NULL;
        if (zuro_priority_queue_size(&scheduler->timed_queue) > 0 &&
            zuro_priority_queue_top(&scheduler->timed_queue, &top) == ZURO_OP_SUCCESS) {
            heap_first = *(struct zuro_task**)top;
        }
        // Merges the two sorted sources. With 10 and 20 in the list, 5 and 10 in the heap and a
        // current time of 15, the order is heap 5, list 10, heap 10: on equal times the list goes
        // first, and the last one is taken by the loop below.
        if (heap_first && heap_first->timestamp <= current_time && heap_first->timestamp < list_first->timestamp) {
            struct zuro_task* popped = NULL;
            zuro_priority_queue_pop(&scheduler->timed_queue, &popped);
            zuro_linked_list_push_back(&running, &popped->node);
        } else {
            zuro_linked_list_remove(&list_first->node);
            zuro_linked_list_push_back(&running, &list_first->node);
        }
    }

    // Takes the due heap tasks left over once the list is empty or its first task is not due;
    // usually the list is empty and this does all the work.
    void* top = NULL;
    while (zuro_priority_queue_size(&scheduler->timed_queue) > 0 &&
           zuro_priority_queue_top(&scheduler->timed_queue, &top) == ZURO_OP_SUCCESS &&
           (*(struct zuro_task**)top)->timestamp <= current_time) {
        struct zuro_task* popped = NULL;
        zuro_priority_queue_pop(&scheduler->timed_queue, &popped);
        zuro_linked_list_push_back(&running, &popped->node);
    }

    while (!zuro_linked_list_empty(&running)) {
        // Each task is unlinked before it runs, and the list is read afresh every time, because a
        // callback may cancel others still waiting in it.
        struct zuro_task* task = ZURO_CONTAINER_OF(zuro_linked_list_pop_front(&running), struct zuro_task, node);
        zuro_task_run(task, status);
    }
}

void zuro_task_scheduler_run_all(struct zuro_task_scheduler* scheduler, uint64_t current_time) {
    s_run_all(scheduler, current_time, ZURO_TASK_STATUS_RUN_READY);
}
