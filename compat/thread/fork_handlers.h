#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <utility>

// What a forked child inherits of this library holds only in its parent: a count of threads the child does not
// have, a generator's state the parent goes on drawing from, connections whose sockets and TLS state the parent
// goes on using, a lock another thread held at the fork. Each such piece of state registers handlers here, run
// around every fork() of the process:
//
// - `prepare`, in the forking thread before the fork: takes the piece's locks, so that no other thread holds
//   them at the instant of the fork (the child would find them locked for ever);
// - `parent`, in the parent after the fork: lets them go again;
// - `child`, in the child's only thread after the fork: renews the piece (forgets the parent's threads,
//   sockets and tasks without touching them, draws a new seed) and lets the locks go.
//
// The handlers of pieces registered later are prepared first and resumed last, as the C library orders its own
// fork handlers, so that a piece made over another is locked inside it. Each handler may be empty; none may
// throw, and a child handler does only what a process with one thread may do.
namespace compat::thread {

// When a registration's handlers run, among the others'.
enum class ForkTurn {
    // A piece whose lock's holder may take other locks a fork takes (a line of the driver log masks the live
    // secrets under the log's lock): prepared before every leaf lock, so that the fork never holds a lock such a
    // holder waits for while it waits for the holder.
    kPiece,
    // A leaf lock (fork_guarded_mutex.h): its holder takes no other lock a fork takes, so it is taken last, once
    // every piece's holder has let its own go, and let go first.
    kLeafLock,
};

struct ForkHandlers {
    std::function<void()> prepare;
    std::function<void()> parent;
    std::function<void()> child;
};

// Keeps its handlers registered for as long as it lives. A registration of a piece that lives for the whole
// process is never destroyed.
class ForkRegistration {
public:
    explicit ForkRegistration(ForkHandlers handlers, ForkTurn turn = ForkTurn::kPiece);
    ~ForkRegistration();
    ForkRegistration(const ForkRegistration&) = delete;
    ForkRegistration& operator=(const ForkRegistration&) = delete;

private:
    ForkTurn turn_;
    unsigned long id_;
};

// The handlers of a lock that only needs to be free on both sides of a fork: taken by the forking thread, let go
// again after it in the parent and in the child (whose one thread is the forking one, which holds it).
template <typename Lockable>
ForkHandlers LockAroundForkHandlers(Lockable& lock) {
    return {.prepare = [&lock] { lock.lock(); },
            .parent = [&lock] { lock.unlock(); },
            .child = [&lock] { lock.unlock(); }};
}

// The same for a lock that guards state the child renews: `renew` runs in the child with the lock held, and
// lets it go.
template <typename Lockable>
ForkHandlers LockAroundForkHandlers(Lockable& lock, std::function<void()> renew) {
    ForkHandlers handlers = LockAroundForkHandlers(lock);
    handlers.child = std::move(renew);
    return handlers;
}

// For a child handler: `condition` as a new one. The C library's condition variable counts its waiters, and the
// parent's waiters at the fork are threads the child does not have: left as it is, it would hand the child's
// notifications to them, and a waiter of the child's would sleep on until its own time-out. Nothing of the old
// state is released: its waiters are the parent's.
inline void RenewInForkedChild(std::condition_variable& condition) {
    std::construct_at(&condition);
}

}  // namespace compat::thread
