#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "runtime/common/linked_list.h"
#include "runtime/common/priority_queue.h"

// A single-threaded queue of callbacks to run as soon as possible or at a given time, owned by one event
// loop. Tasks are linked intrusively, so queuing an immediate task allocates nothing.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_task;

enum zuro_task_status {
    ZURO_TASK_STATUS_RUN_READY = 0,
    ZURO_TASK_STATUS_CANCELED = 1,
};

typedef void(zuro_task_fn)(struct zuro_task* task, void* arg, enum zuro_task_status);

struct zuro_task {
    zuro_task_fn* fn;
    void* arg;
    // In the clock unit of the owner; 0 for immediate tasks.
    uint64_t timestamp;
    struct zuro_linked_list_node node;
    struct zuro_priority_queue_node priority_queue_node;
    const char* type_tag;
    bool scheduled;
};

struct zuro_task_scheduler {
    struct zuro_allocator* alloc;
    struct zuro_priority_queue timed_queue;
    // Timed tasks sorted by time, used only when the heap cannot grow.
    struct zuro_linked_list timed_list;
    struct zuro_linked_list asap_list;
};

void zuro_task_init(struct zuro_task* task, zuro_task_fn* fn, void* arg, const char* type_tag);
void zuro_task_run(struct zuro_task* task, enum zuro_task_status status);
int zuro_task_scheduler_init(struct zuro_task_scheduler* scheduler, struct zuro_allocator* alloc);
void zuro_task_scheduler_clean_up(struct zuro_task_scheduler* scheduler);
bool zuro_task_scheduler_is_valid(const struct zuro_task_scheduler* scheduler);
bool zuro_task_scheduler_has_tasks(const struct zuro_task_scheduler* scheduler, uint64_t* next_task_time);
void zuro_task_scheduler_schedule_now(struct zuro_task_scheduler* scheduler, struct zuro_task* task);
void zuro_task_scheduler_schedule_future(struct zuro_task_scheduler* scheduler, struct zuro_task* task,
                                         uint64_t time_to_run);
void zuro_task_scheduler_cancel_task(struct zuro_task_scheduler* scheduler, struct zuro_task* task);
void zuro_task_scheduler_run_all(struct zuro_task_scheduler* scheduler, uint64_t current_time);
const char* zuro_task_status_to_c_str(enum zuro_task_status status);

#ifdef __cplusplus
}
#endif
