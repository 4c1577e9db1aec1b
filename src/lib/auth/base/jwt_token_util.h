#pragma once

#include <cstdint>
#include <map>
#include <string>

// Reading JSON Web Tokens in their compact form (three Base64url parts joined by "."). Nothing here checks
// a signature: the driver only reads claims of tokens it passes on and grants nothing on their strength.
namespace JwtTokenUtil {

// The payload's claims by name, each as text: strings as they are, integers in decimal (64-bit, so times
// after 2038 read right), other numbers as "%f", booleans as "true"/"false", anything else
// "unsupported_type". Throws std::invalid_argument "Invalid JWT token" for fewer than two dots, and
// an SqlException (HY000) when the payload does not decode or is not JSON.
std::map<std::string, std::string> DecodeJwtPayload(const std::string& token);

// One claim's text; throws as DecodeJwtPayload, and "Key '<name>' not found in JWT payload" when absent.
std::string GetClaim(const std::string& token, const std::string& name);

// Whether now plus the margin has reached the expiry (seconds since the epoch, in decimal). An unreadable
// expiry counts as expired. Never throws.
bool IsTokenExpired(const std::string& expiry, int64_t margin_seconds);

// Whether an ID token is plausible for the client: a header naming an algorithm other than "none", an "aud"
// equal to the client id and an "exp" still ahead. Never throws; each refusal is logged.
bool ValidateJwtToken(const std::string& token, const std::string& client_id);

}  // namespace JwtTokenUtil
