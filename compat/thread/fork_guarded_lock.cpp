#include "compat/thread/fork_guarded_lock.h"

#include "compat/thread/fork_guarded_mutex.h"

#include <new>

namespace {

// The lock as its registration takes it.
struct PthreadLock {
    pthread_mutex_t* mutex;
    void lock() { pthread_mutex_lock(mutex); }
    void unlock() { pthread_mutex_unlock(mutex); }
};

struct GuardedLock {
    explicit GuardedLock(pthread_mutex_t* mutex)
        : lock{mutex}, registration(compat::thread::LockAroundForkHandlers(lock), compat::thread::ForkTurn::kLeafLock) {}
    PthreadLock lock;
    compat::thread::ForkRegistration registration;
};

}  // namespace

extern "C" int compat_thread_guard_leaf_lock_across_forks(pthread_mutex_t* mutex) {
    try {
        // Never destroyed: the lock lives as long as the process.
        new GuardedLock(mutex);
        return 0;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}
