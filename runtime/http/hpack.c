#include "runtime/http/hpack.h"

#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/http/hpack_huffman.h"
#include "runtime/http/http.h"

#define ENTRY_OVERHEAD 32
#define DEFAULT_MAX_STRING_LENGTH 32768

#define STATIC_ENTRY(name, value) {{sizeof(name) - 1, (uint8_t*)(name)}, {sizeof(value) - 1, (uint8_t*)(value)}, 0}

static const struct zuro_http_header s_static_table[ZURO_HPACK_STATIC_TABLE_SIZE + 1] = {
    STATIC_ENTRY("", ""),
    STATIC_ENTRY(":authority", ""),
    STATIC_ENTRY(":method", "GET"),
    STATIC_ENTRY(":method", "POST"),
    STATIC_ENTRY(":path", "/"),
    STATIC_ENTRY(":path", "/index.html"),
    STATIC_ENTRY(":scheme", "http"),
    STATIC_ENTRY(":scheme", "https"),
    STATIC_ENTRY(":status", "200"),
    STATIC_ENTRY(":status", "204"),
    STATIC_ENTRY(":status", "206"),
    STATIC_ENTRY(":status", "304"),
    STATIC_ENTRY(":status", "400"),
    STATIC_ENTRY(":status", "404"),
    STATIC_ENTRY(":status", "500"),
    STATIC_ENTRY("accept-charset", ""),
    STATIC_ENTRY("accept-encoding", "gzip, deflate"),
    STATIC_ENTRY("accept-language", ""),
    STATIC_ENTRY("accept-ranges", ""),
    STATIC_ENTRY("accept", ""),
    STATIC_ENTRY("access-control-allow-origin", ""),
    STATIC_ENTRY("age", ""),
    STATIC_ENTRY("allow", ""),
    STATIC_ENTRY("authorization", ""),
    STATIC_ENTRY("cache-control", ""),
    STATIC_ENTRY("content-disposition", ""),
    STATIC_ENTRY("content-encoding", ""),
    STATIC_ENTRY("content-language", ""),
    STATIC_ENTRY("content-length", ""),
    STATIC_ENTRY("content-location", ""),
    STATIC_ENTRY("content-range", ""),
    STATIC_ENTRY("content-type", ""),
    STATIC_ENTRY("cookie", ""),
    STATIC_ENTRY("date", ""),
    STATIC_ENTRY("etag", ""),
    STATIC_ENTRY("expect", ""),
    STATIC_ENTRY("expires", ""),
    STATIC_ENTRY("from", ""),
    STATIC_ENTRY("host", ""),
    STATIC_ENTRY("if-match", ""),
    STATIC_ENTRY("if-modified-since", ""),
    STATIC_ENTRY("if-none-match", ""),
    STATIC_ENTRY("if-range", ""),
    STATIC_ENTRY("if-unmodified-since", ""),
    STATIC_ENTRY("last-modified", ""),
    STATIC_ENTRY("link", ""),
    STATIC_ENTRY("location", ""),
    STATIC_ENTRY("max-forwards", ""),
    STATIC_ENTRY("proxy-authenticate", ""),
    STATIC_ENTRY("proxy-authorization", ""),
    STATIC_ENTRY("range", ""),
    STATIC_ENTRY("referer", ""),
    STATIC_ENTRY("refresh", ""),
    STATIC_ENTRY("retry-after", ""),
    STATIC_ENTRY("server", ""),
    STATIC_ENTRY("set-cookie", ""),
    STATIC_ENTRY("strict-transport-security", ""),
    STATIC_ENTRY("transfer-encoding", ""),
    STATIC_ENTRY("user-agent", ""),
    STATIC_ENTRY("vary", ""),
    STATIC_ENTRY("via", ""),
    STATIC_ENTRY("www-authenticate", ""),
};

static size_t s_entry_size(const struct zuro_http_header* header) {
    return header->name.len + header->value.len + ENTRY_OVERHEAD;
}

void zuro_hpack_context_init(struct zuro_hpack_context* context, struct zuro_allocator* allocator) {
    memset(context, 0, sizeof(*context));
    context->allocator = allocator;
    context->max_size = ZURO_HPACK_DEFAULT_TABLE_SIZE;
}

static void s_free_entry(struct zuro_hpack_context* context, struct zuro_http_header* entry) {
    if (entry->name.ptr != NULL) zuro_mem_release(context->allocator, (void*)entry->name.ptr);
}

