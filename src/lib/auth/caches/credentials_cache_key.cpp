/*
 * Builds a key from the readable key id and one hash chained over both secrets.
 */
#include "src/lib/auth/caches/credentials_cache_key.h"

#include <cstdint>

namespace {

constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr uint64_t kFnvPrime = 0x100000001b3ULL;

// Takes the running hash, so chained calls equal one pass over the joined bytes.
uint64_t Fnv1a(uint64_t hash, std::string_view bytes) {
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= kFnvPrime;
    }
    return hash;
}

}  // namespace

std::string BuildCredentialsCacheKey(std::string_view access_key_id, std::string_view secret_key,
                                     std::string_view session_token) {
    uint64_t hash = Fnv1a(kFnvOffsetBasis, secret_key);
    // Marks where the secret key ends and the session token begins.
    hash = Fnv1a(hash, "\n");
    hash = Fnv1a(hash, session_token);
    std::string key(access_key_id);
    key += '\n';
    key += std::to_string(hash);
    return key;
}
