/*
 * Keeps, per thread, a pointer to the innermost live scope's end time; each scope saves the outer
 * pointer and puts it back, so scopes must end in reverse order on the thread that made them.
 */
#include "runtime/auth/exchange_deadline.h"

#include <algorithm>

namespace Zuro::Crt::Auth {
namespace {

thread_local const ExchangeDeadlineScope::Clock::time_point* t_current = nullptr;

}  // namespace

ExchangeDeadlineScope::ExchangeDeadlineScope(Clock::time_point end) : m_end(end), m_outer(t_current) {
    t_current = &m_end;
}

ExchangeDeadlineScope::~ExchangeDeadlineScope() {
    t_current = m_outer;
}

const ExchangeDeadlineScope::Clock::time_point* ExchangeDeadlineScope::Current() {
    return t_current;
}

std::chrono::milliseconds ExchangeDeadlineScope::Bound(std::chrono::milliseconds ownLimit) {
    if (t_current == nullptr) return ownLimit;
    // Rounded up, so 0.4 ms left gives 1 ms and not an early zero; a passed deadline gives 0.
    // ownLimit must not be negative, or the clamp's bounds would cross.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*t_current - Clock::now());
    return std::clamp(left, std::chrono::milliseconds(0), ownLimit);
}

bool ExchangeDeadlineScope::Passed() {
    return t_current != nullptr && Clock::now() >= *t_current;
}

}  // namespace Zuro::Crt::Auth
