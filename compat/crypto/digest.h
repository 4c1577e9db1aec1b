#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

// Message digests and HMACs over the system's cryptography library: the stand-in for the platform's hash
// providers. Raw bytes in and out; the runtime's hash objects keep their own states and errors above it.

#ifdef __cplusplus
extern "C" {
#endif

enum compat_crypto_digest_algorithm {
    COMPAT_CRYPTO_DIGEST_MD5,
    COMPAT_CRYPTO_DIGEST_SHA1,
    COMPAT_CRYPTO_DIGEST_SHA256,
    COMPAT_CRYPTO_DIGEST_SHA512,
};

struct compat_crypto_digest;

// Digest length in bytes of the algorithm.
size_t compat_crypto_digest_size(enum compat_crypto_digest_algorithm algorithm);

// A running hash, or null when the algorithm is unavailable.
struct compat_crypto_digest* compat_crypto_digest_new(enum compat_crypto_digest_algorithm algorithm);

// A running HMAC keyed with the secret (any length, empty included), or null.
struct compat_crypto_digest* compat_crypto_hmac_new(enum compat_crypto_digest_algorithm algorithm,
                                                    const uint8_t* secret, size_t secret_len);

// Feeds the whole input, whatever its length.
bool compat_crypto_digest_update(struct compat_crypto_digest* digest, const uint8_t* data, size_t len);

// Writes exactly the digest length into `out`; the running state is spent afterwards.
bool compat_crypto_digest_finish(struct compat_crypto_digest* digest, uint8_t* out);

// Null is ignored.
void compat_crypto_digest_free(struct compat_crypto_digest* digest);

#ifdef __cplusplus
}
#endif
