#pragma once

#include <string>

class ConnectionSettings;

// The endpoint overrides of a connection and the URL checks they share with the sign-in flows.

// Every endpoint override must be an https endpoint; each is stored in its normal form (scheme added or
// lower-cased) as it is checked. The first that is not fails with HY000 naming it.
void ValidateAndNormalizeEndpointOverrides(ConnectionSettings& settings);

// The host-and-port part of an endpoint as the SDK and the transport read it (Zuro::Http::ReadEndpointAuthority):
// a host name or a bracketed IPv6 address and, when a ':' follows, a port up to 65535. User information,
// percent-escapes and anything else two readers could take for different places are refused.
bool IsValidAuthority(const std::string& authority);
// A URL of RFC 3986 characters whose scheme is https in any letter case.
bool IsValidHttpsURL(const std::string& url);