void zuro_hpack_context_clean_up(struct zuro_hpack_context* context) {
    for (size_t i = 0; i < context->count; ++i) s_free_entry(context, &context->entries[i]);
    zuro_mem_release(context->allocator, context->entries);
    memset(context, 0, sizeof(*context));
}

size_t zuro_hpack_find_index(const struct zuro_hpack_context* context, const struct zuro_http_header* header,
                             bool search_value, bool* value_found) {
    *value_found = false;
    size_t name_match = 0;
    for (size_t i = 1; i <= ZURO_HPACK_STATIC_TABLE_SIZE + context->count; ++i) {
        const struct zuro_http_header* entry =
            i <= ZURO_HPACK_STATIC_TABLE_SIZE ? &s_static_table[i] : &context->entries[i - ZURO_HPACK_STATIC_TABLE_SIZE - 1];
        if (!zuro_byte_cursor_eq(&entry->name, &header->name)) continue;
        if (search_value && zuro_byte_cursor_eq(&entry->value, &header->value) && entry->value.len > 0) {
            *value_found = true;
            return i;
        }
        if (name_match == 0) name_match = i;
    }
    return name_match;
}

const struct zuro_http_header* zuro_hpack_get_header(const struct zuro_hpack_context* context, size_t index) {
    if (index == 0 || index > ZURO_HPACK_STATIC_TABLE_SIZE + context->count) {
        zuro_raise_error(ZURO_ERROR_INVALID_INDEX);
        return NULL;
    }
    if (index <= ZURO_HPACK_STATIC_TABLE_SIZE) return &s_static_table[index];
    return &context->entries[index - ZURO_HPACK_STATIC_TABLE_SIZE - 1];
}

static void s_evict_to(struct zuro_hpack_context* context, size_t limit) {
    while (context->count > 0 && context->size > limit) {
        struct zuro_http_header* oldest = &context->entries[context->count - 1];
        context->size -= s_entry_size(oldest);
        s_free_entry(context, oldest);
        context->count -= 1;
    }
}

int zuro_hpack_insert_header(struct zuro_hpack_context* context, const struct zuro_http_header* header) {
    if (context->max_size == 0) return ZURO_OP_SUCCESS;
    size_t size = s_entry_size(header);
    if (size > context->max_size) {
        s_evict_to(context, 0);
        return ZURO_OP_SUCCESS;
    }
    s_evict_to(context, context->max_size - size);
    if (context->count == context->capacity) {
        size_t capacity = context->capacity == 0 ? 32 : context->capacity + (context->capacity + 1) / 2;
        void* entries = context->entries;
        zuro_mem_realloc(context->allocator, &entries, context->capacity * sizeof(struct zuro_http_header),
                         capacity * sizeof(struct zuro_http_header));
        context->entries = entries;
        context->capacity = capacity;
    }
    // Copy first: the header may point into an entry that the move below shifts.
    struct zuro_http_header entry = {.compression = header->compression};
    if (header->name.len + header->value.len > 0) {
        uint8_t* block = zuro_mem_acquire(context->allocator, header->name.len + header->value.len);
        memcpy(block, header->name.ptr, header->name.len);
        if (header->value.len > 0) memcpy(block + header->name.len, header->value.ptr, header->value.len);
        entry.name = zuro_byte_cursor_from_array(block, header->name.len);
        entry.value = zuro_byte_cursor_from_array(block + header->name.len, header->value.len);
    }
    memmove(context->entries + 1, context->entries, context->count * sizeof(struct zuro_http_header));
    context->entries[0] = entry;
    context->count += 1;
    context->size += size;
    return ZURO_OP_SUCCESS;
}

int zuro_hpack_resize_dynamic_table(struct zuro_hpack_context* context, size_t new_max_size) {
    if (new_max_size == context->max_size) return ZURO_OP_SUCCESS;
    if (new_max_size > ZURO_HPACK_MAX_TABLE_SIZE) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_GENERAL,
                        "id=%p [HPACK]: New dynamic table max size %zu is greater than the supported max size (%zu)",
                        (void*)context, new_max_size, (size_t)ZURO_HPACK_MAX_TABLE_SIZE);
        return zuro_raise_error(ZURO_ERROR_OVERFLOW_DETECTED);
    }
    s_evict_to(context, new_max_size);
    context->max_size = new_max_size;
    return ZURO_OP_SUCCESS;
}

