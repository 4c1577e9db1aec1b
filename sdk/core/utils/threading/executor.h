#pragma once

#include <functional>
#include <list>
#include <memory>

namespace Zuro::Utils::Threading {

// Where asynchronous operations run.
class Executor {
public:
    virtual ~Executor() = default;
    // Waits for running tasks (or runs queued ones); nothing is cancelled.
    virtual void StopAndWait() = 0;
    // True when the task was taken.
    virtual bool Submit(std::function<void()>&& task) = 0;

    template <class Fn, class... Args>
    bool SubmitCall(Fn&& fn, Args&&... args) {
        return Submit(std::bind(std::forward<Fn>(fn), std::forward<Args>(args)...));
    }
};

// One new thread per task. Destroying the executor waits for every task except the caller's own.
class DefaultExecutor : public Executor {
public:
    DefaultExecutor();
    ~DefaultExecutor() override;
    DefaultExecutor(const DefaultExecutor&) = delete;
    DefaultExecutor& operator=(const DefaultExecutor&) = delete;

    void StopAndWait() override;
    bool Submit(std::function<void()>&& task) override;

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

// Tasks are queued and run later on the thread that calls StopAndWait or destroys the executor.
class SameThreadExecutor : public Executor {
public:
    ~SameThreadExecutor() override;
    void StopAndWait() override;
    bool Submit(std::function<void()>&& task) override;

private:
    std::list<std::function<void()>> m_tasks;
};

}  // namespace Zuro::Utils::Threading
