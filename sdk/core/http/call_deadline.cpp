#include "sdk/core/http/call_deadline.h"

namespace Zuro::Http {
namespace {

thread_local const CallDeadlineScope::Clock::time_point* t_current = nullptr;

}  // namespace

CallDeadlineScope::CallDeadlineScope(Clock::time_point end) : m_end(end), m_outer(t_current) {
    t_current = &m_end;
}

CallDeadlineScope::~CallDeadlineScope() {
    t_current = m_outer;
}

const CallDeadlineScope::Clock::time_point* CallDeadlineScope::Current() {
    return t_current;
}

}  // namespace Zuro::Http