int zuro_hpack_encode_integer(uint64_t integer, uint8_t starting_bits, uint8_t prefix_size,
                              struct zuro_byte_buf* output) {
    size_t original_length = output->len;
    uint64_t prefix_mask = (1ULL << prefix_size) - 1;
    if (integer < prefix_mask) {
        if (zuro_byte_buf_append_byte_dynamic(output, (uint8_t)(starting_bits | integer))) goto error;
        return ZURO_OP_SUCCESS;
    }
    if (zuro_byte_buf_append_byte_dynamic(output, (uint8_t)(starting_bits | prefix_mask))) goto error;
    integer -= prefix_mask;
    while (integer >= 128) {
        if (zuro_byte_buf_append_byte_dynamic(output, (uint8_t)((integer & 0x7F) | 0x80))) goto error;
        integer >>= 7;
    }
    if (zuro_byte_buf_append_byte_dynamic(output, (uint8_t)integer)) goto error;
    return ZURO_OP_SUCCESS;
error:
    output->len = original_length;
    return ZURO_OP_ERR;
}

static int s_encode_string(struct zuro_hpack_encoder* encoder, struct zuro_byte_cursor text,
                           struct zuro_byte_buf* output) {
    size_t original_length = output->len;
    size_t huffman_length = zuro_huffman_get_encoded_length(&encoder->huffman_encoder, text);
    bool use_huffman;
    switch (encoder->huffman_mode) {
        case ZURO_HPACK_HUFFMAN_SMALLEST:
            use_huffman = huffman_length < text.len;
            break;
        case ZURO_HPACK_HUFFMAN_NEVER:
            use_huffman = false;
            break;
        case ZURO_HPACK_HUFFMAN_ALWAYS:
            use_huffman = true;
            break;
        default:
            return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    if (zuro_hpack_encode_integer(use_huffman ? huffman_length : text.len, use_huffman ? 0x80 : 0x00, 7, output)) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_ENCODER, "id=%p [HPACK]: Error encoding HPACK integer: %s", (void*)encoder,
                        zuro_error_name(zuro_last_error()));
        goto error;
    }
    if (text.len == 0) return ZURO_OP_SUCCESS;
    if (!use_huffman) {
        if (zuro_byte_buf_append_dynamic(output, &text)) goto error;
        return ZURO_OP_SUCCESS;
    }
    if (output->capacity - output->len < huffman_length) {
        size_t doubled = output->capacity * 2;
        size_t needed = output->len + huffman_length;
        if (needed < output->len) {
            zuro_raise_error(ZURO_ERROR_OVERFLOW_DETECTED);
            goto error;
        }
        if (zuro_byte_buf_reserve(output, doubled > needed ? doubled : needed)) goto error;
    }
    if (zuro_huffman_encode(&encoder->huffman_encoder, &text, output)) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_ENCODER, "id=%p [HPACK]: Error from Huffman encoder: %s", (void*)encoder,
                        zuro_error_name(zuro_last_error()));
        goto error;
    }
    return ZURO_OP_SUCCESS;
error:
    output->len = original_length;
    zuro_huffman_encoder_reset(&encoder->huffman_encoder);
    return ZURO_OP_ERR;
}

void zuro_hpack_encoder_init(struct zuro_hpack_encoder* encoder, struct zuro_allocator* allocator) {
    memset(encoder, 0, sizeof(*encoder));
    zuro_huffman_encoder_init(&encoder->huffman_encoder, zuro_hpack_get_huffman_symbol_coder());
    encoder->huffman_mode = ZURO_HPACK_HUFFMAN_SMALLEST;
    zuro_hpack_context_init(&encoder->context, allocator);
    encoder->last_size_update = SIZE_MAX;
    encoder->smallest_size_update = SIZE_MAX;
}

void zuro_hpack_encoder_clean_up(struct zuro_hpack_encoder* encoder) {
    zuro_hpack_context_clean_up(&encoder->context);
}

void zuro_hpack_encoder_update_max_table_size(struct zuro_hpack_encoder* encoder, size_t new_max_size) {
    if (new_max_size > ZURO_HPACK_MAX_TABLE_SIZE) new_max_size = ZURO_HPACK_MAX_TABLE_SIZE;
    encoder->table_size_update_pending = true;
    encoder->last_size_update = new_max_size;
    if (new_max_size < encoder->smallest_size_update) encoder->smallest_size_update = new_max_size;
}

static int s_encode_size_update(struct zuro_hpack_encoder* encoder, size_t size, struct zuro_byte_buf* output) {
    if (zuro_hpack_resize_dynamic_table(&encoder->context, size)) return ZURO_OP_ERR;
    return zuro_hpack_encode_integer(size, 0x20, 5, output);
}

