#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace Zuro::Utils::Threading {

// Runs each task on a thread of its own, but a thread whose task ended waits a while for the next one instead
// of ending: a caller that runs a task per request (a streamed reply's transfer, a read's watch) starts a
// thread only when every kept thread is busy, not once per request. A task never waits for another one, so
// tasks that wait for each other (a transfer and the reader of a second reply) cannot block each other.
//
// Nothing here tells a task's caller that its task ended: a caller that frees what its task uses waits for
// the task's own signal, which the task gives as its last step.
class IdleThreadPool {
public:
    // At most `most_idle` threads wait for work at once; one that waited `idle_life` for it ends.
    IdleThreadPool(std::size_t most_idle, std::chrono::milliseconds idle_life);
    // Waits until every thread ended, those whose task still runs included.
    ~IdleThreadPool();
    IdleThreadPool(const IdleThreadPool&) = delete;
    IdleThreadPool& operator=(const IdleThreadPool&) = delete;

    // Starts `task` at once, on an idle thread or a new one. The task must not throw.
    void Run(std::function<void()> task);

    // The process's pool, never destroyed: the driver's threads may outlive every handle (the driver manager
    // may unload the driver, which stays mapped), so the pool they return to must too.
    static IdleThreadPool& Shared();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace Zuro::Utils::Threading
