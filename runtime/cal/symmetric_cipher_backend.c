/*
 * Turns encrypt and decrypt calls of arbitrary size into the block-sized requests given to the
 * platform key object. aes_new builds a struct aes_cipher whose embedded public cipher points back
 * to it through impl, and the shared vtable functions switch on its mode. Input that cannot be
 * processed yet waits in overflow, is joined with the input of the next call, and is used up by
 * finalize. Platform failures while processing set the ERROR state through fail, and aes_reset
 * rebuilds the key object and clears what belongs to the previous message.
 */
#include "runtime/cal/cal.h"
#include "runtime/cal/symmetric_cipher.h"

#include "compat/crypto/aes.h"
#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/secure_zero.h"

#include <string.h>

// The four AES-256 modes over the platform's AES key objects. The hold-back rules live here: CBC keeps
// up to 32 bytes back so that finalize can pad (or strip the padding of) the last block, CTR and GCM keep
// the partial last block, key wrap keeps everything until finalize.

#define ZURO_CAL_PROVIDER "Windows CNG"

// The values index kVtables in aes_new and kModes in make_key_object, so a new mode needs an entry
// there as well as a case in the four switches.
enum aes_mode { AES_CBC, AES_CTR, AES_GCM, AES_KEYWRAP };

enum {
    // Two AES blocks. It has to stay a multiple of 16, because cbc_process hands the platform
    // multiples of this size and those must be whole blocks.
    CBC_HOLD_BACK = 32,
    KEYWRAP_BLOCK_SIZE = 8,
    // The longest valid input, a wrapped 32-byte key with its 8 extra bytes. Longer input still
    // gets collected, since the buffer grows, and is refused at finalize.
    KEYWRAP_OVERFLOW_CAPACITY = 40,
    // Bytes 0 to 11 of a counter block stay fixed for a message; bytes 12 to 15 are the big-endian
    // counter.
    CTR_COUNTER_OFFSET = 12,
    // Counter blocks encrypted per platform call.
    CTR_BATCH_BLOCKS = 64,
};

// The single allocation behind a cipher. Callers hold a pointer to the embedded `cipher`, and its
// impl field leads back to this struct.
struct aes_cipher {
    struct zuro_symmetric_cipher cipher;
    enum aes_mode mode;
    // The platform key object made from `key` (none for key wrap, which works on the raw key).
    struct compat_crypto_aes* key_object;
    // Input accepted but not yet processed, carried from one call to the next. It can hold
    // plaintext or key material, so it is wiped rather than just emptied.
    struct zuro_byte_buf overflow;
    // CTR: the running counter block.
    struct zuro_byte_buf working_iv;
    // GCM: the tag buffer has been bound to the running authentication.
    bool tag_bound;
};

// Puts the cipher in the ERROR state, after which the public encrypt, decrypt and finalize calls
// are refused until a reset succeeds. Errors raised directly with zuro_raise_error leave the state
// as it is.
static int fail(struct aes_cipher* aes, int error) {
    aes->cipher.state = ZURO_SYMMETRIC_CIPHER_ERROR;
    return zuro_raise_error(error);
}

// Output room grows through the buffer's allocator; a buffer that cannot grow is too short.
static int ensure_room(struct zuro_byte_buf* out, size_t needed) {
    // Callers write straight to out->buffer + out->len, so they must call this first and compute
    // that address afterwards, as growing may move the buffer. The subtraction relies on len never
    // exceeding capacity.
    if (out->capacity - out->len >= needed) return ZURO_OP_SUCCESS;
    if (zuro_byte_buf_reserve_relative(out, needed) != ZURO_OP_SUCCESS) {
        return zuro_raise_error(ZURO_ERROR_SHORT_BUFFER);
    }
    return ZURO_OP_SUCCESS;
}

