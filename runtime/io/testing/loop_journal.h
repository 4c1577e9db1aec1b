#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct zuro_event_loop;

// Helpers for tests that watch work done on an event-loop thread from the test's own thread.
namespace runtime_testing {

// How long a test waits for work on a loop before it counts the work as lost.
inline constexpr std::chrono::milliseconds kLoopWait = std::chrono::seconds(5);

// What the code under test reported, in order, from whichever thread it reported it on.
class Journal {
public:
    void Add(std::string entry);
    // Wait (up to five seconds) for that many entries, or for this entry; false on time-out.
    bool WaitFor(size_t count);
    bool WaitFor(const std::string& entry);
    std::vector<std::string> Entries();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> entries_;
};

// Runs the function on the loop's thread and returns once it ran. False if it did not start within the wait
// (it then never runs, so it may capture the caller's locals); a call that started is always waited for to
// its end.
bool RunOnLoop(zuro_event_loop* loop, std::function<void()> function, std::chrono::milliseconds wait = kLoopWait);

}  // namespace runtime_testing
