/*
 * Tracks when a provider last loaded and reloads it on demand, letting threads that find it fresh
 * share the reader lock.
 */
#include "sdk/core/auth/zuro_credentials_provider.h"

#include "sdk/core/utils/date/date_time.h"

namespace Zuro::Auth {

using Utils::Threading::ReaderLockGuard;
using Utils::Threading::WriterLockGuard;

bool ZUROCredentialsProvider::IsTimeToRefresh(int32_t refreshRateMs) {
    return Utils::DateTime::CurrentTimeMillis() - m_lastLoadedMs > static_cast<int64_t>(refreshRateMs);
}

void ZUROCredentialsProvider::Reload() {
    m_lastLoadedMs = Utils::DateTime::CurrentTimeMillis();
}

void ZUROCredentialsProvider::ReloadIfStale(const std::function<bool()>& isStale) {
    {
        // This scope ends before the writer lock is taken; otherwise the thread would wait on
        // itself.
        ReaderLockGuard reader(m_reloadLock);
        if (!isStale()) return;
    }
    WriterLockGuard writer(m_reloadLock);
    if (isStale()) Reload();
}

}  // namespace Zuro::Auth
