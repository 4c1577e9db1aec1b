#pragma once

#include <string_view>

namespace Zuro::Crt {

// An IPv6 address text, with an optional zone after '%' ("%25" when the text is percent-encoded).
bool IsValidIpv6(std::string_view host, bool isUriEncoded);

}  // namespace Zuro::Crt
