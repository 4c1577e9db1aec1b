/*
 * Runs tasks either on a new thread each or from a queue drained by the thread that stops the
 * executor. In the threaded kind, workers are listed by thread id and take themselves off the list
 * when their task ends, while stopping bars new tasks and waits for the list to empty. One mutex
 * guards both the state and the list, so no task slips in once stopping has begun.
 */
#include "sdk/core/utils/threading/executor.h"

#include "sdk/core/utils/logging/log_macros.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace Zuro::Utils::Threading {
namespace {

constexpr const char* kTag = "DefaultExecutor";

}  // namespace

struct DefaultExecutor::Impl {
    enum class State { Running, Shutdown };

    std::mutex mutex;
    std::condition_variable threadsDone;
    State state = State::Running;
    std::unordered_map<std::thread::id, std::thread> threads;

    void DetachCurrentThread() {
        std::lock_guard<std::mutex> lock(mutex);
        if (state == State::Shutdown) {
            ZURO_LOGSTREAM_ERROR(kTag, "Unable to Detach async task: the executor is shut down!");
        }
        const auto entry = threads.find(std::this_thread::get_id());
        if (entry == threads.end()) return;
        // Detaching comes before erasing, because destroying a joinable std::thread ends the
        // process.
        entry->second.detach();
        threads.erase(entry);
        threadsDone.notify_all();
    }
};

DefaultExecutor::DefaultExecutor() : m_impl(std::make_shared<Impl>()) {}

DefaultExecutor::~DefaultExecutor() {
    StopAndWait();
    m_impl.reset();
}

bool DefaultExecutor::Submit(std::function<void()>&& task) {
    if (!m_impl) {
        ZURO_LOGSTREAM_ERROR(kTag, "Unable to submit async task: the executor is shut down!");
        return false;
    }
    std::unique_lock<std::mutex> lock(m_impl->mutex);
    if (m_impl->state == Impl::State::Shutdown) {
        ZURO_LOGSTREAM_ERROR(kTag, "Unable to submit async task: the executor is shut down!");
        return false;
    }
    // Weak, so that a task which destroys the executor from its own thread finds it gone
    // afterwards instead of using it.
    std::weak_ptr<Impl> weakImpl = m_impl;
    // The worker cannot look itself up before its entry exists: it waits for the mutex held here.
    std::thread worker([task = std::move(task), weakImpl]() mutable {
        task();
        // Frees the captures before the entry goes, so they are gone when StopAndWait stops
        // waiting for this worker.
        task = nullptr;
        if (auto impl = weakImpl.lock()) impl->DetachCurrentThread();
    });
    const std::thread::id id = worker.get_id();
    m_impl->threads.emplace(id, std::move(worker));
    return true;
}

void DefaultExecutor::StopAndWait() {
    if (!m_impl) return;
    std::unique_lock<std::mutex> lock(m_impl->mutex);
    m_impl->state = Impl::State::Shutdown;
    std::thread ownThread;
    const auto own = m_impl->threads.find(std::this_thread::get_id());
    // A worker that stops its own executor takes its entry out first; otherwise it would wait for
    // itself for ever.
    if (own != m_impl->threads.end()) {
        ownThread = std::move(own->second);
        m_impl->threads.erase(own);
    }
    m_impl->threadsDone.wait(lock, [this] { return m_impl->threads.empty(); });
    if (ownThread.joinable()) {
        ZURO_LOGSTREAM_WARN(kTag, "DefaultExecutor is getting destructed from one of it's worker threads!");
        ZURO_LOGSTREAM_FLUSH();
        ownThread.detach();
    }
}

SameThreadExecutor::~SameThreadExecutor() {
    StopAndWait();
}

bool SameThreadExecutor::Submit(std::function<void()>&& task) {
    m_tasks.push_back(std::move(task));
    return true;
}

void SameThreadExecutor::StopAndWait() {
    // Each task leaves the queue before it runs, so one that submits another has it run in this
    // same loop.
    while (!m_tasks.empty()) {
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        task();
    }
}

}  // namespace Zuro::Utils::Threading
