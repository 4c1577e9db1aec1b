#pragma once

#include <chrono>

namespace compat::thread {

// What is left before `end`, at most `ownLimit` and nothing once it passed. Rounded up: a wait that long does not
// wake just short of the deadline.
std::chrono::milliseconds TimeLeftWithin(std::chrono::steady_clock::time_point end,
                                         std::chrono::milliseconds ownLimit);

// The deadline of the application call this thread runs (a connect's login time-out), for the waits made on
// the call's behalf below the code that knows it: the SDK's requests and retry pauses, and the runtime's
// credential sources, which answer on their caller's thread through sources nested in them (a role's source
// profile, a chain's members). The call sets it once, around its work; every request, retry pause and wait
// made meanwhile ends there. Scopes nest; the innermost holds. Outside any scope the waits keep their own
// time-outs only.
class CallDeadlineScope {
public:
    using Clock = std::chrono::steady_clock;

    explicit CallDeadlineScope(Clock::time_point end);
    ~CallDeadlineScope();
    CallDeadlineScope(const CallDeadlineScope&) = delete;
    CallDeadlineScope& operator=(const CallDeadlineScope&) = delete;

    // The deadline of the call this thread runs; null outside any scope.
    static const Clock::time_point* Current();
    // True once the deadline of this thread's call has passed.
    static bool HasPassed();
    // The shorter of a wait's own limit and what is left of the deadline (nothing, once it passed).
    static std::chrono::milliseconds CutToDeadline(std::chrono::milliseconds ownLimit);

private:
    Clock::time_point m_end;
    const Clock::time_point* m_outer;
};

}  // namespace compat::thread
