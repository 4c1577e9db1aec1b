/*
 * Makes the two PKCE values: a random verifier, and the challenge that is the verifier's SHA-256,
 * both in URL-safe Base64.
 */
#include "src/lib/auth/browser/pkce.h"

#include "sdk/core/utils/crypto/factories.h"
#include "sdk/core/utils/crypto/secure_random.h"
#include "sdk/core/utils/hashing_utils.h"
#include "src/lib/core/sql_exception.h"

namespace {

std::string UrlSafeUnpadded(const Zuro::Utils::ByteBuffer& bytes) {
    std::string text = Zuro::Utils::HashingUtils::Base64Encode(bytes);
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        if (c == '=') continue;
        result += c == '+' ? '-' : c == '/' ? '_' : c;
    }
    return result;
}

}  // namespace

std::string GenerateCodeVerifier() {
    const auto random = Zuro::Utils::Crypto::CreateSecureRandomBytesImplementation();
    if (!random) ThrowSqlException("Failed to initialize secure random number generator", "HY000");
    // 96 bytes divide evenly into groups of three, giving 96 / 3 * 4 = 128 characters, the longest
    // verifier PKCE allows.
    Zuro::Utils::ByteBuffer bytes(96);
    if (!random->GetBytes(bytes.GetUnderlyingData(), bytes.GetLength())) {
        ThrowSqlException("Failed to generate secure random bytes for code verifier", "HY000");
    }
    return UrlSafeUnpadded(bytes);
}

std::string GenerateCodeChallenge(const std::string& verifier) {
    // The hash covers the verifier's text, not the random bytes behind it, because the provider
    // sees only the text.
    return UrlSafeUnpadded(Zuro::Utils::HashingUtils::CalculateSHA256(verifier));
}
