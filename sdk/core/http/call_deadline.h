#pragma once

#include <chrono>

namespace Zuro::Http {

// The deadline of the application call this thread runs (a connect's login time-out), for the requests the
// SDK sends on its own while the call waits: a credential source's, made while a request of the call is signed,
// which the call's own bounds on that request never reach. Scopes nest; the innermost holds.
class CallDeadlineScope {
public:
    using Clock = std::chrono::steady_clock;

    explicit CallDeadlineScope(Clock::time_point end);
    ~CallDeadlineScope();
    CallDeadlineScope(const CallDeadlineScope&) = delete;
    CallDeadlineScope& operator=(const CallDeadlineScope&) = delete;

    // The deadline of the call this thread runs; null outside any scope.
    static const Clock::time_point* Current();

private:
    Clock::time_point m_end;
    const Clock::time_point* m_outer;
};

}  // namespace Zuro::Http
