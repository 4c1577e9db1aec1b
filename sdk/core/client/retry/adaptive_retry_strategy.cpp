/*
 * Limits how fast a client sends by learning from its responses. Each outcome reported through
 * RequestBookkeeping updates a measured request rate and, from it, the fill rate and size of a
 * token bucket; HasSendToken then takes a token before a send, waiting if there is none. Until the
 * first throttled response the bucket is only measuring and lets each request through. One mutex
 * guards the bucket's state, and a condition variable wakes waiting senders when the rate changes.
 */
#include "sdk/core/client/retry/adaptive_retry_strategy.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <string_view>

namespace Zuro::Client {
namespace {

// Tokens per second. Staying above zero also keeps the division by the fill rate in Acquire valid.
constexpr double kMinFillRate = 0.5;
// A bucket smaller than one token could never fill far enough for Acquire to stop waiting.
constexpr double kMinCapacity = 1.0;
constexpr double kSmooth = 0.8;
constexpr double kBeta = 0.7;
constexpr double kScaleConstant = 0.4;
constexpr double kBucketSeconds = 0.5;

// Compared with the exception name exactly, case included, to catch throttling that neither the
// error's kind nor its type reveals.
constexpr std::array<std::string_view, 14> kThrottlingExceptionNames = {"Throttling",
                                                                        "ThrottlingException",
                                                                        "ThrottledException",
                                                                        "RequestThrottledException",
                                                                        "TooManyRequestsException",
                                                                        "ProvisionedThroughputExceededException",
                                                                        "TransactionInProgressException",
                                                                        "RequestLimitExceeded",
                                                                        "BandwidthLimitExceeded",
                                                                        "LimitExceededException",
                                                                        "RequestThrottled",
                                                                        "SlowDown",
                                                                        "PriorRequestNotComplete",
                                                                        "KalderThrottledException"};

double Seconds(const Utils::DateTime& time) {
    return static_cast<double>(time.Millis()) / 1000.0;
}

}  // namespace

// The caller must hold m_mutex. The first call only records the time, since there is no earlier
// moment to count from.
void RetryTokenBucket::Refill(const Utils::DateTime& now) {
    if (m_lastTimestamp.Millis() != 0) {
        // The absolute value keeps a clock that was set back from taking tokens away.
        const double elapsed = std::fabs(Seconds(now) - Seconds(m_lastTimestamp));
        m_currentCapacity = std::min(m_maxCapacity, m_currentCapacity + elapsed * m_fillRate);
    }
    m_lastTimestamp = now;
}

bool RetryTokenBucket::Acquire(bool fastFail) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_enabled) return true;
    Refill(Utils::DateTime::Now());
    if (m_currentCapacity < 1) {
        if (fastFail) return false;
        // Checked again after each wake-up, because the wait can end early, another sender may
        // have taken the token, or the rate may have changed. With 0.25 tokens at 0.5 per second
        // the wait is 0.75 / 0.5 = 1.5 seconds. The mutex is released while waiting, so updates
        // can still come in.
        while (m_currentCapacity < 1) {
            const double waitSeconds = (1 - m_currentCapacity) / m_fillRate;
            if (waitSeconds > 0) {
                const auto wait = std::chrono::nanoseconds(static_cast<int64_t>(waitSeconds * 1e9));
                m_cv.wait_until(lock, std::chrono::steady_clock::now() + wait);
            }
            Refill(Utils::DateTime::Now());
        }
    }
    m_currentCapacity -= 1;
    return true;
}

