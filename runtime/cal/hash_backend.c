/*
 * Implements the hash and HMAC objects that the constructors return. Each object is a
 * digest_record that holds the public struct, the platform digest and a pointer back to itself in
 * impl. Calls arrive through a vtable, whose small typed functions take the record from impl and
 * pass it to the shared record functions. The good flag decides what is still allowed: it starts
 * true and is cleared by a failed update or once finishing has been attempted, after which only
 * destruction works.
 */
#include "runtime/cal/cal.h"
#include "runtime/cal/hash.h"

#include "compat/crypto/digest.h"
#include "runtime/common/allocator.h"
#include "runtime/common/byte_buf.h"
#include "runtime/common/error.h"

// Hashes and HMACs over the platform's digests. The hash and HMAC records share one layout, so one
// back-end record and one set of operations serve both.

#define ZURO_CAL_PROVIDER "Windows CNG"

// One allocation holds everything, so the pointer given to the caller stays valid until
// record_destroy.
struct digest_record {
    // The generic object handed out; the two views have a common layout.
    union {
        // The shared code reads and writes through this view even when the object was handed out
        // as an HMAC. The two public structs must therefore keep the same fields in the same
        // order; a field added to only one of them would shift good or impl for the other.
        struct zuro_hash hash;
        struct zuro_hmac hmac;
    } object;
    // Owned by the record and freed with it.
    struct compat_crypto_digest* digest;
};

// The digest goes first, since its pointer is stored in the record that is released next. good is
// not consulted, so destruction works in any state.
static void record_destroy(struct digest_record* record) {
    compat_crypto_digest_free(record->digest);
    zuro_mem_release(record->object.hash.allocator, record);
}

