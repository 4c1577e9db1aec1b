#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Zuro::Utils::Threading {

// A counting semaphore whose count never passes its ceiling.
class Semaphore {
public:
    Semaphore(std::size_t initialCount, std::size_t maxCount) : m_count(initialCount), m_maxCount(maxCount) {}
    void WaitOne();
    void Release();
    void ReleaseAll();

private:
    std::size_t m_count;
    const std::size_t m_maxCount;
    std::mutex m_mutex;
    std::condition_variable m_syncPoint;
};

}  // namespace Zuro::Utils::Threading