// Called once per response. It first updates the measured rate, then picks a new rate by cutting
// or by growing, and last applies it to the bucket.
void RetryTokenBucket::UpdateClientSendingRate(bool isThrottlingResponse, const Utils::DateTime& now) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const double nowSeconds = Seconds(now);
    // Rounds down to a half-second boundary: 10.7 becomes 10.5.
    const double timeBucket = std::floor(nowSeconds / kBucketSeconds) * kBucketSeconds;
    if (!m_measuring) {
        m_measuring = true;
        m_lastTxRateBucket = timeBucket;
    }
    m_requestCount += 1;
    if (timeBucket > m_lastTxRateBucket) {
        // The request that crosses the boundary is counted in the period it closes. Four requests
        // with the bucket moving from 10.0 to 10.5 give 4 / 0.5 = 8 per second; smoothed with an
        // earlier rate of 0 this becomes 6.4. After an idle gap the divisor is the whole gap, so
        // the rate drops accordingly.
        const double currentRate = static_cast<double>(m_requestCount) / (timeBucket - m_lastTxRateBucket);
        m_measuredTxRate = currentRate * kSmooth + m_measuredTxRate * (1 - kSmooth);
        m_requestCount = 0;
        m_lastTxRateBucket = timeBucket;
        m_rateMeasured = true;
    }

    // Before the first bucket closed, the requests counted so far over one bucket are the best measure
    // there is: a rate of zero would pin the bucket to its floor at the first throttle for a long time.
    const double measured = m_rateMeasured ? m_measuredTxRate : static_cast<double>(m_requestCount) / kBucketSeconds;
    double calculatedRate = 0;
    if (isThrottlingResponse) {
        // Once the limiter is on, the rate it allowed is an upper bound, so a measured burst
        // cannot make the cut start from a higher value. Before that, the fill rate has not held
        // anything back and only the measurement counts.
        const double rate = m_enabled ? std::min(measured, m_fillRate) : measured;
        m_lastMaxRate = rate;
        m_lastThrottleTime = now;
        m_enabled = true;
        calculatedRate = rate * kBeta;
    } else {
        // The time the cubic curve needs to climb back to the rate at the last throttle. For a
        // rate of 2 it is the cube root of 2 * 0.3 / 0.4, about 1.14 seconds: the curve starts at
        // 1.4, which is the cut rate, flattens near 2, then rises ever faster.
        const double timeWindow = std::cbrt(m_lastMaxRate * (1 - kBeta) / kScaleConstant);
        const double sinceThrottle = nowSeconds - Seconds(m_lastThrottleTime);
        calculatedRate = kScaleConstant * std::pow(sinceThrottle - timeWindow, 3) + m_lastMaxRate;
    }

    // Caps growth at twice what is really being sent, so a long quiet time since the last throttle
    // cannot raise the limit without bound.
    const double newRate = std::min(calculatedRate, 2 * measured);
    // Must come before the new rate is stored, so that the time already passed is credited at the
    // old rate.
    Refill(now);
    m_fillRate = std::max(newRate, kMinFillRate);
    m_maxCapacity = std::max(newRate, kMinCapacity);
    m_currentCapacity = std::min(m_currentCapacity, m_maxCapacity);
    // Waiting senders worked out their delay from the old rate; waking them makes them compute it
    // again.
    m_cv.notify_all();
}

double RetryTokenBucket::GetFillRate() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fillRate;
}

double RetryTokenBucket::GetMaxCapacity() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_maxCapacity;
}

double RetryTokenBucket::GetCurrentCapacity() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_currentCapacity;
}

double RetryTokenBucket::GetMeasuredTxRate() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_measuredTxRate;
}

bool RetryTokenBucket::IsEnabled() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_enabled;
}

AdaptiveRetryStrategy::AdaptiveRetryStrategy(long maxAttempts) : StandardRetryStrategy(maxAttempts) {}

AdaptiveRetryStrategy::AdaptiveRetryStrategy(std::shared_ptr<RetryQuotaContainer> retryQuotaContainer, long maxAttempts,
                                             double baseDelaySeconds)
    : StandardRetryStrategy(std::move(retryQuotaContainer), maxAttempts, baseDelaySeconds) {}

bool AdaptiveRetryStrategy::HasSendToken() {
    // Once throttling has been seen, this blocks the calling thread until a token is free, because
    // m_fastFail is false.
    return m_retryTokenBucket.Acquire(m_fastFail);
}

// For an attempt that followed a failure: success gives back quota according to that last error,
// while a failure gives back none. Either way the rate limiter is told.
void AdaptiveRetryStrategy::RequestBookkeeping(const HttpResponseOutcome& httpResponseOutcome,
                                               const ZUROError<CoreErrors>& lastError) {
    if (httpResponseOutcome.IsSuccess()) {
        m_retryQuotaContainer->ReleaseRetryQuota(lastError);
        m_retryTokenBucket.UpdateClientSendingRate(false);
    } else {
        m_retryTokenBucket.UpdateClientSendingRate(IsThrottlingResponse(httpResponseOutcome));
    }
}

// Without an earlier error to refer to, a success returns a fixed single unit of quota.
void AdaptiveRetryStrategy::RequestBookkeeping(const HttpResponseOutcome& httpResponseOutcome) {
    if (httpResponseOutcome.IsSuccess()) {
        m_retryQuotaContainer->ReleaseRetryQuota(1);
        m_retryTokenBucket.UpdateClientSendingRate(false);
    } else {
        m_retryTokenBucket.UpdateClientSendingRate(IsThrottlingResponse(httpResponseOutcome));
    }
}

bool AdaptiveRetryStrategy::IsThrottlingResponse(const HttpResponseOutcome& outcome) {
    if (outcome.IsSuccess()) return false;
    const auto& error = outcome.GetError();
    if (error.GetRetryableKind() == RetryableKind::THROTTLING) return true;
    if (error.GetErrorType() == CoreErrors::THROTTLING || error.GetErrorType() == CoreErrors::SLOW_DOWN) return true;
    return std::find(kThrottlingExceptionNames.begin(), kThrottlingExceptionNames.end(), error.GetExceptionName()) !=
           kThrottlingExceptionNames.end();
}

}  // namespace Zuro::Client
