#pragma once

#include "compat/thread/fork_handlers.h"

#include <mutex>

namespace compat::thread {

// A process-wide lock that a forked child finds free, whichever of the parent's threads held it at the fork: the
// forking thread takes it before the fork, waiting for its holder to let it go, and lets it go after the fork
// on both sides. A driver thread (a transfer's, an event loop's, a resolver's) or another application thread
// inside a driver call may hold such a lock at any moment the application forks.
//
// For leaf locks only: while it holds the lock, a holder takes no other lock a fork takes (another leaf lock,
// the lock of a piece that registers fork handlers of its own, such as the driver log's) and makes or drops no
// ForkRegistration. The fork takes the leaf locks last, once every piece's holder has let go of its own: were a
// holder to wait for a lock the fork already held, the fork would wait for the holder for ever. Whatever it
// frees under the lock is plain memory; an object whose destruction may do more is let go after the lock.
//
// Never for the lock of an object that belongs to a handle, a connection or a statement: those are the parent's,
// and a child that forks while the parent's call holds one waits for nothing of its own.
class ForkGuardedMutex {
public:
    ForkGuardedMutex();
    ForkGuardedMutex(const ForkGuardedMutex&) = delete;
    ForkGuardedMutex& operator=(const ForkGuardedMutex&) = delete;

    void lock() { mutex_.lock(); }
    bool try_lock() { return mutex_.try_lock(); }
    void unlock() { mutex_.unlock(); }

private:
    std::mutex mutex_;
    // Declared last: the handlers reach the mutex.
    ForkRegistration registration_;
};

}  // namespace compat::thread
