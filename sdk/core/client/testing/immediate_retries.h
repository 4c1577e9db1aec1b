/*
 * Gives tests a retry strategy that repeats retryable errors without waiting.
 */
#pragma once

#include "sdk/core/client/retry/retry_strategy.h"
#include "sdk/core/client/zuro_error.h"

namespace Zuro::Client::Testing {

// Retries every retryable error at once, up to three attempts.
class ImmediateRetries : public RetryStrategy {
public:
    bool ShouldRetry(const ZUROError<CoreErrors>& error, long attemptedRetries) const override {
        // attemptedRetries counts the retries already made: 0 and 1 allow another, 2 refuses,
        // which together with the first try makes the three attempts GetMaxAttempts reports.
        return error.IsRetryable() && attemptedRetries < 2;
    }
    long CalculateDelayBeforeNextRetry(const ZUROError<CoreErrors>&, long) const override { return 0; }
    long GetMaxAttempts() const override { return 3; }
    const char* GetStrategyName() const override { return "immediate"; }
};

}  // namespace Zuro::Client::Testing
