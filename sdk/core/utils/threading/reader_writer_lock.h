#pragma once

#include "sdk/core/utils/threading/semaphore.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Zuro::Utils::Threading {

// Guards read-mostly shared state. Readers never block each other; a waiting writer blocks new readers;
// not re-entrant for writers. The reader count is negative exactly while a writer holds or waits.
class ReaderWriterLock {
public:
    ReaderWriterLock();
    void LockReader();
    void UnlockReader();
    void LockWriter();
    void UnlockWriter();

private:
    std::atomic<int64_t> m_readers{0};
    std::atomic<int64_t> m_holdouts{0};
    Semaphore m_readerSem;
    Semaphore m_writerSem;
    std::mutex m_writerLock;
};

class ReaderLockGuard {
public:
    explicit ReaderLockGuard(ReaderWriterLock& lock) : m_lock(lock) { m_lock.LockReader(); }
    ~ReaderLockGuard() { m_lock.UnlockReader(); }
    ReaderLockGuard(const ReaderLockGuard&) = delete;
    ReaderLockGuard& operator=(const ReaderLockGuard&) = delete;

private:
    ReaderWriterLock& m_lock;
};

class WriterLockGuard {
public:
    explicit WriterLockGuard(ReaderWriterLock& lock) : m_lock(lock) { m_lock.LockWriter(); }
    ~WriterLockGuard() { m_lock.UnlockWriter(); }
    WriterLockGuard(const WriterLockGuard&) = delete;
    WriterLockGuard& operator=(const WriterLockGuard&) = delete;

private:
    ReaderWriterLock& m_lock;
};

}  // namespace Zuro::Utils::Threading
