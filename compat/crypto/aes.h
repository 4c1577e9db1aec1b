#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

// AES-256 over the system's cryptography library: the stand-in for the platform's AES key objects. It
// offers what the runtime's cipher modes build on (CBC with optional block padding, single-block ECB for
// the counter mode's keystream, chained GCM, RFC 3394 key wrap); hold-back buffering, states and errors
// stay with the runtime's cipher objects. Raw bytes in and out.

#ifdef __cplusplus
extern "C" {
#endif

enum compat_crypto_aes_mode {
    COMPAT_CRYPTO_AES_256_CBC,
    COMPAT_CRYPTO_AES_256_ECB,
    COMPAT_CRYPTO_AES_256_GCM,
};

enum { COMPAT_CRYPTO_AES_256_KEY_SIZE = 32, COMPAT_CRYPTO_AES_BLOCK_SIZE = 16 };

struct compat_crypto_aes;

// A key object for the mode: `key` is 32 bytes; `iv` is the CBC IV (16 bytes) or the GCM nonce (any
// non-zero length, 12 recommended), none for ECB; `aad` is GCM's additional authenticated data (may be
// empty). The material is copied. The direction is fixed by the first call that processes data.
struct compat_crypto_aes* compat_crypto_aes_new(enum compat_crypto_aes_mode mode, const uint8_t* key, const uint8_t* iv,
                                                size_t iv_len, const uint8_t* aad, size_t aad_len);

// Chains `len` bytes through the cipher without padding (CBC and ECB: a multiple of 16). `out` must hold
// `len` bytes; `*written` receives the count produced. Any length is accepted.
bool compat_crypto_aes_update(struct compat_crypto_aes* aes, bool encrypt, const uint8_t* in, size_t len, uint8_t* out,
                              size_t* written);

// CBC: the last chunk with PKCS#7 block padding. Encryption pads (`out` must hold the length rounded down
// to 16 plus 16); decryption checks and strips the padding (`out` must hold `len`). False on bad padding.
bool compat_crypto_aes_cbc_finish_padded(struct compat_crypto_aes* aes, bool encrypt, const uint8_t* in, size_t len,
                                         uint8_t* out, size_t* written);

// GCM: the last chunk of an encryption, then the 16-byte tag into `tag`.
bool compat_crypto_aes_gcm_finish_encryption(struct compat_crypto_aes* aes, const uint8_t* in, size_t len, uint8_t* out,
                                             size_t* written, uint8_t tag[16]);

// GCM: the last chunk of a decryption, checked against the tag (4 to 16 bytes). False when the tag does
// not match; the output then holds unauthenticated bytes that the caller must discard.
bool compat_crypto_aes_gcm_finish_decryption(struct compat_crypto_aes* aes, const uint8_t* in, size_t len, uint8_t* out,
                                             size_t* written, const uint8_t* tag, size_t tag_len);

// Wipes the key material; null is ignored.
void compat_crypto_aes_free(struct compat_crypto_aes* aes);

// RFC 3394 key wrap with the default IV under a 32-byte key-encryption key. `in_len` is a multiple of 8,
// at least 16; `out` receives in_len + 8 bytes.
bool compat_crypto_aes_key_wrap(const uint8_t* kek, const uint8_t* in, size_t in_len, uint8_t* out);

// The reverse: `in_len` is a multiple of 8, at least 24; `out` receives in_len - 8 bytes. False when the
// integrity check fails.
bool compat_crypto_aes_key_unwrap(const uint8_t* kek, const uint8_t* in, size_t in_len, uint8_t* out);

#ifdef __cplusplus
}
#endif
