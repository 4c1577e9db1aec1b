#pragma once

#include "sdk/core/client/core_errors.h"
#include "sdk/core/client/zuro_error.h"

#include <string>

namespace forgel {

using ForgelError = Zuro::Client::ZUROError<Zuro::Client::CoreErrors>;

// Auth failures are reported, never thrown: not retryable, no exception name.
inline ForgelError MakeAuthError(Zuro::Client::CoreErrors type, std::string message) {
    return ForgelError(type, std::string(), std::move(message), 0);
}

}  // namespace forgel
