/*
 * Decides whether a failed attempt is tried again and how long to wait, from the error and the
 * number of retries made so far. Both strategies stop at the retry limit first and fall back to
 * the error's retryable kind last; they differ in the exceptions checked in between. Nothing is
 * stored between calls, so the answers depend only on the arguments and the configured values.
 */
#include "sdk/core/client/retry/default_retry_strategy.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace Zuro::Client {
namespace {

// Throttling names the legacy strategy gives up on at once instead of retrying.
constexpr std::array<std::string_view, 8> kNonRetryableThrottlingNames = {
    "TooManyRequestsException",       "ProvisionedThroughputExceededException",
    "TransactionInProgressException", "RequestLimitExceeded",
    "BandwidthLimitExceeded",         "LimitExceededException",
    "PriorRequestNotComplete",        "KalderThrottledException"};

bool IsRetryableKind(const ZUROError<CoreErrors>& error) {
    return error.GetRetryableKind() == RetryableKind::RETRYABLE ||
           error.GetRetryableKind() == RetryableKind::THROTTLING;
}

}  // namespace

bool DefaultRetryStrategy::ShouldRetry(const ZUROError<CoreErrors>& error, long attemptedRetries) const {
    if (attemptedRetries >= m_maxRetries) return false;
    const std::string& name = error.GetExceptionName();
    // Both conditions are needed: a listed name with another error type goes on to the checks
    // below.
    if (error.GetErrorType() == CoreErrors::THROTTLING &&
        std::find(kNonRetryableThrottlingNames.begin(), kNonRetryableThrottlingNames.end(), name) !=
            kNonRetryableThrottlingNames.end()) {
        return false;
    }
    if (error.GetErrorType() == CoreErrors::NETWORK_CONNECTION && name == "IDPCommunicationError") return false;
    // A 429 whose error type is unknown but which carries a name is not retried; with an empty
    // name, the retryable kind decides.
    if (error.GetResponseCode() == Http::HttpResponseCode::TOO_MANY_REQUESTS &&
        error.GetErrorType() == CoreErrors::UNKNOWN && !name.empty()) {
        return false;
    }
    return IsRetryableKind(error);
}

long DefaultRetryStrategy::CalculateDelayBeforeNextRetry(const ZUROError<CoreErrors>& /*error*/,
                                                         long attemptedRetries) const {
    if (attemptedRetries == 0) return 0;
    // Doubles with each retry: at a scale factor of 25, retry counts 1, 2 and 3 give 50, 100 and
    // 200 milliseconds. The cap of 30 keeps the shift within a 32-bit long.
    return (1L << std::min(attemptedRetries, 30L)) * m_scaleFactor;
}

bool SpecifiedRetryableErrorsRetryStrategy::ShouldRetry(const ZUROError<CoreErrors>& error,
                                                        long attemptedRetries) const {
    if (attemptedRetries >= m_maxRetries) return false;
    // A listed name is retried whatever its kind. The base class's exclusions are not applied
    // here, so a throttling error named "LimitExceededException" that the base would refuse is
    // retried.
    if (std::find(m_specifiedRetryableErrors.begin(), m_specifiedRetryableErrors.end(), error.GetExceptionName()) !=
        m_specifiedRetryableErrors.end()) {
        return true;
    }
    return IsRetryableKind(error);
}

}  // namespace Zuro::Client
