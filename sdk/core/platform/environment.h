#pragma once

#include <string>

namespace Zuro::Environment {

// The variable's value as UTF-8; unset gives the empty text.
std::string GetEnv(const char* variableName);

}  // namespace Zuro::Environment
