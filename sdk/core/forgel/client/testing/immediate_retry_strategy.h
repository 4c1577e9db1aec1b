/*
 * Gives tests a retry strategy whose attempt limit, send-token answer and name are fixed at
 * construction.
 */
#pragma once

#include "sdk/core/client/retry/retry_strategy.h"

namespace forgel::client::testing {

// Retries retryable errors at once while attempts remain, so tests never sleep; can run out of send tokens.
class ImmediateRetryStrategy : public Zuro::Client::RetryStrategy {
public:
    explicit ImmediateRetryStrategy(long maxAttempts, bool hasSendToken = true, const char* name = "standard")
        : m_maxAttempts(maxAttempts), m_hasSendToken(hasSendToken), m_name(name) {}
    bool ShouldRetry(const Zuro::Client::ZUROError<Zuro::Client::CoreErrors>& error,
                     long attemptedRetries) const override {
        // The count covers retries already made and starts at 0. With a limit of 3, counts 0 and 1
        // allow another attempt and 2 refuses it, which makes three sends in all.
        return error.ShouldRetry() && attemptedRetries + 1 < m_maxAttempts;
    }
    long CalculateDelayBeforeNextRetry(const Zuro::Client::ZUROError<Zuro::Client::CoreErrors>&, long) const override {
        return 0;
    }
    long GetMaxAttempts() const override { return m_maxAttempts; }
    bool HasSendToken() override { return m_hasSendToken; }
    const char* GetStrategyName() const override { return m_name; }

private:
    long m_maxAttempts;
    bool m_hasSendToken;
    // Kept as a bare pointer, so the name must outlive the strategy, as a string literal does.
    const char* m_name;
};

}  // namespace forgel::client::testing
