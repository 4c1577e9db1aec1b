#pragma once

#include <pthread.h>

// The runtime's form of compat::thread::ForkGuardedMutex (fork_guarded_mutex.h) and of a leaf lock's
// compat::thread::ForkRegistration (fork_handlers.h), for process-wide state of its own that lives as long as the
// process: registered in the leaf locks' turn, so its lock's holders take no other lock a fork takes.

#ifdef __cplusplus
extern "C" {
#endif

// Registers `mutex` to be taken before every fork and let go after it on both sides; 0, or -1 when there was no
// memory to register it.
int compat_thread_guard_leaf_lock_across_forks(pthread_mutex_t* mutex);

// Registers handlers run around every fork, for state under a leaf lock that a child must also renew: `prepare`
// takes the lock, `parent` lets it go, `child` renews the state and lets the lock go. Any of them may be NULL.
// 0, or -1 when there was no memory to register them.
int compat_thread_register_fork_handlers(void (*prepare)(void), void (*parent)(void), void (*child)(void));

#ifdef __cplusplus
}
#endif
