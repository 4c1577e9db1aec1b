/*
 * Decodes DER input into a flat list of elements and encodes integers and sequences into bytes.
 * Creating a decoder parses the whole input at once, with read_tlv taking single elements and
 * parse recursing into constructed ones, so one bad element means no decoder. The getters then
 * read the element at an index that next and reset move. The encoder keeps a stack of open
 * sequences: writes go to the innermost, and ending one wraps its bytes in a tag and length and
 * appends them to the buffer outside it.
 */
#include "runtime/cal/der.h"

#include "runtime/cal/cal.h"
#include "runtime/common/allocator.h"
#include "runtime/common/array_list.h"
#include "runtime/common/byte_buf.h"
#include "runtime/common/error.h"

// Deeper nesting than keys and signatures ever need is refused, so hostile input cannot exhaust the stack.
enum { MAX_DEPTH = 16, INITIAL_TLVS = 16, INITIAL_CONTAINERS = 4 };

// One decoded element. It owns no memory, as value points into the caller's input.
struct der_tlv {
    uint8_t tag;
    // Length of value after any sign or unused-bits byte has been dropped, so it can be one less
    // than the encoded length.
    uint32_t length;
    // Direct children only, raised by parse as each child is added; it stays 0 for a primitive
    // element.
    uint32_t count;
    uint8_t* value;
};

struct zuro_der_decoder {
    struct zuro_allocator* allocator;
    struct zuro_array_list tlvs;
    // Position of the current element: -1 before the first, and equal to the list length once next
    // has run off the end.
    int tlv_idx;
    struct zuro_byte_cursor input;
    // Number of parse calls now active, compared with MAX_DEPTH.
    int depth;
    // List index of the constructed element whose content is being parsed, or -1 at the top level.
    // It is an index, not a pointer, because the list may move its storage as it grows.
    int container;
};

static int malformed(void) {
    return zuro_raise_error(ZURO_ERROR_CAL_MALFORMED_ASN1_ENCOUNTERED);
}

// Reads one tag, length and value and moves the cursor past them. The element is filled in only on
// success.
static int read_tlv(struct zuro_byte_cursor* cursor, struct der_tlv* tlv) {
    uint8_t tag = 0;
    uint8_t first_length = 0;
    if (!zuro_byte_cursor_read_u8(cursor, &tag) || !zuro_byte_cursor_read_u8(cursor, &first_length)) {
        return malformed();
    }
    uint32_t length = first_length;
    // With the top bit set, the low seven bits give the number of length bytes that follow: 81 03
    // and 82 00 03 both mean 3. Only one, two or four bytes are accepted; for other counts,
    // including the indefinite form 80, read stays false and the input is refused.
    if (first_length & 0x80) {
        const uint8_t length_bytes = first_length & 0x7F;
        bool read = false;
        if (length_bytes == 1) {
            uint8_t value = 0;
            read = zuro_byte_cursor_read_u8(cursor, &value);
            length = value;
        } else if (length_bytes == 2) {
            uint16_t value = 0;
            read = zuro_byte_cursor_read_be16(cursor, &value);
            length = value;
        } else if (length_bytes == 4) {
            read = zuro_byte_cursor_read_be32(cursor, &length);
        }
        if (!read) return malformed();
    }
    // Has to come before the value is touched, since the checks below read value[0].
    if (length > cursor->len) return malformed();

    uint8_t* value = cursor->ptr;
    uint32_t value_length = length;
    if (tag == ZURO_DER_INTEGER) {
        if (length == 0) return malformed();
        if (value[0] & 0x80) return zuro_raise_error(ZURO_ERROR_CAL_DER_UNSUPPORTED_NEGATIVE_INT);
        // A leading zero only keeps the number positive, so it is dropped: 02 02 00 80 yields the
        // single byte 80. The length test keeps the number zero, 02 01 00, as one zero byte.
        if (length > 1 && value[0] == 0) {
            ++value;
            --value_length;
        }
    } else if (tag == ZURO_DER_BIT_STRING) {
        // The first content byte holds the count of unused bits and is not part of the value, so
        // 03 03 00 41 42 yields 41 42. An empty bit string is 03 01 00; with no data after it,
        // that byte must be 0.
        if (length == 0 || (length == 1 && value[0] != 0)) return malformed();
        ++value;
        --value_length;
    } else if (tag == ZURO_DER_NULL) {
        value = NULL;
    }
    // Advances by the encoded length, not value_length, or a dropped byte would be read again as
    // the next tag.
    zuro_byte_cursor_advance(cursor, length);
    tlv->tag = tag;
    tlv->length = value_length;
    tlv->count = 0;
    tlv->value = value;
    return ZURO_OP_SUCCESS;
}

