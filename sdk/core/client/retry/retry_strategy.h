#pragma once

#include "sdk/core/client/core_outcomes.h"

#include <cstdint>
#include <memory>

namespace Zuro::Client {

// Asked after every failed attempt whether to try again and how long to wait; told every attempt's
// outcome. Shared by every thread of its client.
class RetryStrategy {
public:
    virtual ~RetryStrategy() = default;
    // attemptedRetries: retries already made (0 after the first attempt).
    virtual bool ShouldRetry(const ZUROError<CoreErrors>& error, long attemptedRetries) const = 0;
    // Milliseconds.
    virtual long CalculateDelayBeforeNextRetry(const ZUROError<CoreErrors>& error, long attemptedRetries) const = 0;
    virtual long GetMaxAttempts() const = 0;
    virtual void GetSendToken() {}
    virtual bool HasSendToken() {
        GetSendToken();
        return true;
    }
    virtual void RequestBookkeeping(const HttpResponseOutcome& /*httpResponseOutcome*/,
                                    const ZUROError<CoreErrors>& /*lastError*/) {}
    virtual void RequestBookkeeping(const HttpResponseOutcome& /*httpResponseOutcome*/) {}
    virtual const char* GetStrategyName() const = 0;
};

// The budget of retries a strategy may still spend.
class RetryQuotaContainer {
public:
    virtual ~RetryQuotaContainer() = default;
    virtual bool AcquireRetryQuota(const ZUROError<CoreErrors>& error) = 0;
    virtual bool AcquireRetryQuota(int capacityAmount) = 0;
    virtual void ReleaseRetryQuota(const ZUROError<CoreErrors>& lastError) = 0;
    virtual void ReleaseRetryQuota(int capacityAmount) = 0;
    virtual int GetRetryQuota() const = 0;
};

}  // namespace Zuro::Client
