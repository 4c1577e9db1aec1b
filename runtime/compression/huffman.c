/*
 * Packs symbols into Huffman codes bit by bit and unpacks them again, with the code table supplied
 * through callbacks. The encoder gathers bits in a byte local to the call and keeps only the
 * unwritten tail of one code in overflow_bits; the decoder keeps its unread bits in a 64-bit
 * window between calls. A successful encode pads the last byte and so ends the string, while a
 * decode may be repeated on further input and is ended by zuro_huffman_decoder_finish.
 */
#include "runtime/compression/huffman.h"

#include "runtime/common/byte_buf.h"
#include "runtime/common/error.h"
#include "runtime/compression/compression.h"

enum { WINDOW_BITS = 32, MAX_PADDING_BITS = 7 };

void zuro_huffman_encoder_init(struct zuro_huffman_encoder* encoder, struct zuro_huffman_symbol_coder* coder) {
    encoder->coder = coder;
    encoder->eos_padding = 0xFF;
    zuro_huffman_encoder_reset(encoder);
}

void zuro_huffman_encoder_reset(struct zuro_huffman_encoder* encoder) {
    encoder->overflow_bits.pattern = 0;
    encoder->overflow_bits.num_bits = 0;
}

void zuro_huffman_decoder_init(struct zuro_huffman_decoder* decoder, struct zuro_huffman_symbol_coder* coder) {
    decoder->coder = coder;
    decoder->allow_growth = false;
    zuro_huffman_decoder_reset(decoder);
}

void zuro_huffman_decoder_reset(struct zuro_huffman_decoder* decoder) {
    decoder->working_bits = 0;
    decoder->num_bits = 0;
}

void zuro_huffman_decoder_allow_growth(struct zuro_huffman_decoder* decoder, bool allow_growth) {
    decoder->allow_growth = allow_growth;
}

size_t zuro_huffman_get_encoded_length(struct zuro_huffman_encoder* encoder, struct zuro_byte_cursor to_encode) {
    size_t bits = 0;
    for (size_t i = 0; i < to_encode.len; ++i) {
        // A symbol without a code adds 0 bits here, though encoding it fails; pending overflow
        // bits are not counted either.
        bits += encoder->coder->encode(to_encode.ptr[i], encoder->coder->userdata).num_bits;
    }
    return (bits + 7) / 8;
}

// The byte being filled by the encoder during one call.
struct bit_writer {
    uint8_t byte;
    uint8_t free_bits;
};

static uint32_t low_bits(uint32_t value, uint8_t count) {
    // Shifting a 32-bit value by 32 is undefined in C, so a full-width count returns the value
    // unchanged.
    return count >= 32 ? value : value & ((UINT32_C(1) << count) - 1);
}

static int write_code(struct zuro_huffman_encoder* encoder, struct bit_writer* writer, struct zuro_huffman_code code,
                      struct zuro_byte_buf* output) {
    if (code.num_bits == 0) return zuro_raise_error(ZURO_ERROR_COMPRESSION_UNKNOWN_SYMBOL);
    uint8_t bits_left = code.num_bits;
    while (bits_left > 0) {
        const uint8_t take = bits_left < writer->free_bits ? bits_left : writer->free_bits;
        // Takes the highest bits not yet written. With the 5-bit code 00011 and 2 free bits, take
        // is 2 and the chunk is 00; the next round puts 011 at the top of a new byte.
        const uint32_t chunk = low_bits(code.pattern >> (bits_left - take), take);
        writer->byte |= (uint8_t)(chunk << (writer->free_bits - take));
        writer->free_bits -= take;
        bits_left -= take;
        if (writer->free_bits == 0) {
            zuro_byte_buf_write_u8(output, writer->byte);
            writer->byte = 0;
            writer->free_bits = 8;
            // A full output is an error only while bits of this code remain.
            if (output->len == output->capacity && bits_left > 0) {
                encoder->overflow_bits.pattern = low_bits(code.pattern, bits_left);
                encoder->overflow_bits.num_bits = bits_left;
                return zuro_raise_error(ZURO_ERROR_SHORT_BUFFER);
            }
        }
    }
    return ZURO_OP_SUCCESS;
}

