// The static Huffman code of HPACK. The code is canonical: it is fully given by the length of each
// symbol's code (codes of one length are consecutive numbers in symbol order, and each length's first
// code follows the last code of the shorter lengths). The codes and the decoding tables are built from
// the lengths once, on first use.

#include "runtime/http/hpack_huffman.h"

#include "runtime/common/call_once.h"
#include "runtime/compression/huffman.h"

#define SYMBOL_COUNT 257
#define END_OF_STRING 256
#define MIN_CODE_LENGTH 5
#define MAX_CODE_LENGTH 30

// Code length of each byte value; the end-of-string symbol (30 ones) comes last.
static const uint8_t s_code_lengths[SYMBOL_COUNT] = {
    13, 23, 28, 28, 28, 28, 28, 28, 28, 24, 30, 28, 28, 30, 28, 28,  /* 0x00 */
    28, 28, 28, 28, 28, 28, 30, 28, 28, 28, 28, 28, 28, 28, 28, 28,  /* 0x10 */
     6, 10, 10, 12, 13,  6,  8, 11, 10, 10,  8, 11,  8,  6,  6,  6,  /* 0x20 */
     5,  5,  5,  6,  6,  6,  6,  6,  6,  6,  7,  8, 15,  6, 12, 10,  /* 0x30 */
    13,  6,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  /* 0x40 */
     7,  7,  7,  7,  7,  7,  7,  7,  8,  7,  8, 13, 19, 13, 14,  6,  /* 0x50 */
    15,  5,  6,  5,  6,  5,  6,  6,  6,  5,  7,  7,  6,  6,  6,  5,  /* 0x60 */
     6,  7,  6,  5,  5,  6,  7,  7,  7,  7,  7, 15, 11, 14, 13, 28,  /* 0x70 */
    20, 22, 20, 20, 22, 22, 22, 23, 22, 23, 23, 23, 23, 23, 24, 23,  /* 0x80 */
    24, 24, 22, 23, 24, 23, 23, 23, 23, 21, 22, 23, 22, 23, 23, 24,  /* 0x90 */
    22, 21, 20, 22, 22, 23, 23, 21, 23, 22, 22, 24, 21, 22, 23, 23,  /* 0xa0 */
    21, 21, 22, 21, 23, 22, 23, 23, 20, 22, 22, 22, 23, 22, 22, 23,  /* 0xb0 */
    26, 26, 20, 19, 22, 23, 22, 25, 26, 26, 26, 27, 27, 26, 24, 25,  /* 0xc0 */
    19, 21, 26, 27, 27, 26, 27, 24, 21, 21, 26, 26, 28, 27, 27, 27,  /* 0xd0 */
    20, 24, 20, 21, 22, 21, 21, 23, 22, 22, 25, 25, 24, 24, 26, 23,  /* 0xe0 */
    26, 27, 26, 26, 27, 27, 27, 27, 27, 28, 27, 27, 27, 27, 27, 26,  /* 0xf0 */
    30,  /* end of string */
};

static struct zuro_huffman_code s_codes[SYMBOL_COUNT];
// For each code length: the first code of that length, how many codes have it, and where its symbols
// start in s_symbols_by_code (symbols in code order).
static uint32_t s_first_code[MAX_CODE_LENGTH + 1];
static uint32_t s_code_count[MAX_CODE_LENGTH + 1];
static uint32_t s_first_symbol[MAX_CODE_LENGTH + 1];
static uint16_t s_symbols_by_code[SYMBOL_COUNT];
static zuro_thread_once s_build_once = ZURO_THREAD_ONCE_STATIC_INIT;

static void s_build_code(void* user_data) {
    (void)user_data;
    for (int symbol = 0; symbol < SYMBOL_COUNT; ++symbol) s_code_count[s_code_lengths[symbol]] += 1;
    uint32_t code = 0;
    uint32_t position = 0;
    for (int length = MIN_CODE_LENGTH; length <= MAX_CODE_LENGTH; ++length) {
        s_first_code[length] = code;
        s_first_symbol[length] = position;
        uint32_t next = code;
        for (int symbol = 0; symbol < SYMBOL_COUNT; ++symbol) {
            if (s_code_lengths[symbol] != length) continue;
            s_codes[symbol].pattern = next++;
            s_codes[symbol].num_bits = (uint8_t)length;
            s_symbols_by_code[position++] = (uint16_t)symbol;
        }
        code = next << 1;
    }
}

static struct zuro_huffman_code s_encode_symbol(uint8_t symbol, void* user_data) {
    (void)user_data;
    return s_codes[symbol];
}

static uint8_t s_decode_symbol(uint32_t bits, uint8_t* symbol, void* user_data) {
    (void)user_data;
    for (int length = MIN_CODE_LENGTH; length <= MAX_CODE_LENGTH; ++length) {
        uint32_t code = bits >> (32 - length);
        uint32_t offset = code - s_first_code[length];
        if (code >= s_first_code[length] && offset < s_code_count[length]) {
            uint16_t found = s_symbols_by_code[s_first_symbol[length] + offset];
            // The end-of-string code is no byte's code: inside a string it is an error.
            if (found == END_OF_STRING) return 0;
            *symbol = (uint8_t)found;
            return (uint8_t)length;
        }
    }
    return 0;
}

static struct zuro_huffman_symbol_coder s_coder = {
    .encode = s_encode_symbol,
    .decode = s_decode_symbol,
    .userdata = NULL,
};

struct zuro_huffman_symbol_coder* zuro_hpack_get_huffman_symbol_coder(void) {
    zuro_thread_call_once(&s_build_once, s_build_code, NULL);
    return &s_coder;
}
