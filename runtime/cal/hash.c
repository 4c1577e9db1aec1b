/*
 * Front end for the hashes and HMACs, which does no hashing itself. Constructors go through
 * zuro_cal_function_table, and updates, finalizing and destruction go through the vtable of the
 * object they return. The one piece of logic that belongs here is truncation, shared by hashes and
 * HMACs through finalize_truncated. The one-shot functions chain constructor, update, finalize and
 * destroy, and free the object on each path after its creation.
 */
#include "runtime/cal/hash.h"

#include "runtime/cal/cal_function_table.h"
#include "runtime/common/byte_buf.h"
#include "runtime/common/error.h"
#include "runtime/common/secure_zero.h"

#include <string.h>

// Large enough for every digest of the library; truncated digests pass through it on the stack.
enum { SCRATCH_DIGEST_SIZE = 128 };

struct zuro_hash* zuro_md5_new(struct zuro_allocator* allocator) {
    return zuro_cal_function_table->zuro_md5_new_fn(allocator);
}

struct zuro_hash* zuro_sha1_new(struct zuro_allocator* allocator) {
    return zuro_cal_function_table->zuro_sha1_new_fn(allocator);
}

// Returns what the table's constructor returns, null included, so callers must check before using
// the object. The object is theirs to destroy.
struct zuro_hash* zuro_sha256_new(struct zuro_allocator* allocator) {
    return zuro_cal_function_table->zuro_sha256_new_fn(allocator);
}

struct zuro_hash* zuro_sha512_new(struct zuro_allocator* allocator) {
    return zuro_cal_function_table->zuro_sha512_new_fn(allocator);
}

struct zuro_hmac* zuro_sha256_hmac_new(struct zuro_allocator* allocator, const struct zuro_byte_cursor* secret) {
    return zuro_cal_function_table->zuro_sha256_hmac_new_fn(allocator, secret);
}

// Passes the call on without a state check; refusing a finished object is up to the implementation
// behind the vtable.
int zuro_hash_update(struct zuro_hash* hash, const struct zuro_byte_cursor* to_hash) {
    return hash->vtable->update(hash, to_hash);
}

int zuro_hmac_update(struct zuro_hmac* hmac, const struct zuro_byte_cursor* to_hmac) {
    return hmac->vtable->update(hmac, to_hmac);
}

// The vtable is read at once, so hash must not be null.
void zuro_hash_destroy(struct zuro_hash* hash) {
    hash->vtable->destroy(hash);
}

void zuro_hmac_destroy(struct zuro_hmac* hmac) {
    hmac->vtable->destroy(hmac);
}

// Common shape for both finalizers. The adapters below cast the object back to its real type, so
// finalize_truncated never needs to know which kind it holds.
typedef int(finalize_fn)(void* object, struct zuro_byte_buf* output);

static int finalize_truncated(void* object, finalize_fn* finalize, size_t digest_size, struct zuro_byte_buf* output,
                              size_t truncate_to) {
    // A full digest goes straight to the output, and the implementation checks the room. For
    // SHA-256 this covers 0, 32 and 100 alike; 16 takes the path below.
    if (truncate_to == 0 || truncate_to >= digest_size) return finalize(object, output);
    // Checked before finalizing, because finalizing uses the object up. After this error the
    // caller can try again with a larger buffer.
    if (output->capacity - output->len < truncate_to) return zuro_raise_error(ZURO_ERROR_SHORT_BUFFER);

    uint8_t scratch[SCRATCH_DIGEST_SIZE] = {0};
    // The implementation wants room for the whole digest even when fewer bytes are kept, so it
    // writes here first.
    struct zuro_byte_buf scratch_buf = zuro_byte_buf_from_empty_array(scratch, sizeof(scratch));
    const int result = finalize(object, &scratch_buf);
    if (result == ZURO_OP_SUCCESS) {
        // On failure nothing is copied and the output's length stays as it was.
        memcpy(output->buffer + output->len, scratch, truncate_to);
        output->len += truncate_to;
    }
    // An HMAC digest is authentication material.
    zuro_secure_zero(scratch, sizeof(scratch));
    return result;
}

static int hash_finalize_fn(void* object, struct zuro_byte_buf* output) {
    struct zuro_hash* hash = object;
    return hash->vtable->finalize(hash, output);
}

static int hmac_finalize_fn(void* object, struct zuro_byte_buf* output) {
    struct zuro_hmac* hmac = object;
    return hmac->vtable->finalize(hmac, output);
}

int zuro_hash_finalize(struct zuro_hash* hash, struct zuro_byte_buf* output, size_t truncate_to) {
    return finalize_truncated(hash, hash_finalize_fn, hash->digest_size, output, truncate_to);
}

int zuro_hmac_finalize(struct zuro_hmac* hmac, struct zuro_byte_buf* output, size_t truncate_to) {
    return finalize_truncated(hmac, hmac_finalize_fn, hmac->digest_size, output, truncate_to);
}

int zuro_sha256_compute(struct zuro_allocator* allocator, const struct zuro_byte_cursor* input,
                        struct zuro_byte_buf* output, size_t truncate_to) {
    struct zuro_hash* hash = zuro_sha256_new(allocator);
    // The back end's hash constructor returns null without raising an error, so one is raised
    // here. The HMAC constructor raises its own, and zuro_sha256_hmac_compute only passes the
    // failure on.
    if (hash == NULL) return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    if (zuro_hash_update(hash, input) != ZURO_OP_SUCCESS) {
        zuro_hash_destroy(hash);
        return ZURO_OP_ERR;
    }
    // The result is held so that the object is destroyed whether or not finalizing succeeded.
    const int result = zuro_hash_finalize(hash, output, truncate_to);
    zuro_hash_destroy(hash);
    return result;
}

int zuro_sha256_hmac_compute(struct zuro_allocator* allocator, const struct zuro_byte_cursor* secret,
                             const struct zuro_byte_cursor* to_hmac, struct zuro_byte_buf* output, size_t truncate_to) {
    struct zuro_hmac* hmac = zuro_sha256_hmac_new(allocator, secret);
    if (hmac == NULL) return ZURO_OP_ERR;
    if (zuro_hmac_update(hmac, to_hmac) != ZURO_OP_SUCCESS) {
        zuro_hmac_destroy(hmac);
        return ZURO_OP_ERR;
    }
    const int result = zuro_hmac_finalize(hmac, output, truncate_to);
    zuro_hmac_destroy(hmac);
    return result;
}
