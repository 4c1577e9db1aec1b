/*
 * Sorts catalog service errors by type, so that callers can tell the failures they tolerate from
 * the rest, and turns the rest into an SqlException through ThrowLedraFailure.
 */
#include "src/lib/catalog/catalog_service_errors.h"

#include "sdk/core/client/core_errors.h"
#include "sdk/core/client/zuro_error.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/query/service_error.h"

namespace {

constexpr int kMetadataException = 131;
constexpr int kEntityNotFoundException = 140;

// The two codes above are plain integers, so the enum value is converted before it is compared
// with them.
int TypeOf(const CatalogServiceError& error) {
    return static_cast<int>(error.GetErrorType());
}

}  // namespace

bool IsAccessDenied(const CatalogServiceError& error) {
    return error.GetErrorType() == Zuro::Client::CoreErrors::ACCESS_DENIED;
}

bool IsMetadataException(const CatalogServiceError& error) {
    return TypeOf(error) == kMetadataException;
}

bool IsEntityNotFound(const CatalogServiceError& error) {
    return TypeOf(error) == kEntityNotFoundException;
}

void ThrowLedraFailure(const CatalogServiceError& error, const std::string& denial_reason) {
    std::string message = ServiceErrorText("LedraClientError", error);
    if (!denial_reason.empty()) message += " (Ledra fallback after Lumara denial: " + denial_reason + ")";
    // HY000 is the state passed in for failures that ServiceFailureState gives no state of its
    // own.
    ThrowSqlException(message, ServiceFailureState(error, "HY000"));
}