// Appends each element of input, then the contents of a constructed one, so a parent always comes
// directly before its descendants. Empty input is valid and adds nothing. After an error depth and
// container are left as they were, which is harmless as the caller destroys the decoder.
static int parse(struct zuro_der_decoder* decoder, struct zuro_byte_cursor input) {
    if (++decoder->depth > MAX_DEPTH) return malformed();
    while (input.len > 0) {
        struct der_tlv tlv;
        if (read_tlv(&input, &tlv) != ZURO_OP_SUCCESS) return ZURO_OP_ERR;
        // Line feed bytes between elements are skipped.
        while (input.len > 0 && input.ptr[0] == 0x0A) zuro_byte_cursor_advance(&input, 1);
        if (zuro_array_list_push_back(&decoder->tlvs, &tlv) != ZURO_OP_SUCCESS) return ZURO_OP_ERR;
        const int index = (int)zuro_array_list_length(&decoder->tlvs) - 1;
        if (decoder->container >= 0) {
            struct der_tlv* parent = NULL;
            // Looked up afresh for each child because the push above may have moved the list. The
            // count must be raised in the list, as tlv is only a local copy.
            zuro_array_list_get_at_ptr(&decoder->tlvs, (void**)&parent, (size_t)decoder->container);
            ++parent->count;
        }
        if (tlv.tag & ZURO_DER_FORM_CONSTRUCTED) {
            // Restored after the recursion so that later siblings are counted under the right
            // parent.
            const int outer = decoder->container;
            decoder->container = index;
            // The child parse sees just this element's bytes, so a nested length cannot reach past
            // its parent.
            const int result = parse(decoder, zuro_byte_cursor_from_array(tlv.value, tlv.length));
            decoder->container = outer;
            if (result != ZURO_OP_SUCCESS) return ZURO_OP_ERR;
        }
    }
    --decoder->depth;
    return ZURO_OP_SUCCESS;
}

struct zuro_der_decoder* zuro_der_decoder_new(struct zuro_allocator* allocator, struct zuro_byte_cursor input) {
    // Zeroed memory lets the destroy call below work on a decoder whose list was never set up.
    struct zuro_der_decoder* decoder = zuro_mem_calloc(allocator, 1, sizeof(struct zuro_der_decoder));
    decoder->allocator = allocator;
    decoder->input = input;
    decoder->tlv_idx = -1;
    decoder->container = -1;
    if (zuro_array_list_init_dynamic(&decoder->tlvs, allocator, INITIAL_TLVS, sizeof(struct der_tlv)) !=
            ZURO_OP_SUCCESS ||
        parse(decoder, input) != ZURO_OP_SUCCESS) {
        zuro_der_decoder_destroy(decoder);
        return NULL;
    }
    return decoder;
}

void zuro_der_decoder_destroy(struct zuro_der_decoder* decoder) {
    if (decoder == NULL) return;
    zuro_array_list_clean_up(&decoder->tlvs);
    zuro_mem_release(decoder->allocator, decoder);
}

bool zuro_der_decoder_next(struct zuro_der_decoder* decoder) {
    const int length = (int)zuro_array_list_length(&decoder->tlvs);
    // The index stops at the list length, so further calls keep returning false and do not run on.
    if (decoder->tlv_idx < length) ++decoder->tlv_idx;
    return decoder->tlv_idx < length;
}

void zuro_der_decoder_reset(struct zuro_der_decoder* decoder) {
    decoder->tlv_idx = -1;
}