int zuro_hpack_encode_header_block(struct zuro_hpack_encoder* encoder, const struct zuro_http_headers* headers,
                                   struct zuro_byte_buf* output) {
    if (encoder->table_size_update_pending) {
        if (encoder->smallest_size_update != encoder->last_size_update &&
            s_encode_size_update(encoder, encoder->smallest_size_update, output)) {
            return ZURO_OP_ERR;
        }
        if (s_encode_size_update(encoder, encoder->last_size_update, output)) return ZURO_OP_ERR;
        encoder->table_size_update_pending = false;
        encoder->last_size_update = SIZE_MAX;
        encoder->smallest_size_update = SIZE_MAX;
    }
    size_t count = zuro_http_headers_count(headers);
    for (size_t i = 0; i < count; ++i) {
        struct zuro_http_header header;
        zuro_http_headers_get_index(headers, i, &header);
        size_t before = output->len;
        bool value_found = false;
        size_t index = zuro_hpack_find_index(&encoder->context, &header, true, &value_found);
        if (header.compression != ZURO_HTTP_HEADER_COMPRESSION_USE_CACHE) value_found = false;
        int result = ZURO_OP_SUCCESS;
        if (index != 0 && value_found) {
            result = zuro_hpack_encode_integer(index, 0x80, 7, output);
        } else {
            uint8_t pattern;
            uint8_t prefix;
            switch (header.compression) {
                case ZURO_HTTP_HEADER_COMPRESSION_USE_CACHE:
                    pattern = 0x40;
                    prefix = 6;
                    break;
                case ZURO_HTTP_HEADER_COMPRESSION_NO_CACHE:
                    pattern = 0x00;
                    prefix = 4;
                    break;
                case ZURO_HTTP_HEADER_COMPRESSION_NO_FORWARD_CACHE:
                    pattern = 0x10;
                    prefix = 4;
                    break;
                default:
                    return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
            }
            result = zuro_hpack_encode_integer(index, pattern, prefix, output);
            if (result == ZURO_OP_SUCCESS && index == 0) result = s_encode_string(encoder, header.name, output);
            if (result == ZURO_OP_SUCCESS) result = s_encode_string(encoder, header.value, output);
            if (result == ZURO_OP_SUCCESS && header.compression == ZURO_HTTP_HEADER_COMPRESSION_USE_CACHE) {
                result = zuro_hpack_insert_header(&encoder->context, &header);
            }
        }
        if (result) {
            output->len = before;
            return ZURO_OP_ERR;
        }
    }
    return ZURO_OP_SUCCESS;
}

void zuro_hpack_decoder_init(struct zuro_hpack_decoder* decoder, struct zuro_allocator* allocator) {
    memset(decoder, 0, sizeof(*decoder));
    zuro_huffman_decoder_init(&decoder->huffman_decoder, zuro_hpack_get_huffman_symbol_coder());
    zuro_hpack_context_init(&decoder->context, allocator);
    decoder->max_table_size_protocol = ZURO_HPACK_DEFAULT_TABLE_SIZE;
    decoder->max_string_length = DEFAULT_MAX_STRING_LENGTH;
    zuro_byte_buf_init(&decoder->pending, allocator, 64);
    zuro_byte_buf_init(&decoder->scratch, allocator, 512);
    zuro_byte_buf_init(&decoder->decoded_strings, allocator, 512);
}

void zuro_hpack_decoder_clean_up(struct zuro_hpack_decoder* decoder) {
    zuro_hpack_context_clean_up(&decoder->context);
    zuro_byte_buf_clean_up(&decoder->pending);
    zuro_byte_buf_clean_up(&decoder->scratch);
    zuro_byte_buf_clean_up(&decoder->decoded_strings);
}

void zuro_hpack_decoder_update_max_table_size(struct zuro_hpack_decoder* decoder, size_t size) {
    decoder->max_table_size_protocol = size;
}

void zuro_hpack_decoder_set_max_string_length(struct zuro_hpack_decoder* decoder, size_t length) {
    decoder->max_string_length = length;
}

enum parse_outcome { PARSE_ERROR = -1, PARSE_INCOMPLETE = 0, PARSE_COMPLETE = 1 };

