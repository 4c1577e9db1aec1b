#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

// ECDSA key pairs on the NIST curves over the system's cryptography library: the stand-in for the
// platform's ECDSA key objects. Keys go in and out as raw coordinates and scalars, signatures as raw r||s
// (each half the coordinate size); DER forms and the runtime's key blob stay with the runtime.

#ifdef __cplusplus
extern "C" {
#endif

enum compat_crypto_ec_curve {
    COMPAT_CRYPTO_EC_P256,
    COMPAT_CRYPTO_EC_P384,
};

struct compat_crypto_ec_key;

// 32 for P-256, 48 for P-384, 0 for anything else.
size_t compat_crypto_ec_coordinate_size(enum compat_crypto_ec_curve curve);

// A key from its parts, each of the coordinate size: the public point (x and y, both or neither) and the
// private scalar d (or null). A private-only key gets its public point computed. Null when the point is
// not on the curve, d is out of range, or the point does not belong to d.
struct compat_crypto_ec_key* compat_crypto_ec_key_import(enum compat_crypto_ec_curve curve, const uint8_t* x,
                                                         const uint8_t* y, const uint8_t* d);

// A fresh random key pair, or null.
struct compat_crypto_ec_key* compat_crypto_ec_key_generate(enum compat_crypto_ec_curve curve);

// Writes x, y and d, each of the coordinate size; false for a key without its private part.
bool compat_crypto_ec_key_export_private(const struct compat_crypto_ec_key* key, uint8_t* x, uint8_t* y, uint8_t* d);

// Signs a caller-computed digest; writes r||s (twice the coordinate size) into `raw_signature`.
bool compat_crypto_ec_key_sign_digest(const struct compat_crypto_ec_key* key, const uint8_t* digest, size_t digest_len,
                                      uint8_t* raw_signature);

// True only when r||s (twice the coordinate size) is a valid signature of the digest under the key.
bool compat_crypto_ec_key_verify_digest(const struct compat_crypto_ec_key* key, const uint8_t* digest,
                                        size_t digest_len, const uint8_t* raw_signature);

// Null is ignored.
void compat_crypto_ec_key_free(struct compat_crypto_ec_key* key);

#ifdef __cplusplus
}
#endif
