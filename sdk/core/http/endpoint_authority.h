#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Zuro::Http {

// The one reading of where an endpoint's requests go: the authority of its URL as RFC 3986 reads it, refusing
// every form that two readers could take for different places. The driver's checks of endpoint settings, the
// SDK's URI and the address the transport is handed all read an authority here, so a value that reads as one
// host cannot send signed requests to another.
struct EndpointAuthority {
    // As written; an IPv6 address keeps its brackets.
    std::string host;
    // The port given (0 for a ":" with no digits after it); none when the authority names none.
    std::optional<uint16_t> port;
};

// Reads "host" or "host:port". The host is a name of letters, digits, "-", "." and "_", or an IPv6 address in
// brackets; the port decimal digits up to 65535. Nothing for any other text: user information ("user@"),
// percent-escapes (an escaped ":" or "@" would be decoded by one reader and not another), a port past 65535
// (one reader would cut it to 16 bits), an empty or a bracketed host that is no IPv6 address.
std::optional<EndpointAuthority> ReadEndpointAuthority(std::string_view authority);

// A character of a host name as ReadEndpointAuthority takes one: a letter, a digit, "-", "." or "_".
bool IsHostNameCharacter(char c);

// The authority of a URL: after its "scheme://" (or from its start, without one) up to the first "/", "?" or
// "#".
std::string_view AuthorityOfUrl(std::string_view url);

}  // namespace Zuro::Http