static enum parse_outcome s_parse_integer(struct zuro_byte_cursor* input, uint8_t prefix_size, uint64_t* out) {
    if (input->len == 0) return PARSE_INCOMPLETE;
    uint64_t prefix_mask = (1ULL << prefix_size) - 1;
    uint64_t value = input->ptr[0] & prefix_mask;
    size_t used = 1;
    if (value == prefix_mask) {
        unsigned shift = 0;
        for (;;) {
            if (used >= input->len) return PARSE_INCOMPLETE;
            uint8_t byte = input->ptr[used++];
            uint64_t add = (uint64_t)(byte & 0x7F) << shift;
            if (shift > 57 || (add >> shift) != (uint64_t)(byte & 0x7F) || value + add < value) {
                zuro_raise_error(ZURO_ERROR_OVERFLOW_DETECTED);
                return PARSE_ERROR;
            }
            value += add;
            if (byte < 0x80) break;
            shift += 7;
        }
    }
    zuro_byte_cursor_advance(input, used);
    *out = value;
    return PARSE_COMPLETE;
}

static enum parse_outcome s_parse_string(struct zuro_hpack_decoder* decoder, struct zuro_byte_cursor* input,
                                         struct zuro_byte_cursor* out) {
    if (input->len == 0) return PARSE_INCOMPLETE;
    bool huffman = (input->ptr[0] & 0x80) != 0;
    uint64_t length = 0;
    enum parse_outcome outcome = s_parse_integer(input, 7, &length);
    if (outcome != PARSE_COMPLETE) return outcome;
    if (length > decoder->max_string_length) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_DECODER, "id=%p [HPACK]: %s", (void*)decoder,
                        "HPACK string length exceeds SETTINGS_MAX_HEADER_LIST_SIZE");
        zuro_raise_error(ZURO_ERROR_HTTP_PROTOCOL_ERROR);
        return PARSE_ERROR;
    }
    if (input->len < length) return PARSE_INCOMPLETE;
    struct zuro_byte_cursor coded = zuro_byte_cursor_advance(input, (size_t)length);
    if (!huffman) {
        *out = coded;
        return PARSE_COMPLETE;
    }
    // The entry's room for decoded strings was reserved up front, so earlier strings stay in place.
    struct zuro_byte_buf* decoded = &decoder->decoded_strings;
    size_t start = decoded->len;
    zuro_huffman_decoder_reset(&decoder->huffman_decoder);
    if (zuro_huffman_decode(&decoder->huffman_decoder, &coded, decoded)) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_DECODER, "id=%p [HPACK]: Error from Huffman decoder: %s", (void*)decoder,
                        zuro_error_name(zuro_last_error()));
        return PARSE_ERROR;
    }
    if (coded.len != 0) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_DECODER, "id=%p [HPACK]: %s", (void*)decoder,
                        "Huffman encoded end-of-string symbol is illegal");
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return PARSE_ERROR;
    }
    if (zuro_huffman_decoder_finish(&decoder->huffman_decoder)) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_DECODER, "id=%p [HPACK]: %s", (void*)decoder,
                        "Huffman encoded string padding does not match EOS bits");
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return PARSE_ERROR;
    }
    *out = zuro_byte_cursor_from_array(decoded->buffer + start, decoded->len - start);
    return PARSE_COMPLETE;
}

