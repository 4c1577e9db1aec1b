/*
 * Converts bytes to base64 or hexadecimal text, and base64 text back to bytes. The base64
 * functions first compute the exact length of the result, check that it fits the buffer, and only
 * then write, on a vector path where the processor and the kind of text allow it and on a scalar
 * path otherwise. Encoding appends after the buffer's present contents, while decoding starts
 * again at the beginning. The decoder builds a shared lookup table on first use, which the scalar
 * path reads for each character.
 */
#include "runtime/common/encoding.h"

#include <stdint.h>
#include <string.h>

#include "runtime/common/checked_math.h"
#include "runtime/common/cpu_feature.h"
#include "runtime/common/error.h"

static const uint8_t s_base64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
static const uint8_t s_base64_url_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
static const uint8_t s_hex_digits[] = "0123456789abcdef";

// Character values end at 63, so this can't be mistaken for one.
#define BASE64_SENTINEL_VALUE 0xff
#define BASE64_PADDING '='

// Character value of each byte: 0-63, or the sentinel for anything outside both alphabets. A NUL byte is
// outside the alphabet too.
static uint8_t s_base64_decoding_table[256];
static bool s_decoding_table_ready = false;

static void s_prepare_decoding_table(void) {
    if (s_decoding_table_ready) {
        return;
    }
    // Bytes that the loop doesn't reach must read as invalid, and zero would pass for the value of
    // 'A'.
    memset(s_base64_decoding_table, BASE64_SENTINEL_VALUE, sizeof(s_base64_decoding_table));
    for (uint8_t i = 0; i < 64; ++i) {
        // The alphabets differ only in their last two characters, so one table serves both: '+'
        // and '-' give 62, '/' and '_' give 63.
        s_base64_decoding_table[s_base64_alphabet[i]] = i;
        s_base64_decoding_table[s_base64_url_alphabet[i]] = i;
    }
    s_decoding_table_ready = true;
}