int zuro_huffman_encode(struct zuro_huffman_encoder* encoder, struct zuro_byte_cursor* to_encode,
                        struct zuro_byte_buf* output) {
    struct bit_writer writer = {.byte = 0, .free_bits = 8};
    if (encoder->overflow_bits.num_bits > 0) {
        if (output->len == output->capacity) return zuro_raise_error(ZURO_ERROR_SHORT_BUFFER);
        const struct zuro_huffman_code pending = encoder->overflow_bits;
        // Cleared before the write, since write_code stores a new remainder there if the output
        // fills again.
        zuro_huffman_encoder_reset(encoder);
        if (write_code(encoder, &writer, pending, output) != ZURO_OP_SUCCESS) return ZURO_OP_ERR;
    }
    while (to_encode->len > 0) {
        // Checked before the symbol is read, so a symbol refused here stays in the cursor.
        // Whenever the output is full the writer is at a byte boundary, so no bits are lost with
        // it.
        if (output->len == output->capacity) return zuro_raise_error(ZURO_ERROR_SHORT_BUFFER);
        uint8_t symbol = 0;
        zuro_byte_cursor_read_u8(to_encode, &symbol);
        const struct zuro_huffman_code code = encoder->coder->encode(symbol, encoder->coder->userdata);
        if (write_code(encoder, &writer, code, output) != ZURO_OP_SUCCESS) return ZURO_OP_ERR;
    }
    if (writer.free_bits < 8) {
        writer.byte |= (uint8_t)low_bits(encoder->eos_padding, writer.free_bits);
        zuro_byte_buf_write_u8(output, writer.byte);
    }
    return ZURO_OP_SUCCESS;
}

int zuro_huffman_decode(struct zuro_huffman_decoder* decoder, struct zuro_byte_cursor* to_decode,
                        struct zuro_byte_buf* output) {
    size_t bits_available = to_decode->len * 8 + decoder->num_bits;
    while (bits_available > 0) {
        // Keeps 32 to 39 bits buffered while input lasts, so decode sees a full window. At most 31
        // bits are held when a byte is added, which keeps the shift at 25 or more.
        while (decoder->num_bits < WINDOW_BITS && to_decode->len > 0) {
            uint8_t byte = 0;
            zuro_byte_cursor_read_u8(to_decode, &byte);
            decoder->working_bits |= (uint64_t)byte << (56 - decoder->num_bits);
            decoder->num_bits += 8;
        }
        uint8_t symbol = 0;
        const uint8_t used =
            decoder->coder->decode((uint32_t)(decoder->working_bits >> 32), &symbol, decoder->coder->userdata);
        if (used == 0) {
            // Too few bits to tell: the rest stays buffered until more input or the end of the string.
            if (bits_available < WINDOW_BITS) return ZURO_OP_SUCCESS;
            return zuro_raise_error(ZURO_ERROR_COMPRESSION_UNKNOWN_SYMBOL);
        }
        // The match relied on the zeros that fill the window past the real input, so it waits for
        // more.
        if (used > bits_available) return ZURO_OP_SUCCESS;
        if (output->len == output->capacity) {
            // The symbol's bits have not been removed yet, so a retry with more room decodes it
            // again.
            if (!decoder->allow_growth) return zuro_raise_error(ZURO_ERROR_SHORT_BUFFER);
            const size_t doubled = output->capacity > 0 ? output->capacity * 2 : 1;
            if (zuro_byte_buf_reserve(output, doubled) != ZURO_OP_SUCCESS) return ZURO_OP_ERR;
        }
        decoder->working_bits <<= used;
        decoder->num_bits -= used;
        bits_available -= used;
        zuro_byte_buf_write_u8(output, symbol);
    }
    return ZURO_OP_SUCCESS;
}

int zuro_huffman_decoder_finish(struct zuro_huffman_decoder* decoder) {
    const uint8_t pending = decoder->num_bits;
    // Mask of the pending top bits: 3 pending give 0xE000000000000000. Zero is handled apart
    // because a shift by 64 is undefined.
    const uint64_t ones = pending == 0 ? 0 : ~UINT64_C(0) << (64 - pending);
    const bool is_padding = pending <= MAX_PADDING_BITS && (decoder->working_bits & ones) == ones;
    zuro_huffman_decoder_reset(decoder);
    return is_padding ? ZURO_OP_SUCCESS : zuro_raise_error(ZURO_ERROR_COMPRESSION_UNKNOWN_SYMBOL);
}