// The current element. Before the first next it is an empty element of tag 0 (ZURO_ERROR_INVALID_INDEX
// raised); past the last one there is none, which is reported rather than ending the process.
static const struct der_tlv* current(struct zuro_der_decoder* decoder) {
    static const struct der_tlv kNone = {0, 0, 0, NULL};
    if (decoder->tlv_idx < 0) {
        zuro_raise_error(ZURO_ERROR_INVALID_INDEX);
        return &kNone;
    }
    struct der_tlv* tlv = NULL;
    if (zuro_array_list_get_at_ptr(&decoder->tlvs, (void**)&tlv, (size_t)decoder->tlv_idx) != ZURO_OP_SUCCESS) {
        zuro_raise_error(ZURO_ERROR_INVALID_INDEX);
        return NULL;
    }
    return tlv;
}

enum zuro_der_type zuro_der_decoder_tlv_type(struct zuro_der_decoder* decoder) {
    const struct der_tlv* tlv = current(decoder);
    // Type 0 is returned both before the first element and past the last.
    return tlv != NULL ? (enum zuro_der_type)tlv->tag : (enum zuro_der_type)0;
}

size_t zuro_der_decoder_tlv_count(struct zuro_der_decoder* decoder) {
    const struct der_tlv* tlv = current(decoder);
    return tlv != NULL ? tlv->count : 0;
}

int zuro_der_decoder_tlv_blob(struct zuro_der_decoder* decoder, struct zuro_byte_cursor* blob) {
    // Before the first next this succeeds with an empty cursor, since the placeholder has tag 0.
    // The string and integer getters reject the same placeholder as a type mismatch.
    const struct der_tlv* tlv = current(decoder);
    if (tlv == NULL) return ZURO_OP_ERR;
    if (tlv->tag == ZURO_DER_NULL) return zuro_raise_error(ZURO_ERROR_CAL_MISMATCHED_DER_TYPE);
    *blob = zuro_byte_cursor_from_array(tlv->value, tlv->length);
    return ZURO_OP_SUCCESS;
}

int zuro_der_decoder_tlv_string(struct zuro_der_decoder* decoder, struct zuro_byte_cursor* string) {
    const struct der_tlv* tlv = current(decoder);
    if (tlv == NULL) return ZURO_OP_ERR;
    if (tlv->tag != ZURO_DER_BIT_STRING && tlv->tag != ZURO_DER_OCTET_STRING) {
        return zuro_raise_error(ZURO_ERROR_CAL_MISMATCHED_DER_TYPE);
    }
    *string = zuro_byte_cursor_from_array(tlv->value, tlv->length);
    return ZURO_OP_SUCCESS;
}

int zuro_der_decoder_tlv_unsigned_integer(struct zuro_der_decoder* decoder, struct zuro_byte_cursor* integer) {
    const struct der_tlv* tlv = current(decoder);
    if (tlv == NULL) return ZURO_OP_ERR;
    if (tlv->tag != ZURO_DER_INTEGER) return zuro_raise_error(ZURO_ERROR_CAL_MISMATCHED_DER_TYPE);
    *integer = zuro_byte_cursor_from_array(tlv->value, tlv->length);
    return ZURO_OP_SUCCESS;
}

// The new decoder points into the original input, not into this decoder, so the two can be
// destroyed in either order while the input must outlive both. Its nesting limit starts again from
// zero.
struct zuro_der_decoder* zuro_der_decoder_new_from_current_string(struct zuro_der_decoder* decoder) {
    struct zuro_byte_cursor string;
    if (zuro_der_decoder_tlv_string(decoder, &string) != ZURO_OP_SUCCESS) return NULL;
    return zuro_der_decoder_new(decoder->allocator, string);
}

/* Encoder */

struct der_container {
    uint8_t tag;
    // Content only. The header needs the final length, so it is written when the sequence ends.
    struct zuro_byte_buf buffer;
};

struct zuro_der_encoder {
    struct zuro_allocator* allocator;
    // Receives finished top-level elements; its capacity is also the size given to the buffer of
    // each sequence.
    struct zuro_byte_buf storage;
    struct zuro_array_list stack;
};

