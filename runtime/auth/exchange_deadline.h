#pragma once

#include <chrono>

// The deadline of the call that a credential source's requests serve. The sources answer on their caller's
// thread, through sources nested in them (a role's source profile, a chain's members), so the caller gives the
// deadline once, around its request for credentials, and every exchange, retry pause and wait made meanwhile
// ends there; the caller that has a deadline of its own is the SDK, which knows its call's. Scopes nest; the
// innermost holds. Outside any scope the requests keep their own time-outs only.
namespace Zuro::Crt::Auth {

class ExchangeDeadlineScope {
public:
    using Clock = std::chrono::steady_clock;

    explicit ExchangeDeadlineScope(Clock::time_point end);
    ~ExchangeDeadlineScope();
    ExchangeDeadlineScope(const ExchangeDeadlineScope&) = delete;
    ExchangeDeadlineScope& operator=(const ExchangeDeadlineScope&) = delete;

    // The deadline of the call this thread runs; null outside any scope.
    static const Clock::time_point* Current();
    // The shorter of a wait's own limit and what is left of the deadline (nothing, once it passed).
    static std::chrono::milliseconds Bound(std::chrono::milliseconds ownLimit);
    // True once the deadline of this thread's call has passed.
    static bool Passed();

private:
    Clock::time_point m_end;
    const Clock::time_point* m_outer;
};

}  // namespace Zuro::Crt::Auth
