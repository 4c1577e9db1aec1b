#pragma once

#include "sdk/core/client/core_errors.h"
#include "sdk/core/client/zuro_error.h"

namespace Zuro::Client::CoreErrorsMapper {

// The exception-name map lives from SDK start-up to shut-down; building it twice keeps the first one.
void InitCoreErrorsMapper();
void CleanupCoreErrorsMapper();

// Names are matched byte for byte; anything unknown (or a lookup outside start-up and shut-down) is UNKNOWN.
ZUROError<CoreErrors> GetErrorForName(const char* errorName);
ZUROError<CoreErrors> GetErrorForHttpResponseCode(Http::HttpResponseCode code);

}  // namespace Zuro::Client::CoreErrorsMapper

namespace Zuro::Client {

bool IsRetryableHttpResponseCode(Http::HttpResponseCode responseCode);
bool IsPossibleClockSkewError(const ZUROError<CoreErrors>& error);

}  // namespace Zuro::Client
