#pragma once

#include <cstdint>
#include <string>
#include <variant>

// The value of one catalog result cell: NULL, a text or an integer.
using MetadataValue = std::variant<std::monostate, std::string, int32_t>;
