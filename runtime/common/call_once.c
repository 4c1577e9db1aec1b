#include "runtime/common/call_once.h"

// pthread_once runs its routine on the calling thread, so the routine and its argument travel through
// thread-local storage.
static _Thread_local void (*tl_routine)(void*);
static _Thread_local void* tl_user_data;

static void s_once_trampoline(void) {
    tl_routine(tl_user_data);
}

void zuro_thread_call_once(zuro_thread_once* flag, void (*call_once)(void*), void* user_data) {
    void (*saved_routine)(void*) = tl_routine;
    void* saved_user_data = tl_user_data;
    tl_routine = call_once;
    tl_user_data = user_data;
    pthread_once(flag, s_once_trampoline);
    tl_routine = saved_routine;
    tl_user_data = saved_user_data;
}