// Runs whole blocks through the key object and appends the result to out. The key object carries
// the chaining or authentication state between calls, so data must arrive in message order.
static int platform_update(struct aes_cipher* aes, bool encrypt, const uint8_t* in, size_t len,
                           struct zuro_byte_buf* out) {
    // Short input often leaves nothing to process: 10 bytes in GCM mode are all held back, and the
    // platform is not called.
    if (len == 0) return ZURO_OP_SUCCESS;
    if (ensure_room(out, len)) return ZURO_OP_ERR;
    size_t written = 0;
    if (!compat_crypto_aes_update(aes->key_object, encrypt, in, len, out->buffer + out->len, &written)) {
        return fail(aes, ZURO_ERROR_INVALID_ARGUMENT);
    }
    // The length advances only after success, so a failed update adds nothing to the visible
    // output.
    out->len += written;
    return ZURO_OP_SUCCESS;
}

// overflow followed by input, with overflow wiped; the caller wipes the result.
static void join_overflow(struct aes_cipher* aes, struct zuro_byte_cursor input, struct zuro_byte_buf* scratch) {
    zuro_byte_buf_init(scratch, aes->cipher.allocator, aes->overflow.len + input.len);
    struct zuro_byte_cursor held = zuro_byte_cursor_from_buf(&aes->overflow);
    zuro_byte_buf_append(scratch, &held);
    zuro_byte_buf_append(scratch, &input);
    // The wipe has to come after the appends, because `held` still refers to the overflow's bytes.
    // It also empties the buffer, which hold_back relies on since it appends.
    zuro_byte_buf_secure_zero(&aes->overflow);
}

// Stores the unprocessed tail for the next call. The bytes must come from a separate buffer such
// as scratch, not from overflow itself, which may be reallocated while growing.
static void hold_back(struct aes_cipher* aes, const uint8_t* bytes, size_t len) {
    struct zuro_byte_cursor rest = zuro_byte_cursor_from_array(bytes, len);
    zuro_byte_buf_append_dynamic_secure(&aes->overflow, &rest);
}

/* CBC */

static int cbc_process(struct aes_cipher* aes, bool encrypt, struct zuro_byte_cursor input, struct zuro_byte_buf* out) {
    // Once any input has arrived, overflow holds 1 to 32 bytes, including the last block seen so
    // far. Decryption depends on this: the final block carries the padding and must go through
    // cbc_finalize, and no call can know whether more data will follow.
    struct zuro_byte_buf scratch;
    join_overflow(aes, input, &scratch);
    int result = ZURO_OP_SUCCESS;
    if (scratch.len <= CBC_HOLD_BACK) {
        hold_back(aes, scratch.buffer, scratch.len);
    } else {
        // A remainder of zero keeps a full 32 bytes so that the end of the message is never
        // processed early. For 70 bytes, 6 are kept and 64 processed; for 64 bytes, 32 are kept
        // and 32 processed.
        const size_t keep = scratch.len % CBC_HOLD_BACK != 0 ? scratch.len % CBC_HOLD_BACK : CBC_HOLD_BACK;
        const size_t process = scratch.len - keep;
        result = platform_update(aes, encrypt, scratch.buffer, process, out);
        hold_back(aes, scratch.buffer + process, keep);
    }
    zuro_byte_buf_clean_up_secure(&scratch);
    return result;
}

static int cbc_finalize(struct aes_cipher* aes, bool encrypt, struct zuro_byte_buf* out) {
    // Overflow is empty here only if no input bytes were given, and then nothing is written.
    if (aes->cipher.state != ZURO_SYMMETRIC_CIPHER_READY || aes->overflow.len == 0) return ZURO_OP_SUCCESS;
    const size_t len = aes->overflow.len;
    // Padding always adds 1 to 16 bytes, so encryption needs the next block boundary above len: 5
    // bytes need 16, 20 need 32 and 32 need 48. Decryption removes padding, so len is enough.
    const size_t room =
        encrypt ? (len & ~(size_t)(ZURO_AES_256_CIPHER_BLOCK_SIZE - 1)) + ZURO_AES_256_CIPHER_BLOCK_SIZE : len;
    if (ensure_room(out, room)) return ZURO_OP_ERR;
    size_t written = 0;
    const bool done = compat_crypto_aes_cbc_finish_padded(aes->key_object, encrypt, aes->overflow.buffer, len,
                                                          out->buffer + out->len, &written);
    // The held bytes are wiped whether or not the platform call succeeded, so this comes before
    // the check of its result.
    zuro_byte_buf_secure_zero(&aes->overflow);
    if (!done) return fail(aes, ZURO_ERROR_INVALID_ARGUMENT);
    out->len += written;
    return ZURO_OP_SUCCESS;
}

