#include "sdk/core/endpoint/crt_endpoint_resolver.h"

#include "sdk/core/http/endpoint_authority.h"

#include <optional>

namespace Zuro::Endpoint {
namespace {

std::optional<int> HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return std::nullopt;
}

}  // namespace

bool NamesOneHost(const std::string& url) {
    const std::string_view authority = Http::AuthorityOfUrl(url);
    for (std::size_t at = authority.find('%'); at != std::string_view::npos; at = authority.find('%', at + 1)) {
        const std::optional<int> high = at + 2 < authority.size() ? HexValue(authority[at + 1]) : std::nullopt;
        const std::optional<int> low = high ? HexValue(authority[at + 2]) : std::nullopt;
        if (low && !Http::IsHostNameCharacter(static_cast<char>(*high * 16 + *low))) return false;
    }
    return Http::ReadEndpointAuthority(Http::AuthorityOfUrl(DecodeResolvedUrl(url))).has_value();
}

std::string DecodeResolvedUrl(const std::string& url) {
    if (url.find('%') == std::string::npos) return url;
    std::string decoded;
    decoded.reserve(url.size());
    bool inEscape = false;
    std::optional<char> firstDigit;
    for (char c : url) {
        if (inEscape) {
            const std::optional<int> value = HexValue(c);
            if (value && firstDigit) {
                decoded.push_back(static_cast<char>(*HexValue(*firstDigit) * 16 + *value));
                inEscape = false;
                firstDigit.reset();
                continue;
            }
            if (value) {
                firstDigit = c;
                continue;
            }
            // Not an escape after all: keep what was read and treat this character afresh.
            decoded.push_back('%');
            if (firstDigit) decoded.push_back(*firstDigit);
            inEscape = false;
            firstDigit.reset();
        }
        if (c == '%') {
            inEscape = true;
        } else if (c == '+') {
            decoded.push_back(' ');
        } else {
            decoded.push_back(c);
        }
    }
    if (inEscape) {
        decoded.push_back('%');
        if (firstDigit) decoded.push_back(*firstDigit);
    }
    return decoded;
}

}  // namespace Zuro::Endpoint
