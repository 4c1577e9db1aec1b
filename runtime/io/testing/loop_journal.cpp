#include "runtime/io/testing/loop_journal.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "runtime/io/event_loop.h"

namespace runtime_testing {

namespace {
constexpr auto kJournalWait = std::chrono::seconds(5);
}  // namespace

void Journal::Add(std::string entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(std::move(entry));
    changed_.notify_all();
}

bool Journal::WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kJournalWait, [&] { return entries_.size() >= count; });
}

bool Journal::WaitFor(const std::string& entry) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kJournalWait,
                             [&] { return std::find(entries_.begin(), entries_.end(), entry) != entries_.end(); });
}

std::vector<std::string> Journal::Entries() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

bool RunOnLoop(zuro_event_loop* loop, std::function<void()> function) {
    struct Job {
        zuro_task task{};
        std::function<void()> function;
        std::mutex mutex;
        std::condition_variable done_changed;
        bool done = false;
    };
    // Shared with the task, which may still be queued when the wait gives up.
    auto job = std::make_shared<Job>();
    auto* keep = new std::shared_ptr<Job>(job);
    job->function = std::move(function);
    zuro_task_init(
        &job->task,
        [](zuro_task*, void* arg, zuro_task_status) {
            auto* held = static_cast<std::shared_ptr<Job>*>(arg);
            Job& running = **held;
            running.function();
            {
                std::lock_guard<std::mutex> lock(running.mutex);
                running.done = true;
                running.done_changed.notify_all();
            }
            delete held;
        },
        keep, "run_on_loop");
    zuro_event_loop_schedule_task_now(loop, &job->task);
    std::unique_lock<std::mutex> lock(job->mutex);
    return job->done_changed.wait_for(lock, kJournalWait, [&] { return job->done; });
}

}  // namespace runtime_testing
