#pragma once

#include "runtime/common/byte_buf.h"

#include <stdbool.h>
#include <stddef.h>

// AES-256 ciphers: CBC with block padding, CTR, GCM (authenticated, streamed) and RFC 3394 key wrap. A
// cipher is created with an optional key and IV (random ones when absent), fed any number of encrypt or
// decrypt calls that append to a caller's buffer (growing it through its allocator), finalized once, and
// can be reset to start over with the same key and IV.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_symmetric_cipher;

enum {
    ZURO_AES_256_CIPHER_BLOCK_SIZE = 16,
    ZURO_AES_256_KEY_BYTE_LEN = 32,
    ZURO_AES_256_GCM_IV_LEN = 12,
    // Shortest and longest GCM tags accepted for decryption (96 to 128 bits).
    ZURO_AES_GCM_MIN_TAG_LEN = 12,
    ZURO_AES_GCM_TAG_LEN = 16,
};

enum zuro_symmetric_cipher_state {
    ZURO_SYMMETRIC_CIPHER_READY = 0,
    ZURO_SYMMETRIC_CIPHER_FINALIZED = 1,
    ZURO_SYMMETRIC_CIPHER_ERROR = 2,
};

struct zuro_symmetric_cipher_vtable {
    const char* alg_name;
    const char* provider;
    void (*destroy)(struct zuro_symmetric_cipher* cipher);
    int (*reset)(struct zuro_symmetric_cipher* cipher);
    int (*encrypt)(struct zuro_symmetric_cipher* cipher, struct zuro_byte_cursor input, struct zuro_byte_buf* out);
    int (*decrypt)(struct zuro_symmetric_cipher* cipher, struct zuro_byte_cursor input, struct zuro_byte_buf* out);
    int (*finalize_encryption)(struct zuro_symmetric_cipher* cipher, struct zuro_byte_buf* out);
    int (*finalize_decryption)(struct zuro_symmetric_cipher* cipher, struct zuro_byte_buf* out);
};

struct zuro_symmetric_cipher {
    struct zuro_allocator* allocator;
    const struct zuro_symmetric_cipher_vtable* vtable;
    struct zuro_byte_buf iv;
    struct zuro_byte_buf key;
    struct zuro_byte_buf aad;
    struct zuro_byte_buf tag;
    size_t block_size;
    size_t key_length_bits;
    enum zuro_symmetric_cipher_state state;
    void* impl;
};

// Key and IV may be null (generated). A key must be 32 bytes, a CBC or CTR IV 16, a GCM IV 12.
struct zuro_symmetric_cipher* zuro_aes_cbc_256_new(struct zuro_allocator* allocator, const struct zuro_byte_cursor* key,
                                                   const struct zuro_byte_cursor* iv);
struct zuro_symmetric_cipher* zuro_aes_ctr_256_new(struct zuro_allocator* allocator, const struct zuro_byte_cursor* key,
                                                   const struct zuro_byte_cursor* iv);
struct zuro_symmetric_cipher* zuro_aes_gcm_256_new(struct zuro_allocator* allocator, const struct zuro_byte_cursor* key,
                                                   const struct zuro_byte_cursor* iv,
                                                   const struct zuro_byte_cursor* aad);
struct zuro_symmetric_cipher* zuro_aes_keywrap_256_new(struct zuro_allocator* allocator,
                                                       const struct zuro_byte_cursor* key);

int zuro_symmetric_cipher_encrypt(struct zuro_symmetric_cipher* cipher, struct zuro_byte_cursor to_encrypt,
                                  struct zuro_byte_buf* out);
int zuro_symmetric_cipher_decrypt(struct zuro_symmetric_cipher* cipher, struct zuro_byte_cursor to_decrypt,
                                  struct zuro_byte_buf* out);
int zuro_symmetric_cipher_finalize_encryption(struct zuro_symmetric_cipher* cipher, struct zuro_byte_buf* out);
int zuro_symmetric_cipher_finalize_decryption(struct zuro_symmetric_cipher* cipher, struct zuro_byte_buf* out);
int zuro_symmetric_cipher_reset(struct zuro_symmetric_cipher* cipher);
// Null is ignored.
void zuro_symmetric_cipher_destroy(struct zuro_symmetric_cipher* cipher);

struct zuro_byte_cursor zuro_symmetric_cipher_get_initialization_vector(const struct zuro_symmetric_cipher* cipher);
struct zuro_byte_cursor zuro_symmetric_cipher_get_key(const struct zuro_symmetric_cipher* cipher);
struct zuro_byte_cursor zuro_symmetric_cipher_get_tag(const struct zuro_symmetric_cipher* cipher);
enum zuro_symmetric_cipher_state zuro_symmetric_cipher_get_state(const struct zuro_symmetric_cipher* cipher);
bool zuro_symmetric_cipher_is_good(const struct zuro_symmetric_cipher* cipher);

// Stores a copy of the tag that a GCM decryption is checked against (the previous tag is wiped). A tag of
// fewer than 12 or more than 16 bytes is refused with
// ZURO_ERROR_CAL_INVALID_CIPHER_MATERIAL_SIZE_FOR_ALGORITHM: a short tag would let forgeries through.
int zuro_symmetric_cipher_set_tag(struct zuro_symmetric_cipher* cipher, struct zuro_byte_cursor tag);

// Random material: `len_bytes` random bytes, or for a counter-mode IV len_bytes - 4 random bytes then the
// big-endian 32-bit counter 1. A failing random source ends the process.
void zuro_symmetric_cipher_generate_initialization_vector(size_t len_bytes, bool is_counter_mode,
                                                          struct zuro_byte_buf* out);
void zuro_symmetric_cipher_generate_key(size_t len_bytes, struct zuro_byte_buf* out);

// The back end's constructors, reached through zuro_cal_function_table.
struct zuro_symmetric_cipher* zuro_aes_cbc_256_default_new(struct zuro_allocator* allocator,
                                                           const struct zuro_byte_cursor* key,
                                                           const struct zuro_byte_cursor* iv);
struct zuro_symmetric_cipher* zuro_aes_ctr_256_default_new(struct zuro_allocator* allocator,
                                                           const struct zuro_byte_cursor* key,
                                                           const struct zuro_byte_cursor* iv);
struct zuro_symmetric_cipher* zuro_aes_gcm_256_default_new(struct zuro_allocator* allocator,
                                                           const struct zuro_byte_cursor* key,
                                                           const struct zuro_byte_cursor* iv,
                                                           const struct zuro_byte_cursor* aad);
struct zuro_symmetric_cipher* zuro_aes_keywrap_256_default_new(struct zuro_allocator* allocator,
                                                               const struct zuro_byte_cursor* key);

#ifdef __cplusplus
}
#endif
