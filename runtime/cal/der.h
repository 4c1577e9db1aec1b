#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

// A small DER encoder and decoder for the structures of ECC keys and ECDSA signatures. The decoder reads
// a whole input at once into a flat, depth-first list of elements that the caller walks with next and the
// typed getters; elements point into the input, which must outlive the decoder. The encoder writes
// INTEGERs into nested SEQUENCEs within a fixed capacity. Tags are single bytes.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_byte_cursor;
struct zuro_der_decoder;
struct zuro_der_encoder;

enum zuro_der_type {
    ZURO_DER_BOOLEAN = 0x01,
    ZURO_DER_INTEGER = 0x02,
    ZURO_DER_BIT_STRING = 0x03,
    ZURO_DER_OCTET_STRING = 0x04,
    ZURO_DER_NULL = 0x05,
    ZURO_DER_OBJECT_IDENTIFIER = 0x06,
    ZURO_DER_UTF8_STRING = 0x0C,
    ZURO_DER_PRINTABLE_STRING = 0x13,
    ZURO_DER_IA5_STRING = 0x16,
    ZURO_DER_BMP_STRING = 0x1E,
    ZURO_DER_SEQUENCE = 0x30,
    ZURO_DER_SET = 0x31,
    ZURO_DER_CONTEXT_SPECIFIC_0 = 0xA0,
    ZURO_DER_CONTEXT_SPECIFIC_1 = 0xA1,
};

// Bit 5 of a tag marks a constructed element.
enum { ZURO_DER_FORM_CONSTRUCTED = 0x20 };

struct zuro_der_decoder* zuro_der_decoder_new(struct zuro_allocator* allocator, struct zuro_byte_cursor input);
// A decoder over the value of the current element, which must be a BIT STRING or OCTET STRING.
struct zuro_der_decoder* zuro_der_decoder_new_from_current_string(struct zuro_der_decoder* decoder);
void zuro_der_decoder_destroy(struct zuro_der_decoder* decoder);

// Moves to the next element; false when there is none.
bool zuro_der_decoder_next(struct zuro_der_decoder* decoder);
// Back to before the first element.
void zuro_der_decoder_reset(struct zuro_der_decoder* decoder);

enum zuro_der_type zuro_der_decoder_tlv_type(struct zuro_der_decoder* decoder);
// Direct children of the current (constructed) element.
size_t zuro_der_decoder_tlv_count(struct zuro_der_decoder* decoder);
int zuro_der_decoder_tlv_blob(struct zuro_der_decoder* decoder, struct zuro_byte_cursor* blob);
int zuro_der_decoder_tlv_string(struct zuro_der_decoder* decoder, struct zuro_byte_cursor* string);
int zuro_der_decoder_tlv_unsigned_integer(struct zuro_der_decoder* decoder, struct zuro_byte_cursor* integer);

struct zuro_der_encoder* zuro_der_encoder_new(struct zuro_allocator* allocator, size_t capacity);
void zuro_der_encoder_destroy(struct zuro_der_encoder* encoder);
int zuro_der_encoder_write_unsigned_integer(struct zuro_der_encoder* encoder, struct zuro_byte_cursor integer);
int zuro_der_encoder_begin_sequence(struct zuro_der_encoder* encoder);
int zuro_der_encoder_end_sequence(struct zuro_der_encoder* encoder);
// The finished bytes; refused with ZURO_ERROR_INVALID_STATE while a container is open.
int zuro_der_encoder_get_contents(struct zuro_der_encoder* encoder, struct zuro_byte_cursor* contents);

#ifdef __cplusplus
}
#endif