/* CTR */

static uint32_t read_counter(const struct zuro_byte_buf* counter_block) {
    const uint8_t* p = counter_block->buffer + CTR_COUNTER_OFFSET;
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

// Stores the counter in the byte order that read_counter expects and leaves the 12 fixed bytes
// alone.
static void write_counter(struct zuro_byte_buf* counter_block, uint32_t counter) {
    uint8_t* p = counter_block->buffer + CTR_COUNTER_OFFSET;
    p[0] = (uint8_t)(counter >> 24);
    p[1] = (uint8_t)(counter >> 16);
    p[2] = (uint8_t)(counter >> 8);
    p[3] = (uint8_t)counter;
}

// XORs `len` bytes with the keystream of consecutive counter blocks; the counter never wraps: the block
// that used counter 2^32 - 1 is still written, then the cipher fails.
static int ctr_xor(struct aes_cipher* aes, const uint8_t* in, size_t len, struct zuro_byte_buf* out) {
    if (ensure_room(out, len)) return ZURO_OP_ERR;
    uint8_t counters[CTR_BATCH_BLOCKS * ZURO_AES_256_CIPHER_BLOCK_SIZE];
    // One keystream byte for each counter byte, 1024 at most per round; larger input takes several
    // rounds.
    uint8_t keystream[sizeof(counters)];
    int result = ZURO_OP_SUCCESS;
    while (len > 0 && result == ZURO_OP_SUCCESS) {
        const uint32_t counter = read_counter(&aes->working_iv);
        // Number of counter values left, including the current one. It needs 64 bits because a
        // counter of 0 leaves 2^32. For 0xFFFFFFFE it is 2.
        const uint64_t until_wrap = (uint64_t)UINT32_MAX - counter + 1;
        // Rounds up so that a partial block still gets a counter block: 20 bytes need 2.
        size_t blocks = (len + ZURO_AES_256_CIPHER_BLOCK_SIZE - 1) / ZURO_AES_256_CIPHER_BLOCK_SIZE;
        if (blocks > CTR_BATCH_BLOCKS) blocks = CTR_BATCH_BLOCKS;
        // Stops the batch at the last counter value, so the addition of i below cannot wrap and
        // reuse keystream.
        if (blocks > until_wrap) blocks = (size_t)until_wrap;
        for (size_t i = 0; i < blocks; ++i) {
            uint8_t* block = counters + i * ZURO_AES_256_CIPHER_BLOCK_SIZE;
            memcpy(block, aes->working_iv.buffer, CTR_COUNTER_OFFSET);
            const uint32_t value = counter + (uint32_t)i;
            block[12] = (uint8_t)(value >> 24);
            block[13] = (uint8_t)(value >> 16);
            block[14] = (uint8_t)(value >> 8);
            block[15] = (uint8_t)value;
        }
        size_t produced = 0;
        // Encrypts even when the cipher is decrypting: CTR derives the same keystream in both
        // directions, and XOR with it undoes itself.
        if (!compat_crypto_aes_update(aes->key_object, true, counters, blocks * ZURO_AES_256_CIPHER_BLOCK_SIZE,
                                      keystream, &produced)) {
            result = fail(aes, ZURO_ERROR_INVALID_ARGUMENT);
            break;
        }
        size_t bytes = blocks * ZURO_AES_256_CIPHER_BLOCK_SIZE;
        // The rest of a partial block's keystream is dropped, yet its counter value is spent. Such
        // a block can therefore only be the last of the message, which is why ctr_process holds it
        // back until finalize.
        if (bytes > len) bytes = len;
        uint8_t* dest = out->buffer + out->len;
        for (size_t i = 0; i < bytes; ++i) dest[i] = in[i] ^ keystream[i];
        out->len += bytes;
        in += bytes;
        len -= bytes;
        // This triggers as soon as the final counter value is used, even if no input is left,
        // since there is no next value to store. The output produced so far stays in out.
        if (blocks == until_wrap) {
            result = fail(aes, ZURO_ERROR_OVERFLOW_DETECTED);
        } else {
            write_counter(&aes->working_iv, counter + (uint32_t)blocks);
        }
    }
    // Keystream XORed with the ciphertext gives the plaintext, so it must not stay on the stack.
    zuro_secure_zero(keystream, sizeof(keystream));
    return result;
}

// With `finalizing` the held-back partial block is the input and is processed; otherwise a partial last
// block is held back for the next call.
static int ctr_process(struct aes_cipher* aes, struct zuro_byte_cursor input, bool finalizing,
                       struct zuro_byte_buf* out) {
    // Also ends a finalize with nothing held back, so a message of whole blocks adds no output
    // there.
    if (input.len == 0) return ZURO_OP_SUCCESS;
    struct zuro_byte_buf scratch;
    // When finalizing, input already is the overflow, and joining the two would process those
    // bytes twice.
    if (!finalizing && aes->overflow.len > 0) {
        join_overflow(aes, input, &scratch);
    } else {
        zuro_byte_buf_init_copy_from_cursor(&scratch, aes->cipher.allocator, input);
    }
    size_t process = scratch.len;
    // With 4 bytes held and 30 new ones, 34 are joined, 32 processed and 2 held back. A finalizing
    // call processes everything.
    if (!finalizing) process -= scratch.len % ZURO_AES_256_CIPHER_BLOCK_SIZE;
    const int result = ctr_xor(aes, scratch.buffer, process, out);
    // After a failure the tail is dropped, because the cipher's output can no longer continue from
    // it.
    if (result == ZURO_OP_SUCCESS && process < scratch.len) {
        hold_back(aes, scratch.buffer + process, scratch.len - process);
    }
    zuro_byte_buf_clean_up_secure(&scratch);
    return result;
}

// Serves both directions. ctr_process works on its own copy of the overflow, so wiping the
// original afterwards is enough. The counter block is wiped too, and only aes_reset restores it
// from the IV.
static int ctr_finalize(struct aes_cipher* aes, struct zuro_byte_buf* out) {
    const int result = ctr_process(aes, zuro_byte_cursor_from_buf(&aes->overflow), true, out);
    zuro_byte_buf_secure_zero(&aes->overflow);
    zuro_secure_zero(aes->working_iv.buffer, aes->working_iv.capacity);
    return result;
}

/* GCM */

static void gcm_bind_tag(struct aes_cipher* aes) {
    if (aes->tag_bound) return;
    struct zuro_byte_buf* tag = &aes->cipher.tag;
    // finish_encryption is given the buffer without a length, so it must have the full 16 bytes. A
    // 12-byte tag stored earlier by zuro_symmetric_cipher_set_tag would leave it too small.
    if (tag->capacity < ZURO_AES_GCM_TAG_LEN) {
        zuro_byte_buf_clean_up_secure(tag);
        zuro_byte_buf_init(tag, aes->cipher.allocator, ZURO_AES_GCM_TAG_LEN);
    }
    zuro_byte_buf_secure_zero(tag);
    tag->len = ZURO_AES_GCM_TAG_LEN;
    aes->tag_bound = true;
}

// Rejects a missing tag, whose length is 0, as well as one of the wrong size. It does not set
// ERROR, so after a refused decrypt call the caller can set the tag and try again.
static int gcm_check_tag(const struct aes_cipher* aes) {
    const size_t len = aes->cipher.tag.len;
    if (len < ZURO_AES_GCM_MIN_TAG_LEN || len > ZURO_AES_GCM_TAG_LEN) {
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    return ZURO_OP_SUCCESS;
}

static int gcm_process(struct aes_cipher* aes, bool encrypt, struct zuro_byte_cursor input, struct zuro_byte_buf* out) {
    struct zuro_byte_buf scratch;
    join_overflow(aes, input, &scratch);
    // Rounds down to whole blocks, so 0 to 15 bytes are held back: 40 bytes give 32 processed and
    // 8 held. Unlike CBC there is no padding, so a complete last block need not wait.
    const size_t process = scratch.len - scratch.len % ZURO_AES_256_CIPHER_BLOCK_SIZE;
    const int result = platform_update(aes, encrypt, scratch.buffer, process, out);
    hold_back(aes, scratch.buffer + process, scratch.len - process);
    zuro_byte_buf_clean_up_secure(&scratch);
    return result;
}

static int gcm_finalize_encryption(struct aes_cipher* aes, struct zuro_byte_buf* out) {
    // Must run before tag.buffer is passed on below, as it may replace that buffer.
    gcm_bind_tag(aes);
    const size_t len = aes->overflow.len;
    if (ensure_room(out, len)) return ZURO_OP_ERR;
    size_t written = 0;
    const bool done = compat_crypto_aes_gcm_finish_encryption(aes->key_object, aes->overflow.buffer, len,
                                                              out->buffer + out->len, &written, aes->cipher.tag.buffer);
    zuro_byte_buf_secure_zero(&aes->overflow);
    if (!done) return fail(aes, ZURO_ERROR_INVALID_ARGUMENT);
    out->len += written;
    return ZURO_OP_SUCCESS;
}

// Compares the tag over the whole message. Plaintext from earlier decrypt calls is already in out
// by now, so callers must not rely on it until this succeeds.
static int gcm_finalize_decryption(struct aes_cipher* aes, struct zuro_byte_buf* out) {
    if (gcm_check_tag(aes)) return ZURO_OP_ERR;
    const size_t len = aes->overflow.len;
    if (ensure_room(out, len)) return ZURO_OP_ERR;
    size_t written = 0;
    const bool authentic =
        compat_crypto_aes_gcm_finish_decryption(aes->key_object, aes->overflow.buffer, len, out->buffer + out->len,
                                                &written, aes->cipher.tag.buffer, aes->cipher.tag.len);
    zuro_byte_buf_secure_zero(&aes->overflow);
    if (!authentic) {
        // Whatever the last call produced is unauthenticated: it never becomes part of the output.
        zuro_secure_zero(out->buffer + out->len, written);
        return fail(aes, ZURO_ERROR_INVALID_ARGUMENT);
    }
    out->len += written;
    return ZURO_OP_SUCCESS;
}

/* Key wrap */

static bool is_aes_key_length(size_t len) {
    return len == 16 || len == 24 || len == 32;
}

// Wraps everything collected by the encrypt calls at once, adding 8 bytes: a 32-byte key gives 40.
// This mode has no key object, so the raw key is used.
static int keywrap_finalize_encryption(struct aes_cipher* aes, struct zuro_byte_buf* out) {
    const size_t len = aes->overflow.len;
    int result = ZURO_OP_SUCCESS;
    if (!is_aes_key_length(len)) {
        result = fail(aes, ZURO_ERROR_INVALID_ARGUMENT);
    } else if (ensure_room(out, len + KEYWRAP_BLOCK_SIZE)) {
        result = ZURO_OP_ERR;
    } else if (!compat_crypto_aes_key_wrap(aes->cipher.key.buffer, aes->overflow.buffer, len, out->buffer + out->len)) {
        result = fail(aes, ZURO_ERROR_INVALID_ARGUMENT);
    } else {
        out->len += len + KEYWRAP_BLOCK_SIZE;
    }
    zuro_byte_buf_secure_zero(&aes->overflow);
    return result;
}

static int keywrap_finalize_decryption(struct aes_cipher* aes, struct zuro_byte_buf* out) {
    const size_t len = aes->overflow.len;
    // Wrapped keys are 24, 32 or 40 bytes long. The first test keeps the subtraction from wrapping
    // below zero.
    if (len < KEYWRAP_BLOCK_SIZE || !is_aes_key_length(len - KEYWRAP_BLOCK_SIZE)) {
        zuro_byte_buf_secure_zero(&aes->overflow);
        return fail(aes, ZURO_ERROR_INVALID_ARGUMENT);
    }
    // Unwrapping goes to a local buffer so that bytes failing the integrity check never reach out;
    // 32 is the longest key the length test lets through.
    uint8_t unwrapped[32];
    const size_t key_len = len - KEYWRAP_BLOCK_SIZE;
    int result = ZURO_OP_SUCCESS;
    if (!compat_crypto_aes_key_unwrap(aes->cipher.key.buffer, aes->overflow.buffer, len, unwrapped)) {
        result = fail(aes, ZURO_ERROR_INVALID_ARGUMENT);
    } else if (ensure_room(out, key_len) == ZURO_OP_SUCCESS) {
        memcpy(out->buffer + out->len, unwrapped, key_len);
        out->len += key_len;
    } else {
        result = ZURO_OP_ERR;
    }
    zuro_secure_zero(unwrapped, sizeof(unwrapped));
    zuro_byte_buf_secure_zero(&aes->overflow);
    return result;
}

/* Operation tables */

static int aes_encrypt(struct zuro_symmetric_cipher* cipher, struct zuro_byte_cursor input, struct zuro_byte_buf* out) {
    struct aes_cipher* aes = cipher->impl;
    switch (aes->mode) {
        case AES_CBC: return cbc_process(aes, true, input, out);
        case AES_CTR: return ctr_process(aes, input, false, out);
        case AES_GCM: gcm_bind_tag(aes); return gcm_process(aes, true, input, out);
        // Key wrap needs the complete key before it can start, so out is untouched until finalize.
        case AES_KEYWRAP: return zuro_byte_buf_append_dynamic_secure(&aes->overflow, &input);
    }
    return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
}

static int aes_decrypt(struct zuro_symmetric_cipher* cipher, struct zuro_byte_cursor input, struct zuro_byte_buf* out) {
    struct aes_cipher* aes = cipher->impl;
    switch (aes->mode) {
        case AES_CBC: return cbc_process(aes, false, input, out);
        case AES_CTR: return ctr_process(aes, input, false, out);
        // The tag is checked before any input is taken in, so a refused call leaves overflow and
        // the key object as they were.
        case AES_GCM: return gcm_check_tag(aes) ? ZURO_OP_ERR : gcm_process(aes, false, input, out);
        case AES_KEYWRAP: return zuro_byte_buf_append_dynamic_secure(&aes->overflow, &input);
    }
    return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
}

static int aes_finalize_encryption(struct zuro_symmetric_cipher* cipher, struct zuro_byte_buf* out) {
    struct aes_cipher* aes = cipher->impl;
    switch (aes->mode) {
        case AES_CBC: return cbc_finalize(aes, true, out);
        case AES_CTR: return ctr_finalize(aes, out);
        case AES_GCM: return gcm_finalize_encryption(aes, out);
        case AES_KEYWRAP: return keywrap_finalize_encryption(aes, out);
    }
    return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
}

static int aes_finalize_decryption(struct zuro_symmetric_cipher* cipher, struct zuro_byte_buf* out) {
    struct aes_cipher* aes = cipher->impl;
    switch (aes->mode) {
        case AES_CBC: return cbc_finalize(aes, false, out);
        case AES_CTR: return ctr_finalize(aes, out);
        case AES_GCM: return gcm_finalize_decryption(aes, out);
        case AES_KEYWRAP: return keywrap_finalize_decryption(aes, out);
    }
    return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
}

// Builds the platform object from the stored key, IV and AAD; used at creation and by aes_reset,
// so both start a message in the same state.
static int make_key_object(struct aes_cipher* aes) {
    // Key wrap has to leave here, also because kModes has no entry for it and the index would run
    // past the table.
    if (aes->mode == AES_KEYWRAP) return ZURO_OP_SUCCESS;
    // CTR maps to ECB because ctr_xor builds the counter blocks itself and needs each one
    // encrypted independently.
    static const enum compat_crypto_aes_mode kModes[] = {
        [AES_CBC] = COMPAT_CRYPTO_AES_256_CBC,
        [AES_CTR] = COMPAT_CRYPTO_AES_256_ECB,
        [AES_GCM] = COMPAT_CRYPTO_AES_256_GCM,
    };
    const struct zuro_symmetric_cipher* cipher = &aes->cipher;
    aes->key_object = compat_crypto_aes_new(kModes[aes->mode], cipher->key.buffer, cipher->iv.buffer, cipher->iv.len,
                                            cipher->aad.buffer, cipher->aad.len);
    if (aes->key_object == NULL) return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    return ZURO_OP_SUCCESS;
}

// Clearing the pointer keeps a freed object from being used or freed again.
static void release_key_object(struct aes_cipher* aes) {
    compat_crypto_aes_free(aes->key_object);
    aes->key_object = NULL;
}

static int aes_reset(struct zuro_symmetric_cipher* cipher) {
    struct aes_cipher* aes = cipher->impl;
    // The old object holds the chaining or authentication state of the previous message, so it is
    // replaced instead of reused.
    release_key_object(aes);
    zuro_byte_buf_secure_zero(&aes->overflow);
    if (aes->mode == AES_CTR) {
        // The running counter has moved on or been wiped, so it is copied afresh from cipher->iv,
        // which processing never changes.
        zuro_byte_buf_secure_zero(&aes->working_iv);
        struct zuro_byte_cursor iv = zuro_byte_cursor_from_buf(&cipher->iv);
        zuro_byte_buf_append(&aes->working_iv, &iv);
    }
    if (aes->mode == AES_GCM) {
        // A tag belongs to one message. Clearing tag_bound as well lets the next encryption
        // prepare a new buffer.
        zuro_byte_buf_clean_up_secure(&cipher->tag);
        aes->tag_bound = false;
    }
    if (make_key_object(aes) != ZURO_OP_SUCCESS) {
        cipher->state = ZURO_SYMMETRIC_CIPHER_ERROR;
        return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

// Also used by aes_new to undo a partly built cipher, so it must cope with buffers that are still
// all zero.
static void aes_destroy(struct zuro_symmetric_cipher* cipher) {
    struct aes_cipher* aes = cipher->impl;
    release_key_object(aes);
    zuro_byte_buf_clean_up_secure(&cipher->key);
    zuro_byte_buf_clean_up_secure(&cipher->iv);
    zuro_byte_buf_clean_up_secure(&cipher->tag);
    zuro_byte_buf_clean_up_secure(&cipher->aad);
    zuro_byte_buf_clean_up_secure(&aes->working_iv);
    zuro_byte_buf_clean_up_secure(&aes->overflow);
    // Comes last, because the cipher and its buffer structs live inside this allocation.
    zuro_mem_release(cipher->allocator, aes);
}

// The initializers are positional and must follow the field order of struct
// zuro_symmetric_cipher_vtable. The tables differ only in the algorithm name, as the functions
// choose by mode.
#define ZURO_AES_VTABLE(name, alg)                                                    \
    static const struct zuro_symmetric_cipher_vtable name = {alg,                     \
                                                             ZURO_CAL_PROVIDER,       \
                                                             aes_destroy,             \
                                                             aes_reset,               \
                                                             aes_encrypt,             \
                                                             aes_decrypt,             \
                                                             aes_finalize_encryption, \
                                                             aes_finalize_decryption}

ZURO_AES_VTABLE(s_cbc_vtable, "AES-CBC 256");
ZURO_AES_VTABLE(s_ctr_vtable, "AES-CTR 256");
ZURO_AES_VTABLE(s_gcm_vtable, "AES-GCM 256");
ZURO_AES_VTABLE(s_keywrap_vtable, "AES-KEYWRAP 256");

static struct zuro_symmetric_cipher* aes_new(struct zuro_allocator* allocator, enum aes_mode mode,
                                             const struct zuro_byte_cursor* key, const struct zuro_byte_cursor* iv,
                                             const struct zuro_byte_cursor* aad) {
    static const struct zuro_symmetric_cipher_vtable* const kVtables[] = {
        [AES_CBC] = &s_cbc_vtable,
        [AES_CTR] = &s_ctr_vtable,
        [AES_GCM] = &s_gcm_vtable,
        [AES_KEYWRAP] = &s_keywrap_vtable,
    };
    // Zeroed memory matters: key_object, overflow and working_iv are still unset if aes_destroy
    // runs on the failure path below.
    struct aes_cipher* aes = zuro_mem_calloc(allocator, 1, sizeof(struct aes_cipher));
    struct zuro_symmetric_cipher* cipher = &aes->cipher;
    aes->mode = mode;
    cipher->allocator = allocator;
    cipher->vtable = kVtables[mode];
    // The public input check subtracts this value from its size limit.
    cipher->block_size = mode == AES_KEYWRAP ? KEYWRAP_BLOCK_SIZE : ZURO_AES_256_CIPHER_BLOCK_SIZE;
    cipher->key_length_bits = ZURO_AES_256_KEY_BYTE_LEN * 8;
    cipher->impl = aes;

    if (key != NULL) {
        zuro_byte_buf_init_copy_from_cursor(&cipher->key, allocator, *key);
    } else {
        zuro_byte_buf_init(&cipher->key, allocator, ZURO_AES_256_KEY_BYTE_LEN);
        // The generator appends, so the buffer is initialised empty with room for all 32 bytes.
        zuro_symmetric_cipher_generate_key(ZURO_AES_256_KEY_BYTE_LEN, &cipher->key);
    }
    if (mode != AES_KEYWRAP) {
        if (iv != NULL) {
            zuro_byte_buf_init_copy_from_cursor(&cipher->iv, allocator, *iv);
        } else {
            const size_t iv_len = mode == AES_GCM ? ZURO_AES_256_GCM_IV_LEN : ZURO_AES_256_CIPHER_BLOCK_SIZE;
            zuro_byte_buf_init(&cipher->iv, allocator, iv_len);
            // Only CTR asks for the counter layout, so its random IV ends in a counter of 1; CBC
            // and GCM get fully random bytes.
            zuro_symmetric_cipher_generate_initialization_vector(iv_len, mode == AES_CTR, &cipher->iv);
        }
    }
    if (mode == AES_GCM && aad != NULL) zuro_byte_buf_init_copy_from_cursor(&cipher->aad, allocator, *aad);

    // Must follow the key, IV and AAD setup, since the key object is made from those buffers.
    if (make_key_object(aes) != ZURO_OP_SUCCESS) {
        aes_destroy(cipher);
        return NULL;
    }
    zuro_byte_buf_init(&aes->overflow, allocator, mode == AES_KEYWRAP ? KEYWRAP_OVERFLOW_CAPACITY : CBC_HOLD_BACK);
    // A separate copy, so that counting up leaves cipher->iv intact for the getter and for
    // aes_reset.
    if (mode == AES_CTR) zuro_byte_buf_init_copy(&aes->working_iv, allocator, &cipher->iv);
    cipher->state = ZURO_SYMMETRIC_CIPHER_READY;
    return cipher;
}

// NULL stands for the AAD, which only GCM uses.
struct zuro_symmetric_cipher* zuro_aes_cbc_256_default_new(struct zuro_allocator* allocator,
                                                           const struct zuro_byte_cursor* key,
                                                           const struct zuro_byte_cursor* iv) {
    return aes_new(allocator, AES_CBC, key, iv, NULL);
}

struct zuro_symmetric_cipher* zuro_aes_ctr_256_default_new(struct zuro_allocator* allocator,
                                                           const struct zuro_byte_cursor* key,
                                                           const struct zuro_byte_cursor* iv) {
    return aes_new(allocator, AES_CTR, key, iv, NULL);
}

struct zuro_symmetric_cipher* zuro_aes_gcm_256_default_new(struct zuro_allocator* allocator,
                                                           const struct zuro_byte_cursor* key,
                                                           const struct zuro_byte_cursor* iv,
                                                           const struct zuro_byte_cursor* aad) {
    return aes_new(allocator, AES_GCM, key, iv, aad);
}

// Passes no IV, and aes_new neither stores nor generates one in this mode.
struct zuro_symmetric_cipher* zuro_aes_keywrap_256_default_new(struct zuro_allocator* allocator,
                                                               const struct zuro_byte_cursor* key) {
    return aes_new(allocator, AES_KEYWRAP, key, NULL, NULL);
}
