#pragma once

#include <string>

class ConnectionSettings;

// The endpoint overrides of a connection and the URL checks they share with the sign-in flows.

// Every endpoint override must be an https endpoint; each is stored in its normal form (scheme added or
// lower-cased) as it is checked. The first that is not fails with HY000 naming it.
void ValidateAndNormalizeEndpointOverrides(ConnectionSettings& settings);

// The host-and-port part of an endpoint: user information dropped, a non-empty host (bracketed or not) and,
// when a ':' follows, a port of digits.
bool IsValidAuthority(const std::string& authority);
// A URL of RFC 3986 characters whose scheme is https in any letter case.
bool IsValidHttpsURL(const std::string& url);
