#pragma once

#include <stdbool.h>
#include <stddef.h>

// Hashes (MD5, SHA-1, SHA-256, SHA-512) and HMACs (HMAC-SHA256, HMAC-SHA512). Calling order per object:
// one constructor, any number of updates, one finalize, destroy (valid in every state). Updates and
// finalize after a finalize raise ZURO_ERROR_INVALID_STATE.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_byte_buf;
struct zuro_byte_cursor;
struct zuro_hash;
struct zuro_hmac;

enum {
    ZURO_MD5_LEN = 16,
    ZURO_SHA1_LEN = 20,
    ZURO_SHA256_LEN = 32,
    ZURO_SHA512_LEN = 64,
    ZURO_SHA256_HMAC_LEN = 32,
    ZURO_SHA512_HMAC_LEN = 64,
};

struct zuro_hash_vtable {
    const char* alg_name;
    const char* provider;
    void (*destroy)(struct zuro_hash* hash);
    int (*update)(struct zuro_hash* hash, const struct zuro_byte_cursor* to_hash);
    int (*finalize)(struct zuro_hash* hash, struct zuro_byte_buf* output);
};

struct zuro_hash {
    struct zuro_allocator* allocator;
    const struct zuro_hash_vtable* vtable;
    size_t digest_size;
    // True from construction until finalize or a failed update.
    bool good;
    void* impl;
};

struct zuro_hmac_vtable {
    const char* alg_name;
    const char* provider;
    void (*destroy)(struct zuro_hmac* hmac);
    int (*update)(struct zuro_hmac* hmac, const struct zuro_byte_cursor* to_hmac);
    int (*finalize)(struct zuro_hmac* hmac, struct zuro_byte_buf* output);
};

struct zuro_hmac {
    struct zuro_allocator* allocator;
    const struct zuro_hmac_vtable* vtable;
    size_t digest_size;
    bool good;
    void* impl;
};

struct zuro_hash* zuro_md5_new(struct zuro_allocator* allocator);
struct zuro_hash* zuro_sha1_new(struct zuro_allocator* allocator);
struct zuro_hash* zuro_sha256_new(struct zuro_allocator* allocator);
struct zuro_hash* zuro_sha512_new(struct zuro_allocator* allocator);
struct zuro_hmac* zuro_sha256_hmac_new(struct zuro_allocator* allocator, const struct zuro_byte_cursor* secret);

int zuro_hash_update(struct zuro_hash* hash, const struct zuro_byte_cursor* to_hash);
// Appends the digest, or its first truncate_to bytes (0: all), after the output's used bytes.
int zuro_hash_finalize(struct zuro_hash* hash, struct zuro_byte_buf* output, size_t truncate_to);
void zuro_hash_destroy(struct zuro_hash* hash);

int zuro_hmac_update(struct zuro_hmac* hmac, const struct zuro_byte_cursor* to_hmac);
int zuro_hmac_finalize(struct zuro_hmac* hmac, struct zuro_byte_buf* output, size_t truncate_to);
void zuro_hmac_destroy(struct zuro_hmac* hmac);

// One-shot forms.
int zuro_sha256_compute(struct zuro_allocator* allocator, const struct zuro_byte_cursor* input,
                        struct zuro_byte_buf* output, size_t truncate_to);
int zuro_sha256_hmac_compute(struct zuro_allocator* allocator, const struct zuro_byte_cursor* secret,
                             const struct zuro_byte_cursor* to_hmac, struct zuro_byte_buf* output, size_t truncate_to);

// The back end's constructors, reached through zuro_cal_function_table.
struct zuro_hash* zuro_md5_default_new(struct zuro_allocator* allocator);
struct zuro_hash* zuro_sha1_default_new(struct zuro_allocator* allocator);
struct zuro_hash* zuro_sha256_default_new(struct zuro_allocator* allocator);
struct zuro_hash* zuro_sha512_default_new(struct zuro_allocator* allocator);
struct zuro_hmac* zuro_sha256_hmac_default_new(struct zuro_allocator* allocator, const struct zuro_byte_cursor* secret);
struct zuro_hmac* zuro_sha512_hmac_default_new(struct zuro_allocator* allocator, const struct zuro_byte_cursor* secret);

#ifdef __cplusplus
}
#endif
