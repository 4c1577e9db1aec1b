#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace lumara::catalog {

// A type parameter such as the precision in decimal(10,2): blanks trimmed, an optional minus sign and
// decimal digits, nothing else. Absent for an empty text, other characters, a value beyond 32 bits and
// a negative value ("-0" reads as 0).
std::optional<int32_t> ParseTypeParameter(std::string_view text);

}  // namespace lumara::catalog
