#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

// A bit-level Huffman encoder and decoder driven by a caller's code table (HPACK supplies the static
// code of RFC 7541). Both are resumable: after ZURO_ERROR_SHORT_BUFFER the caller retries with more
// output room, and the decoder keeps a partial code between calls so that a string may arrive in pieces.
// Bits are written and read most significant first.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_byte_buf;
struct zuro_byte_cursor;

struct zuro_huffman_code {
    // The code's bits, right-aligned.
    uint32_t pattern;
    // Its length; 0 means the symbol has no code.
    uint8_t num_bits;
};

typedef struct zuro_huffman_code(zuro_huffman_symbol_encoder_fn)(uint8_t symbol, void* userdata);
// `bits` holds the next 32 input bits, most significant first; returns the length of the code found
// there (0 when none) and stores its symbol.
typedef uint8_t(zuro_huffman_symbol_decoder_fn)(uint32_t bits, uint8_t* symbol, void* userdata);

struct zuro_huffman_symbol_coder {
    zuro_huffman_symbol_encoder_fn* encode;
    zuro_huffman_symbol_decoder_fn* decode;
    void* userdata;
};

struct zuro_huffman_encoder {
    struct zuro_huffman_symbol_coder* coder;
    // Its low bits complete the last byte (0xFF: ones, the prefix of HPACK's end-of-string code).
    uint8_t eos_padding;
    // Code bits that did not fit when the output filled.
    struct zuro_huffman_code overflow_bits;
};

struct zuro_huffman_decoder {
    struct zuro_huffman_symbol_coder* coder;
    bool allow_growth;
    // Buffered input bits, aligned to the most significant end.
    uint64_t working_bits;
    uint8_t num_bits;
};

void zuro_huffman_encoder_init(struct zuro_huffman_encoder* encoder, struct zuro_huffman_symbol_coder* coder);
void zuro_huffman_encoder_reset(struct zuro_huffman_encoder* encoder);
void zuro_huffman_decoder_init(struct zuro_huffman_decoder* decoder, struct zuro_huffman_symbol_coder* coder);
void zuro_huffman_decoder_reset(struct zuro_huffman_decoder* decoder);
void zuro_huffman_decoder_allow_growth(struct zuro_huffman_decoder* decoder, bool allow_growth);

// Bytes the input encodes to: the code lengths added up, divided by 8, rounded up.
size_t zuro_huffman_get_encoded_length(struct zuro_huffman_encoder* encoder, struct zuro_byte_cursor to_encode);

// Both advance the caller's cursor past what they consumed and append to the output.
int zuro_huffman_encode(struct zuro_huffman_encoder* encoder, struct zuro_byte_cursor* to_encode,
                        struct zuro_byte_buf* output);
// Decodes every whole code of the input. Bits that do not yet form a whole code stay buffered for the
// next call: the input may end in the middle of a code.
int zuro_huffman_decode(struct zuro_huffman_decoder* decoder, struct zuro_byte_cursor* to_decode,
                        struct zuro_byte_buf* output);
// Ends a string: the bits still buffered must be padding as HPACK allows it (at most 7 bits, all ones,
// the start of the end-of-string code); anything else is a truncated or corrupt string and raises
// ZURO_ERROR_COMPRESSION_UNKNOWN_SYMBOL. The decoder is reset either way.
int zuro_huffman_decoder_finish(struct zuro_huffman_decoder* decoder);

#ifdef __cplusplus
}
#endif
