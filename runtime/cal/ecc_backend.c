/*
 * Implements the key pair's vtable and constructors on top of the platform's key objects. Each key
 * pair keeps the key twice: as a platform handle that signs and verifies, and as a blob in key_buf
 * from which the public and private views are read. Every constructor starts with ecc_key_new,
 * which allocates and wipes the storage, then obtains the handle and fills the blob; on failure it
 * tears the half-built pair down with ecc_destroy. Signatures cross the interface as DER but reach
 * the platform as fixed-width r and s, so signing and verifying convert through the shared
 * functions.
 */
#include "runtime/cal/cal.h"
#include "runtime/cal/der.h"
#include "runtime/cal/ecc.h"

#include "compat/crypto/ecdsa.h"
#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/secure_zero.h"

#include <string.h>

// ECDSA key pairs over the platform's key objects. The key blob layout of `key_buf` is the platform's
// ECC key blob: magic, coordinate size, X, Y, d.

enum {
    // Four bytes of magic and four of coordinate size.
    BLOB_HEADER_SIZE = 8,
    // r and s of P-384, the largest curve.
    MAX_RAW_SIGNATURE = 96,
};

// The magic tells both the curve and whether d is part of the blob, so it must agree with the
// length set in key_buf.
enum {
    MAGIC_PUBLIC_P256 = 0x31534345,
    MAGIC_PRIVATE_P256 = 0x32534345,
    MAGIC_PUBLIC_P384 = 0x33534345,
    MAGIC_PRIVATE_P384 = 0x34534345,
};

// The public structure and the platform handle share one allocation. impl points back at this
// enclosing structure, which is how the vtable functions get from the key pair to the handle.
struct ecc_key {
    struct zuro_ecc_key_pair key_pair;
    struct compat_crypto_ec_key* key;
};

// Anything other than P-256 maps to P-384, so the curve must have been checked before; both
// callers do that by going through ecc_key_new first.
static enum compat_crypto_ec_curve platform_curve(enum zuro_ecc_curve_name curve_name) {
    return curve_name == ZURO_CAL_ECDSA_P256 ? COMPAT_CRYPTO_EC_P256 : COMPAT_CRYPTO_EC_P384;
}

// Written byte by byte so that the layout does not depend on the host's byte order: 0x31534345 is
// stored as 45 43 53 31.
static void write_le32(uint8_t* p, uint32_t value) {
    p[0] = (uint8_t)value;
    p[1] = (uint8_t)(value >> 8);
    p[2] = (uint8_t)(value >> 16);
    p[3] = (uint8_t)(value >> 24);
}

static void write_blob_header(struct zuro_ecc_key_pair* key_pair, bool is_private, size_t size) {
    uint32_t magic;
    if (key_pair->curve_name == ZURO_CAL_ECDSA_P256) {
        magic = is_private ? MAGIC_PRIVATE_P256 : MAGIC_PUBLIC_P256;
    } else {
        magic = is_private ? MAGIC_PRIVATE_P384 : MAGIC_PUBLIC_P384;
    }
    write_le32(key_pair->key_buf.buffer, magic);
    write_le32(key_pair->key_buf.buffer + 4, (uint32_t)size);
}

// The views hold raw addresses inside key_buf, so that buffer must never be reallocated while the
// key pair lives. For P-256, X starts at offset 8, Y at 40 and d at 72.
static void point_views(struct zuro_ecc_key_pair* key_pair, size_t size) {
    uint8_t* blob = key_pair->key_buf.buffer;
    key_pair->pub_x = zuro_byte_buf_from_array(blob + BLOB_HEADER_SIZE, size);
    key_pair->pub_y = zuro_byte_buf_from_array(blob + BLOB_HEADER_SIZE + size, size);
    key_pair->priv_d = zuro_byte_buf_from_array(blob + BLOB_HEADER_SIZE + 2 * size, size);
}

