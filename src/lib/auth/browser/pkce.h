#pragma once

#include <string>

// Proof Key for Code Exchange of the authorization-code flows (the "S256" method).
// 96 random bytes as URL-safe Base64 without padding: 128 characters. Throws an SqlException (HY000) when no
// secure random bytes can be had.
std::string GenerateCodeVerifier();
// SHA-256 of the verifier as URL-safe Base64 without padding: 43 characters.
std::string GenerateCodeChallenge(const std::string& verifier);
