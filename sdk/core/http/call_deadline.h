#pragma once

#include <chrono>

namespace Zuro::Http {

// The deadline of the application call this thread runs (a connect's login time-out), for every request the
// call sends, the SDK's own included (a credential source's, made while a request of the call is signed, which
// the call's own bounds on that request never reach): the request loop ends each transfer there, and the
// retry loops neither pause past it nor try again once it has passed. Scopes nest; the innermost holds.
class CallDeadlineScope {
public:
    using Clock = std::chrono::steady_clock;

    explicit CallDeadlineScope(Clock::time_point end);
    ~CallDeadlineScope();
    CallDeadlineScope(const CallDeadlineScope&) = delete;
    CallDeadlineScope& operator=(const CallDeadlineScope&) = delete;

    // The deadline of the call this thread runs; null outside any scope.
    static const Clock::time_point* Current();
    // Whether the call this thread runs has a deadline, and it has passed.
    static bool HasPassed();
    // A pause before another attempt, cut to what is left of the deadline of the call this thread runs.
    static std::chrono::milliseconds CutToDeadline(std::chrono::milliseconds pause);

private:
    Clock::time_point m_end;
    const Clock::time_point* m_outer;
};

}  // namespace Zuro::Http
