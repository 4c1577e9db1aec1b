#pragma once

#include <pthread.h>
#include <stdbool.h>
#include <stdint.h>

// Condition variables over the runtime mutex. The all-zero record is valid without init. Waiters may wake
// without a notification: callers wait through a predicate or re-test their condition.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_mutex;

struct zuro_condition_variable {
    pthread_cond_t condition_handle;
    bool initialized;
};

#define ZURO_CONDITION_VARIABLE_INIT \
    { .condition_handle = PTHREAD_COND_INITIALIZER, .initialized = true }

typedef bool(zuro_condition_predicate_fn)(void*);

int zuro_condition_variable_init(struct zuro_condition_variable* condition_variable);
void zuro_condition_variable_clean_up(struct zuro_condition_variable* condition_variable);
int zuro_condition_variable_notify_one(struct zuro_condition_variable* condition_variable);
int zuro_condition_variable_notify_all(struct zuro_condition_variable* condition_variable);
int zuro_condition_variable_wait(struct zuro_condition_variable* condition_variable, struct zuro_mutex* mutex);
int zuro_condition_variable_wait_pred(struct zuro_condition_variable* condition_variable, struct zuro_mutex* mutex,
                                      zuro_condition_predicate_fn* pred, void* pred_ctx);
// The time-out is in nanoseconds, waited in whole milliseconds rounded down; the all-ones value (and any
// time-out too large to express) waits without limit.
int zuro_condition_variable_wait_for(struct zuro_condition_variable* condition_variable, struct zuro_mutex* mutex,
                                     int64_t time_to_wait);
// Waits until the predicate holds or the whole time-out has passed; a predicate that holds when the time
// runs out counts as success.
int zuro_condition_variable_wait_for_pred(struct zuro_condition_variable* condition_variable, struct zuro_mutex* mutex,
                                          int64_t time_to_wait, zuro_condition_predicate_fn* pred, void* pred_ctx);

#ifdef __cplusplus
}
#endif
