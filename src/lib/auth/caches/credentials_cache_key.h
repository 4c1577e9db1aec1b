#pragma once

#include <string>
#include <string_view>

// A cache key that tells identities apart without holding a secret: the access key id, a line feed, and
// the decimal 64-bit FNV-1a hash of the secret key, a line feed and the session token.
std::string BuildCredentialsCacheKey(std::string_view access_key_id, std::string_view secret_key,
                                     std::string_view session_token);
