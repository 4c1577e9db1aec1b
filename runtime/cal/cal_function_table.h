/*
 * Declares two structs of function pointers, one for hashes, HMACs and ciphers and one for
 * elliptic curve keys, and a global pointer to each. A caller picks an entry, passes an allocator
 * and cursors over any key material, and gets back a pointer to an object of the matching generic
 * type. Nothing is defined here, so a linked source has to define both pointers.
 */
#pragma once

#include "runtime/cal/ecc.h"

// The process-wide constructor tables through which every generic constructor of zuro-c-cal reaches the
// platform back end. Fixed when the library is loaded; never written at run time.

#ifdef __cplusplus
extern "C" {
#endif

// Forward declarations are enough because these types appear below only behind pointers. The curve
// enum is passed by value, which is why ecc.h is included instead.
struct zuro_allocator;
struct zuro_byte_cursor;
struct zuro_hash;
struct zuro_hmac;
struct zuro_symmetric_cipher;

struct zuro_cal_function_table {
    struct zuro_hmac* (*zuro_sha256_hmac_new_fn)(struct zuro_allocator* allocator,
                                                 const struct zuro_byte_cursor* secret);
    struct zuro_hmac* (*zuro_sha512_hmac_new_fn)(struct zuro_allocator* allocator,
                                                 const struct zuro_byte_cursor* secret);
    // The four hash entries share one type, so the compiler cannot catch two of them being
    // swapped. SHA-512 stands before SHA-256 here, the reverse of the HMAC pair above.
    struct zuro_hash* (*zuro_sha512_new_fn)(struct zuro_allocator* allocator);
    struct zuro_hash* (*zuro_sha256_new_fn)(struct zuro_allocator* allocator);
    struct zuro_hash* (*zuro_sha1_new_fn)(struct zuro_allocator* allocator);
    struct zuro_hash* (*zuro_md5_new_fn)(struct zuro_allocator* allocator);
    struct zuro_symmetric_cipher* (*zuro_aes_cbc_256_new_fn)(struct zuro_allocator* allocator,
                                                             const struct zuro_byte_cursor* key,
                                                             const struct zuro_byte_cursor* iv);
    struct zuro_symmetric_cipher* (*zuro_aes_ctr_256_new_fn)(struct zuro_allocator* allocator,
                                                             const struct zuro_byte_cursor* key,
                                                             const struct zuro_byte_cursor* iv);
    struct zuro_symmetric_cipher* (*zuro_aes_gcm_256_new_fn)(struct zuro_allocator* allocator,
                                                             const struct zuro_byte_cursor* key,
                                                             const struct zuro_byte_cursor* iv,
                                                             const struct zuro_byte_cursor* aad);
    struct zuro_symmetric_cipher* (*zuro_aes_keywrap_256_new_fn)(struct zuro_allocator* allocator,
                                                                 const struct zuro_byte_cursor* key);
};

struct zuro_ecc_function_table {
    struct zuro_ecc_key_pair* (*zuro_ecc_key_pair_new_from_public_key_fn)(struct zuro_allocator* allocator,
                                                                          enum zuro_ecc_curve_name curve_name,
                                                                          const struct zuro_byte_cursor* public_key_x,
                                                                          const struct zuro_byte_cursor* public_key_y);
    struct zuro_ecc_key_pair* (*zuro_ecc_key_pair_new_from_private_key_fn)(struct zuro_allocator* allocator,
                                                                           enum zuro_ecc_curve_name curve_name,
                                                                           const struct zuro_byte_cursor* priv_key);
    // Takes no curve name, unlike its neighbours, so the curve has to be worked out from the
    // encoded bytes.
    struct zuro_ecc_key_pair* (*zuro_ecc_key_pair_new_from_asn1_fn)(struct zuro_allocator* allocator,
                                                                    const struct zuro_byte_cursor* encoded_keys);
    struct zuro_ecc_key_pair* (*zuro_ecc_key_pair_new_generate_random_fn)(struct zuro_allocator* allocator,
                                                                          enum zuro_ecc_curve_name curve_name);
};

// Each variable shares its name with its struct tag, so C++ code must write the struct keyword to
// name the type. Both the pointer and the table behind it are const.
extern const struct zuro_cal_function_table* const zuro_cal_function_table;
extern const struct zuro_ecc_function_table* const zuro_ecc_function_table;

#ifdef __cplusplus
}
#endif
