/*
 * Turns a service error, given as an exception name or as an HTTP status, into a ZUROError holding
 * a core error type and a retry hint. Names are looked up in a heap map that InitCoreErrorsMapper
 * fills from a constant table and CleanupCoreErrorsMapper frees, so name lookups find nothing
 * before the first or after the second. Status codes go through plain switches that share no state
 * and work at any time. The clock-skew check runs last in the chain, on an error that has already
 * been built.
 */
#include "sdk/core/client/core_errors_mapper.h"

#include "sdk/core/memory/zuro_memory.h"

#include <map>
#include <string>

namespace Zuro::Client {
namespace {

using ErrorMap = std::map<std::string, ZUROError<CoreErrors>>;

// The retry kinds are converted to int once here, because the table rows and the four-argument
// ZUROError constructor calls below carry the kind as a number.
constexpr int kNotRetryable = static_cast<int>(RetryableKind::NOT_RETRYABLE);
constexpr int kRetryable = static_cast<int>(RetryableKind::RETRYABLE);
constexpr int kThrottling = static_cast<int>(RetryableKind::THROTTLING);

// Holds only a literal's address and plain values, so the whole table can be a compile-time
// constant; the std::string keys come into being when the map is filled.
struct NameEntry {
    const char* name;
    CoreErrors type;
    int retryableKind;
};

// Lookup is exact, so each accepted spelling needs a row of its own: "Throttling" and
// "ThrottlingException" are two rows with one type. Rows that share a type here also share a retry
// kind; keep that when adding a spelling. If a name were listed twice, the first row would win,
// because the map is filled with emplace.
constexpr NameEntry kNameTable[] = {
    {"IncompleteSignature", CoreErrors::INCOMPLETE_SIGNATURE, kNotRetryable},
    {"IncompleteSignatureException", CoreErrors::INCOMPLETE_SIGNATURE, kNotRetryable},
    {"InvalidSignatureException", CoreErrors::INVALID_SIGNATURE, kNotRetryable},
    {"InvalidSignature", CoreErrors::INVALID_SIGNATURE, kNotRetryable},
    {"InternalFailureException", CoreErrors::INTERNAL_FAILURE, kRetryable},
    {"InternalFailure", CoreErrors::INTERNAL_FAILURE, kRetryable},
    {"InternalServerError", CoreErrors::INTERNAL_FAILURE, kRetryable},
    {"InternalError", CoreErrors::INTERNAL_FAILURE, kRetryable},
    {"InvalidActionException", CoreErrors::INVALID_ACTION, kNotRetryable},
    {"InvalidAction", CoreErrors::INVALID_ACTION, kNotRetryable},
    {"InvalidClientTokenIdException", CoreErrors::INVALID_CLIENT_TOKEN_ID, kNotRetryable},
    {"InvalidClientTokenId", CoreErrors::INVALID_CLIENT_TOKEN_ID, kNotRetryable},
    {"InvalidParameterCombinationException", CoreErrors::INVALID_PARAMETER_COMBINATION, kNotRetryable},
    {"InvalidParameterCombination", CoreErrors::INVALID_PARAMETER_COMBINATION, kNotRetryable},
    {"InvalidParameterValueException", CoreErrors::INVALID_PARAMETER_VALUE, kNotRetryable},
    {"InvalidParameterValue", CoreErrors::INVALID_PARAMETER_VALUE, kNotRetryable},
    {"InvalidQueryParameterException", CoreErrors::INVALID_QUERY_PARAMETER, kNotRetryable},
    {"InvalidQueryParameter", CoreErrors::INVALID_QUERY_PARAMETER, kNotRetryable},
    {"MalformedQueryStringException", CoreErrors::MALFORMED_QUERY_STRING, kNotRetryable},
    {"MalformedQueryString", CoreErrors::MALFORMED_QUERY_STRING, kNotRetryable},
    {"MissingActionException", CoreErrors::MISSING_ACTION, kNotRetryable},
    {"MissingAction", CoreErrors::MISSING_ACTION, kNotRetryable},
    {"MissingAuthenticationTokenException", CoreErrors::MISSING_AUTHENTICATION_TOKEN, kNotRetryable},
    {"MissingAuthenticationToken", CoreErrors::MISSING_AUTHENTICATION_TOKEN, kNotRetryable},
    {"MissingParameterException", CoreErrors::MISSING_PARAMETER, kNotRetryable},
    {"MissingParameter", CoreErrors::MISSING_PARAMETER, kNotRetryable},
    {"OptInRequired", CoreErrors::OPT_IN_REQUIRED, kNotRetryable},
    {"RequestExpiredException", CoreErrors::REQUEST_EXPIRED, kRetryable},
    {"RequestExpired", CoreErrors::REQUEST_EXPIRED, kRetryable},
    {"ServiceUnavailableException", CoreErrors::SERVICE_UNAVAILABLE, kRetryable},
    {"ServiceUnavailableError", CoreErrors::SERVICE_UNAVAILABLE, kRetryable},
    {"ServiceUnavailable", CoreErrors::SERVICE_UNAVAILABLE, kRetryable},
    {"RequestThrottledException", CoreErrors::THROTTLING, kThrottling},
    {"RequestThrottled", CoreErrors::THROTTLING, kThrottling},
    {"ThrottlingException", CoreErrors::THROTTLING, kThrottling},
    {"ThrottledException", CoreErrors::THROTTLING, kThrottling},
    {"Throttling", CoreErrors::THROTTLING, kThrottling},
    {"TooManyRequestsException", CoreErrors::THROTTLING, kThrottling},
    {"ProvisionedThroughputExceededException", CoreErrors::THROTTLING, kThrottling},
    {"TransactionInProgressException", CoreErrors::THROTTLING, kThrottling},
    {"RequestLimitExceeded", CoreErrors::THROTTLING, kThrottling},
    {"BandwidthLimitExceeded", CoreErrors::THROTTLING, kThrottling},
    {"LimitExceededException", CoreErrors::THROTTLING, kThrottling},
    {"PriorRequestNotComplete", CoreErrors::THROTTLING, kThrottling},
    {"KalderThrottledException", CoreErrors::THROTTLING, kThrottling},
    {"ValidationErrorException", CoreErrors::VALIDATION, kNotRetryable},
    {"ValidationException", CoreErrors::VALIDATION, kNotRetryable},
    {"ValidationError", CoreErrors::VALIDATION, kNotRetryable},
    {"AccessDeniedException", CoreErrors::ACCESS_DENIED, kNotRetryable},
    {"AccessDenied", CoreErrors::ACCESS_DENIED, kNotRetryable},
    {"ResourceNotFoundException", CoreErrors::RESOURCE_NOT_FOUND, kNotRetryable},
    {"ResourceNotFound", CoreErrors::RESOURCE_NOT_FOUND, kNotRetryable},
    {"UnrecognizedClientException", CoreErrors::UNRECOGNIZED_CLIENT, kNotRetryable},
    {"UnrecognizedClient", CoreErrors::UNRECOGNIZED_CLIENT, kNotRetryable},
    {"SlowDownException", CoreErrors::SLOW_DOWN, kThrottling},
    {"SlowDown", CoreErrors::SLOW_DOWN, kThrottling},
    {"SignatureDoesNotMatchException", CoreErrors::SIGNATURE_DOES_NOT_MATCH, kNotRetryable},
    {"SignatureDoesNotMatch", CoreErrors::SIGNATURE_DOES_NOT_MATCH, kNotRetryable},
    {"InvalidAccessKeyIdException", CoreErrors::INVALID_ACCESS_KEY_ID, kNotRetryable},
    {"InvalidAccessKeyId", CoreErrors::INVALID_ACCESS_KEY_ID, kNotRetryable},
    {"RequestTimeTooSkewedException", CoreErrors::REQUEST_TIME_TOO_SKEWED, kRetryable},
    {"RequestTimeTooSkewed", CoreErrors::REQUEST_TIME_TOO_SKEWED, kRetryable},
    {"RequestTimeoutException", CoreErrors::REQUEST_TIMEOUT, kRetryable},
    {"RequestTimeout", CoreErrors::REQUEST_TIMEOUT, kRetryable},
    {"IDPCommunicationError", CoreErrors::NETWORK_CONNECTION, kRetryable},
};

// Written only during start-up, before any client exists; read without a lock afterwards.
ErrorMap* g_coreErrorsByName = nullptr;

}  // namespace

namespace CoreErrorsMapper {

void InitCoreErrorsMapper() {
    // A repeated call must stop here: building again would overwrite the only pointer to the first
    // map and leak it.
    if (g_coreErrorsByName != nullptr) return;
    g_coreErrorsByName = Zuro::New<ErrorMap>("InitCoreErrorsMapper");
    for (const NameEntry& entry : kNameTable) {
        // The exception name and message stay empty, so an error found by name carries just its
        // type and retry kind; a caller that wants the service's own texts has to set them on its
        // copy.
        g_coreErrorsByName->emplace(entry.name, ZUROError<CoreErrors>(entry.type, "", "", entry.retryableKind));
    }
}

void CleanupCoreErrorsMapper() {
    Zuro::Delete(g_coreErrorsByName);
    // Resetting the pointer sends later lookups to the UNKNOWN answer instead of into freed
    // memory, and lets a later InitCoreErrorsMapper build the map afresh.
    g_coreErrorsByName = nullptr;
}

// Returns a copy of the stored error, so a caller can change what it gets without altering the
// shared map.
ZUROError<CoreErrors> GetErrorForName(const char* errorName) {
    // The name is checked too because the map's key is a std::string, and building one from a null
    // pointer is undefined behaviour.
    if (g_coreErrorsByName != nullptr && errorName != nullptr) {
        auto found = g_coreErrorsByName->find(errorName);
        if (found != g_coreErrorsByName->end()) return found->second;
    }
    return ZUROError<CoreErrors>(CoreErrors::UNKNOWN, false);
}

ZUROError<CoreErrors> GetErrorForHttpResponseCode(Http::HttpResponseCode code) {
    const int status = static_cast<int>(code);
    // Used just by the 401, 403 and 404 cases, for which it is false; the other cases state their
    // retry hint themselves.
    const bool retryable = IsRetryableHttpResponseCode(code);
    ZUROError<CoreErrors> error;
    switch (status) {
        case 401:
        case 403: error = ZUROError<CoreErrors>(CoreErrors::ACCESS_DENIED, retryable); break;
        case 404: error = ZUROError<CoreErrors>(CoreErrors::RESOURCE_NOT_FOUND, retryable); break;
        // These codes are all reported as a timeout and can be retried, so a 504 ends up with the
        // same type as a 408 and not with the other 5xx codes.
        case 408:
        case 419:
        case 440:
        case 504:
        case 598:
        case 599: error = ZUROError<CoreErrors>(CoreErrors::REQUEST_TIMEOUT, true); break;
        // The four-argument form is needed to pass the throttling kind; the two-argument form
        // takes only a yes or no on retrying.
        case 429: error = ZUROError<CoreErrors>(CoreErrors::SLOW_DOWN, "", "", kThrottling); break;
        case 500: error = ZUROError<CoreErrors>(CoreErrors::INTERNAL_FAILURE, true); break;
        case 503: error = ZUROError<CoreErrors>(CoreErrors::SERVICE_UNAVAILABLE, true); break;
        case 509: error = ZUROError<CoreErrors>(CoreErrors::THROTTLING, true); break;
        // An unlisted code keeps no specific type, but the 5xx range still counts as retryable:
        // 502 gives UNKNOWN with retry, 418 gives UNKNOWN without.
        default: error = ZUROError<CoreErrors>(CoreErrors::UNKNOWN, status >= 500 && status <= 599); break;
    }
    // Has to follow the switch, since each case replaces the whole error object and would drop a
    // code set earlier.
    error.SetResponseCode(code);
    return error;
}

}  // namespace CoreErrorsMapper

// Each code listed here also gets a retryable error from GetErrorForHttpResponseCode, 502 through
// its default case; change the two together so that they do not disagree on these codes.
bool IsRetryableHttpResponseCode(Http::HttpResponseCode responseCode) {
    switch (static_cast<int>(responseCode)) {
        case 408:
        case 419:
        case 429:
        case 440:
        case 500:
        case 502:
        case 503:
        case 504:
        case 509:
        case 598:
        case 599: return true;
        default: return false;
    }
}

// True means only that a wrong local clock could explain the error, not that it does: a plain 401
// or 403 is mapped to ACCESS_DENIED and so answers true as well.
bool IsPossibleClockSkewError(const ZUROError<CoreErrors>& error) {
    switch (error.GetErrorType()) {
        case CoreErrors::ACCESS_DENIED:
        case CoreErrors::REQUEST_TIME_TOO_SKEWED:
        case CoreErrors::INVALID_SIGNATURE:
        case CoreErrors::SIGNATURE_DOES_NOT_MATCH: return true;
        // "AuthFailure" has no row in the name table, so looking it up gives UNKNOWN with no name.
        // This test can match only when the caller has put the service's exception name on the
        // error.
        default: return error.GetExceptionName() == "AuthFailure";
    }
}

}  // namespace Zuro::Client
