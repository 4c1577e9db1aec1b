#pragma once

#include <pthread.h>

// The runtime's form of compat::thread::ForkGuardedMutex (fork_guarded_mutex.h), for a process-wide lock of its
// own that lives as long as the process: a leaf lock, on the same terms.

#ifdef __cplusplus
extern "C" {
#endif

// Registers `mutex` to be taken before every fork and let go after it on both sides; 0, or -1 when there was no
// memory to register it.
int compat_thread_guard_leaf_lock_across_forks(pthread_mutex_t* mutex);

#ifdef __cplusplus
}
#endif
