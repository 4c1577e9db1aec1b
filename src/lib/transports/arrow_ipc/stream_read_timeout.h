#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace lumara::stream {

// The statement's query time-out over the reads of its result stream. Each read is timed from the start of the
// application's call it serves (an execute or a fetch, which may read several times and wait for other
// requests as well), so the time-out bounds the waits of one call and never the life of a cursor that the
// application reads slowly. A read blocked on a body whose sender went quiet looks at no clock, so while a read is
// timed a watch calls the wake-up once the limit has passed; the woken read then finds `Expired` true. The watch runs
// on a thread of the process's idle thread pool, so a timed stream per query does not start a thread per
// query.
class StreamReadTimeout {
public:
    using Clock = std::chrono::steady_clock;

    // A limit of zero or less times nothing and starts no watch. `wake_up` runs on the watch's thread and
    // must return promptly.
    StreamReadTimeout(std::chrono::milliseconds limit, std::function<void()> wake_up);
    // Stops the watch and waits until it no longer runs.
    ~StreamReadTimeout();
    StreamReadTimeout(const StreamReadTimeout&) = delete;
    StreamReadTimeout& operator=(const StreamReadTimeout&) = delete;

    // A read starts now; its time-out counts from `origin` (the start of its call, or now), so a read whose
    // call already used the whole limit is woken at once.
    void Start(Clock::time_point origin);
    // The read ended: once this returns, no wake-up for it comes any more.
    void Stop();
    // The read under way has run for the limit or longer.
    bool Expired() const;

    // Times one read: starts it on construction, stops it on leaving the scope.
    class TimedRead {
    public:
        TimedRead(StreamReadTimeout& timeout, Clock::time_point origin) : timeout_(timeout) { timeout_.Start(origin); }
        ~TimedRead() { timeout_.Stop(); }
        TimedRead(const TimedRead&) = delete;
        TimedRead& operator=(const TimedRead&) = delete;

    private:
        StreamReadTimeout& timeout_;
    };

private:
    void Watch();

    const std::chrono::milliseconds limit_;
    const std::function<void()> wake_up_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Set while a read is timed.
    std::optional<Clock::time_point> deadline_;
    // The wake-up of the timed read was called.
    bool woken_ = false;
    bool ending_ = false;
    // The watch runs; it touches this object until it clears the flag.
    bool watching_ = false;
};

// The limit of a query time-out of `seconds` (SQL_ATTR_QUERY_TIMEOUT): none for 0, and none for one so
// long that no wait reaches it (its deadline would not fit the clock).
std::chrono::milliseconds QueryTimeoutLimit(uint64_t seconds);

}  // namespace lumara::stream
