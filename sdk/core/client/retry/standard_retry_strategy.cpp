/*
 * Decides whether a failed request may be tried again, how long to wait first, and what a success
 * gives back. A retry must pass the kind and attempt checks and then buy its place from the quota
 * container, which many failures in a row can empty. The delay is worked out separately and
 * touches no quota. After the exchange, RequestBookkeeping refills the container on success, so
 * the quota follows how well recent requests went.
 */
#include "sdk/core/client/retry/standard_retry_strategy.h"

#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/string/string_utils.h"
#include "sdk/core/utils/thread_random.h"

#include <algorithm>
#include <cmath>

namespace Zuro::Client {
namespace {

constexpr const char* kTag = "StandardRetryStrategy";
constexpr const char* kRetryAfterHeader = "x-vlr-retry-after";
constexpr double kMaxBackoffSeconds = 20.0;
constexpr double kMaxRetryAfterExtensionSeconds = 5.0;

bool IsRetryableKind(const ZUROError<CoreErrors>& error) {
    return error.GetRetryableKind() == RetryableKind::RETRYABLE ||
           error.GetRetryableKind() == RetryableKind::THROTTLING;
}

}  // namespace

// Acquire and release both take their price from here, so a success returns exactly what the retry
// for the same error cost.
int ThrottleBasedRetryQuotaContainer::CostOf(const ZUROError<CoreErrors>& error) const {
    return error.GetRetryableKind() == RetryableKind::THROTTLING ? m_throttlingRetryCost : m_retryCost;
}

bool ThrottleBasedRetryQuotaContainer::AcquireRetryQuota(const ZUROError<CoreErrors>& error) {
    return AcquireRetryQuota(CostOf(error));
}

bool ThrottleBasedRetryQuotaContainer::AcquireRetryQuota(int capacityAmount) {
    // The check and the subtraction share one writer lock, so two threads cannot both spend the
    // last of the capacity. A cost equal to what is left is still granted.
    Utils::Threading::WriterLockGuard guard(m_lock);
    if (capacityAmount > m_availableCapacity) return false;
    m_availableCapacity -= capacityAmount;
    return true;
}

void ThrottleBasedRetryQuotaContainer::ReleaseRetryQuota(const ZUROError<CoreErrors>& lastError) {
    ReleaseRetryQuota(CostOf(lastError));
}

void ThrottleBasedRetryQuotaContainer::ReleaseRetryQuota(int capacityAmount) {
    Utils::Threading::WriterLockGuard guard(m_lock);
    // The cap stops successes from saving up more than the maximum: 495 + 14 gives 500, not 509.
    m_availableCapacity = std::min(m_availableCapacity + capacityAmount, m_maxCapacity);
}

int ThrottleBasedRetryQuotaContainer::GetRetryQuota() const {
    Utils::Threading::ReaderLockGuard guard(m_lock);
    return m_availableCapacity;
}

StandardRetryStrategy::StandardRetryStrategy(long maxAttempts) : StandardRetryStrategy(nullptr, maxAttempts, 0.05) {}

// A null container is replaced by a new one of this strategy's own; passing the same container to
// several strategies makes them share one quota.
StandardRetryStrategy::StandardRetryStrategy(std::shared_ptr<RetryQuotaContainer> retryQuotaContainer, long maxAttempts,
                                             double baseDelaySeconds)
    : m_retryQuotaContainer(retryQuotaContainer ? std::move(retryQuotaContainer)
                                                : std::make_shared<ThrottleBasedRetryQuotaContainer>()),
      m_maxAttempts(maxAttempts),
      m_baseDelaySeconds(baseDelaySeconds) {}

bool StandardRetryStrategy::ShouldRetry(const ZUROError<CoreErrors>& error, long attemptedRetries) const {
    // The quota must come last, because asking for it spends it. The limit includes the first try,
    // so a maximum of 3 allows two retries.
    if (!IsRetryableKind(error) || attemptedRetries + 1 >= m_maxAttempts) return false;
    return m_retryQuotaContainer->AcquireRetryQuota(error);
}

long StandardRetryStrategy::CalculateDelayBeforeNextRetry(const ZUROError<CoreErrors>& error,
                                                          long attemptedRetries) const {
    // Throttling ignores the configured base and starts from a full second.
    const double base = error.GetRetryableKind() == RetryableKind::THROTTLING ? 1.0 : m_baseDelaySeconds;
    const double exponent = static_cast<double>(std::min(attemptedRetries, 30L));
    const double backoff = std::min(kMaxBackoffSeconds, std::pow(2.0, exponent) * base);
    // Gives 0 to 0.9999 in steps of 0.0001, so a delay can be zero but never reaches the full
    // back-off.
    const double jitter = static_cast<double>(Utils::NextThreadRandom() % 10000) / 10000.0;
    const double delay = jitter * backoff;

    const auto& headers = error.GetResponseHeaders();
    const auto retryAfter = headers.find(kRetryAfterHeader);
    if (retryAfter != headers.end()) {
        const int64_t retryAfterMs = Utils::StringUtils::ConvertToInt64(retryAfter->second.c_str());
        if (retryAfterMs >= 0) {
            const double wanted = static_cast<double>(retryAfterMs) / 1000.0;
            // The header can lengthen the wait by at most 5 s and never shorten it. With a delay
            // of 0.1 s, 1500 gives 1.5 s, 60000 gives 5.1 s and 0 gives 0.1 s.
            return static_cast<long>(std::max(std::min(wanted, delay + kMaxRetryAfterExtensionSeconds), delay) * 1000);
        }
        ZURO_LOGSTREAM_DEBUG(kTag, "Ignoring invalid x-vlr-retry-after value: " << retryAfter->second);
    }
    return static_cast<long>(delay * 1000);
}

void StandardRetryStrategy::RequestBookkeeping(const HttpResponseOutcome& httpResponseOutcome,
                                               const ZUROError<CoreErrors>& lastError) {
    if (httpResponseOutcome.IsSuccess()) m_retryQuotaContainer->ReleaseRetryQuota(lastError);
}

void StandardRetryStrategy::RequestBookkeeping(const HttpResponseOutcome& httpResponseOutcome) {
    // There was no earlier error to refund, so the quota creeps up by one.
    if (httpResponseOutcome.IsSuccess()) m_retryQuotaContainer->ReleaseRetryQuota(1);
}

}  // namespace Zuro::Client
