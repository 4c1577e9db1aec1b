/*
 * Runs XXH64 and both XXH3 widths behind one kind of object. A constructor puts the hash state in
 * a block from the checksums state allocator, then new_object wraps it, with a vtable, in an
 * object from the caller's allocator. zuro_xxhash_update, zuro_xxhash_finalize and
 * zuro_xxhash_destroy check for null and forward to that vtable, whose functions cast the state
 * back to their block type. XXH3 updates go through the build stored by zuro_xxh3_select, which
 * must have run before the first of them.
 */
#include "runtime/checksums/xxhash.h"

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "runtime/checksums/checksums_library.h"
#include "runtime/checksums/xxh3_paths.h"
#include "runtime/common/allocator.h"
#include "runtime/common/assert.h"
#include "runtime/common/byte_buf.h"
#include "runtime/common/error.h"

#include <stdalign.h>
#include <string.h>

// The library's XXH3 state must be 64-byte aligned; the allocator gives no such promise, so the block is
// over-allocated and the state placed at the first aligned address.
struct xxh3_block {
    struct zuro_allocator* allocator;
    // The address to release; state points inside this allocation and must not be released itself.
    void* raw;
    XXH3_state_t* state;
};

struct xxh64_block {
    struct zuro_allocator* allocator;
    XXH64_state_t state;
};

static int xxh64_update(void* state, struct zuro_byte_cursor data) {
    struct xxh64_block* block = state;
    if (XXH64_update(&block->state, data.ptr, data.len) != XXH_OK) return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    return ZURO_OP_SUCCESS;
}

// Checks the room for the whole digest before writing, so a 16-byte digest is never half appended.
// second is used only when needed is 16; the 8-byte callers pass 0.
static int append_u64(struct zuro_byte_buf* out, size_t needed, uint64_t first, uint64_t second) {
    if (out->capacity - out->len < needed) return zuro_raise_error(ZURO_ERROR_INVALID_BUFFER_SIZE);
    zuro_byte_buf_write_be64(out, first);
    if (needed == 16) zuro_byte_buf_write_be64(out, second);
    return ZURO_OP_SUCCESS;
}

static int xxh64_finalize(void* state, struct zuro_byte_buf* out) {
    struct xxh64_block* block = state;
    return append_u64(out, 8, XXH64_digest(&block->state), 0);
}

static void xxh64_destroy(void* state) {
    struct xxh64_block* block = state;
    zuro_mem_release(block->allocator, block);
}

// Serves both widths, since XXH3 accumulates input the same way for 64 and 128 bits and they part
// at the digest. The assertion stops even an empty update made before selection, while creating
// and finalizing do not reach it.
static int xxh3_update(void* state, struct zuro_byte_cursor data) {
    struct xxh3_block* block = state;
    zuro_xxh3_update_fn* update = zuro_xxh3_selected_update();
    ZURO_FATAL_ASSERT(update != NULL && "zuro_checksums_library_init must run before XXH3 is used");
    if (update(block->state, data.ptr, data.len) != 0) return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    return ZURO_OP_SUCCESS;
}

static int xxh3_64_finalize(void* state, struct zuro_byte_buf* out) {
    struct xxh3_block* block = state;
    return append_u64(out, 8, XXH3_64bits_digest(block->state), 0);
}

static int xxh3_128_finalize(void* state, struct zuro_byte_buf* out) {
    struct xxh3_block* block = state;
    const XXH128_hash_t digest = XXH3_128bits_digest(block->state);
    return append_u64(out, 16, digest.high64, digest.low64);
}

// The allocator is read out first because the block that holds it is released too; raw goes before
// block for the same reason.
static void xxh3_destroy(void* state) {
    struct xxh3_block* block = state;
    struct zuro_allocator* allocator = block->allocator;
    zuro_mem_release(allocator, block->raw);
    zuro_mem_release(allocator, block);
}

