#include "sdk/core/platform/environment.h"

#include <cstdlib>

namespace Zuro::Environment {

std::string GetEnv(const char* variableName) {
    if (variableName == nullptr) return {};
    const char* value = std::getenv(variableName);
    return value != nullptr ? std::string(value) : std::string();
}

}  // namespace Zuro::Environment
