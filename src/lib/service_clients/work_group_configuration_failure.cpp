/*
 * Turns the error of a failed work-group look-up into a description and an SQLSTATE. The numeric
 * error type decides the family, and the exception's name plays a part only when no case matches.
 * Each branch appends the service's own message unchanged, so the cause stays readable behind the
 * family's prefix.
 */
#include "src/lib/service_clients/work_group_configuration.h"

#include "sdk/core/client/core_errors.h"

namespace lumara::service_clients {
namespace {

using Zuro::Client::CoreErrors;

// Has to be constexpr, since its results are case labels and those must be constant expressions.
constexpr int32_t Code(CoreErrors error) {
    return static_cast<int32_t>(error);
}

// The query service's "InvalidRequestException" in its error enumeration.
constexpr int32_t kInvalidRequestException = 130;

}  // namespace

WorkGroupFailure DescribeWorkGroupFailure(int32_t error_type, const std::string& exception_name,
                                          const std::string& message) {
    switch (error_type) {
        case Code(CoreErrors::INCOMPLETE_SIGNATURE):
        case Code(CoreErrors::INVALID_CLIENT_TOKEN_ID):
        case Code(CoreErrors::MISSING_AUTHENTICATION_TOKEN):
        case Code(CoreErrors::ACCESS_DENIED):
        case Code(CoreErrors::UNRECOGNIZED_CLIENT):
        case Code(CoreErrors::INVALID_SIGNATURE):
        case Code(CoreErrors::SIGNATURE_DOES_NOT_MATCH):
        case Code(CoreErrors::INVALID_ACCESS_KEY_ID): return {"permission denied: " + message, "28000"};
        case Code(CoreErrors::SERVICE_UNAVAILABLE):
        case Code(CoreErrors::THROTTLING):
        case Code(CoreErrors::SLOW_DOWN):
        case Code(CoreErrors::NETWORK_CONNECTION): return {"network failure: " + message, "08001"};
        case Code(CoreErrors::RESOURCE_NOT_FOUND): return {"workgroup not found: " + message, "08001"};
        case Code(CoreErrors::REQUEST_TIMEOUT): return {"request timed out: " + message, "HYT00"};
        case kInvalidRequestException: return {"invalid request (workgroup may not exist): " + message, "08001"};
        default: {
            // An expired token is recognised by name, anywhere in the string: type 100 with
            // "ExpiredTokenException" gives 28000, while the same type with
            // "InternalServerException" gives 08001.
            const bool expired = exception_name.find("ExpiredToken") != std::string::npos;
            return {"service error (" + exception_name + "): " + message, expired ? "28000" : "08001"};
        }
    }
}

}  // namespace lumara::service_clients
