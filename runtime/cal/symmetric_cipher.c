/*
 * Checks key and IV lengths, input size and cipher state, then hands the work to an
 * implementation. Constructors go through zuro_cal_function_table, which must be set before they
 * run; later operations go through the vtable stored in the cipher. The state field ties the calls
 * together: encrypt, decrypt and finalize need READY, finalize moves it to FINALIZED unless the
 * operation has set ERROR, and a successful reset brings it back to READY.
 */
#include "runtime/cal/symmetric_cipher.h"

#include "runtime/cal/cal.h"
#include "runtime/cal/cal_function_table.h"
#include "runtime/common/allocator.h"
#include "runtime/common/assert.h"
#include "runtime/common/error.h"

#include <limits.h>

/* One AES block; in CTR mode it holds 12 fixed bytes followed by the 4-byte counter. */
enum { CBC_CTR_IV_LEN = 16 };

/* A NULL key passes because the implementation then generates one. Callers test the result as a
   truth value, so ZURO_OP_SUCCESS has to be zero. */
static int check_key(const struct zuro_byte_cursor* key) {
    if (key != NULL && key->len != ZURO_AES_256_KEY_BYTE_LEN) {
        return zuro_raise_error(ZURO_ERROR_CAL_INVALID_KEY_LENGTH_FOR_ALGORITHM);
    }
    return ZURO_OP_SUCCESS;
}

/* Only a NULL pointer asks for a random IV; a cursor of length 0 is a wrong length and is refused. */
static int check_iv(const struct zuro_byte_cursor* iv, size_t required) {
    if (iv != NULL && iv->len != required) {
        return zuro_raise_error(ZURO_ERROR_CAL_INVALID_CIPHER_MATERIAL_SIZE_FOR_ALGORITHM);
    }
    return ZURO_OP_SUCCESS;
}

struct zuro_symmetric_cipher* zuro_aes_cbc_256_new(struct zuro_allocator* allocator, const struct zuro_byte_cursor* key,
                                                   const struct zuro_byte_cursor* iv) {
    if (check_key(key) || check_iv(iv, CBC_CTR_IV_LEN)) return NULL;
    return zuro_cal_function_table->zuro_aes_cbc_256_new_fn(allocator, key, iv);
}

struct zuro_symmetric_cipher* zuro_aes_ctr_256_new(struct zuro_allocator* allocator, const struct zuro_byte_cursor* key,
                                                   const struct zuro_byte_cursor* iv) {
    if (check_key(key) || check_iv(iv, CBC_CTR_IV_LEN)) return NULL;
    return zuro_cal_function_table->zuro_aes_ctr_256_new_fn(allocator, key, iv);
}

/* The AAD is passed on without a length check, and NULL means there is none. */
struct zuro_symmetric_cipher* zuro_aes_gcm_256_new(struct zuro_allocator* allocator, const struct zuro_byte_cursor* key,
                                                   const struct zuro_byte_cursor* iv,
                                                   const struct zuro_byte_cursor* aad) {
    if (check_key(key) || check_iv(iv, ZURO_AES_256_GCM_IV_LEN)) return NULL;
    return zuro_cal_function_table->zuro_aes_gcm_256_new_fn(allocator, key, iv, aad);
}

struct zuro_symmetric_cipher* zuro_aes_keywrap_256_new(struct zuro_allocator* allocator,
                                                       const struct zuro_byte_cursor* key) {
    if (check_key(key)) return NULL;
    return zuro_cal_function_table->zuro_aes_keywrap_256_new_fn(allocator, key);
}

static int check_input(const struct zuro_symmetric_cipher* cipher, struct zuro_byte_cursor input) {
    /* Subtracting from INT_MAX, instead of adding to the length, keeps a huge length from wrapping
       past the check. With a 16-byte block the longest accepted input is 2147483631 bytes. */
    if (input.len > (size_t)INT_MAX - cipher->block_size) {
        return zuro_raise_error(ZURO_ERROR_CAL_BUFFER_TOO_LARGE_FOR_ALGORITHM);
    }
    if (cipher->state != ZURO_SYMMETRIC_CIPHER_READY) return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    return ZURO_OP_SUCCESS;
}

int zuro_symmetric_cipher_encrypt(struct zuro_symmetric_cipher* cipher, struct zuro_byte_cursor to_encrypt,
                                  struct zuro_byte_buf* out) {
    if (check_input(cipher, to_encrypt)) return ZURO_OP_ERR;
    return cipher->vtable->encrypt(cipher, to_encrypt, out);
}

int zuro_symmetric_cipher_decrypt(struct zuro_symmetric_cipher* cipher, struct zuro_byte_cursor to_decrypt,
                                  struct zuro_byte_buf* out) {
    if (check_input(cipher, to_decrypt)) return ZURO_OP_ERR;
    return cipher->vtable->decrypt(cipher, to_decrypt, out);
}

/* Shared by both directions so that the state rule is kept in one place; the caller picks the
   vtable operation. */