static int record_update(struct digest_record* record, const struct zuro_byte_cursor* input) {
    if (!record->object.hash.good) return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    // The whole length goes through, however large: no narrowing to the platform's 32-bit counts.
    if (!compat_crypto_digest_update(record->digest, input->ptr, input->len)) {
        // Part of the input may already have been absorbed, so a later digest could be wrong.
        // Clearing good makes further updates and finalizing fail with an invalid state.
        record->object.hash.good = false;
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    return ZURO_OP_SUCCESS;
}

static int record_finalize(struct digest_record* record, struct zuro_byte_buf* output) {
    if (!record->object.hash.good) return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    // This comes before the digest is finished, so a short buffer leaves good set and the caller
    // can finalize again with more room.
    if (output->capacity - output->len < record->object.hash.digest_size)
        return zuro_raise_error(ZURO_ERROR_SHORT_BUFFER);
    // Writes straight after the used bytes; the length moves only once success is known.
    const bool finished = compat_crypto_digest_finish(record->digest, output->buffer + output->len);
    // Cleared before the result is looked at, because the digest cannot be continued after either
    // outcome.
    record->object.hash.good = false;
    if (!finished) return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    output->len += record->object.hash.digest_size;
    return ZURO_OP_SUCCESS;
}

static void hash_destroy(struct zuro_hash* hash) {
    record_destroy(hash->impl);
}
static int hash_update(struct zuro_hash* hash, const struct zuro_byte_cursor* input) {
    return record_update(hash->impl, input);
}
static int hash_finalize(struct zuro_hash* hash, struct zuro_byte_buf* output) {
    return record_finalize(hash->impl, output);
}
static void hmac_destroy(struct zuro_hmac* hmac) {
    record_destroy(hmac->impl);
}
static int hmac_update(struct zuro_hmac* hmac, const struct zuro_byte_cursor* input) {
    return record_update(hmac->impl, input);
}
static int hmac_finalize(struct zuro_hmac* hmac, struct zuro_byte_buf* output) {
    return record_finalize(hmac->impl, output);
}

// The tables for the hash algorithms differ only in their name. The initializer is positional and
// must follow the field order of struct zuro_hash_vtable.
#define ZURO_HASH_VTABLE(name, alg) \
    static const struct zuro_hash_vtable name = {alg, ZURO_CAL_PROVIDER, hash_destroy, hash_update, hash_finalize}

ZURO_HASH_VTABLE(s_md5_vtable, "MD5");
ZURO_HASH_VTABLE(s_sha1_vtable, "SHA1");
ZURO_HASH_VTABLE(s_sha256_vtable, "SHA256");
ZURO_HASH_VTABLE(s_sha512_vtable, "SHA512");

static const struct zuro_hmac_vtable s_sha256_hmac_vtable = {"SHA256 HMAC", ZURO_CAL_PROVIDER, hmac_destroy,
                                                             hmac_update, hmac_finalize};
static const struct zuro_hmac_vtable s_sha512_hmac_vtable = {"SHA512 HMAC", ZURO_CAL_PROVIDER, hmac_destroy,
                                                             hmac_update, hmac_finalize};

// Takes over the digest, which record_destroy later frees. The vtable is still null on return, so
// the caller must set it before handing the object out.
static struct digest_record* record_new(struct zuro_allocator* allocator, size_t digest_size,
                                        struct compat_crypto_digest* digest) {
    struct digest_record* record = zuro_mem_calloc(allocator, 1, sizeof(struct digest_record));
    record->object.hash.allocator = allocator;
    record->object.hash.digest_size = digest_size;
    record->object.hash.good = true;
    // Lets the vtable functions get from the public struct back to the record without pointer
    // arithmetic.
    record->object.hash.impl = record;
    record->digest = digest;
    return record;
}

static struct zuro_hash* hash_new(struct zuro_allocator* allocator, const struct zuro_hash_vtable* vtable,
                                  enum compat_crypto_digest_algorithm algorithm) {
    // Created before the record, so a failure here leaves nothing to free. Null is returned
    // without raising an error.
    struct compat_crypto_digest* digest = compat_crypto_digest_new(algorithm);
    if (digest == NULL) return NULL;
    struct digest_record* record = record_new(allocator, compat_crypto_digest_size(algorithm), digest);
    record->object.hash.vtable = vtable;
    return &record->object.hash;
}

static struct zuro_hmac* hmac_new(struct zuro_allocator* allocator, const struct zuro_hmac_vtable* vtable,
                                  enum compat_crypto_digest_algorithm algorithm,
                                  const struct zuro_byte_cursor* secret) {
    // The secret is used only here; the record keeps no pointer to it.
    struct compat_crypto_digest* digest = compat_crypto_hmac_new(algorithm, secret->ptr, secret->len);
    if (digest == NULL) {
        // Unlike hash_new, this raises the error itself, and zuro_sha256_hmac_compute relies on
        // that.
        zuro_raise_error(ZURO_ERROR_CAL_CRYPTO_OPERATION_FAILED);
        return NULL;
    }
    struct digest_record* record = record_new(allocator, compat_crypto_digest_size(algorithm), digest);
    record->object.hmac.vtable = vtable;
    return &record->object.hmac;
}

struct zuro_hash* zuro_md5_default_new(struct zuro_allocator* allocator) {
    return hash_new(allocator, &s_md5_vtable, COMPAT_CRYPTO_DIGEST_MD5);
}

struct zuro_hash* zuro_sha1_default_new(struct zuro_allocator* allocator) {
    return hash_new(allocator, &s_sha1_vtable, COMPAT_CRYPTO_DIGEST_SHA1);
}

struct zuro_hash* zuro_sha256_default_new(struct zuro_allocator* allocator) {
    return hash_new(allocator, &s_sha256_vtable, COMPAT_CRYPTO_DIGEST_SHA256);
}

struct zuro_hash* zuro_sha512_default_new(struct zuro_allocator* allocator) {
    return hash_new(allocator, &s_sha512_vtable, COMPAT_CRYPTO_DIGEST_SHA512);
}

struct zuro_hmac* zuro_sha256_hmac_default_new(struct zuro_allocator* allocator,
                                               const struct zuro_byte_cursor* secret) {
    return hmac_new(allocator, &s_sha256_hmac_vtable, COMPAT_CRYPTO_DIGEST_SHA256, secret);
}

// hash.c has no wrapper for this one, and the tests call it directly.
struct zuro_hmac* zuro_sha512_hmac_default_new(struct zuro_allocator* allocator,
                                               const struct zuro_byte_cursor* secret) {
    return hmac_new(allocator, &s_sha512_hmac_vtable, COMPAT_CRYPTO_DIGEST_SHA512, secret);
}
