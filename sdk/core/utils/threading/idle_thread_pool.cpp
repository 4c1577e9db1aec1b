#include "sdk/core/utils/threading/idle_thread_pool.h"

#include "compat/thread/fork_handlers.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace Zuro::Utils::Threading {

// Shared with the threads, so that a thread's last unlock, after the pool's destructor saw it end, still
// touches live memory.
struct IdleThreadPool::State {
    State(std::size_t most_idle, std::chrono::milliseconds idle_life)
        : most_idle(most_idle),
          idle_life(idle_life),
          fork_registration(compat::thread::LockAroundForkHandlers(mutex, [this] { ForgetTheParentsThreads(); })) {}

    const std::size_t most_idle;
    const std::chrono::milliseconds idle_life;
    std::mutex mutex;
    std::condition_variable work_arrived;
    std::condition_variable thread_ended;
    // Tasks handed over that no thread took yet.
    std::deque<std::function<void()>> tasks;
    std::size_t idle = 0;
    std::size_t threads = 0;
    bool stopping = false;
    // Tasks a forked child found handed over: its parent runs them, the child never does. Kept, not destroyed,
    // so that the child's fork handler runs none of their captures' destructors.
    std::deque<std::function<void()>> parents_tasks;
    // Declared last: the handlers reach every member above.
    compat::thread::ForkRegistration fork_registration;

    // In a forked child, with the mutex held since the fork: the child has none of the parent's threads, so none
    // is idle or will take a task; counted as they are, the next task would be queued for a thread that does
    // not exist, and the pool's end would wait for ever for threads to end.
    void ForgetTheParentsThreads() {
        for (auto& task : tasks) parents_tasks.push_back(std::move(task));
        tasks.clear();
        idle = 0;
        threads = 0;
        compat::thread::RenewInForkedChild(work_arrived);
        compat::thread::RenewInForkedChild(thread_ended);
        mutex.unlock();
    }

    static void RunTask(std::function<void()>& task) {
        task();
        // The task's captures go before the thread waits again, not when the next task replaces them.
        task = nullptr;
    }

    // Takes tasks until none came for the idle life, or enough threads are idle, or the pool stops.
    static void Serve(const std::shared_ptr<State>& state) {
        std::unique_lock<std::mutex> lock(state->mutex);
        while (true) {
            if (!state->tasks.empty()) {
                std::function<void()> task = std::move(state->tasks.front());
                state->tasks.pop_front();
                lock.unlock();
                RunTask(task);
                lock.lock();
                continue;
            }
            if (state->stopping || state->idle >= state->most_idle) break;
            ++state->idle;
            const bool woken = state->work_arrived.wait_for(
                lock, state->idle_life, [&state] { return !state->tasks.empty() || state->stopping; });
            --state->idle;
            if (!woken) break;
        }
        --state->threads;
        state->thread_ended.notify_all();
    }
};

IdleThreadPool::IdleThreadPool(std::size_t most_idle, std::chrono::milliseconds idle_life)
    : state_(std::make_shared<State>(most_idle, idle_life)) {}

IdleThreadPool::~IdleThreadPool() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->stopping = true;
    state_->work_arrived.notify_all();
    state_->thread_ended.wait(lock, [this] { return state_->threads == 0; });
}

void IdleThreadPool::Run(std::function<void()> task) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    // Each idle thread takes one task; a task beyond them gets a thread of its own.
    if (state_->idle > state_->tasks.size()) {
        state_->tasks.push_back(std::move(task));
        state_->work_arrived.notify_one();
        return;
    }
    ++state_->threads;
    lock.unlock();
    try {
        std::thread([state = state_, task = std::move(task)]() mutable {
            State::RunTask(task);
            State::Serve(state);
        }).detach();
    } catch (...) {
        // No thread, so the task did not run: the caller learns it from the exception.
        lock.lock();
        --state_->threads;
        state_->thread_ended.notify_all();
        throw;
    }
}

IdleThreadPool& IdleThreadPool::Shared() {
    // A few readers at once are usual for one application; a thread kept idle costs its stack's address space.
    static IdleThreadPool* const shared = new IdleThreadPool(4, std::chrono::seconds(30));
    return *shared;
}

}  // namespace Zuro::Utils::Threading
