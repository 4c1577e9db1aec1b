/*
 * Binds the constructors of hashes, HMACs, AES ciphers and ECC key pairs to the platform's default
 * functions. The initializers are constant addresses, so both tables are complete before any code
 * runs and need no start-up call. Callers reach them through the two pointers at the end, as the
 * tables themselves are static.
 */
#include "runtime/cal/cal_function_table.h"

#include "runtime/cal/ecc.h"
#include "runtime/cal/hash.h"
#include "runtime/cal/symmetric_cipher.h"

// The platform back end, bound at load time.

static const struct zuro_cal_function_table s_platform_cal_functions = {
    .zuro_sha256_hmac_new_fn = zuro_sha256_hmac_default_new,
    .zuro_sha512_hmac_new_fn = zuro_sha512_hmac_default_new,
    .zuro_sha512_new_fn = zuro_sha512_default_new,
    .zuro_sha256_new_fn = zuro_sha256_default_new,
    .zuro_sha1_new_fn = zuro_sha1_default_new,
    .zuro_md5_new_fn = zuro_md5_default_new,
    .zuro_aes_cbc_256_new_fn = zuro_aes_cbc_256_default_new,
    .zuro_aes_ctr_256_new_fn = zuro_aes_ctr_256_default_new,
    .zuro_aes_gcm_256_new_fn = zuro_aes_gcm_256_default_new,
    .zuro_aes_keywrap_256_new_fn = zuro_aes_keywrap_256_default_new,
};

// A slot left out of such an initializer would be a null pointer, so a new member needs its line
// here.
static const struct zuro_ecc_function_table s_platform_ecc_functions = {
    .zuro_ecc_key_pair_new_from_public_key_fn = zuro_ecc_key_pair_default_new_from_public_key,
    .zuro_ecc_key_pair_new_from_private_key_fn = zuro_ecc_key_pair_default_new_from_private_key,
    .zuro_ecc_key_pair_new_from_asn1_fn = zuro_ecc_key_pair_default_new_from_asn1,
    .zuro_ecc_key_pair_new_generate_random_fn = zuro_ecc_key_pair_default_new_generate_random,
};

// Both the pointer and the table it points to are const, so neither can be reassigned at run time.
const struct zuro_cal_function_table* const zuro_cal_function_table = &s_platform_cal_functions;
const struct zuro_ecc_function_table* const zuro_ecc_function_table = &s_platform_ecc_functions;
