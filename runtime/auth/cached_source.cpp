#include "runtime/auth/auth.h"
#include "runtime/auth/credential_sources.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"

#include <chrono>
#include <list>
#include <mutex>

// A cache in front of another source. One refresh at a time: callers that arrive while it runs are queued
// and all receive its answer, so a burst of requests on an empty cache asks the source once.
namespace Zuro::Crt::Auth {
namespace {

constexpr auto kSubject = ZURO_LS_AUTH_CREDENTIALS_PROVIDER;
constexpr uint64_t kNever = UINT64_MAX;
constexpr uint64_t kNanosPerSecond = 1000000000ULL;
// Credentials are replaced this long before they expire, so no signature is made with keys about to lapse.
constexpr uint64_t kRefreshAheadSeconds = 300;

uint64_t MonotonicNanos() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

class CachedSource : public ICredentialsProvider, public std::enable_shared_from_this<CachedSource> {
public:
    explicit CachedSource(const CachedSourceOptions& options)
        : m_source(options.source),
          m_interval(options.refreshIntervalNanos),
          m_highResolutionClock(options.highResolutionClock ? options.highResolutionClock : MonotonicNanos),
          m_systemClock(options.systemClock ? options.systemClock : SystemClockNanos) {}

    bool GetCredentials(const OnCredentialsResolved& onCredentialsResolved) const override {
        const uint64_t now = m_highResolutionClock();
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_cached && now < m_nextRefresh) {
            std::shared_ptr<Credentials> cached = m_cached;
            lock.unlock();
            ZURO_LOGF_DEBUG(kSubject, "(id=%p) Cached credentials provider successfully sourced from cache",
                            static_cast<const void*>(this));
            onCredentialsResolved(cached, 0);
            return true;
        }
        const bool firstInLine = m_pending.empty();
        m_pending.push_back(onCredentialsResolved);
        lock.unlock();
        if (!firstInLine) {
            ZURO_LOGF_DEBUG(kSubject,
                            "(id=%p) Cached credentials provider has expired credentials.  Waiting on existing query.",
                            static_cast<const void*>(this));
            return true;
        }
        ZURO_LOGF_INFO(kSubject, "(id=%p) Cached credentials provider has expired credentials.  Requerying.",
                       static_cast<const void*>(this));
        // The query holds the cache alive until it answers.
        auto self = shared_from_this();
        const bool started = m_source->GetCredentials([self](std::shared_ptr<Credentials> credentials, int errorCode) {
            self->OnRefreshed(credentials, errorCode);
        });
        if (!started) {
            // A source that refused never calls back: answer the queue here, or its callers would wait forever.
            OnRefreshed(nullptr, zuro_last_error_or_unknown());
        }
        return true;
    }

private:
    void OnRefreshed(const std::shared_ptr<Credentials>& answer, int errorCode) const {
        const std::shared_ptr<Credentials> credentials = answer && answer->HasRecord() ? answer : nullptr;
        std::list<OnCredentialsResolved> waiting;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            waiting.swap(m_pending);
            m_nextRefresh = NextRefreshTime(credentials.get());
            ZURO_LOGF_DEBUG(kSubject, "(id=%p) Cached credentials provider next refresh time set to %llu",
                            static_cast<const void*>(this), static_cast<unsigned long long>(m_nextRefresh));
            m_cached = credentials;
            if (credentials) {
                ZURO_LOGF_DEBUG(kSubject,
                                "(id=%p) Cached credentials provider successfully sourced credentials on refresh",
                                static_cast<const void*>(this));
            } else {
                ZURO_LOGF_DEBUG(kSubject,
                                "(id=%p) Cached credentials provider was unable to source credentials on refresh",
                                static_cast<const void*>(this));
            }
        }
        ZURO_LOGF_DEBUG(kSubject, "(id=%p) Cached credentials provider notifying pending queries of new credentials",
                        static_cast<const void*>(this));
        const std::shared_ptr<Credentials> delivered = answer ? answer : std::make_shared<Credentials>();
        for (const auto& callback : waiting) callback(delivered, credentials ? 0 : errorCode);
    }

    uint64_t NextRefreshTime(const Credentials* credentials) const {
        const uint64_t now = m_highResolutionClock();
        uint64_t next = m_interval != 0 ? now + m_interval : kNever;
        if (credentials != nullptr && credentials->GetExpirationTimepointInSeconds() != kNever) {
            const uint64_t expiration = credentials->GetExpirationTimepointInSeconds();
            const uint64_t systemSeconds = m_systemClock() / kNanosPerSecond;
            if (expiration < systemSeconds + kRefreshAheadSeconds) return now;
            const uint64_t aheadSeconds = expiration - systemSeconds - kRefreshAheadSeconds;
            // An expiration centuries away must not wrap round to a time already past.
            next = aheadSeconds >= (kNever - now) / kNanosPerSecond ? kNever : now + aheadSeconds * kNanosPerSecond;
        }
        return next;
    }

    std::shared_ptr<ICredentialsProvider> m_source;
    uint64_t m_interval;
    SystemClock m_highResolutionClock;
    SystemClock m_systemClock;
    mutable std::mutex m_mutex;
    mutable std::shared_ptr<Credentials> m_cached;
    mutable uint64_t m_nextRefresh = kNever;
    mutable std::list<OnCredentialsResolved> m_pending;
};

}  // namespace

std::shared_ptr<ICredentialsProvider> MakeCachedSource(const CachedSourceOptions& options) {
    if (!options.source) return nullptr;
    return std::make_shared<CachedSource>(options);
}

}  // namespace Zuro::Crt::Auth
