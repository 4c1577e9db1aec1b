#pragma once

#include <string>

namespace Zuro::Client {
template <typename ERROR_TYPE>
class ZUROError;
enum class CoreErrors;
}  // namespace Zuro::Client

// The service errors that decide a catalog listing's path instead of failing it.
using CatalogServiceError = Zuro::Client::ZUROError<Zuro::Client::CoreErrors>;

// The SDK core's access denial ("AccessDeniedException", "AccessDenied").
bool IsAccessDenied(const CatalogServiceError& error);
// The query service's MetadataException: the catalog cannot be read at all.
bool IsMetadataException(const CatalogServiceError& error);
// The catalog service's EntityNotFoundException.
bool IsEntityNotFound(const CatalogServiceError& error);

// A refused catalog-service request as the application sees it: SqlException HY000 (08S01 when it got no
// answer) "[VelarinLumara][LedraClientError]: ExceptionName: <name>, ErrorType: <type>, ExceptionMessage:
// <message>" (empty fields left out), followed by " (Ledra fallback after Lumara denial: <reason>)" when the
// query service's denial led here.
[[noreturn]] void ThrowLedraFailure(const CatalogServiceError& error, const std::string& denial_reason);