// The innermost open container's buffer, or the final storage.
static struct zuro_byte_buf* current_buffer(struct zuro_der_encoder* encoder) {
    const size_t depth = zuro_array_list_length(&encoder->stack);
    if (depth == 0) return &encoder->storage;
    struct der_container* top = NULL;
    // The result points into the stack's own storage, so it must not be kept across a push or pop.
    zuro_array_list_get_at_ptr(&encoder->stack, (void**)&top, depth - 1);
    return &top->buffer;
}

// Picks the shortest of the supported forms: 127 becomes 7f, 200 becomes 81 c8 and 300 becomes 82
// 01 2c. There is no three-byte form, so 65536 goes straight to 84 00 01 00 00.
static int write_length(struct zuro_byte_buf* buffer, size_t length) {
    bool written;
    if (length < 0x80) {
        written = zuro_byte_buf_write_u8(buffer, (uint8_t)length);
    } else if (length <= 0xFF) {
        written = zuro_byte_buf_write_u8(buffer, 0x81) && zuro_byte_buf_write_u8(buffer, (uint8_t)length);
    } else if (length <= 0xFFFF) {
        written = zuro_byte_buf_write_u8(buffer, 0x82) && zuro_byte_buf_write_be16(buffer, (uint16_t)length);
    } else {
        written = zuro_byte_buf_write_u8(buffer, 0x84) && zuro_byte_buf_write_be32(buffer, (uint32_t)length);
    }
    return written ? ZURO_OP_SUCCESS : zuro_raise_error(ZURO_ERROR_INVALID_BUFFER_SIZE);
}

// Tags whose value is copied unchanged after the header, including those with the top bit set,
// such as the context-specific ones.
static bool is_plain_value_tag(uint8_t tag) {
    switch (tag) {
        case ZURO_DER_OCTET_STRING:
        case ZURO_DER_OBJECT_IDENTIFIER:
        case ZURO_DER_UTF8_STRING:
        case ZURO_DER_PRINTABLE_STRING:
        case ZURO_DER_IA5_STRING:
        case ZURO_DER_BMP_STRING:
        case ZURO_DER_SEQUENCE:
        case ZURO_DER_SET: return true;
        default: return tag >= 0x80;
    }
}

static int write_tlv(struct zuro_byte_buf* buffer, uint8_t tag, struct zuro_byte_cursor value) {
    if (value.len > UINT32_MAX) return zuro_raise_error(ZURO_ERROR_INVALID_BUFFER_SIZE);
    static const uint8_t kZero = 0;
    // The integer zero has one content byte.
    if (tag == ZURO_DER_INTEGER && value.len == 0) value = zuro_byte_cursor_from_array(&kZero, 1);
    // A top bit of 1 would read as a negative number, so a zero byte goes in front: 80 is written
    // as 02 02 00 80, while 7f stays 02 01 7f. Reading ptr[0] relies on the substitution above,
    // which rules out an empty integer.
    const bool sign_pad = tag == ZURO_DER_INTEGER && (value.ptr[0] & 0x80);
    size_t content_length = value.len;
    // The header goes out before the content, so the extra byte for the sign or the unused-bits
    // count has to be included now.
    if (sign_pad || tag == ZURO_DER_BIT_STRING) ++content_length;
    if (tag == ZURO_DER_BOOLEAN) content_length = 1;
    if (tag == ZURO_DER_NULL) content_length = 0;

    if (!zuro_byte_buf_write_u8(buffer, tag)) return zuro_raise_error(ZURO_ERROR_INVALID_BUFFER_SIZE);
    if (write_length(buffer, content_length) != ZURO_OP_SUCCESS) return ZURO_OP_ERR;

    bool written;
    if (tag == ZURO_DER_BOOLEAN) {
        // DER has a single encoding for true, ff, so any nonzero first byte is turned into it; an
        // empty value counts as false.
        written = zuro_byte_buf_write_u8(buffer, value.len > 0 && value.ptr[0] != 0 ? 0xFF : 0x00);
    } else if (tag == ZURO_DER_INTEGER) {
        written =
            (!sign_pad || zuro_byte_buf_write_u8(buffer, 0x00)) && zuro_byte_buf_write_from_whole_cursor(buffer, value);
    } else if (tag == ZURO_DER_BIT_STRING) {
        written = zuro_byte_buf_write_u8(buffer, 0x00) && zuro_byte_buf_write_from_whole_cursor(buffer, value);
    } else if (tag == ZURO_DER_NULL) {
        written = true;
    } else if (is_plain_value_tag(tag)) {
        written = zuro_byte_buf_write_from_whole_cursor(buffer, value);
    } else {
        return zuro_raise_error(ZURO_ERROR_CAL_MISMATCHED_DER_TYPE);
    }
    return written ? ZURO_OP_SUCCESS : zuro_raise_error(ZURO_ERROR_INVALID_BUFFER_SIZE);
}

