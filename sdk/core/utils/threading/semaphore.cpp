/*
 * Hands out permits under one mutex, putting callers to sleep on a condition variable while the
 * count is zero.
 */
#include "sdk/core/utils/threading/semaphore.h"

#include <algorithm>

namespace Zuro::Utils::Threading {

void Semaphore::WaitOne() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_syncPoint.wait(lock, [this] { return m_count > 0; });
    --m_count;
}

void Semaphore::Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A release at the ceiling adds nothing: with a maximum of 1, two releases leave one permit.
    m_count = std::min(m_count + 1, m_maxCount);
    m_syncPoint.notify_one();
}

void Semaphore::ReleaseAll() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_count = m_maxCount;
    m_syncPoint.notify_all();
}

}  // namespace Zuro::Utils::Threading
