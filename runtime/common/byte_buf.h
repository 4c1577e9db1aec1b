#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

// The two byte types of the runtime: the owned, growable buffer and the non-owning cursor. Parsers read
// through cursors; encoders write into buffers, within their capacity (truth-valued writes) or growing
// through the buffer's allocator (the _dynamic family).

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_array_list;

struct zuro_byte_buf {
    size_t len;
    uint8_t* buffer;
    size_t capacity;
    // Null for a buffer over caller memory, which never grows.
    struct zuro_allocator* allocator;
};

struct zuro_byte_cursor {
    size_t len;
    uint8_t* ptr;
};

typedef bool(zuro_byte_predicate_fn)(uint8_t value);

// Construction without allocation.
struct zuro_byte_buf zuro_byte_buf_from_array(const void* bytes, size_t len);
struct zuro_byte_buf zuro_byte_buf_from_empty_array(const void* bytes, size_t capacity);
struct zuro_byte_cursor zuro_byte_cursor_from_array(const void* bytes, size_t len);
struct zuro_byte_cursor zuro_byte_cursor_from_buf(const struct zuro_byte_buf* buf);
struct zuro_byte_cursor zuro_byte_cursor_from_c_str(const char* c_str);

bool zuro_byte_buf_is_valid(const struct zuro_byte_buf* buf);
bool zuro_byte_cursor_is_valid(const struct zuro_byte_cursor* cursor);

// Construction with allocation.
int zuro_byte_buf_init(struct zuro_byte_buf* buf, struct zuro_allocator* allocator, size_t capacity);
int zuro_byte_buf_init_copy(struct zuro_byte_buf* dest, struct zuro_allocator* allocator,
                            const struct zuro_byte_buf* src);
int zuro_byte_buf_init_copy_from_cursor(struct zuro_byte_buf* dest, struct zuro_allocator* allocator,
                                        struct zuro_byte_cursor src);
// Copies every cursor (the variable arguments are struct zuro_byte_cursor *, ending with NULL) into one
// block and re-points each at its copy.
int zuro_byte_buf_init_cache_and_update_cursors(struct zuro_byte_buf* dest, struct zuro_allocator* allocator, ...);
// The name other layers use for zuro_byte_buf_init_cache_and_update_cursors.
#define zuro_byte_buf_gather_cursors zuro_byte_buf_init_cache_and_update_cursors
// Reads a whole file; the storage holds a NUL after the data that len does not count.
int zuro_byte_buf_init_from_file(struct zuro_byte_buf* out_buf, struct zuro_allocator* alloc, const char* filename);

// Release and reset.
void zuro_byte_buf_clean_up(struct zuro_byte_buf* buf);
void zuro_byte_buf_clean_up_secure(struct zuro_byte_buf* buf);
void zuro_byte_buf_reset(struct zuro_byte_buf* buf, bool zero_contents);
void zuro_byte_buf_secure_zero(struct zuro_byte_buf* buf);

// Growth.
int zuro_byte_buf_reserve(struct zuro_byte_buf* buf, size_t requested_capacity);
int zuro_byte_buf_reserve_relative(struct zuro_byte_buf* buf, size_t additional_length);
int zuro_byte_buf_append_dynamic(struct zuro_byte_buf* to, const struct zuro_byte_cursor* from);
int zuro_byte_buf_append_dynamic_secure(struct zuro_byte_buf* to, const struct zuro_byte_cursor* from);
int zuro_byte_buf_append_byte_dynamic(struct zuro_byte_buf* buffer, uint8_t value);
int zuro_byte_buf_append_null_terminator(struct zuro_byte_buf* buf);

// Appends within capacity: no room raises ZURO_ERROR_DEST_COPY_TOO_SMALL and changes nothing.
int zuro_byte_buf_append(struct zuro_byte_buf* to, const struct zuro_byte_cursor* from);
int zuro_byte_buf_append_and_update(struct zuro_byte_buf* to, struct zuro_byte_cursor* from_and_update);
int zuro_byte_buf_append_with_lookup(struct zuro_byte_buf* to, const struct zuro_byte_cursor* from,
                                     const uint8_t* lookup_table);

// Writes within capacity: true when written, false (nothing written) when they do not fit; never raise.
bool zuro_byte_buf_write(struct zuro_byte_buf* buf, const uint8_t* src, size_t len);
bool zuro_byte_buf_write_from_whole_cursor(struct zuro_byte_buf* buf, struct zuro_byte_cursor src);
bool zuro_byte_buf_write_u8(struct zuro_byte_buf* buf, uint8_t c);
bool zuro_byte_buf_write_u8_n(struct zuro_byte_buf* buf, uint8_t c, size_t count);
bool zuro_byte_buf_write_be16(struct zuro_byte_buf* buf, uint16_t x);
bool zuro_byte_buf_write_be24(struct zuro_byte_buf* buf, uint32_t x);
bool zuro_byte_buf_write_be32(struct zuro_byte_buf* buf, uint32_t x);
bool zuro_byte_buf_write_be64(struct zuro_byte_buf* buf, uint64_t x);
struct zuro_byte_cursor zuro_byte_buf_write_to_capacity(struct zuro_byte_buf* buf,
                                                        struct zuro_byte_cursor* advancing_cursor);