static const struct zuro_xxhash_vtable s_xxh64_vtable = {xxh64_update, xxh64_finalize, xxh64_destroy};
static const struct zuro_xxhash_vtable s_xxh3_64_vtable = {xxh3_update, xxh3_64_finalize, xxh3_destroy};
static const struct zuro_xxhash_vtable s_xxh3_128_vtable = {xxh3_update, xxh3_128_finalize, xxh3_destroy};

static struct zuro_xxhash* new_object(struct zuro_allocator* allocator, enum zuro_xxhash_type type,
                                      const struct zuro_xxhash_vtable* vtable, void* state) {
    struct zuro_xxhash* hash = zuro_mem_calloc(allocator, 1, sizeof(struct zuro_xxhash));
    hash->allocator = allocator;
    hash->type = type;
    hash->vtable = vtable;
    hash->state = state;
    return hash;
}

struct zuro_xxhash* zuro_xxhash64_new(struct zuro_allocator* allocator, uint64_t seed) {
    struct zuro_allocator* state_allocator = zuro_checksums_state_allocator();
    struct xxh64_block* block = zuro_mem_calloc(state_allocator, 1, sizeof(struct xxh64_block));
    block->allocator = state_allocator;
    XXH64_reset(&block->state, seed);
    return new_object(allocator, ZURO_XXHASH64, &s_xxh64_vtable, block);
}

static struct zuro_xxhash* xxh3_new(struct zuro_allocator* allocator, uint64_t seed, enum zuro_xxhash_type type) {
    struct zuro_allocator* state_allocator = zuro_checksums_state_allocator();
    struct xxh3_block* block = zuro_mem_calloc(state_allocator, 1, sizeof(struct xxh3_block));
    block->allocator = state_allocator;
    block->raw = zuro_mem_calloc(state_allocator, 1, sizeof(XXH3_state_t) + alignof(XXH3_state_t));
    // Rounds raw up to a multiple of the alignment. With 64, a raw address ending in 0x10 gains 63
    // to end in 0x4F, and clearing the low six bits gives 0x40. At most 63 bytes are skipped, so
    // the extra 64 leave room for a whole state.
    const uintptr_t aligned =
        ((uintptr_t)block->raw + alignof(XXH3_state_t) - 1) & ~(uintptr_t)(alignof(XXH3_state_t) - 1);
    block->state = (XXH3_state_t*)aligned;
    // The seeded reset looks at the seed already stored in the state, so the state has to be
    // initialised before its first reset.
    XXH3_INITSTATE(block->state);
    const XXH_errorcode reset = type == ZURO_XXHASH3_64 ? XXH3_64bits_reset_withSeed(block->state, seed)
                                                        : XXH3_128bits_reset_withSeed(block->state, seed);
    // No object exists yet, so both allocations are given back here.
    if (reset != XXH_OK) {
        xxh3_destroy(block);
        zuro_raise_error(ZURO_ERROR_INVALID_STATE);
        return NULL;
    }
    return new_object(allocator, type, type == ZURO_XXHASH3_64 ? &s_xxh3_64_vtable : &s_xxh3_128_vtable, block);
}

struct zuro_xxhash* zuro_xxhash3_64_new(struct zuro_allocator* allocator, uint64_t seed) {
    return xxh3_new(allocator, seed, ZURO_XXHASH3_64);
}

struct zuro_xxhash* zuro_xxhash3_128_new(struct zuro_allocator* allocator, uint64_t seed) {
    return xxh3_new(allocator, seed, ZURO_XXHASH3_128);
}

int zuro_xxhash_update(struct zuro_xxhash* hash, struct zuro_byte_cursor data) {
    if (hash == NULL) return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    return hash->vtable->update(hash->state, data);
}

int zuro_xxhash_finalize(struct zuro_xxhash* hash, struct zuro_byte_buf* out) {
    if (hash == NULL || out == NULL) return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    return hash->vtable->finalize(hash->state, out);
}

void zuro_xxhash_destroy(struct zuro_xxhash* hash) {
    if (hash == NULL) return;
    // The state goes first, as its pointer and the vtable are read from the object released next.
    hash->vtable->destroy(hash->state);
    zuro_mem_release(hash->allocator, hash);
}
