/*
 * Builds the text of a sign-in origin, bracketing a bare IPv6 host.
 */
#include "src/lib/auth/idp_http/identity_provider_address.h"

#include <algorithm>

namespace {

// Two colons are needed because "idp.example.com:8443" holds one and must stay unbracketed.
bool IsUnbracketedIpv6Address(const std::string& host) {
    return !host.empty() && host.front() != '[' && std::count(host.begin(), host.end(), ':') >= 2;
}

}  // namespace

std::string IdentityProviderOrigin(const std::string& host, const std::string& port) {
    const std::string authority = IsUnbracketedIpv6Address(host) ? "[" + host + "]" : host;
    return "https://" + authority + (port.empty() ? "" : ":" + port);
}
