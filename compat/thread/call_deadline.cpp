#include "compat/thread/call_deadline.h"

#include <algorithm>

namespace compat::thread {
namespace {

// A plain pointer: nothing to destroy at a thread's end or at the process's exit.
thread_local const CallDeadlineScope::Clock::time_point* t_current = nullptr;

}  // namespace

std::chrono::milliseconds TimeLeftWithin(std::chrono::steady_clock::time_point end,
                                         std::chrono::milliseconds ownLimit) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return std::clamp(left, std::chrono::milliseconds(0), ownLimit);
}

CallDeadlineScope::CallDeadlineScope(Clock::time_point end) : m_end(end), m_outer(t_current) {
    t_current = &m_end;
}

CallDeadlineScope::~CallDeadlineScope() {
    t_current = m_outer;
}

const CallDeadlineScope::Clock::time_point* CallDeadlineScope::Current() {
    return t_current;
}

bool CallDeadlineScope::HasPassed() {
    return t_current != nullptr && Clock::now() >= *t_current;
}

std::chrono::milliseconds CallDeadlineScope::CutToDeadline(std::chrono::milliseconds ownLimit) {
    return t_current != nullptr ? TimeLeftWithin(*t_current, ownLimit) : ownLimit;
}

}  // namespace compat::thread
