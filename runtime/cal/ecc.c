/*
 * Turns ECC keys and signatures between DER and plain byte views, and forwards key-pair operations
 * to a back end. Two constructors go through a process-wide function table, while signing,
 * signature length and destruction go through the vtable of the key pair itself, whose lifetime is
 * an atomic reference count. Key loading tries three layouts in turn on one decoder, rewinding it
 * each time, and hands back cursors into the decoder's input rather than copies. Signature
 * conversion appends to a caller's buffer, so the bytes already there are kept.
 */
#include "runtime/cal/ecc.h"

#include "runtime/cal/cal.h"
#include "runtime/cal/cal_function_table.h"
#include "runtime/cal/der.h"
#include "runtime/common/assert.h"
#include "runtime/common/error.h"

#include <string.h>

// Largest coordinate size a raw signature may be padded to.
enum { MAX_RAW_COORDINATE_SIZE = 256 };

// Content bytes of the object identifiers, without DER tag and length, because they are compared
// with the value of an element the decoder has already unwrapped.
static const uint8_t s_oid_ec_public_key[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
static const uint8_t s_oid_prime256v1[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
static const uint8_t s_oid_secp384r1[] = {0x2B, 0x81, 0x04, 0x00, 0x22};

size_t zuro_ecc_key_coordinate_byte_size_from_curve_name(enum zuro_ecc_curve_name curve_name) {
    switch (curve_name) {
        case ZURO_CAL_ECDSA_P256: return 32;
        case ZURO_CAL_ECDSA_P384: return 48;
    }
    // Reached by a value outside the enum, such as a cast integer. The back end's ecc_key_new
    // relies on this 0 to refuse an unknown curve.
    return 0;
}

struct zuro_ecc_key_pair* zuro_ecc_key_pair_new_from_private_key(struct zuro_allocator* allocator,
                                                                 enum zuro_ecc_curve_name curve_name,
                                                                 const struct zuro_byte_cursor* priv_key) {
    // The table pointer is dereferenced without a check, so it must be set up before the first key
    // is made.
    return zuro_ecc_function_table->zuro_ecc_key_pair_new_from_private_key_fn(allocator, curve_name, priv_key);
}

struct zuro_ecc_key_pair* zuro_ecc_key_pair_new_from_asn1(struct zuro_allocator* allocator,
                                                          const struct zuro_byte_cursor* encoded_keys) {
    return zuro_ecc_function_table->zuro_ecc_key_pair_new_from_asn1_fn(allocator, encoded_keys);
}

// The caller must already hold a reference: once the count has reached zero the key pair is being
// destroyed, and adding to it cannot bring it back. Unlike release, this does not accept null.
void zuro_ecc_key_pair_acquire(struct zuro_ecc_key_pair* key_pair) {
    __atomic_fetch_add(&key_pair->ref_count, 1, __ATOMIC_SEQ_CST);
}

void zuro_ecc_key_pair_release(struct zuro_ecc_key_pair* key_pair) {
    if (key_pair == NULL) return;
    // The decrement and the read of the new value are one atomic step, so with two holders the
    // count goes 2, 1, 0 and just one of them sees 0 and destroys. Separate steps could let both
    // threads see 0.
    if (__atomic_sub_fetch(&key_pair->ref_count, 1, __ATOMIC_SEQ_CST) == 0) {
        // A string literal is never null, so the condition depends on the function pointer alone;
        // the text is there to appear in the assertion.
        ZURO_FATAL_ASSERT(key_pair->vtable->destroy && "ECC KEY PAIR destroy function must be included on the vtable");
        // The back end releases the memory that holds this structure, so key_pair must not be
        // touched after the call.
        key_pair->vtable->destroy(key_pair);
    }
}

int zuro_ecc_key_pair_sign_message(const struct zuro_ecc_key_pair* key_pair, const struct zuro_byte_cursor* message,
                                   struct zuro_byte_buf* signature) {
    ZURO_FATAL_ASSERT(key_pair->vtable->sign_message && "ECC KEY PAIR sign message must be included on the vtable");
    return key_pair->vtable->sign_message(key_pair, message, signature);
}

// An upper bound rather than the exact length, since the DER integers vary in size. The back end's
// signing refuses a buffer with less free room than this, so callers should size their buffer with
// it.
size_t zuro_ecc_key_pair_signature_length(const struct zuro_ecc_key_pair* key_pair) {
    ZURO_FATAL_ASSERT(key_pair->vtable->signature_length &&
                      "ECC KEY PAIR signature length must be included on the vtable");
    return key_pair->vtable->signature_length(key_pair);
}

// Raw coordinates have a fixed width while DER integers use the shortest form, so the padding goes
// first: 00 00 7F becomes 7F. The cursor is passed by value, so the caller's view does not move.
// An all-zero value ends up empty.
static struct zuro_byte_cursor strip_leading_zeros(struct zuro_byte_cursor value) {
    while (value.len > 0 && value.ptr[0] == 0) zuro_byte_cursor_advance(&value, 1);
    return value;
}

int zuro_ecc_encode_signature_raw_to_der(struct zuro_allocator* allocator, struct zuro_byte_cursor r,
                                         struct zuro_byte_cursor s, struct zuro_byte_buf* out_der) {
    if (allocator == NULL || out_der == NULL) return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    // The encoder is sized to the room left in out_der: with capacity 72 and 0 bytes used it gets
    // 72.
    struct zuro_der_encoder* encoder = zuro_der_encoder_new(allocator, out_der->capacity - out_der->len);
    if (encoder == NULL) return zuro_raise_error(ZURO_ERROR_UNKNOWN);
    struct zuro_byte_cursor contents;
    // The calls must run in this order to nest r and s inside the SEQUENCE, and the chain stops at
    // the first failure. out_der is touched only by the last call, so a failed encoding adds
    // nothing to it. The append also has to come before the encoder that supplied the contents is
    // destroyed.
    const bool encoded = zuro_der_encoder_begin_sequence(encoder) == ZURO_OP_SUCCESS &&
                         zuro_der_encoder_write_unsigned_integer(encoder, strip_leading_zeros(r)) == ZURO_OP_SUCCESS &&
                         zuro_der_encoder_write_unsigned_integer(encoder, strip_leading_zeros(s)) == ZURO_OP_SUCCESS &&
                         zuro_der_encoder_end_sequence(encoder) == ZURO_OP_SUCCESS &&
                         zuro_der_encoder_get_contents(encoder, &contents) == ZURO_OP_SUCCESS &&
                         zuro_byte_buf_append(out_der, &contents) == ZURO_OP_SUCCESS;
    zuro_der_encoder_destroy(encoder);
    // Every failure in the chain is reported as the same unknown error, including an out_der that
    // is too small; callers that need to tell that case apart must check the room first.
    return encoded ? ZURO_OP_SUCCESS : zuro_raise_error(ZURO_ERROR_UNKNOWN);
}

// r and s of a DER signature, checked for structure only.
static int read_signature(struct zuro_der_decoder* decoder, struct zuro_byte_cursor* r, struct zuro_byte_cursor* s) {
    // The decoder walks elements depth first, so the step after the SEQUENCE lands on its first
    // child, r, and the next one on s.
    if (!zuro_der_decoder_next(decoder) || zuro_der_decoder_tlv_type(decoder) != ZURO_DER_SEQUENCE ||
        !zuro_der_decoder_next(decoder) || zuro_der_decoder_tlv_unsigned_integer(decoder, r) != ZURO_OP_SUCCESS ||
        !zuro_der_decoder_next(decoder) || zuro_der_decoder_tlv_unsigned_integer(decoder, s) != ZURO_OP_SUCCESS) {
        return zuro_raise_error(ZURO_ERROR_CAL_MALFORMED_ASN1_ENCOUNTERED);
    }
    return ZURO_OP_SUCCESS;
}

int zuro_ecc_decode_signature_der_to_raw(struct zuro_allocator* allocator, struct zuro_byte_cursor signature,
                                         struct zuro_byte_buf* out_raw, size_t coordinate_size) {
    // The cap keeps 2 * coordinate_size at 512 or less, so the room computation below cannot
    // overflow.
    if (allocator == NULL || out_raw == NULL || coordinate_size > MAX_RAW_COORDINATE_SIZE) {
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    struct zuro_der_decoder* decoder = zuro_der_decoder_new(allocator, signature);
    if (decoder == NULL) return zuro_raise_error(ZURO_ERROR_CAL_MALFORMED_ASN1_ENCOUNTERED);
    struct zuro_byte_cursor r;
    struct zuro_byte_cursor s;
    int result = read_signature(decoder, &r, &s);
    // A value wider than the coordinate is refused, never truncated. This check also keeps the
    // unsigned subtractions that compute the padding from wrapping around. The back end's
    // verification tells this case apart by its error code, so changing the code here changes what
    // verification reports.
    if (result == ZURO_OP_SUCCESS && (r.len > coordinate_size || s.len > coordinate_size)) {
        result = zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    // Both halves must fit before anything is written: a coordinate size of 32 needs 64 free
    // bytes.
    if (result == ZURO_OP_SUCCESS && out_raw->capacity - out_raw->len < 2 * coordinate_size) {
        result = zuro_raise_error(ZURO_ERROR_INVALID_BUFFER_SIZE);
    }
    if (result == ZURO_OP_SUCCESS) {
        const size_t start = out_raw->len;
        // Zeros go in front because the numbers are big-endian: with a size of 32 and an r of 31
        // bytes, one zero byte is written, then r, so s still starts at offset 32.
        if (!zuro_byte_buf_write_u8_n(out_raw, 0, coordinate_size - r.len) ||
            !zuro_byte_buf_write_from_whole_cursor(out_raw, r) ||
            !zuro_byte_buf_write_u8_n(out_raw, 0, coordinate_size - s.len) ||
            !zuro_byte_buf_write_from_whole_cursor(out_raw, s)) {
            // Going back to the old length means a failure never leaves half a signature in the
            // buffer.
            out_raw->len = start;
            result = zuro_raise_error(ZURO_ERROR_INVALID_BUFFER_SIZE);
        }
    }
    zuro_der_decoder_destroy(decoder);
    return result;
}

/* Keys in DER */

static int read_curve(struct zuro_der_decoder* decoder, enum zuro_ecc_curve_name* curve) {
    struct zuro_byte_cursor oid;
    if (zuro_der_decoder_tlv_type(decoder) != ZURO_DER_OBJECT_IDENTIFIER ||
        zuro_der_decoder_tlv_blob(decoder, &oid) != ZURO_OP_SUCCESS) {
        return zuro_raise_error(ZURO_ERROR_CAL_MALFORMED_ASN1_ENCOUNTERED);
    }
    if (zuro_array_eq(oid.ptr, oid.len, s_oid_prime256v1, sizeof(s_oid_prime256v1))) {
        *curve = ZURO_CAL_ECDSA_P256;
    } else if (zuro_array_eq(oid.ptr, oid.len, s_oid_secp384r1, sizeof(s_oid_secp384r1))) {
        *curve = ZURO_CAL_ECDSA_P384;
    } else {
        // A well-formed OID of another curve gets its own error, distinct from broken DER.
        return zuro_raise_error(ZURO_ERROR_CAL_UNKNOWN_OBJECT_IDENTIFIER);
    }
    return ZURO_OP_SUCCESS;
}

// SEQUENCE { OID id-ecPublicKey, OID curve }, entered at the SEQUENCE.
static int read_algorithm(struct zuro_der_decoder* decoder, enum zuro_ecc_curve_name* curve) {
    // On success the decoder is left on the curve OID, so the caller's next step reaches whatever
    // follows the algorithm SEQUENCE.
    struct zuro_byte_cursor oid;
    if (zuro_der_decoder_tlv_type(decoder) != ZURO_DER_SEQUENCE || !zuro_der_decoder_next(decoder) ||
        zuro_der_decoder_tlv_type(decoder) != ZURO_DER_OBJECT_IDENTIFIER ||
        zuro_der_decoder_tlv_blob(decoder, &oid) != ZURO_OP_SUCCESS) {
        return zuro_raise_error(ZURO_ERROR_CAL_MALFORMED_ASN1_ENCOUNTERED);
    }
    if (!zuro_array_eq(oid.ptr, oid.len, s_oid_ec_public_key, sizeof(s_oid_ec_public_key))) {
        return zuro_raise_error(ZURO_ERROR_CAL_UNKNOWN_OBJECT_IDENTIFIER);
    }
    if (!zuro_der_decoder_next(decoder)) return zuro_raise_error(ZURO_ERROR_CAL_MALFORMED_ASN1_ENCOUNTERED);
    return read_curve(decoder, curve);
}

// The current BIT STRING as an uncompressed point: empty, or one format byte then X and Y.
static int read_point(struct zuro_der_decoder* decoder, size_t size, struct zuro_byte_cursor* x,
                      struct zuro_byte_cursor* y) {
    struct zuro_byte_cursor point;
    if (zuro_der_decoder_tlv_type(decoder) != ZURO_DER_BIT_STRING ||
        zuro_der_decoder_tlv_string(decoder, &point) != ZURO_OP_SUCCESS) {
        return zuro_raise_error(ZURO_ERROR_CAL_MALFORMED_ASN1_ENCOUNTERED);
    }
    // An empty point counts as success and leaves x and y as the caller set them, which here means
    // null cursors.
    if (point.len == 0) return ZURO_OP_SUCCESS;
    // For P-256 the length must be 2 * 32 + 1 = 65 bytes, for P-384 it must be 97.
    if (point.len != 2 * size + 1) return zuro_raise_error(ZURO_ERROR_CAL_MALFORMED_ASN1_ENCOUNTERED);
    // Advancing moves the cursor past what it returns, so after the format byte and X exactly size
    // bytes remain, and those are Y.
    zuro_byte_cursor_advance(&point, 1);
    *x = zuro_byte_cursor_advance(&point, size);
    *y = point;
    return ZURO_OP_SUCCESS;
}

// Used for version numbers. The length test comes first so that an empty integer is never
// dereferenced.
static bool is_single_byte(struct zuro_byte_cursor integer, uint8_t value) {
    return integer.len == 1 && integer.ptr[0] == value;
}

// SEQUENCE { SEQUENCE { OID id-ecPublicKey, OID curve }, BIT STRING point }
static int load_subject_public_key_info(struct zuro_der_decoder* decoder, struct zuro_byte_cursor* x,
                                        struct zuro_byte_cursor* y, enum zuro_ecc_curve_name* curve) {
    // The element after the outer SEQUENCE tells this form from the private ones: here it is
    // another SEQUENCE, whereas PKCS#8 and SEC1 put an INTEGER there, so read_algorithm fails on
    // them and the caller moves on to the next form.
    if (!zuro_der_decoder_next(decoder) || zuro_der_decoder_tlv_type(decoder) != ZURO_DER_SEQUENCE ||
        !zuro_der_decoder_next(decoder) || read_algorithm(decoder, curve) != ZURO_OP_SUCCESS ||
        !zuro_der_decoder_next(decoder)) {
        return zuro_last_error() == ZURO_ERROR_CAL_UNKNOWN_OBJECT_IDENTIFIER
                   ? ZURO_OP_ERR
                   : zuro_raise_error(ZURO_ERROR_CAL_MALFORMED_ASN1_ENCOUNTERED);
    }
    return read_point(decoder, zuro_ecc_key_coordinate_byte_size_from_curve_name(*curve), x, y);
}

// SEQUENCE { INTEGER 1, OCTET STRING d, [0] { OID curve } optional, [1] { BIT STRING point } optional }.
// `curve_found` tells whether [0] named the curve; the caller checks the sizes once the curve is known.
// The point is the content of the [1] BIT STRING, when present.
static int load_sec1(struct zuro_der_decoder* decoder, struct zuro_byte_cursor* d, enum zuro_ecc_curve_name* curve,
                     bool* curve_found, struct zuro_byte_cursor* point_der) {
    struct zuro_byte_cursor version;
    *curve_found = false;
    if (!zuro_der_decoder_next(decoder) || zuro_der_decoder_tlv_type(decoder) != ZURO_DER_SEQUENCE ||
        !zuro_der_decoder_next(decoder) ||
        zuro_der_decoder_tlv_unsigned_integer(decoder, &version) != ZURO_OP_SUCCESS) {
        return zuro_raise_error(ZURO_ERROR_CAL_MALFORMED_ASN1_ENCOUNTERED);
    }
    // SEC1 has version 1 and PKCS#8 version 0, so a key of one form is not taken for the other.
    if (!is_single_byte(version, 1)) return zuro_raise_error(ZURO_ERROR_CAL_UNSUPPORTED_KEY_FORMAT);
    if (!zuro_der_decoder_next(decoder) || zuro_der_decoder_tlv_type(decoder) != ZURO_DER_OCTET_STRING ||
        zuro_der_decoder_tlv_string(decoder, d) != ZURO_OP_SUCCESS) {
        return zuro_raise_error(ZURO_ERROR_CAL_MALFORMED_ASN1_ENCOUNTERED);
    }
    // Both tagged fields are optional, so running out of elements after d is not an error.
    bool more = zuro_der_decoder_next(decoder);
    if (more && zuro_der_decoder_tlv_type(decoder) == ZURO_DER_CONTEXT_SPECIFIC_0) {
        if (!zuro_der_decoder_next(decoder)) return zuro_raise_error(ZURO_ERROR_CAL_MALFORMED_ASN1_ENCOUNTERED);
        if (read_curve(decoder, curve) != ZURO_OP_SUCCESS) return ZURO_OP_ERR;
        *curve_found = true;
        // Steps past the curve so that the test for [1] looks at the element after [0]. When [0]
        // is absent the decoder has not moved, and the same test sees the element right after d.
        more = zuro_der_decoder_next(decoder);
    }
    if (more && zuro_der_decoder_tlv_type(decoder) == ZURO_DER_CONTEXT_SPECIFIC_1) {
        if (!zuro_der_decoder_next(decoder) || zuro_der_decoder_tlv_type(decoder) != ZURO_DER_BIT_STRING) {
            return zuro_raise_error(ZURO_ERROR_CAL_MALFORMED_ASN1_ENCOUNTERED);
        }
        zuro_der_decoder_tlv_string(decoder, point_der);
    }
    return ZURO_OP_SUCCESS;
}

// The point of a SEC1 key, read once the curve and so the coordinate size are known.
static int split_point(struct zuro_byte_cursor point, size_t size, struct zuro_byte_cursor* x,
                       struct zuro_byte_cursor* y) {
    // A null pointer means the key had no [1] field. x and y stay unset, and the key is imported
    // from d alone.
    if (point.ptr == NULL || point.len == 0) return ZURO_OP_SUCCESS;
    if (point.len != 2 * size + 1) return zuro_raise_error(ZURO_ERROR_CAL_MALFORMED_ASN1_ENCOUNTERED);
    zuro_byte_cursor_advance(&point, 1);
    *x = zuro_byte_cursor_advance(&point, size);
    *y = point;
    return ZURO_OP_SUCCESS;
}

static int finish_sec1(struct zuro_byte_cursor point, struct zuro_byte_cursor d, enum zuro_ecc_curve_name curve,
                       struct zuro_byte_cursor* x, struct zuro_byte_cursor* y, struct zuro_byte_cursor* out_d) {
    const size_t size = zuro_ecc_key_coordinate_byte_size_from_curve_name(curve);
    // d must have the full width of the curve, 48 bytes for P-384; a shorter one is refused, not
    // padded.
    if (d.len != size) return zuro_raise_error(ZURO_ERROR_CAL_MALFORMED_ASN1_ENCOUNTERED);
    if (split_point(point, size, x, y) != ZURO_OP_SUCCESS) return ZURO_OP_ERR;
    *out_d = d;
    return ZURO_OP_SUCCESS;
}

static int load_standalone_sec1(struct zuro_der_decoder* decoder, struct zuro_byte_cursor* x,
                                struct zuro_byte_cursor* y, struct zuro_byte_cursor* d,
                                enum zuro_ecc_curve_name* curve) {
    // Both start zeroed because load_sec1 does not write the point when [1] is absent, and
    // split_point reads a null pointer as no point.
    struct zuro_byte_cursor private_d = {0};
    struct zuro_byte_cursor point = {0};
    bool curve_found = false;
    if (load_sec1(decoder, &private_d, curve, &curve_found, &point) != ZURO_OP_SUCCESS) return ZURO_OP_ERR;
    // Without [0] nothing names the curve.
    if (!curve_found) return zuro_raise_error(ZURO_ERROR_CAL_UNSUPPORTED_KEY_FORMAT);
    return finish_sec1(point, private_d, *curve, x, y, d);
}

// SEQUENCE { INTEGER 0, SEQUENCE { OID id-ecPublicKey, OID curve }, OCTET STRING { SEC1 key } }
static int load_pkcs8(struct zuro_der_decoder* decoder, struct zuro_byte_cursor* x, struct zuro_byte_cursor* y,
                      struct zuro_byte_cursor* d, enum zuro_ecc_curve_name* curve) {
    struct zuro_byte_cursor version;
    if (!zuro_der_decoder_next(decoder) || zuro_der_decoder_tlv_type(decoder) != ZURO_DER_SEQUENCE ||
        !zuro_der_decoder_next(decoder) ||
        zuro_der_decoder_tlv_unsigned_integer(decoder, &version) != ZURO_OP_SUCCESS) {
        return zuro_raise_error(ZURO_ERROR_CAL_MALFORMED_ASN1_ENCOUNTERED);
    }
    if (!is_single_byte(version, 0)) return zuro_raise_error(ZURO_ERROR_CAL_UNSUPPORTED_KEY_FORMAT);
    if (!zuro_der_decoder_next(decoder) || read_algorithm(decoder, curve) != ZURO_OP_SUCCESS) {
        return zuro_last_error() == ZURO_ERROR_CAL_UNKNOWN_OBJECT_IDENTIFIER
                   ? ZURO_OP_ERR
                   : zuro_raise_error(ZURO_ERROR_CAL_MALFORMED_ASN1_ENCOUNTERED);
    }
    if (!zuro_der_decoder_next(decoder) || zuro_der_decoder_tlv_type(decoder) != ZURO_DER_OCTET_STRING) {
        return zuro_raise_error(ZURO_ERROR_CAL_MALFORMED_ASN1_ENCOUNTERED);
    }
    // The OCTET STRING holds a complete DER key of its own, so it gets its own decoder, which must
    // be destroyed on every path below.
    struct zuro_der_decoder* inner = zuro_der_decoder_new_from_current_string(decoder);
    if (inner == NULL) return ZURO_OP_ERR;
    struct zuro_byte_cursor private_d = {0};
    struct zuro_byte_cursor point = {0};
    // The inner curve goes into a separate variable so that it can be compared with the outer one
    // instead of overwriting it.
    enum zuro_ecc_curve_name inner_curve = *curve;
    bool curve_found = false;
    int result = load_sec1(inner, &private_d, &inner_curve, &curve_found, &point);
    // The inner [0] may be missing, but if present it must agree: P-256 outside with P-384 inside
    // is malformed.
    if (result == ZURO_OP_SUCCESS && curve_found && inner_curve != *curve) {
        result = zuro_raise_error(ZURO_ERROR_CAL_MALFORMED_ASN1_ENCOUNTERED);
    }
    // Sizes are checked against the outer curve, so an inner key without [0] is accepted here
    // although load_standalone_sec1 refuses it.
    if (result == ZURO_OP_SUCCESS) result = finish_sec1(point, private_d, *curve, x, y, d);
    // The cursors point into the outer input, which outlives the inner decoder.
    zuro_der_decoder_destroy(inner);
    return result;
}

int zuro_der_decoder_load_ecc_key_pair(struct zuro_der_decoder* decoder, struct zuro_byte_cursor* out_public_x,
                                       struct zuro_byte_cursor* out_public_y, struct zuro_byte_cursor* out_private_d,
                                       enum zuro_ecc_curve_name* out_curve_name) {
    if (decoder == NULL || out_public_x == NULL || out_public_y == NULL || out_private_d == NULL ||
        out_curve_name == NULL) {
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    // The outputs are cleared first because the loaders leave absent parts untouched, and the
    // importer takes a non-null pointer to mean that the part was given.
    const struct zuro_byte_cursor none = {0};
    *out_public_x = *out_public_y = *out_private_d = none;

    // A failed attempt stops somewhere inside the key, so the decoder is rewound before each form
    // is tried.
    zuro_der_decoder_reset(decoder);
    // A public key leaves the private cursor null. The curve may be overwritten by an attempt that
    // fails later, so it means something only when this function succeeds.
    if (load_subject_public_key_info(decoder, out_public_x, out_public_y, out_curve_name) == ZURO_OP_SUCCESS) {
        return ZURO_OP_SUCCESS;
    }
    *out_public_x = *out_public_y = none;
    zuro_der_decoder_reset(decoder);
    if (load_pkcs8(decoder, out_public_x, out_public_y, out_private_d, out_curve_name) == ZURO_OP_SUCCESS) {
        return ZURO_OP_SUCCESS;
    }
    *out_public_x = *out_public_y = *out_private_d = none;
    zuro_der_decoder_reset(decoder);
    if (load_standalone_sec1(decoder, out_public_x, out_public_y, out_private_d, out_curve_name) == ZURO_OP_SUCCESS) {
        return ZURO_OP_SUCCESS;
    }
    *out_public_x = *out_public_y = *out_private_d = none;
    // Replaces the error of the last attempt, so a key that fits none of the forms gives this one
    // code whatever went wrong inside.
    return zuro_raise_error(ZURO_ERROR_CAL_UNSUPPORTED_KEY_FORMAT);
}
