#include "compat/thread/fork_guarded_lock.h"

#include "compat/thread/fork_guarded_mutex.h"
#include "compat/thread/fork_handlers.h"

#include <new>
#include <utility>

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

// A C caller's handlers, any of which may be missing, beside the registration that calls them.
struct CallerHandlers {
    using Handler = void (*)(void);
    CallerHandlers(Handler on_prepare, Handler on_parent, Handler on_child)
        : prepare(on_prepare),
          parent(on_parent),
          child(on_child),
          registration({.prepare = [this] { Call(prepare); },
                        .parent = [this] { Call(parent); },
                        .child = [this] { Call(child); }},
                       compat::thread::ForkTurn::kLeafLock) {}
    static void Call(Handler handler) {
        if (handler != nullptr) handler();
    }
    Handler prepare;
    Handler parent;
    Handler child;
    compat::thread::ForkRegistration registration;
};

// Never destroyed: what registers here lives as long as the process. An exception never reaches a C caller.
template <typename Registration, typename... Arguments>
int KeepRegisteredForTheProcess(Arguments&&... arguments) {
    try {
        new Registration(std::forward<Arguments>(arguments)...);
        return 0;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

}  // namespace

extern "C" int compat_thread_guard_leaf_lock_across_forks(pthread_mutex_t* mutex) {
    return KeepRegisteredForTheProcess<GuardedLock>(mutex);
}

extern "C" int compat_thread_register_fork_handlers(void (*prepare)(void), void (*parent)(void), void (*child)(void)) {
    return KeepRegisteredForTheProcess<CallerHandlers>(prepare, parent, child);
}
