/*
 * Hands the host's pointer and length to the runtime's IPv6 check without copying the text.
 */
#include "runtime/wrapper/host_utils.h"

#include "runtime/common/host_utils.h"

namespace Zuro::Crt {

bool IsValidIpv6(std::string_view host, bool isUriEncoded) {
    return zuro_host_utils_is_ipv6(zuro_byte_cursor_from_array(host.data(), host.size()), isUriEncoded);
}

}  // namespace Zuro::Crt
