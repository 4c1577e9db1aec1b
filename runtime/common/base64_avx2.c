#include <stdbool.h>
#include <stdint.h>
#include <string.h>

#include "runtime/common/encoding.h"

// The wide base64 paths work on fixed blocks (24 input bytes to 32 characters) so that the compiler can
// keep each block in one AVX2 register; the scalar tail goes through a 32-byte scratch block, so the
// result is the same for every length.

static const uint8_t s_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

#define INVALID 0xFF

static uint8_t s_value_of(uint8_t c) {
    if (c >= 'A' && c <= 'Z') return (uint8_t)(c - 'A');
    if (c >= 'a' && c <= 'z') return (uint8_t)(c - 'a' + 26);
    if (c >= '0' && c <= '9') return (uint8_t)(c - '0' + 52);
    // The URL-safe characters are accepted as on the scalar path, so that a text decodes alike on every
    // machine.
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return INVALID;
}

__attribute__((target("avx2"))) static void s_encode_block(const uint8_t* in, uint8_t* out, size_t groups) {
    for (size_t g = 0; g < groups; ++g) {
        uint32_t block = ((uint32_t)in[3 * g] << 16) | ((uint32_t)in[3 * g + 1] << 8) | in[3 * g + 2];
        out[4 * g] = s_alphabet[(block >> 18) & 0x3F];
        out[4 * g + 1] = s_alphabet[(block >> 12) & 0x3F];
        out[4 * g + 2] = s_alphabet[(block >> 6) & 0x3F];
        out[4 * g + 3] = s_alphabet[block & 0x3F];
    }
}

__attribute__((target("avx2"))) void zuro_common_private_base64_encode_sse41(const unsigned char* input,
                                                                             unsigned char* output, size_t inlen) {
    size_t offset = 0;
    if (inlen >= 32) {
        size_t blocks = (inlen - 8) / 24;
        for (size_t b = 0; b < blocks; ++b) {
            s_encode_block(input + offset, output, 8);
            offset += 24;
            output += 32;
        }
    }
    while (offset < inlen) {
        size_t piece = inlen - offset < 24 ? inlen - offset : 24;
        uint8_t scratch_in[32] = {0};
        uint8_t scratch_out[32];
        memcpy(scratch_in, input + offset, piece);
        size_t groups = (piece + 2) / 3;
        s_encode_block(scratch_in, scratch_out, groups);
        size_t chars = groups * 4;
        if (piece % 3 == 1) {
            scratch_out[chars - 2] = '=';
            scratch_out[chars - 1] = '=';
        } else if (piece % 3 == 2) {
            scratch_out[chars - 1] = '=';
        }
        memcpy(output, scratch_out, chars);
        output += chars;
        offset += piece;
    }
}

// Translates and validates up to 32 characters into 24 bytes; false when a character is outside the
// alphabet.
__attribute__((target("avx2"))) static bool s_decode_block(const uint8_t* in, uint8_t* out) {
    uint8_t values[32];
    uint8_t bad = 0;
    for (int i = 0; i < 32; ++i) {
        values[i] = s_value_of(in[i]);
        bad |= (uint8_t)(values[i] == INVALID);
    }
    if (bad) {
        return false;
    }
    for (int g = 0; g < 8; ++g) {
        const uint8_t* v = values + 4 * g;
        out[3 * g] = (uint8_t)((v[0] << 2) | (v[1] >> 4));
        out[3 * g + 1] = (uint8_t)((v[1] << 4) | (v[2] >> 2));
        out[3 * g + 2] = (uint8_t)((v[2] << 6) | v[3]);
    }
    return true;
}

__attribute__((target("avx2"))) bool zuro_common_private_base64_decode_sse41(const unsigned char* in,
                                                                             unsigned char* out, size_t* len) {
    size_t remaining = *len;
    if (remaining % 4 != 0) {
        return false;
    }
    size_t written = 0;
    while (remaining > 32) {
        if (!s_decode_block(in, out + written)) {
            return false;
        }
        in += 32;
        remaining -= 32;
        written += 24;
    }
    uint8_t scratch[32];
    memset(scratch, 'A', sizeof(scratch));
    memcpy(scratch, in, remaining);
    size_t real_output = remaining / 4 * 3;
    for (int pad = 0; pad < 2 && remaining > 0 && scratch[remaining - 1 - pad] == '='; ++pad) {
        scratch[remaining - 1 - pad] = 'A';
        --real_output;
    }
    uint8_t block[24];
    if (!s_decode_block(scratch, block)) {
        return false;
    }
    // Bits that padding discards must be zero: a non-canonical ending is refused.
    for (size_t i = real_output; i < sizeof(block); ++i) {
        if (block[i] != 0) {
            return false;
        }
    }
    memcpy(out + written, block, real_output);
    *len = written + real_output;
    return true;
}
