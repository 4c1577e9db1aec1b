#pragma once

#include "sdk/core/client/core_errors.h"
#include "sdk/core/client/zuro_error.h"

#include <cstddef>
#include <string_view>

namespace Zuro::Client {

// One exception name of a service with the error type and retryable kind the service gives it.
struct ServiceErrorEntry {
    std::string_view name;
    int type;
    int retryableKind;
};

// The error of an exception name in a service's table, compared by the exact text of the name; a name the
// table does not hold gives the core's unknown error. The error carries no exception name or message: the
// marshaller fills those in from the reply.
ZUROError<CoreErrors> FindServiceError(const ServiceErrorEntry* entries, std::size_t count, const char* exceptionName);
template <std::size_t N>
ZUROError<CoreErrors> FindServiceError(const ServiceErrorEntry (&entries)[N], const char* exceptionName) {
    return FindServiceError(entries, N, exceptionName);
}

}  // namespace Zuro::Client