static size_t coordinate_size(const struct zuro_ecc_key_pair* key_pair) {
    return zuro_ecc_key_coordinate_byte_size_from_curve_name(key_pair->curve_name);
}

// Also the clean-up path of constructors that fail, where the platform key can still be null. The
// blob is wiped because it may hold d, and the structure goes last since the handle, the buffer
// and the allocator are all reached through it.
static void ecc_destroy(struct zuro_ecc_key_pair* key_pair) {
    struct ecc_key* ecc = key_pair->impl;
    compat_crypto_ec_key_free(ecc->key);
    zuro_byte_buf_clean_up_secure(&key_pair->key_buf);
    zuro_mem_release(key_pair->allocator, ecc);
}

static int ecc_derive_pub_key(struct zuro_ecc_key_pair* key_pair) {
    struct ecc_key* ecc = key_pair->impl;
    const size_t size = coordinate_size(key_pair);
    uint8_t* blob = key_pair->key_buf.buffer;
    // Writes X, Y and d straight into the blob. Storage is allocated for all three parts even for
    // a public key, so the export stays in bounds.
    if (!compat_crypto_ec_key_export_private(ecc->key, blob + BLOB_HEADER_SIZE, blob + BLOB_HEADER_SIZE + size,
                                             blob + BLOB_HEADER_SIZE + 2 * size)) {
        return zuro_raise_error(ZURO_ERROR_CAL_MISSING_REQUIRED_KEY_COMPONENT);
    }
    // The blob now holds d, so the header takes the private magic and the length grows to cover
    // it, 8 + 96 = 104 bytes for P-256.
    write_blob_header(key_pair, true, size);
    key_pair->key_buf.len = BLOB_HEADER_SIZE + 3 * size;
    return ZURO_OP_SUCCESS;
}

static size_t ecc_signature_length(const struct zuro_ecc_key_pair* key_pair) {
    // The 8 bytes match the largest DER overhead: two for the SEQUENCE, and for each integer two
    // of header and one sign byte. P-256 gives 8 + 64 = 72 and P-384 gives 8 + 96 = 104.
    return BLOB_HEADER_SIZE + 2 * coordinate_size(key_pair);
}

