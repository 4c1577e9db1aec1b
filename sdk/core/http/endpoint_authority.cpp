#include "sdk/core/http/endpoint_authority.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace Zuro::Http {
namespace {

bool IsIpv6Address(std::string_view text) {
    if (text.empty() || text.size() > INET6_ADDRSTRLEN) return false;
    const std::string address(text);
    in6_addr parsed{};
    return inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
}

}  // namespace

bool IsHostNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

std::optional<EndpointAuthority> ReadEndpointAuthority(std::string_view authority) {
    std::size_t hostEnd = 0;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos || !IsIpv6Address(authority.substr(1, close - 1))) return std::nullopt;
        hostEnd = close + 1;
    } else {
        while (hostEnd < authority.size() && IsHostNameCharacter(authority[hostEnd])) ++hostEnd;
        if (hostEnd == 0) return std::nullopt;
    }
    EndpointAuthority read{std::string(authority.substr(0, hostEnd)), std::nullopt};
    if (hostEnd == authority.size()) return read;
    if (authority[hostEnd] != ':') return std::nullopt;
    uint32_t port = 0;
    for (std::size_t i = hostEnd + 1; i < authority.size(); ++i) {
        const char c = authority[i];
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + static_cast<uint32_t>(c - '0');
        if (port > 65535) return std::nullopt;
    }
    read.port = static_cast<uint16_t>(port);
    return read;
}

std::string_view AuthorityOfUrl(std::string_view url) {
    const std::size_t separator = url.find("://");
    const std::size_t start = separator == std::string_view::npos ? 0 : separator + 3;
    const std::size_t end = url.find_first_of("/?#", start);
    return url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

}  // namespace Zuro::Http