int zuro_base64_compute_encoded_len(size_t to_encode_len, size_t* encoded_len) {
    if (!encoded_len) {
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    // Rounds up without adding to the length first, which could wrap near SIZE_MAX. For 4 bytes
    // this gives 1 + 1 = 2 groups, so 8 characters.
    size_t groups = to_encode_len / 3 + (to_encode_len % 3 != 0);
    if (zuro_mul_size_checked(groups, 4, encoded_len)) {
        return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

int zuro_base64_url_compute_encoded_len(size_t to_encode_len, size_t* encoded_len) {
    if (!encoded_len) {
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    // With a 64-bit size_t, 2^61 * 8 would wrap to zero; one less still leaves room for the + 5
    // below. That addition rounds up to whole characters: 2 bytes give (16 + 5) / 6 = 3.
    if (to_encode_len >= ((size_t)1 << 61)) {
        return zuro_raise_error(ZURO_ERROR_OVERFLOW_DETECTED);
    }
    *encoded_len = (to_encode_len * 8 + 5) / 6;
    return ZURO_OP_SUCCESS;
}

int zuro_base64_compute_decoded_len(const struct zuro_byte_cursor* to_decode, size_t* decoded_len) {
    size_t len = to_decode->len;
    // Drops any number of trailing '=' without judging whether the count is right. "QQ==" counts
    // as 2 characters and gives 6 / 4 = 1 byte; "=" gives length 0 here and is refused later by
    // the decoder.
    while (len > 0 && to_decode->ptr[len - 1] == BASE64_PADDING) {
        --len;
    }
    if (len == 0) {
        *decoded_len = 0;
        return ZURO_OP_SUCCESS;
    }
    // A lone character in the last group carries 6 bits, too few for a byte.
    if (len % 4 == 1) {
        return zuro_raise_error(ZURO_ERROR_INVALID_BASE64_STR);
    }
    size_t tripled = 0;
    if (zuro_mul_size_checked(len, 3, &tripled)) {
        return ZURO_OP_ERR;
    }
    *decoded_len = tripled / 4;
    return ZURO_OP_SUCCESS;
}

// The caller must have made room for the whole text; nothing here checks bounds, and no
// terminating NUL is written. For "ab" the block is 0x616200, which splits into 24, 22 and 8:
// "YWI", plus one '=' when padding.
static void s_encode_scalar(const uint8_t* input, size_t len, uint8_t* output, const uint8_t* alphabet, bool pad) {
    size_t out = 0;
    size_t i = 0;
    for (; i + 3 <= len; i += 3) {
        uint32_t block = ((uint32_t)input[i] << 16) | ((uint32_t)input[i + 1] << 8) | input[i + 2];
        output[out++] = alphabet[(block >> 18) & 0x3F];
        output[out++] = alphabet[(block >> 12) & 0x3F];
        output[out++] = alphabet[(block >> 6) & 0x3F];
        output[out++] = alphabet[block & 0x3F];
    }
    size_t rest = len - i;
    if (rest == 0) {
        return;
    }
    // The absent bytes stay zero, so the spare low bits of the last character are zero too.
    uint32_t block = (uint32_t)input[i] << 16;
    if (rest == 2) {
        block |= (uint32_t)input[i + 1] << 8;
    }
    output[out++] = alphabet[(block >> 18) & 0x3F];
    output[out++] = alphabet[(block >> 12) & 0x3F];
    if (rest == 2) {
        output[out++] = alphabet[(block >> 6) & 0x3F];
    } else if (pad) {
        // One leftover byte needs two padding characters; the step below, shared with the two-byte
        // case, adds the second.
        output[out++] = BASE64_PADDING;
    }
    if (pad) {
        output[out++] = BASE64_PADDING;
    }
}

static int s_base64_encode(const struct zuro_byte_cursor* to_encode, struct zuro_byte_buf* output, bool url_safe) {
    // Succeeds before the input's ptr or the output's capacity is looked at.
    if (to_encode->len == 0) {
        return ZURO_OP_SUCCESS;
    }
    size_t encoded_len = 0;
    int rc = url_safe ? zuro_base64_url_compute_encoded_len(to_encode->len, &encoded_len)
                      : zuro_base64_compute_encoded_len(to_encode->len, &encoded_len);
    if (rc) {
        return ZURO_OP_ERR;
    }
    size_t needed = 0;
    if (zuro_add_size_checked(output->len, encoded_len, &needed)) {
        return ZURO_OP_ERR;
    }
    if (needed > output->capacity) {
        return zuro_raise_error(ZURO_ERROR_SHORT_BUFFER);
    }
    uint8_t* destination = output->buffer + output->len;
    // The vector encoder takes no alphabet and writes the padded standard text, so URL-safe output
    // stays on the scalar path.
    if (!url_safe && zuro_common_avx2_enabled()) {
        zuro_common_private_base64_encode_sse41(to_encode->ptr, destination, to_encode->len);
    } else {
        s_encode_scalar(to_encode->ptr, to_encode->len, destination,
                        url_safe ? s_base64_url_alphabet : s_base64_alphabet, !url_safe);
    }
    output->len += encoded_len;
    return ZURO_OP_SUCCESS;
}

int zuro_base64_encode(const struct zuro_byte_cursor* to_encode, struct zuro_byte_buf* output) {
    return s_base64_encode(to_encode, output, false);
}

int zuro_base64_url_encode(const struct zuro_byte_cursor* to_encode, struct zuro_byte_buf* output) {
    return s_base64_encode(to_encode, output, true);
}

// Needs the decoding table to be prepared. On false, value holds the sentinel and must not be
// used.
static bool s_value_of(uint8_t c, uint8_t* value) {
    *value = s_base64_decoding_table[c];
    return *value != BASE64_SENTINEL_VALUE;
}

int zuro_base64_decode(const struct zuro_byte_cursor* to_decode, struct zuro_byte_buf* output) {
    s_prepare_decoding_table();
    size_t decoded_len = 0;
    if (zuro_base64_compute_decoded_len(to_decode, &decoded_len)) {
        return ZURO_OP_ERR;
    }
    // Compared with the full capacity rather than the space after len, because decoding overwrites
    // the buffer from its start.
    if (output->capacity < decoded_len) {
        return zuro_raise_error(ZURO_ERROR_SHORT_BUFFER);
    }
    const uint8_t* input = to_decode->ptr;
    size_t input_len = to_decode->len;

    // Unpadded text whose length isn't a multiple of 4, such as "QUI", must take the scalar path,
    // as must empty text.
    if (input_len > 0 && input_len % 4 == 0 && zuro_common_avx2_enabled()) {
        // In: the text's length; out: the number of bytes decoded.
        size_t written = input_len;
        if (!zuro_common_private_base64_decode_sse41(input, output->buffer, &written) || written != decoded_len) {
            output->len = 0;
            return zuro_raise_error(ZURO_ERROR_INVALID_BASE64_STR);
        }
        output->len = decoded_len;
        return ZURO_OP_SUCCESS;
    }

    size_t written = 0;
    size_t i = 0;
    // Every block but the last holds four characters of the alphabet.
    while (input_len - i > 4) {
        uint8_t v[4];
        for (int k = 0; k < 4; ++k) {
            if (!s_value_of(input[i + k], &v[k])) {
                return zuro_raise_error(ZURO_ERROR_INVALID_BASE64_STR);
            }
        }
        // Writes are bounded by decoded_len, the amount already checked against the capacity.
        if (written + 3 > decoded_len) {
            return zuro_raise_error(ZURO_ERROR_INVALID_BASE64_STR);
        }
        // Four 6-bit values make three bytes, and the casts drop bits that belong to the byte
        // before. "YWJj" is 24, 22, 9, 35: 96 | 1 = 97, then 352 | 2 cut to 98, then 576 | 35 cut
        // to 99, which is "abc".
        output->buffer[written++] = (uint8_t)((v[0] << 2) | (v[1] >> 4));
        output->buffer[written++] = (uint8_t)((v[1] << 4) | (v[2] >> 2));
        output->buffer[written++] = (uint8_t)((v[2] << 6) | v[3]);
        i += 4;
    }
    // The loop stops with one to four characters left, even when the last block is full, because
    // padding is legal only there. Empty input leaves none.
    size_t last = input_len - i;
    if (last > 0) {
        if (last < 2) {
            return zuro_raise_error(ZURO_ERROR_INVALID_BASE64_STR);
        }
        uint8_t v[4] = {0, 0, 0, 0};
        if (!s_value_of(input[i], &v[0]) || !s_value_of(input[i + 1], &v[1])) {
            return zuro_raise_error(ZURO_ERROR_INVALID_BASE64_STR);
        }
        // Missing characters count as padding, so "QQ" and "QQ==" decode alike.
        uint8_t third = last > 2 ? input[i + 2] : BASE64_PADDING;
        uint8_t fourth = last > 3 ? input[i + 3] : BASE64_PADDING;
        size_t produced = 3;
        if (third == BASE64_PADDING) {
            // Once the third character is padding the fourth must be as well, which refuses
            // "QQ=x".
            if (fourth != BASE64_PADDING) {
                return zuro_raise_error(ZURO_ERROR_INVALID_BASE64_STR);
            }
            produced = 1;
        } else {
            if (!s_value_of(third, &v[2])) {
                return zuro_raise_error(ZURO_ERROR_INVALID_BASE64_STR);
            }
            if (fourth == BASE64_PADDING) {
                produced = 2;
            } else if (!s_value_of(fourth, &v[3])) {
                return zuro_raise_error(ZURO_ERROR_INVALID_BASE64_STR);
            }
        }
        uint8_t bytes[3] = {(uint8_t)((v[0] << 2) | (v[1] >> 4)), (uint8_t)((v[1] << 4) | (v[2] >> 2)),
                            (uint8_t)((v[2] << 6) | v[3])};
        if (written + produced > decoded_len) {
            output->len = 0;
            return zuro_raise_error(ZURO_ERROR_INVALID_BASE64_STR);
        }
        // Copies just the bytes the text stands for; writing all three could run past the
        // capacity.
        memcpy(output->buffer + written, bytes, produced);
        written += produced;
    }
    if (written != decoded_len) {
        output->len = 0;
        return zuro_raise_error(ZURO_ERROR_INVALID_BASE64_STR);
    }
    output->len = decoded_len;
    return ZURO_OP_SUCCESS;
}

// Reserves all the space up front, so the loop can write without checks. Each byte gives its high
// digit first: 0xAB becomes "ab". A failed reservation returns before any digit is written.
int zuro_hex_encode_append_dynamic(const struct zuro_byte_cursor* to_encode, struct zuro_byte_buf* output) {
    size_t encoded_len = 0;
    if (zuro_mul_size_checked(to_encode->len, 2, &encoded_len)) {
        return ZURO_OP_ERR;
    }
    if (zuro_byte_buf_reserve_relative(output, encoded_len)) {
        return ZURO_OP_ERR;
    }
    for (size_t i = 0; i < to_encode->len; ++i) {
        output->buffer[output->len++] = s_hex_digits[to_encode->ptr[i] >> 4];
        output->buffer[output->len++] = s_hex_digits[to_encode->ptr[i] & 0x0F];
    }
    return ZURO_OP_SUCCESS;
}
