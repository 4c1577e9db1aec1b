#pragma once

#include "sdk/core/client/retry/standard_retry_strategy.h"
#include "sdk/core/utils/date/date_time.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Zuro::Client {

// A client-side sending-rate limiter: disabled until the first throttled response, then a token bucket
// whose fill rate a CUBIC-style controller raises after successes and cuts after throttling.
class RetryTokenBucket {
public:
    // Takes one token, waiting for the bucket to refill when it is empty; false only with fastFail.
    bool Acquire(bool fastFail);
    void UpdateClientSendingRate(bool isThrottlingResponse, const Utils::DateTime& now = Utils::DateTime::Now());

    double GetFillRate() const;
    double GetMaxCapacity() const;
    double GetCurrentCapacity() const;
    double GetMeasuredTxRate() const;
    bool IsEnabled() const;

private:
    void Refill(const Utils::DateTime& now);

    double m_fillRate = 0;
    double m_maxCapacity = 0;
    double m_currentCapacity = 0;
    Utils::DateTime m_lastTimestamp;
    double m_measuredTxRate = 0;
    // The half-second bucket being counted; set by the first request, not by the clock's zero, so the first
    // measurement is not a rate over the decades since the epoch.
    double m_lastTxRateBucket = 0;
    bool m_measuring = false;
    // Whether a bucket has closed, that is whether m_measuredTxRate holds a measurement yet.
    bool m_rateMeasured = false;
    uint64_t m_requestCount = 0;
    bool m_enabled = false;
    double m_lastMaxRate = 0;
    Utils::DateTime m_lastThrottleTime;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
};

class AdaptiveRetryStrategy : public StandardRetryStrategy {
public:
    explicit AdaptiveRetryStrategy(long maxAttempts = 3);
    AdaptiveRetryStrategy(std::shared_ptr<RetryQuotaContainer> retryQuotaContainer, long maxAttempts = 3,
                          double baseDelaySeconds = 0.05);

    bool HasSendToken() override;
    void RequestBookkeeping(const HttpResponseOutcome& httpResponseOutcome,
                            const ZUROError<CoreErrors>& lastError) override;
    void RequestBookkeeping(const HttpResponseOutcome& httpResponseOutcome) override;
    const char* GetStrategyName() const override { return "adaptive"; }

    static bool IsThrottlingResponse(const HttpResponseOutcome& outcome);
    const RetryTokenBucket& GetRetryTokenBucket() const { return m_retryTokenBucket; }

private:
    RetryTokenBucket m_retryTokenBucket;
    bool m_fastFail = false;
};

}  // namespace Zuro::Client
