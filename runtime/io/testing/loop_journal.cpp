#include "runtime/io/testing/loop_journal.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "runtime/io/event_loop.h"

namespace runtime_testing {

void Journal::Add(std::string entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(std::move(entry));
    changed_.notify_all();
}

bool Journal::WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kLoopWait, [&] { return entries_.size() >= count; });
}

bool Journal::WaitFor(const std::string& entry) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kLoopWait,
                             [&] { return std::find(entries_.begin(), entries_.end(), entry) != entries_.end(); });
}

std::vector<std::string> Journal::Entries() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

bool RunOnLoop(zuro_event_loop* loop, std::function<void()> function, std::chrono::milliseconds wait) {
    enum class Stage { kQueued, kRunning, kRan, kDropped };
    struct Job {
        zuro_task task{};
        std::function<void()> function;
        std::mutex mutex;
        std::condition_variable stage_changed;
        Stage stage = Stage::kQueued;
    };
    // Shared with the task, which may still be queued when the wait gives up. The function usually holds
    // references to the caller's locals, so it must never start once the caller has returned: a task that
    // comes late finds its call dropped, and a call already running is waited for.
    auto job = std::make_shared<Job>();
    auto* keep = new std::shared_ptr<Job>(job);
    job->function = std::move(function);
    zuro_task_init(
        &job->task,
        [](zuro_task*, void* arg, zuro_task_status) {
            std::unique_ptr<std::shared_ptr<Job>> held(static_cast<std::shared_ptr<Job>*>(arg));
            Job& running = **held;
            {
                std::lock_guard<std::mutex> lock(running.mutex);
                if (running.stage == Stage::kDropped) return;
                running.stage = Stage::kRunning;
                running.stage_changed.notify_all();
            }
            running.function();
            std::lock_guard<std::mutex> lock(running.mutex);
            running.stage = Stage::kRan;
            running.stage_changed.notify_all();
        },
        keep, "run_on_loop");
    zuro_event_loop_schedule_task_now(loop, &job->task);
    std::unique_lock<std::mutex> lock(job->mutex);
    job->stage_changed.wait_for(lock, wait, [&] { return job->stage != Stage::kQueued; });
    if (job->stage == Stage::kQueued) {
        job->stage = Stage::kDropped;
        job->function = nullptr;  // what it captured goes here, on the caller's thread
        return false;
    }
    job->stage_changed.wait(lock, [&] { return job->stage != Stage::kRunning; });
    return job->stage == Stage::kRan;
}

}  // namespace runtime_testing