struct zuro_der_encoder* zuro_der_encoder_new(struct zuro_allocator* allocator, size_t capacity) {
    struct zuro_der_encoder* encoder = zuro_mem_calloc(allocator, 1, sizeof(struct zuro_der_encoder));
    encoder->allocator = allocator;
    if (zuro_byte_buf_init(&encoder->storage, allocator, capacity) != ZURO_OP_SUCCESS ||
        zuro_array_list_init_dynamic(&encoder->stack, allocator, INITIAL_CONTAINERS, sizeof(struct der_container)) !=
            ZURO_OP_SUCCESS) {
        zuro_der_encoder_destroy(encoder);
        return NULL;
    }
    return encoder;
}

void zuro_der_encoder_destroy(struct zuro_der_encoder* encoder) {
    if (encoder == NULL) return;
    // Sequences that were begun but never ended still own their buffers, which are released here.
    for (size_t i = 0; i < zuro_array_list_length(&encoder->stack); ++i) {
        struct der_container* container = NULL;
        zuro_array_list_get_at_ptr(&encoder->stack, (void**)&container, i);
        zuro_byte_buf_clean_up_secure(&container->buffer);
    }
    zuro_array_list_clean_up(&encoder->stack);
    zuro_byte_buf_clean_up_secure(&encoder->storage);
    zuro_mem_release(encoder->allocator, encoder);
}

int zuro_der_encoder_write_unsigned_integer(struct zuro_der_encoder* encoder, struct zuro_byte_cursor integer) {
    return write_tlv(current_buffer(encoder), ZURO_DER_INTEGER, integer);
}

int zuro_der_encoder_begin_sequence(struct zuro_der_encoder* encoder) {
    struct der_container container = {.tag = ZURO_DER_SEQUENCE};
    if (zuro_byte_buf_init(&container.buffer, encoder->allocator, encoder->storage.capacity) != ZURO_OP_SUCCESS) {
        return ZURO_OP_ERR;
    }
    // The push copies the struct, so from here on the stack owns the buffer. If it fails, the
    // local copy is still the owner and must free it.
    if (zuro_array_list_push_back(&encoder->stack, &container) != ZURO_OP_SUCCESS) {
        zuro_byte_buf_clean_up(&container.buffer);
        return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

int zuro_der_encoder_end_sequence(struct zuro_der_encoder* encoder) {
    const size_t depth = zuro_array_list_length(&encoder->stack);
    if (depth == 0) return zuro_raise_error(ZURO_ERROR_LIST_EMPTY);
    struct der_container container;
    zuro_array_list_get_at(&encoder->stack, &container, depth - 1);
    // Popped before current_buffer is called, so that call finds the enclosing buffer and not the
    // one being closed. The local copy now owns the content buffer and frees it below, whether or
    // not the write succeeded.
    zuro_array_list_pop_back(&encoder->stack);
    const int result = write_tlv(current_buffer(encoder), container.tag, zuro_byte_cursor_from_buf(&container.buffer));
    zuro_byte_buf_clean_up_secure(&container.buffer);
    return result;
}

int zuro_der_encoder_get_contents(struct zuro_der_encoder* encoder, struct zuro_byte_cursor* contents) {
    // The cursor handed out is a view into storage, valid only until the encoder is destroyed.
    if (encoder->storage.buffer == NULL || zuro_array_list_length(&encoder->stack) != 0) {
        return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    }
    *contents = zuro_byte_cursor_from_buf(&encoder->storage);
    return ZURO_OP_SUCCESS;
}
