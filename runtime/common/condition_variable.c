/*
 * Wraps pthread condition variables and turns their failures into raised runtime errors. The timed
 * waits turn a relative time-out into one absolute monotonic deadline and share a helper that
 * waits until then, or without limit when there is no deadline. The predicate forms test before
 * the first wait, so a condition that already holds returns at once. The caller holds the mutex on
 * entry to a wait; pthread releases it during the sleep and takes it again before returning, so
 * predicates run under it. The feature macro must precede the includes for pthread_cond_clockwait
 * to be declared.
 */
#define _GNU_SOURCE
#include "runtime/common/condition_variable.h"

#include <errno.h>
#include <string.h>
#include <time.h>

#include "runtime/common/clock.h"
#include "runtime/common/error.h"
#include "runtime/common/mutex.h"

int zuro_condition_variable_init(struct zuro_condition_variable* condition_variable) {
    if (pthread_cond_init(&condition_variable->condition_handle, NULL)) {
        return zuro_raise_error(ZURO_ERROR_COND_VARIABLE_INIT_FAILED);
    }
    condition_variable->initialized = true;
    return ZURO_OP_SUCCESS;
}

// No thread may still be waiting here. A zeroed record skips the destroy, and the zeroing at the
// end lets a second call do the same.
void zuro_condition_variable_clean_up(struct zuro_condition_variable* condition_variable) {
    if (condition_variable->initialized) {
        pthread_cond_destroy(&condition_variable->condition_handle);
    }
    memset(condition_variable, 0, sizeof(*condition_variable));
}

int zuro_condition_variable_notify_one(struct zuro_condition_variable* condition_variable) {
    if (pthread_cond_signal(&condition_variable->condition_handle)) {
        return zuro_raise_error(ZURO_ERROR_COND_VARIABLE_ERROR_UNKNOWN);
    }
    return ZURO_OP_SUCCESS;
}

int zuro_condition_variable_notify_all(struct zuro_condition_variable* condition_variable) {
    if (pthread_cond_broadcast(&condition_variable->condition_handle)) {
        return zuro_raise_error(ZURO_ERROR_COND_VARIABLE_ERROR_UNKNOWN);
    }
    return ZURO_OP_SUCCESS;
}

int zuro_condition_variable_wait(struct zuro_condition_variable* condition_variable, struct zuro_mutex* mutex) {
    if (pthread_cond_wait(&condition_variable->condition_handle, &mutex->mutex_handle)) {
        return zuro_raise_error(ZURO_ERROR_COND_VARIABLE_ERROR_UNKNOWN);
    }
    return ZURO_OP_SUCCESS;
}

int zuro_condition_variable_wait_pred(struct zuro_condition_variable* condition_variable, struct zuro_mutex* mutex,
                                      zuro_condition_predicate_fn* pred, void* pred_ctx) {
    while (!pred(pred_ctx)) {
        if (zuro_condition_variable_wait(condition_variable, mutex)) {
            return ZURO_OP_ERR;
        }
    }
    return ZURO_OP_SUCCESS;
}

// Whole milliseconds of a nanosecond time-out, rounded down.
static uint64_t s_timeout_millis(int64_t time_to_wait) {
    uint64_t nanos = time_to_wait < 0 ? 0 : (uint64_t)time_to_wait;
    // For example, 1999999 ns becomes 1 ms, and a time-out under 1 ms becomes 0, a deadline that
    // is due at once.
    return zuro_timestamp_convert(nanos, ZURO_TIMESTAMP_NANOS, ZURO_TIMESTAMP_MILLIS, NULL);
}

// The monotonic deadline `millis` from now; false when it lies beyond what a timespec can hold, which means
// no limit. All 64 bits of the time-out count.
static bool s_deadline_after(uint64_t millis, struct timespec* deadline) {
    if (millis == UINT64_MAX) {
        return false;
    }
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t seconds = millis / 1000;
    // Both parts are below one second, so the sum stays under two and one carry is enough:
    // 900000000 ns plus 250 ms is 1150000000, which becomes 150000000 and one more second.
    long nanos = now.tv_nsec + (long)(millis % 1000) * 1000000L;
    if (nanos >= 1000000000L) {
        nanos -= 1000000000L;
        seconds += 1;
    }
    // Compares with the room left above the current time, since adding first could overflow the
    // signed seconds.
    if (seconds > (uint64_t)(INT64_MAX - now.tv_sec)) {
        return false;
    }
    deadline->tv_sec = now.tv_sec + (time_t)seconds;
    deadline->tv_nsec = nanos;
    return true;
}

static int s_wait_until(struct zuro_condition_variable* condition_variable, struct zuro_mutex* mutex,
                        const struct timespec* deadline) {
    if (!deadline) {
        return zuro_condition_variable_wait(condition_variable, mutex);
    }
    // Names the same clock the deadline was read from, so a wall-clock adjustment neither shortens
    // nor stretches the wait.
    if (pthread_cond_clockwait(&condition_variable->condition_handle, &mutex->mutex_handle, CLOCK_MONOTONIC,
                               deadline)) {
        return zuro_raise_error(ZURO_ERROR_COND_VARIABLE_TIMED_OUT);
    }
    return ZURO_OP_SUCCESS;
}

int zuro_condition_variable_wait_for(struct zuro_condition_variable* condition_variable, struct zuro_mutex* mutex,
                                     int64_t time_to_wait) {
    struct timespec deadline;
    bool bounded = s_deadline_after(s_timeout_millis(time_to_wait), &deadline);
    return s_wait_until(condition_variable, mutex, bounded ? &deadline : NULL);
}

int zuro_condition_variable_wait_for_pred(struct zuro_condition_variable* condition_variable, struct zuro_mutex* mutex,
                                          int64_t time_to_wait, zuro_condition_predicate_fn* pred, void* pred_ctx) {
    // One deadline for the whole wait, so that spurious or unrelated wake-ups do not restart the clock.
    struct timespec deadline;
    bool bounded = s_deadline_after(s_timeout_millis(time_to_wait), &deadline);
    while (!pred(pred_ctx)) {
        if (s_wait_until(condition_variable, mutex, bounded ? &deadline : NULL)) {
            // The condition may have become true just as the time ran out, before the mutex was
            // taken again, so it gets one last test.
            if (pred(pred_ctx)) {
                return ZURO_OP_SUCCESS;
            }
            return ZURO_OP_ERR;
        }
    }
    return ZURO_OP_SUCCESS;
}
