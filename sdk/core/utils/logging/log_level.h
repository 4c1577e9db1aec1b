#pragma once

#include <cstdint>

namespace Zuro::Utils::Logging {

// The runtime libraries use the same numbers.
enum class LogLevel : int32_t { Off = 0, Fatal = 1, Error = 2, Warn = 3, Info = 4, Debug = 5, Trace = 6 };

}  // namespace Zuro::Utils::Logging