// Cursor reads: advance and return true when enough bytes remain, else leave everything unchanged.
bool zuro_byte_cursor_read(struct zuro_byte_cursor* cur, void* dest, size_t len);
bool zuro_byte_cursor_read_u8(struct zuro_byte_cursor* cur, uint8_t* var);
bool zuro_byte_cursor_read_be16(struct zuro_byte_cursor* cur, uint16_t* var);
bool zuro_byte_cursor_read_be24(struct zuro_byte_cursor* cur, uint32_t* var);
bool zuro_byte_cursor_read_be32(struct zuro_byte_cursor* cur, uint32_t* var);
bool zuro_byte_cursor_read_be64(struct zuro_byte_cursor* cur, uint64_t* var);
bool zuro_byte_cursor_read_le16(struct zuro_byte_cursor* cur, uint16_t* var);
bool zuro_byte_cursor_read_le32(struct zuro_byte_cursor* cur, uint32_t* var);
bool zuro_byte_cursor_read_i32_le(struct zuro_byte_cursor* cur, int32_t* var);
bool zuro_byte_cursor_read_hex_u8(struct zuro_byte_cursor* cur, uint8_t* var);

// Slicing.
struct zuro_byte_cursor zuro_byte_cursor_advance(struct zuro_byte_cursor* cursor, size_t len);
struct zuro_byte_cursor zuro_byte_cursor_left_trim_pred(const struct zuro_byte_cursor* source,
                                                        zuro_byte_predicate_fn* predicate);
struct zuro_byte_cursor zuro_byte_cursor_right_trim_pred(const struct zuro_byte_cursor* source,
                                                         zuro_byte_predicate_fn* predicate);
struct zuro_byte_cursor zuro_byte_cursor_trim_pred(const struct zuro_byte_cursor* source,
                                                   zuro_byte_predicate_fn* predicate);
bool zuro_byte_cursor_satisfies_pred(const struct zuro_byte_cursor* source, zuro_byte_predicate_fn* predicate);
bool zuro_byte_cursor_starts_with(const struct zuro_byte_cursor* input, const struct zuro_byte_cursor* prefix);
bool zuro_byte_cursor_starts_with_ignore_case(const struct zuro_byte_cursor* input,
                                              const struct zuro_byte_cursor* prefix);

// Comparisons; case folding is ASCII only.
bool zuro_array_eq(const void* array_a, size_t len_a, const void* array_b, size_t len_b);
bool zuro_array_eq_ignore_case(const void* array_a, size_t len_a, const void* array_b, size_t len_b);
bool zuro_array_eq_c_str(const void* array, size_t array_len, const char* c_str);
bool zuro_array_eq_c_str_ignore_case(const void* array, size_t array_len, const char* c_str);
bool zuro_byte_cursor_eq(const struct zuro_byte_cursor* a, const struct zuro_byte_cursor* b);
bool zuro_byte_cursor_eq_ignore_case(const struct zuro_byte_cursor* a, const struct zuro_byte_cursor* b);
bool zuro_byte_cursor_eq_c_str(const struct zuro_byte_cursor* cursor, const char* c_str);
bool zuro_byte_cursor_eq_c_str_ignore_case(const struct zuro_byte_cursor* cursor, const char* c_str);
bool zuro_byte_cursor_eq_byte_buf(const struct zuro_byte_cursor* cursor, const struct zuro_byte_buf* buf);
bool zuro_byte_buf_eq(const struct zuro_byte_buf* a, const struct zuro_byte_buf* b);
bool zuro_byte_buf_eq_c_str(const struct zuro_byte_buf* buf, const char* c_str);
int zuro_byte_cursor_compare_lexical(const struct zuro_byte_cursor* lhs, const struct zuro_byte_cursor* rhs);
int zuro_byte_cursor_compare_lookup(const struct zuro_byte_cursor* lhs, const struct zuro_byte_cursor* rhs,
                                    const uint8_t* lookup_table);
// The names other layers use for the two orders above.
#define zuro_byte_cursor_compare_bytes zuro_byte_cursor_compare_lexical
#define zuro_byte_cursor_compare_mapped zuro_byte_cursor_compare_lookup

// Search and split.
int zuro_byte_cursor_find_exact(const struct zuro_byte_cursor* input_str, const struct zuro_byte_cursor* to_find,
                                struct zuro_byte_cursor* first_find);
bool zuro_byte_cursor_next_split_on_cursor(const struct zuro_byte_cursor* input_str,
                                           const struct zuro_byte_cursor* split_on, struct zuro_byte_cursor* substr);
bool zuro_byte_cursor_next_split(const struct zuro_byte_cursor* input_str, char split_on,
                                 struct zuro_byte_cursor* substr);
// Pushes struct zuro_byte_cursor items into the list; n 0 means no limit.
int zuro_byte_cursor_split_on_char_n(const struct zuro_byte_cursor* input_str, char split_on, size_t n,
                                     struct zuro_array_list* output);
int zuro_byte_cursor_split_on_char(const struct zuro_byte_cursor* input_str, char split_on,
                                   struct zuro_array_list* output);

// Number parsing: the whole cursor must be digits.
int zuro_byte_cursor_utf8_parse_u64(struct zuro_byte_cursor cursor, uint64_t* dst);
int zuro_byte_cursor_utf8_parse_u64_hex(struct zuro_byte_cursor cursor, uint64_t* dst);
int zuro_byte_cursor_utf8_parse_i64(struct zuro_byte_cursor cursor, int64_t* dst);

// Random bytes from the operating system's generator, written after the used bytes.
int zuro_device_random_buffer_append(struct zuro_byte_buf* output, size_t n);
int zuro_device_random_buffer(struct zuro_byte_buf* output);

#ifdef __cplusplus
}
#endif
