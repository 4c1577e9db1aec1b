#pragma once

#include "runtime/common/byte_buf.h"

#include <stddef.h>

// Reference-counted ECDSA key pairs on P-256 and P-384: from a private scalar, public coordinates, a DER
// key (SubjectPublicKeyInfo, PKCS#8 or SEC1) or at random; signing of a caller's digest into a DER
// signature, verification, and conversion between DER and raw r||s signatures.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_der_decoder;
struct zuro_ecc_key_pair;

enum zuro_ecc_curve_name {
    ZURO_CAL_ECDSA_P256 = 0,
    ZURO_CAL_ECDSA_P384 = 1,
};

struct zuro_ecc_key_pair_vtable {
    void (*destroy)(struct zuro_ecc_key_pair* key_pair);
    int (*derive_pub_key)(struct zuro_ecc_key_pair* key_pair);
    int (*sign_message)(const struct zuro_ecc_key_pair* key_pair, const struct zuro_byte_cursor* message,
                        struct zuro_byte_buf* signature_output);
    int (*verify_signature)(const struct zuro_ecc_key_pair* key_pair, const struct zuro_byte_cursor* message,
                            const struct zuro_byte_cursor* signature);
    size_t (*signature_length)(const struct zuro_ecc_key_pair* key_pair);
};

struct zuro_ecc_key_pair {
    struct zuro_allocator* allocator;
    size_t ref_count;
    enum zuro_ecc_curve_name curve_name;
    // The key blob: magic and coordinate size (32-bit little-endian), then X, Y and d. The three views
    // below point into it.
    struct zuro_byte_buf key_buf;
    struct zuro_byte_buf pub_x;
    struct zuro_byte_buf pub_y;
    struct zuro_byte_buf priv_d;
    const struct zuro_ecc_key_pair_vtable* vtable;
    void* impl;
};

// 32 for P-256, 48 for P-384, 0 for anything else.
size_t zuro_ecc_key_coordinate_byte_size_from_curve_name(enum zuro_ecc_curve_name curve_name);

struct zuro_ecc_key_pair* zuro_ecc_key_pair_new_from_private_key(struct zuro_allocator* allocator,
                                                                 enum zuro_ecc_curve_name curve_name,
                                                                 const struct zuro_byte_cursor* priv_key);
struct zuro_ecc_key_pair* zuro_ecc_key_pair_new_from_asn1(struct zuro_allocator* allocator,
                                                          const struct zuro_byte_cursor* encoded_keys);

void zuro_ecc_key_pair_acquire(struct zuro_ecc_key_pair* key_pair);
// Null is ignored; the last release destroys the key pair.
void zuro_ecc_key_pair_release(struct zuro_ecc_key_pair* key_pair);

// Appends the DER signature of a caller-computed digest.
int zuro_ecc_key_pair_sign_message(const struct zuro_ecc_key_pair* key_pair, const struct zuro_byte_cursor* message,
                                   struct zuro_byte_buf* signature);
// Room a signature needs: 72 for P-256, 104 for P-384.
size_t zuro_ecc_key_pair_signature_length(const struct zuro_ecc_key_pair* key_pair);

// Appends r then s, each left-padded with zeros to the coordinate size.
int zuro_ecc_decode_signature_der_to_raw(struct zuro_allocator* allocator, struct zuro_byte_cursor signature,
                                         struct zuro_byte_buf* out_raw, size_t coordinate_size);
// Appends SEQUENCE { INTEGER r, INTEGER s }.
int zuro_ecc_encode_signature_raw_to_der(struct zuro_allocator* allocator, struct zuro_byte_cursor r,
                                         struct zuro_byte_cursor s, struct zuro_byte_buf* out_der);

// Reads a key in one of the three DER forms; the cursors point into the decoder's input.
int zuro_der_decoder_load_ecc_key_pair(struct zuro_der_decoder* decoder, struct zuro_byte_cursor* out_public_x,
                                       struct zuro_byte_cursor* out_public_y, struct zuro_byte_cursor* out_private_d,
                                       enum zuro_ecc_curve_name* out_curve_name);

// The back end's constructors, reached through zuro_ecc_function_table. Cursors count as given when
// their pointer is not null.
struct zuro_ecc_key_pair* zuro_ecc_key_pair_default_import(struct zuro_allocator* allocator,
                                                           enum zuro_ecc_curve_name curve_name,
                                                           struct zuro_byte_cursor public_x,
                                                           struct zuro_byte_cursor public_y,
                                                           struct zuro_byte_cursor private_d);
struct zuro_ecc_key_pair* zuro_ecc_key_pair_default_new_from_public_key(struct zuro_allocator* allocator,
                                                                        enum zuro_ecc_curve_name curve_name,
                                                                        const struct zuro_byte_cursor* public_key_x,
                                                                        const struct zuro_byte_cursor* public_key_y);
struct zuro_ecc_key_pair* zuro_ecc_key_pair_default_new_from_private_key(struct zuro_allocator* allocator,
                                                                         enum zuro_ecc_curve_name curve_name,
                                                                         const struct zuro_byte_cursor* priv_key);
struct zuro_ecc_key_pair* zuro_ecc_key_pair_default_new_from_asn1(struct zuro_allocator* allocator,
                                                                  const struct zuro_byte_cursor* encoded_keys);
struct zuro_ecc_key_pair* zuro_ecc_key_pair_default_new_generate_random(struct zuro_allocator* allocator,
                                                                        enum zuro_ecc_curve_name curve_name);

#ifdef __cplusplus
}
#endif
