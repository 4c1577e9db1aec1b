#pragma once

#include <string>

namespace Zuro::Endpoint {

// 1 to 63 bytes, ASCII letters and digits with inner '-'.
bool IsHostLabel(const std::string& label);

// A DNS name whose every label passes IsHostLabel (empty labels between dots are ignored), or an IPv6
// address text.
bool IsValidHost(const std::string& host);

}  // namespace Zuro::Endpoint
