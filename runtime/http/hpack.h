#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "runtime/common/byte_buf.h"
#include "runtime/common/hash_table.h"
#include "runtime/common/logging.h"
#include "runtime/compression/huffman.h"
#include "runtime/http/request_response.h"

// HPACK header compression: the static table, a dynamic table per direction, integers and strings (raw
// or Huffman-coded), and the resumable decoder.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;

#define ZURO_HPACK_STATIC_TABLE_SIZE 61
#define ZURO_HPACK_DEFAULT_TABLE_SIZE 4096
#define ZURO_HPACK_MAX_TABLE_SIZE (16 * 1024 * 1024)

struct zuro_hpack_context {
    struct zuro_allocator* allocator;
    zuro_log_subject_t log_subject;
    const void* log_id;
    // The dynamic table, a ring of `capacity` slots: the newest entry at index_0, the older ones after it.
    struct zuro_http_header* entries;
    size_t capacity;
    size_t count;
    size_t index_0;
    size_t size;
    size_t max_size;
    // Header (name and value) to slot, and name to slot.
    struct zuro_hash_table by_name_value;
    struct zuro_hash_table by_name;
};

// The lookups of the static table, built when the HTTP library starts (a failure ends the process).
void zuro_hpack_static_table_init(struct zuro_allocator* allocator);
void zuro_hpack_static_table_clean_up(void);

int zuro_hpack_context_init(struct zuro_hpack_context* context, struct zuro_allocator* allocator,
                            zuro_log_subject_t log_subject, const void* log_id);
void zuro_hpack_context_clean_up(struct zuro_hpack_context* context);
// Index (1-based, static then dynamic) of a field, or 0; value_found tells whether the value matched too.
size_t zuro_hpack_find_index(const struct zuro_hpack_context* context, const struct zuro_http_header* header,
                             bool search_value, bool* value_found);
const struct zuro_http_header* zuro_hpack_get_header(const struct zuro_hpack_context* context, size_t index);
int zuro_hpack_insert_header(struct zuro_hpack_context* context, const struct zuro_http_header* header);
int zuro_hpack_resize_dynamic_table(struct zuro_hpack_context* context, size_t new_max_size);

int zuro_hpack_encode_integer(uint64_t integer, uint8_t starting_bits, uint8_t prefix_size,
                              struct zuro_byte_buf* output);

enum zuro_hpack_huffman_mode {
    // Huffman-code a string only when that makes it strictly shorter.
    ZURO_HPACK_HUFFMAN_SMALLEST = 0,
    ZURO_HPACK_HUFFMAN_NEVER = 1,
    ZURO_HPACK_HUFFMAN_ALWAYS = 2,
};

struct zuro_hpack_encoder {
    const void* log_id;
    struct zuro_huffman_encoder huffman_encoder;
    enum zuro_hpack_huffman_mode huffman_mode;
    struct zuro_hpack_context context;
    bool table_size_update_pending;
    size_t last_size_update;
    size_t smallest_size_update;
};

// The log id names the owner (its connection) in the encoder's lines.
int zuro_hpack_encoder_init(struct zuro_hpack_encoder* encoder, struct zuro_allocator* allocator, const void* log_id);
void zuro_hpack_encoder_clean_up(struct zuro_hpack_encoder* encoder);
void zuro_hpack_encoder_update_max_table_size(struct zuro_hpack_encoder* encoder, size_t new_max_size);
// Appends one header block to the growable output.
int zuro_hpack_encode_header_block(struct zuro_hpack_encoder* encoder, const struct zuro_http_headers* headers,
                                   struct zuro_byte_buf* output);

enum zuro_hpack_decode_type {
    ZURO_HPACK_DECODE_T_ONGOING = 0,
    ZURO_HPACK_DECODE_T_HEADER_FIELD = 1,
    ZURO_HPACK_DECODE_T_DYNAMIC_TABLE_RESIZE = 2,
};

struct zuro_hpack_decode_result {
    enum zuro_hpack_decode_type type;
    struct zuro_http_header header_field;
    size_t dynamic_table_resize;
};

// Where the decoder stands in the entry, string and integer it reads, so that input split anywhere
// is read once: each call goes on from the byte where the last one stopped.
enum zuro_hpack_decode_entry_state {
    ZURO_HPACK_ENTRY_START = 0,
    ZURO_HPACK_ENTRY_INDEXED,
    ZURO_HPACK_ENTRY_SIZE_UPDATE,
    ZURO_HPACK_ENTRY_LITERAL_NAME_INDEX,
    ZURO_HPACK_ENTRY_LITERAL_NAME_STRING,
    ZURO_HPACK_ENTRY_LITERAL_VALUE,
};

enum zuro_hpack_decode_string_state {
    ZURO_HPACK_STRING_START = 0,
    ZURO_HPACK_STRING_LENGTH,
    ZURO_HPACK_STRING_VALUE,
};

enum zuro_hpack_decode_integer_state {
    ZURO_HPACK_INTEGER_START = 0,
    ZURO_HPACK_INTEGER_CONTINUATION,
};

struct zuro_hpack_decoder {
    const void* log_id;
    struct zuro_huffman_decoder huffman_decoder;
    struct zuro_hpack_context context;
    size_t max_table_size_protocol;
    size_t max_string_length;
    struct {
        enum zuro_hpack_decode_integer_state state;
        uint8_t bit_count;
        uint64_t value;
    } progress_integer;
    struct {
        enum zuro_hpack_decode_string_state state;
        bool use_huffman;
        uint64_t remaining;
    } progress_string;
    struct {
        enum zuro_hpack_decode_entry_state state;
        uint8_t prefix_size;
        enum zuro_http_header_compression compression;
        // The name's length in the scratch buffer; the value follows it there.
        size_t name_length;
    } progress_entry;
    // The name and value of the literal in progress.
    struct zuro_byte_buf scratch;
};

int zuro_hpack_decoder_init(struct zuro_hpack_decoder* decoder, struct zuro_allocator* allocator, const void* log_id);
void zuro_hpack_decoder_clean_up(struct zuro_hpack_decoder* decoder);
void zuro_hpack_decoder_update_max_table_size(struct zuro_hpack_decoder* decoder, size_t size);
void zuro_hpack_decoder_set_max_string_length(struct zuro_hpack_decoder* decoder, size_t length);
// Consumes input until one entry is complete or the input is used up (result type ongoing). The field
// points into the decoder and is valid until the next call.
int zuro_hpack_decode(struct zuro_hpack_decoder* decoder, struct zuro_byte_cursor* to_decode,
                      struct zuro_hpack_decode_result* result);

#ifdef __cplusplus
}
#endif
