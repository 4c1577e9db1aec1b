#include "src/lib/auth/pkce.h"

#include "sdk/core/utils/crypto/factories.h"
#include "sdk/core/utils/crypto/secure_random.h"
#include "sdk/core/utils/hashing_utils.h"

#include <stdexcept>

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
    if (!random) throw std::runtime_error("Failed to initialize secure random number generator");
    Zuro::Utils::ByteBuffer bytes(96);
    if (!random->GetBytes(bytes.GetUnderlyingData(), bytes.GetLength())) {
        throw std::runtime_error("Failed to generate secure random bytes for code verifier");
    }
    return UrlSafeUnpadded(bytes);
}

std::string GenerateCodeChallenge(const std::string& verifier) {
    return UrlSafeUnpadded(Zuro::Utils::HashingUtils::CalculateSHA256(verifier));
}