static int finalize(struct zuro_symmetric_cipher* cipher, struct zuro_byte_buf* out,
                    int (*operation)(struct zuro_symmetric_cipher*, struct zuro_byte_buf*)) {
    if (cipher->state != ZURO_SYMMETRIC_CIPHER_READY) return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    const int result = operation(cipher, out);
    /* An operation that fails without setting ERROR, for example because the output cannot grow,
       also ends FINALIZED, so a second finalize is refused until a reset. */
    if (cipher->state != ZURO_SYMMETRIC_CIPHER_ERROR) cipher->state = ZURO_SYMMETRIC_CIPHER_FINALIZED;
    return result;
}

int zuro_symmetric_cipher_finalize_encryption(struct zuro_symmetric_cipher* cipher, struct zuro_byte_buf* out) {
    return finalize(cipher, out, cipher->vtable->finalize_encryption);
}

int zuro_symmetric_cipher_finalize_decryption(struct zuro_symmetric_cipher* cipher, struct zuro_byte_buf* out) {
    return finalize(cipher, out, cipher->vtable->finalize_decryption);
}

/* The current state is not checked, as reset is the way out of both FINALIZED and ERROR. READY is
   set only after the implementation has succeeded. */
int zuro_symmetric_cipher_reset(struct zuro_symmetric_cipher* cipher) {
    if (cipher->vtable->reset(cipher) != ZURO_OP_SUCCESS) return ZURO_OP_ERR;
    cipher->state = ZURO_SYMMETRIC_CIPHER_READY;
    return ZURO_OP_SUCCESS;
}

void zuro_symmetric_cipher_destroy(struct zuro_symmetric_cipher* cipher) {
    if (cipher != NULL) cipher->vtable->destroy(cipher);
}

struct zuro_byte_cursor zuro_symmetric_cipher_get_initialization_vector(const struct zuro_symmetric_cipher* cipher) {
    return zuro_byte_cursor_from_buf(&cipher->iv);
}

struct zuro_byte_cursor zuro_symmetric_cipher_get_key(const struct zuro_symmetric_cipher* cipher) {
    return zuro_byte_cursor_from_buf(&cipher->key);
}

/* For a GCM encryption the tag is complete only after a successful finalize; from the first
   encrypt call until then it reads as 16 zero bytes. */
struct zuro_byte_cursor zuro_symmetric_cipher_get_tag(const struct zuro_symmetric_cipher* cipher) {
    return zuro_byte_cursor_from_buf(&cipher->tag);
}

enum zuro_symmetric_cipher_state zuro_symmetric_cipher_get_state(const struct zuro_symmetric_cipher* cipher) {
    return cipher->state;
}

bool zuro_symmetric_cipher_is_good(const struct zuro_symmetric_cipher* cipher) {
    return cipher->state == ZURO_SYMMETRIC_CIPHER_READY;
}

/* GCM decryption needs this before its first decrypt call, and again after a reset, which discards
   the tag. */
int zuro_symmetric_cipher_set_tag(struct zuro_symmetric_cipher* cipher, struct zuro_byte_cursor tag) {
    if (tag.len < ZURO_AES_GCM_MIN_TAG_LEN || tag.len > ZURO_AES_GCM_TAG_LEN) {
        return zuro_raise_error(ZURO_ERROR_CAL_INVALID_CIPHER_MATERIAL_SIZE_FOR_ALGORITHM);
    }
    zuro_byte_buf_clean_up_secure(&cipher->tag);
    return zuro_byte_buf_init_copy_from_cursor(&cipher->tag, cipher->allocator, tag);
}

void zuro_symmetric_cipher_generate_initialization_vector(size_t len_bytes, bool is_counter_mode,
                                                          struct zuro_byte_buf* out) {
    /* Counter mode needs len_bytes to be at least 4. A length of 16 gives 12 random bytes, then 00
       00 00 01. */
    const size_t random_len = is_counter_mode ? len_bytes - sizeof(uint32_t) : len_bytes;
    ZURO_FATAL_ASSERT(zuro_byte_buf_reserve_relative(out, len_bytes) == ZURO_OP_SUCCESS);
    ZURO_FATAL_ASSERT(zuro_device_random_buffer_append(out, random_len) == ZURO_OP_SUCCESS);
    /* The reservation above covers the full len_bytes, so these last four bytes have room. */
    if (is_counter_mode) zuro_byte_buf_write_be32(out, 1);
}

/* The bytes are appended, so whatever out already holds stays in front of them. */
void zuro_symmetric_cipher_generate_key(size_t len_bytes, struct zuro_byte_buf* out) {
    ZURO_FATAL_ASSERT(zuro_byte_buf_reserve_relative(out, len_bytes) == ZURO_OP_SUCCESS);
    ZURO_FATAL_ASSERT(zuro_device_random_buffer_append(out, len_bytes) == ZURO_OP_SUCCESS);
}
