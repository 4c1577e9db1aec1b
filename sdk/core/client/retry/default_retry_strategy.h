/*
 * Declares two retry strategies that wait exponentially longer between attempts; the second builds
 * on the first, keeping its delay and attempt limit and replacing only the decision to retry.
 * Their settings are fixed at construction.
 */
#pragma once

#include "sdk/core/client/retry/retry_strategy.h"

#include <string>
#include <vector>

namespace Zuro::Client {

// The legacy exponential strategy: no quota, no jitter.
class DefaultRetryStrategy : public RetryStrategy {
public:
    // With the defaults there is no wait before the first retry and 50 milliseconds before the
    // second, doubling from there.
    explicit DefaultRetryStrategy(long maxRetries = 10, long scaleFactor = 25)
        : m_scaleFactor(scaleFactor), m_maxRetries(maxRetries) {}

    bool ShouldRetry(const ZUROError<CoreErrors>& error, long attemptedRetries) const override;
    long CalculateDelayBeforeNextRetry(const ZUROError<CoreErrors>& error, long attemptedRetries) const override;
    // Counts the first try as well: 10 retries make 11 attempts.
    long GetMaxAttempts() const override { return m_maxRetries + 1; }
    const char* GetStrategyName() const override { return "default"; }

protected:
    // Milliseconds, multiplied by a power of two for each delay.
    long m_scaleFactor;
    long m_maxRetries;
};

// The legacy strategy that also retries the caller's list of exception names.
class SpecifiedRetryableErrorsRetryStrategy : public DefaultRetryStrategy {
public:
    SpecifiedRetryableErrorsRetryStrategy(std::vector<std::string> specifiedRetryableErrors, long maxRetries = 10,
                                          long scaleFactor = 25)
        : DefaultRetryStrategy(maxRetries, scaleFactor),
          m_specifiedRetryableErrors(std::move(specifiedRetryableErrors)) {}

    bool ShouldRetry(const ZUROError<CoreErrors>& error, long attemptedRetries) const override;

private:
    // Matched against the exception name exactly, case included; an empty list leaves only the
    // retryable kind to decide.
    std::vector<std::string> m_specifiedRetryableErrors;
};

}  // namespace Zuro::Client
