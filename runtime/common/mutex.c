/*
 * Wraps a pthread mutex so that init, lock and unlock report through the runtime's error codes,
 * with one function turning the pthread result into success or a raised error.
 */
#include "runtime/common/mutex.h"

#include <errno.h>
#include <string.h>

#include "runtime/common/error.h"

static int s_convert_and_raise(int error_code) {
    switch (error_code) {
        case 0: return ZURO_OP_SUCCESS;
        case EINVAL: return zuro_raise_error(ZURO_ERROR_MUTEX_NOT_INIT);
        case EDEADLK: return zuro_raise_error(ZURO_ERROR_THREAD_DEADLOCK_DETECTED);
        case EPERM: return zuro_raise_error(ZURO_ERROR_MUTEX_CALLER_NOT_OWNER);
        case ENOMEM: return zuro_raise_error(ZURO_ERROR_OOM);
        default: return zuro_raise_error(ZURO_ERROR_MUTEX_FAILED);
    }
}

int zuro_mutex_init(struct zuro_mutex* mutex) {
    int rc = pthread_mutex_init(&mutex->mutex_handle, NULL);
    /* Remembers whether there is a handle to destroy; after a failed init, clean-up skips the
       destroy. */
    mutex->initialized = rc == 0;
    return s_convert_and_raise(rc);
}

void zuro_mutex_clean_up(struct zuro_mutex* mutex) {
    if (mutex->initialized) {
        pthread_mutex_destroy(&mutex->mutex_handle);
    }
    /* Clears the flag too, so a second clean-up does not destroy the handle again. */
    memset(mutex, 0, sizeof(*mutex));
}

int zuro_mutex_lock(struct zuro_mutex* mutex) {
    return s_convert_and_raise(pthread_mutex_lock(&mutex->mutex_handle));
}

int zuro_mutex_unlock(struct zuro_mutex* mutex) {
    return s_convert_and_raise(pthread_mutex_unlock(&mutex->mutex_handle));
}
