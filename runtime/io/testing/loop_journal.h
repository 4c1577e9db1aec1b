#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct zuro_event_loop;

// Helpers for tests that watch work done on an event-loop thread from the test's own thread.
namespace runtime_testing {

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

// Runs the function on the loop's thread and returns once it ran; false if it did not within five seconds.
bool RunOnLoop(zuro_event_loop* loop, std::function<void()> function);

}  // namespace runtime_testing