static int ecc_sign_message(const struct zuro_ecc_key_pair* key_pair, const struct zuro_byte_cursor* message,
                            struct zuro_byte_buf* signature_output) {
    const struct ecc_key* ecc = key_pair->impl;
    // Tested against the largest possible signature before any signing is done, so a buffer that
    // might happen to fit a shorter signature is still refused.
    if (signature_output->capacity - signature_output->len < ecc_signature_length(key_pair)) {
        return zuro_raise_error(ZURO_ERROR_SHORT_BUFFER);
    }
    const size_t size = coordinate_size(key_pair);
    // Sized for the largest curve; P-256 uses the first 64 bytes, r at 0 and s at 32.
    uint8_t raw[MAX_RAW_SIGNATURE];
    if (!compat_crypto_ec_key_sign_digest(ecc->key, message->ptr, message->len, raw)) {
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    const int encoded =
        zuro_ecc_encode_signature_raw_to_der(key_pair->allocator, zuro_byte_cursor_from_array(raw, size),
                                             zuro_byte_cursor_from_array(raw + size, size), signature_output);
    return encoded == ZURO_OP_SUCCESS ? ZURO_OP_SUCCESS : zuro_raise_error(ZURO_ERROR_CAL_CRYPTO_OPERATION_FAILED);
}

static int ecc_verify_signature(const struct zuro_ecc_key_pair* key_pair, const struct zuro_byte_cursor* message,
                                const struct zuro_byte_cursor* signature) {
    const struct ecc_key* ecc = key_pair->impl;
    const size_t size = coordinate_size(key_pair);
    uint8_t raw[MAX_RAW_SIGNATURE] = {0};
    // Starts with length zero, because the decoder appends r and s and checks the free room
    // against the capacity.
    struct zuro_byte_buf raw_buf = zuro_byte_buf_from_empty_array(raw, sizeof(raw));
    if (zuro_ecc_decode_signature_der_to_raw(key_pair->allocator, *signature, &raw_buf, size) != ZURO_OP_SUCCESS) {
        // r or s longer than the curve allows cannot be copied into place.
        return zuro_raise_error(zuro_last_error() == ZURO_ERROR_INVALID_ARGUMENT
                                    ? ZURO_ERROR_DEST_COPY_TOO_SMALL
                                    : ZURO_ERROR_CAL_MALFORMED_ASN1_ENCOUNTERED);
    }
    if (!compat_crypto_ec_key_verify_digest(ecc->key, message->ptr, message->len, raw)) {
        return zuro_raise_error(ZURO_ERROR_CAL_SIGNATURE_VALIDATION_FAILED);
    }
    return ZURO_OP_SUCCESS;
}

static const struct zuro_ecc_key_pair_vtable s_ecc_vtable = {
    .destroy = ecc_destroy,
    .derive_pub_key = ecc_derive_pub_key,
    .sign_message = ecc_sign_message,
    .verify_signature = ecc_verify_signature,
    .signature_length = ecc_signature_length,
};

// A zeroed key pair of the curve with its (wiped) blob storage; null for an unknown curve.
static struct ecc_key* ecc_key_new(struct zuro_allocator* allocator, enum zuro_ecc_curve_name curve_name) {
    // The size comes first because 0 marks an unknown curve, and nothing has been allocated yet at
    // that point.
    const size_t size = zuro_ecc_key_coordinate_byte_size_from_curve_name(curve_name);
    if (size == 0) {
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return NULL;
    }
    struct ecc_key* ecc = zuro_mem_calloc(allocator, 1, sizeof(struct ecc_key));
    struct zuro_ecc_key_pair* key_pair = &ecc->key_pair;
    key_pair->allocator = allocator;
    key_pair->ref_count = 1;
    key_pair->curve_name = curve_name;
    key_pair->vtable = &s_ecc_vtable;
    key_pair->impl = ecc;
    // Room for all three parts whatever the key turns out to hold, so a key imported from d alone
    // can have its public point filled in later by ecc_derive_pub_key.
    zuro_byte_buf_init(&key_pair->key_buf, allocator, BLOB_HEADER_SIZE + 3 * size);
    // Parts that were not supplied are left unwritten by the import, so they read as zeros rather
    // than old heap contents.
    zuro_secure_zero(key_pair->key_buf.buffer, key_pair->key_buf.capacity);
    point_views(key_pair, size);
    return ecc;
}

// Looks at the pointer alone: a non-null cursor of length zero counts as given and then fails the
// length check.
static bool given(struct zuro_byte_cursor cursor) {
    return cursor.ptr != NULL;
}

struct zuro_ecc_key_pair* zuro_ecc_key_pair_default_import(struct zuro_allocator* allocator,
                                                           enum zuro_ecc_curve_name curve_name,
                                                           struct zuro_byte_cursor public_x,
                                                           struct zuro_byte_cursor public_y,
                                                           struct zuro_byte_cursor private_d) {
    struct ecc_key* ecc = ecc_key_new(allocator, curve_name);
    if (ecc == NULL) return NULL;
    struct zuro_ecc_key_pair* key_pair = &ecc->key_pair;
    const size_t size = coordinate_size(key_pair);
    // The lengths must match exactly, since the copies below and the platform import take size
    // bytes from each pointer without seeing its length.
    if ((given(public_x) && public_x.len != size) || (given(public_y) && public_y.len != size) ||
        (given(private_d) && private_d.len != size)) {
        zuro_raise_error(ZURO_ERROR_CAL_INVALID_KEY_LENGTH_FOR_ALGORITHM);
        ecc_destroy(key_pair);
        return NULL;
    }
    // A point needs both coordinates; if only one is given it is ignored, as if there were no
    // point.
    const bool has_point = given(public_x) && given(public_y);
    const bool has_private = given(private_d);
    write_blob_header(key_pair, has_private, size);
    uint8_t* blob = key_pair->key_buf.buffer;
    if (has_point) {
        memcpy(blob + BLOB_HEADER_SIZE, public_x.ptr, size);
        memcpy(blob + BLOB_HEADER_SIZE + size, public_y.ptr, size);
    }
    if (has_private) memcpy(blob + BLOB_HEADER_SIZE + 2 * size, private_d.ptr, size);
    // Without d the length stops after Y: 72 bytes for a public P-256 key, 104 for a private one.
    // A private key without a point keeps zeros in X and Y.
    key_pair->key_buf.len = BLOB_HEADER_SIZE + (has_private ? 3 : 2) * size;

    ecc->key = compat_crypto_ec_key_import(platform_curve(curve_name), has_point ? public_x.ptr : NULL,
                                           has_point ? public_y.ptr : NULL, has_private ? private_d.ptr : NULL);
    if (ecc->key == NULL) {
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        ecc_destroy(key_pair);
        return NULL;
    }
    return key_pair;
}

struct zuro_ecc_key_pair* zuro_ecc_key_pair_default_new_from_public_key(struct zuro_allocator* allocator,
                                                                        enum zuro_ecc_curve_name curve_name,
                                                                        const struct zuro_byte_cursor* public_key_x,
                                                                        const struct zuro_byte_cursor* public_key_y) {
    const struct zuro_byte_cursor none = {0};
    return zuro_ecc_key_pair_default_import(allocator, curve_name, *public_key_x, *public_key_y, none);
}

struct zuro_ecc_key_pair* zuro_ecc_key_pair_default_new_from_private_key(struct zuro_allocator* allocator,
                                                                         enum zuro_ecc_curve_name curve_name,
                                                                         const struct zuro_byte_cursor* priv_key) {
    const struct zuro_byte_cursor none = {0};
    return zuro_ecc_key_pair_default_import(allocator, curve_name, none, none, *priv_key);
}

struct zuro_ecc_key_pair* zuro_ecc_key_pair_default_new_from_asn1(struct zuro_allocator* allocator,
                                                                  const struct zuro_byte_cursor* encoded_keys) {
    struct zuro_der_decoder* decoder = zuro_der_decoder_new(allocator, *encoded_keys);
    if (decoder == NULL) return NULL;
    // Left uninitialised because the loader clears all three before it reads anything, and they
    // are used only if it succeeds.
    struct zuro_byte_cursor x, y, d;
    enum zuro_ecc_curve_name curve_name;
    struct zuro_ecc_key_pair* key_pair = NULL;
    if (zuro_der_decoder_load_ecc_key_pair(decoder, &x, &y, &d, &curve_name) == ZURO_OP_SUCCESS) {
        // The cursors point into encoded_keys, and the import copies them into the blob. Parts the
        // key did not contain arrive as null and count as not given.
        key_pair = zuro_ecc_key_pair_default_import(allocator, curve_name, x, y, d);
    }
    zuro_der_decoder_destroy(decoder);
    return key_pair;
}

struct zuro_ecc_key_pair* zuro_ecc_key_pair_default_new_generate_random(struct zuro_allocator* allocator,
                                                                        enum zuro_ecc_curve_name curve_name) {
    struct ecc_key* ecc = ecc_key_new(allocator, curve_name);
    if (ecc == NULL) return NULL;
    ecc->key = compat_crypto_ec_key_generate(platform_curve(curve_name));
    if (ecc->key == NULL) {
        zuro_raise_error(ZURO_ERROR_SYS_CALL_FAILURE);
        ecc_destroy(&ecc->key_pair);
        return NULL;
    }
    // A generated key exists only as a platform handle so far; the export fills the blob, its
    // header and its length, which the import path does by copying.
    if (ecc_derive_pub_key(&ecc->key_pair) != ZURO_OP_SUCCESS) {
        ecc_destroy(&ecc->key_pair);
        return NULL;
    }
    return &ecc->key_pair;
}
