#pragma once

#include <pthread.h>
#include <stdbool.h>

// A non-recursive exclusive lock. The all-zero record is a valid unlocked lock, so a mutex may live in
// static storage without init.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_mutex {
    pthread_mutex_t mutex_handle;
    bool initialized;
};

#define ZURO_MUTEX_INIT \
    { .mutex_handle = PTHREAD_MUTEX_INITIALIZER, .initialized = true }

int zuro_mutex_init(struct zuro_mutex* mutex);
void zuro_mutex_clean_up(struct zuro_mutex* mutex);
int zuro_mutex_lock(struct zuro_mutex* mutex);
int zuro_mutex_unlock(struct zuro_mutex* mutex);

#ifdef __cplusplus
}
#endif