// Parses one whole entry from contiguous bytes; strings stay pointing into those bytes.
static enum parse_outcome s_parse_entry(struct zuro_hpack_decoder* decoder, struct zuro_byte_cursor* input,
                                        struct zuro_hpack_decode_result* result) {
    uint8_t first = input->ptr[0];
    uint64_t index = 0;
    enum parse_outcome outcome;
    if (first & 0x80) {
        outcome = s_parse_integer(input, 7, &index);
        if (outcome != PARSE_COMPLETE) return outcome;
        const struct zuro_http_header* entry = zuro_hpack_get_header(&decoder->context, (size_t)index);
        if (entry == NULL) return PARSE_ERROR;
        result->type = ZURO_HPACK_DECODE_T_HEADER_FIELD;
        result->header_field = *entry;
        return PARSE_COMPLETE;
    }
    if ((first & 0xE0) == 0x20) {
        outcome = s_parse_integer(input, 5, &index);
        if (outcome != PARSE_COMPLETE) return outcome;
        if (index > decoder->max_table_size_protocol) {
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_DECODER,
                            "id=%p [HPACK]: Dynamic table update size is larger than the protocol setting",
                            (void*)decoder);
            zuro_raise_error(ZURO_ERROR_HTTP_PROTOCOL_ERROR);
            return PARSE_ERROR;
        }
        if (zuro_hpack_resize_dynamic_table(&decoder->context, (size_t)index)) return PARSE_ERROR;
        result->type = ZURO_HPACK_DECODE_T_DYNAMIC_TABLE_RESIZE;
        result->dynamic_table_resize = (size_t)index;
        return PARSE_COMPLETE;
    }
    // A Huffman code is at least 5 bits long, so no string decodes to more than 8/5 of the entry's bytes.
    decoder->decoded_strings.len = 0;
    if (zuro_byte_buf_reserve(&decoder->decoded_strings, input->len / 5 * 8 + 8)) return PARSE_ERROR;
    enum zuro_http_header_compression compression = ZURO_HTTP_HEADER_COMPRESSION_USE_CACHE;
    uint8_t prefix = 6;
    if (!(first & 0x40)) {
        prefix = 4;
        compression = (first & 0x10) ? ZURO_HTTP_HEADER_COMPRESSION_NO_FORWARD_CACHE : ZURO_HTTP_HEADER_COMPRESSION_NO_CACHE;
    }
    outcome = s_parse_integer(input, prefix, &index);
    if (outcome != PARSE_COMPLETE) return outcome;
    struct zuro_http_header field = {.compression = compression};
    if (index != 0) {
        const struct zuro_http_header* entry = zuro_hpack_get_header(&decoder->context, (size_t)index);
        if (entry == NULL) return PARSE_ERROR;
        field.name = entry->name;
    } else {
        outcome = s_parse_string(decoder, input, &field.name);
        if (outcome != PARSE_COMPLETE) return outcome;
    }
    outcome = s_parse_string(decoder, input, &field.value);
    if (outcome != PARSE_COMPLETE) return outcome;
    // The field must outlive table changes: keep a copy of it in the scratch buffer.
    decoder->scratch.len = 0;
    if (zuro_byte_buf_reserve(&decoder->scratch, field.name.len + field.value.len)) return PARSE_ERROR;
    zuro_byte_buf_write_from_whole_cursor(&decoder->scratch, field.name);
    zuro_byte_buf_write_from_whole_cursor(&decoder->scratch, field.value);
    field.name = zuro_byte_cursor_from_array(decoder->scratch.buffer, field.name.len);
    field.value = zuro_byte_cursor_from_array(decoder->scratch.buffer + field.name.len, field.value.len);
    if (compression == ZURO_HTTP_HEADER_COMPRESSION_USE_CACHE &&
        zuro_hpack_insert_header(&decoder->context, &field)) {
        return PARSE_ERROR;
    }
    result->type = ZURO_HPACK_DECODE_T_HEADER_FIELD;
    result->header_field = field;
    return PARSE_COMPLETE;
}

int zuro_hpack_decode(struct zuro_hpack_decoder* decoder, struct zuro_byte_cursor* to_decode,
                      struct zuro_hpack_decode_result* result) {
    memset(result, 0, sizeof(*result));
    if (to_decode->len == 0) return ZURO_OP_SUCCESS;
    if (decoder->pending.len == 0) {
        struct zuro_byte_cursor attempt = *to_decode;
        enum parse_outcome outcome = s_parse_entry(decoder, &attempt, result);
        if (outcome == PARSE_ERROR) return ZURO_OP_ERR;
        if (outcome == PARSE_COMPLETE) {
            *to_decode = attempt;
            return ZURO_OP_SUCCESS;
        }
    }
    // An entry split across calls: gather its bytes and try again as a whole.
    size_t already = decoder->pending.len;
    if (zuro_byte_buf_append_dynamic(&decoder->pending, to_decode)) return ZURO_OP_ERR;
    struct zuro_byte_cursor attempt = zuro_byte_cursor_from_buf(&decoder->pending);
    memset(result, 0, sizeof(*result));
    enum parse_outcome outcome = s_parse_entry(decoder, &attempt, result);
    if (outcome == PARSE_ERROR) return ZURO_OP_ERR;
    if (outcome == PARSE_INCOMPLETE) {
        zuro_byte_cursor_advance(to_decode, to_decode->len);
        result->type = ZURO_HPACK_DECODE_T_ONGOING;
        return ZURO_OP_SUCCESS;
    }
    size_t used = decoder->pending.len - attempt.len - already;
    zuro_byte_cursor_advance(to_decode, used);
    // Indexed results point into the table; literals were copied to the scratch buffer.
    decoder->pending.len = 0;
    return ZURO_OP_SUCCESS;
}
