/*
 * Declares the standard retry strategy and the quota container it spends from. The strategy holds
 * the container through a shared pointer, so strategies can draw on a common quota and its const
 * ShouldRetry can still spend. The container does its own locking; the strategy adds none.
 */
#pragma once

#include "sdk/core/client/retry/retry_strategy.h"
#include "sdk/core/utils/threading/reader_writer_lock.h"

#include <memory>

namespace Zuro::Client {

// Costs retries against a capacity that successful attempts refill: 14 for an ordinary error, 5 for
// throttling, out of 500.
class ThrottleBasedRetryQuotaContainer : public RetryQuotaContainer {
public:
    bool AcquireRetryQuota(const ZUROError<CoreErrors>& error) override;
    // Takes the whole amount or, when too little is left, nothing and answers false.
    bool AcquireRetryQuota(int capacityAmount) override;
    void ReleaseRetryQuota(const ZUROError<CoreErrors>& lastError) override;
    void ReleaseRetryQuota(int capacityAmount) override;
    int GetRetryQuota() const override;

private:
    int CostOf(const ZUROError<CoreErrors>& error) const;

    int m_retryCost = 14;
    int m_throttlingRetryCost = 5;
    int m_maxCapacity = 500;
    // Mutable so that the const GetRetryQuota can take the reader side.
    mutable Utils::Threading::ReaderWriterLock m_lock;
    // Stays between 0 and m_maxCapacity as long as amounts are not negative; read and written
    // under m_lock.
    int m_availableCapacity = 500;
};

// Quota-limited retries with capped, jittered exponential back-off that honours "x-vlr-retry-after".
class StandardRetryStrategy : public RetryStrategy {
public:
    // Counts the first try as an attempt; 1 or less means no retries.
    explicit StandardRetryStrategy(long maxAttempts = 3);
    StandardRetryStrategy(std::shared_ptr<RetryQuotaContainer> retryQuotaContainer, long maxAttempts = 3,
                          double baseDelaySeconds = 0.05);

    bool ShouldRetry(const ZUROError<CoreErrors>& error, long attemptedRetries) const override;
    long CalculateDelayBeforeNextRetry(const ZUROError<CoreErrors>& error, long attemptedRetries) const override;
    long GetMaxAttempts() const override { return m_maxAttempts; }
    void RequestBookkeeping(const HttpResponseOutcome& httpResponseOutcome,
                            const ZUROError<CoreErrors>& lastError) override;
    void RequestBookkeeping(const HttpResponseOutcome& httpResponseOutcome) override;
    const char* GetStrategyName() const override { return "standard"; }

    const std::shared_ptr<RetryQuotaContainer>& GetRetryQuotaContainer() const { return m_retryQuotaContainer; }

protected:
    // Never null after construction, so the methods use it unchecked.
    std::shared_ptr<RetryQuotaContainer> m_retryQuotaContainer;
    long m_maxAttempts;
    double m_baseDelaySeconds;
};

}  // namespace Zuro::Client
