#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "runtime/common/byte_buf.h"

// Immutable, length-prefixed, NUL-terminated runtime strings that carry their allocator (none for strings
// in static storage), UTF-8 <-> UTF-16 conversion, ASCII character classes and path separators.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;

struct zuro_string {
    struct zuro_allocator* const allocator;
    const size_t len;
    // len + 1 bytes, the last one NUL.
    const uint8_t bytes[];
};

struct zuro_wstring {
    struct zuro_allocator* const allocator;
    const size_t len;
    // len + 1 UTF-16 units, the last one 0.
    const uint16_t bytes[];
};

struct zuro_string* zuro_string_new_from_array(struct zuro_allocator* allocator, const uint8_t* bytes, size_t len);
struct zuro_string* zuro_string_new_from_c_str(struct zuro_allocator* allocator, const char* c_str);
struct zuro_string* zuro_string_new_from_cursor(struct zuro_allocator* allocator,
                                                const struct zuro_byte_cursor* cursor);
struct zuro_string* zuro_string_new_from_string(struct zuro_allocator* allocator, const struct zuro_string* str);
// A static string (no allocator) is returned itself; any other is copied.
struct zuro_string* zuro_string_clone_or_reuse(struct zuro_allocator* allocator, const struct zuro_string* str);
// The name other layers use for zuro_string_clone_or_reuse.
#define zuro_string_copy_or_keep zuro_string_clone_or_reuse
void zuro_string_destroy(struct zuro_string* str);
void zuro_string_destroy_secure(struct zuro_string* str);
const char* zuro_string_c_str(const struct zuro_string* str);
struct zuro_byte_cursor zuro_byte_cursor_from_string(const struct zuro_string* src);

bool zuro_string_eq(const struct zuro_string* a, const struct zuro_string* b);
bool zuro_string_eq_byte_cursor(const struct zuro_string* str, const struct zuro_byte_cursor* cur);
bool zuro_string_eq_byte_cursor_ignore_case(const struct zuro_string* str, const struct zuro_byte_cursor* cur);
bool zuro_string_eq_c_str(const struct zuro_string* str, const char* c_str);
int zuro_secure_strlen(const char* str, size_t max_read_len, size_t* str_len);

// A runtime string in static storage: ZURO_STATIC_STRING_FROM_LITERAL(s_name, "text").
#define ZURO_STATIC_STRING_FROM_LITERAL(name, literal) \
    static const struct {                              \
        struct zuro_allocator* const allocator;        \
        const size_t len;                              \
        const uint8_t bytes[sizeof(literal)];          \
    } name##_s = {NULL, sizeof(literal) - 1, literal}; \
    static const struct zuro_string* name = (const struct zuro_string*)(&name##_s)

// UTF-8 <-> UTF-16. Empty or invalid input raises ZURO_ERROR_INVALID_ARGUMENT and gives null.
struct zuro_wstring* zuro_string_convert_to_wchar_from_byte_cursor(struct zuro_allocator* allocator,
                                                                   const struct zuro_byte_cursor* to_convert);
struct zuro_wstring* zuro_string_convert_to_wstring(struct zuro_allocator* allocator,
                                                    const struct zuro_string* to_convert);
struct zuro_string* zuro_string_convert_from_wchar_c_str(struct zuro_allocator* allocator, const uint16_t* to_convert);
void zuro_wstring_destroy(struct zuro_wstring* str);

// ASCII classes: any byte above 127 is in no class.
bool zuro_isalnum(uint8_t ch);
bool zuro_isalpha(uint8_t ch);
bool zuro_isdigit(uint8_t ch);
bool zuro_isspace(uint8_t ch);
bool zuro_isxdigit(uint8_t ch);
// The name other layers use for zuro_isspace.
bool zuro_char_is_space(uint8_t ch);

// Maps A-Z to a-z and every other byte to itself.
const uint8_t* zuro_lookup_table_to_lower_get(void);

bool zuro_is_any_directory_separator(char value);
char zuro_get_platform_directory_separator(void);
void zuro_normalize_directory_separator(struct zuro_byte_buf* path);

#ifdef __cplusplus
}
#endif
