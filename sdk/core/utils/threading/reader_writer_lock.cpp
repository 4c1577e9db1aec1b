/*
 * Coordinates many readers or one writer through a single atomic count: a writer subtracts
 * kMaxReaders, so arriving readers see a negative value and wait until UnlockWriter restores it
 * and releases one permit for each of them.
 */
#include "sdk/core/utils/threading/reader_writer_lock.h"

namespace Zuro::Utils::Threading {
namespace {

constexpr int64_t kMaxReaders = 2147483647;

}  // namespace

ReaderWriterLock::ReaderWriterLock() : m_readerSem(0, static_cast<std::size_t>(kMaxReaders)), m_writerSem(0, 1) {}

void ReaderWriterLock::LockReader() {
    if (++m_readers < 0) m_readerSem.WaitOne();
}

void ReaderWriterLock::UnlockReader() {
    if (--m_readers < 0 && --m_holdouts == 0) m_writerSem.Release();
}

void ReaderWriterLock::LockWriter() {
    m_writerLock.lock();
    const int64_t activeReaders = m_readers.fetch_sub(kMaxReaders);
    // Readers may leave before this addition: with 3 inside and 2 already gone, m_holdouts goes
    // from -2 to 1, so the writer still waits.
    if (activeReaders != 0 && (m_holdouts += activeReaders) > 0) m_writerSem.WaitOne();
}

void ReaderWriterLock::UnlockWriter() {
    const int64_t blockedReaders = m_readers.fetch_add(kMaxReaders) + kMaxReaders;
    for (int64_t i = 0; i < blockedReaders; ++i) m_readerSem.Release();
    m_writerLock.unlock();
}

}  // namespace Zuro::Utils::Threading
