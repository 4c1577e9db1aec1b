#pragma once

#include <pthread.h>

#ifdef __cplusplus
extern "C" {
#endif

// All-zero at start, so it may live in static storage.
typedef pthread_once_t zuro_thread_once;
#define ZURO_THREAD_ONCE_STATIC_INIT PTHREAD_ONCE_INIT

// Runs the function the first time any thread passes this record; a thread arriving while that first run
// is under way waits for it to end.
void zuro_thread_call_once(zuro_thread_once* flag, void (*call_once)(void*), void* user_data);

#ifdef __cplusplus
}
#endif
