#pragma once

#include <stdint.h>

// XXH64, XXH3-64 and XXH3-128 of the xxHash library as runtime objects: create with a seed, update any
// number of times, finalize (which does not end the object: more updates may follow), destroy. Digests
// are appended big-endian (XXH3-128: the high 64 bits first).

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_byte_buf;
struct zuro_byte_cursor;

enum zuro_xxhash_type {
    ZURO_XXHASH64 = 0,
    ZURO_XXHASH3_64 = 1,
    ZURO_XXHASH3_128 = 2,
};

struct zuro_xxhash_vtable {
    int (*update)(void* state, struct zuro_byte_cursor data);
    int (*finalize)(void* state, struct zuro_byte_buf* out);
    void (*destroy)(void* state);
};

struct zuro_xxhash {
    struct zuro_allocator* allocator;
    enum zuro_xxhash_type type;
    const struct zuro_xxhash_vtable* vtable;
    void* state;
};

struct zuro_xxhash* zuro_xxhash64_new(struct zuro_allocator* allocator, uint64_t seed);
// The XXH3 objects need zuro_checksums_library_init to have chosen their implementation.
struct zuro_xxhash* zuro_xxhash3_64_new(struct zuro_allocator* allocator, uint64_t seed);
struct zuro_xxhash* zuro_xxhash3_128_new(struct zuro_allocator* allocator, uint64_t seed);

int zuro_xxhash_update(struct zuro_xxhash* hash, struct zuro_byte_cursor data);
// Appends 8 bytes (16 for XXH3-128); too little room raises ZURO_ERROR_INVALID_BUFFER_SIZE.
int zuro_xxhash_finalize(struct zuro_xxhash* hash, struct zuro_byte_buf* out);
// Null is ignored.
void zuro_xxhash_destroy(struct zuro_xxhash* hash);

#ifdef __cplusplus
}
#endif
