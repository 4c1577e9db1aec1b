/*
 * Builds strings as single blocks that hold the allocator, the length and the terminated text, and
 * compares, converts and releases them. The creation functions for plain text end in
 * zuro_string_new_from_array, while the two UTF conversions first measure the output, then
 * allocate once and fill. The allocator stored in the block decides ownership: destruction
 * releases through it, and a string without one is left alone. The character and separator helpers
 * at the end keep no state.
 */
#include "runtime/common/string.h"

#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/assert.h"
#include "runtime/common/checked_math.h"
#include "runtime/common/error.h"
#include "runtime/common/secure_zero.h"

// The header's fields are const so that callers cannot change a string; construction writes them once.
struct zuro_string_storage {
    // Order and types of the fields must match struct zuro_string, because the finished block is
    // cast to it.
    struct zuro_allocator* allocator;
    size_t len;
    uint8_t bytes[];
};

// The writable twin of struct zuro_wstring, under the same layout rule; len counts 16-bit units,
// not bytes.
struct zuro_wstring_storage {
    struct zuro_allocator* allocator;
    size_t len;
    uint16_t bytes[];
};

struct zuro_string* zuro_string_new_from_array(struct zuro_allocator* allocator, const uint8_t* bytes, size_t len) {
    ZURO_PRECONDITION(allocator);
    size_t size = 0;
    // The 1 is for the terminator: "hello" needs the header plus 6 bytes. A length that would
    // overflow the sum gives null before anything is allocated.
    if (zuro_add_size_checked(sizeof(struct zuro_string_storage) + 1, len, &size)) {
        return NULL;
    }
    struct zuro_string_storage* str = zuro_mem_acquire(allocator, size);
    str->allocator = allocator;
    str->len = len;
    // An empty string may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (len > 0) {
        memcpy(str->bytes, bytes, len);
    }
    // len leaves the terminator out. Text with a NUL inside keeps its full len, though readers of
    // the C string stop at the first one.
    str->bytes[len] = '\0';
    return (struct zuro_string*)str;
}

struct zuro_string* zuro_string_new_from_c_str(struct zuro_allocator* allocator, const char* c_str) {
    ZURO_PRECONDITION(c_str);
    return zuro_string_new_from_array(allocator, (const uint8_t*)c_str, strlen(c_str));
}

// The cursor itself must not be null, but its ptr may be when its len is 0.
struct zuro_string* zuro_string_new_from_cursor(struct zuro_allocator* allocator,
                                                const struct zuro_byte_cursor* cursor) {
    return zuro_string_new_from_array(allocator, cursor->ptr, cursor->len);
}

struct zuro_string* zuro_string_new_from_string(struct zuro_allocator* allocator, const struct zuro_string* str) {
    return zuro_string_new_from_array(allocator, str->bytes, str->len);
}

struct zuro_string* zuro_string_clone_or_reuse(struct zuro_allocator* allocator, const struct zuro_string* str) {
    // No allocator marks static storage, which outlives its users, so sharing the pointer is
    // enough. Callers can pass the result to zuro_string_destroy either way, since that skips
    // strings without an allocator.
    if (str->allocator == NULL) {
        return (struct zuro_string*)str;
    }
    return zuro_string_new_from_string(allocator, str);
}

void zuro_string_destroy(struct zuro_string* str) {
    if (str && str->allocator) {
        zuro_mem_release(str->allocator, str);
    }
}

void zuro_string_destroy_secure(struct zuro_string* str) {
    if (str && str->allocator) {
        // The wipe has to come before the release, as the block may not be touched afterwards. It
        // covers the len text bytes; the header stays intact because the release still reads the
        // allocator from it.
        zuro_secure_zero((void*)str->bytes, str->len);
        zuro_mem_release(str->allocator, str);
    }
}

// The result points into the string and is valid only as long as the string is.
const char* zuro_string_c_str(const struct zuro_string* str) {
    return str ? (const char*)str->bytes : NULL;
}

struct zuro_byte_cursor zuro_byte_cursor_from_string(const struct zuro_string* src) {
    if (!src) {
        return (struct zuro_byte_cursor){0};
    }
    return zuro_byte_cursor_from_array(src->bytes, src->len);
}

bool zuro_string_eq(const struct zuro_string* a, const struct zuro_string* b) {
    // Also settles the case of two nulls, so that the next test only has to catch a single one.
    if (a == b) {
        return true;
    }
    if (!a || !b) {
        return false;
    }
    return zuro_array_eq(a->bytes, a->len, b->bytes, b->len);
}

// Two null pointers are equal, but a null string differs from a cursor that is present and empty.
// The two comparisons below keep the same rule.
bool zuro_string_eq_byte_cursor(const struct zuro_string* str, const struct zuro_byte_cursor* cur) {
    if (!str && !cur) return true;
    if (!str || !cur) return false;
    return zuro_array_eq(str->bytes, str->len, cur->ptr, cur->len);
}

bool zuro_string_eq_byte_cursor_ignore_case(const struct zuro_string* str, const struct zuro_byte_cursor* cur) {
    if (!str && !cur) return true;
    if (!str || !cur) return false;
    return zuro_array_eq_ignore_case(str->bytes, str->len, cur->ptr, cur->len);
}

bool zuro_string_eq_c_str(const struct zuro_string* str, const char* c_str) {
    if (!str && !c_str) return true;
    if (!str || !c_str) return false;
    return zuro_array_eq_c_str(str->bytes, str->len, c_str);
}

int zuro_secure_strlen(const char* str, size_t max_read_len, size_t* str_len) {
    if (!str || !str_len) {
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    // Looks at no more than max_read_len bytes, and the terminator must be among them: "abc" with
    // a limit of 3 fails, with 4 it gives 3. On failure *str_len is left unwritten.
    const char* nul = memchr(str, '\0', max_read_len);
    if (!nul) {
        return zuro_raise_error(ZURO_ERROR_C_STRING_BUFFER_NOT_NULL_TERMINATED);
    }
    *str_len = (size_t)(nul - str);
    return ZURO_OP_SUCCESS;
}

// Decodes one UTF-8 sequence; returns its length, or 0 for a malformed one (overlong forms, surrogates and
// values above U+10FFFF included).
static size_t s_utf8_decode(const uint8_t* p, size_t len, uint32_t* code_point) {
    // Reads the first byte unchecked, so len must be at least 1; both callers loop only while
    // bytes remain.
    uint8_t lead = p[0];
    size_t need;
    uint32_t value;
    uint32_t minimum;
    if (lead < 0x80) {
        *code_point = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        // The lead byte gives the sequence length and the top bits of the value. The minimum is
        // the smallest value that needs this length, which is how overlong forms are caught later:
        // C0 80 yields 0, below 0x80, and is refused.
        need = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        need = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        need = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        // A continuation byte (80 to BF) in lead position ends up here, as do F8 and above.
        return 0;
    }
    if (len < need) {
        return 0;
    }
    for (size_t i = 1; i < need; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits. For E2 82 AC the value goes from 0x2 to 0x82 to
        // 0x20AC.
        value = (value << 6) | (p[i] & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    *code_point = value;
    return need;
}

// Counts the UTF-16 units of valid UTF-8 text; 0 for empty or invalid text, as the platform converter does.
static size_t s_utf16_units_of(const uint8_t* p, size_t len) {
    size_t units = 0;
    size_t i = 0;
    while (i < len) {
        uint32_t cp;
        size_t used = s_utf8_decode(p + i, len - i, &cp);
        if (used == 0) {
            return 0;
        }
        // Code points from 0x10000 up take a surrogate pair, hence two units.
        units += cp >= 0x10000 ? 2 : 1;
        i += used;
    }
    return units;
}

struct zuro_wstring* zuro_string_convert_to_wchar_from_byte_cursor(struct zuro_allocator* allocator,
                                                                   const struct zuro_byte_cursor* to_convert) {
    ZURO_PRECONDITION(to_convert);
    // The whole length is converted: nothing here narrows it to 32 bits.
    size_t units = to_convert->ptr ? s_utf16_units_of(to_convert->ptr, to_convert->len) : 0;
    // Null, empty and malformed input all arrive as 0 and share one error, so no empty wide string
    // is ever produced.
    if (units == 0) {
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return NULL;
    }
    size_t size = 0;
    // One unit more than the text for the terminator, then the header; an overflow in either step
    // gives null.
    if (zuro_mul_size_checked(units + 1, sizeof(uint16_t), &size) ||
        zuro_add_size_checked(size, sizeof(struct zuro_wstring_storage), &size)) {
        return NULL;
    }
    struct zuro_wstring_storage* str = zuro_mem_acquire(allocator, size);
    str->allocator = allocator;
    str->len = units;
    size_t out = 0;
    size_t i = 0;
    while (i < to_convert->len) {
        uint32_t cp = 0;
        size_t used = s_utf8_decode(to_convert->ptr + i, to_convert->len - i, &cp);
        // The measuring pass has already accepted the same bytes with the same decoder. A failure
        // here would mean the text changed in between, and the loop would never advance.
        ZURO_FATAL_ASSERT(used > 0);
        if (cp >= 0x10000) {
            // The remaining 20 bits are split in two halves of ten. U+1F600 becomes 0xF600, whose
            // halves 0x3D and 0x200 give D83D and DE00.
            cp -= 0x10000;
            str->bytes[out++] = (uint16_t)(0xD800 | (cp >> 10));
            str->bytes[out++] = (uint16_t)(0xDC00 | (cp & 0x3FF));
        } else {
            str->bytes[out++] = (uint16_t)cp;
        }
        i += used;
    }
    str->bytes[units] = 0;
    return (struct zuro_wstring*)str;
}

struct zuro_wstring* zuro_string_convert_to_wstring(struct zuro_allocator* allocator,
                                                    const struct zuro_string* to_convert) {
    struct zuro_byte_cursor cursor = zuro_byte_cursor_from_string(to_convert);
    return zuro_string_convert_to_wchar_from_byte_cursor(allocator, &cursor);
}

struct zuro_string* zuro_string_convert_from_wchar_c_str(struct zuro_allocator* allocator, const uint16_t* to_convert) {
    ZURO_FATAL_ASSERT(to_convert);
    size_t bytes = 0;
    size_t i = 0;
    // First pass: checks the surrogates and adds up the UTF-8 size. The input has no length, so it
    // must end in a 0 unit.
    for (; to_convert[i] != 0; ++i) {
        uint16_t unit = to_convert[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // Reading one unit ahead stays within the text: if the high surrogate is the last
            // unit, the next one is the terminator, which fails this test.
            if (to_convert[i + 1] < 0xDC00 || to_convert[i + 1] > 0xDFFF) {
                zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
                return NULL;
            }
            bytes += 4;
            // Skips the low surrogate, which would otherwise be taken for a lone one in the next
            // round.
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
            return NULL;
        } else {
            bytes += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        }
    }
    if (bytes == 0) {
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return NULL;
    }
    size_t size = 0;
    if (zuro_add_size_checked(sizeof(struct zuro_string_storage) + 1, bytes, &size)) {
        return NULL;
    }
    struct zuro_string_storage* str = zuro_mem_acquire(allocator, size);
    str->allocator = allocator;
    str->len = bytes;
    size_t out = 0;
    // Second pass: it must write exactly the bytes counted above, so the size limits here and
    // there have to change together. Surrogates need no further check.
    for (size_t k = 0; to_convert[k] != 0; ++k) {
        uint32_t cp = to_convert[k];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // Undoes the pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written below
            // as F0 9F 98 80.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (to_convert[k + 1] - 0xDC00);
            ++k;
        }
        if (cp < 0x80) {
            str->bytes[out++] = (uint8_t)cp;
        } else if (cp < 0x800) {
            str->bytes[out++] = (uint8_t)(0xC0 | (cp >> 6));
            str->bytes[out++] = (uint8_t)(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            str->bytes[out++] = (uint8_t)(0xE0 | (cp >> 12));
            str->bytes[out++] = (uint8_t)(0x80 | ((cp >> 6) & 0x3F));
            str->bytes[out++] = (uint8_t)(0x80 | (cp & 0x3F));
        } else {
            str->bytes[out++] = (uint8_t)(0xF0 | (cp >> 18));
            str->bytes[out++] = (uint8_t)(0x80 | ((cp >> 12) & 0x3F));
            str->bytes[out++] = (uint8_t)(0x80 | ((cp >> 6) & 0x3F));
            str->bytes[out++] = (uint8_t)(0x80 | (cp & 0x3F));
        }
    }
    str->bytes[bytes] = '\0';
    return (struct zuro_string*)str;
}

void zuro_wstring_destroy(struct zuro_wstring* str) {
    if (str && str->allocator) {
        zuro_mem_release(str->allocator, str);
    }
}

bool zuro_isalpha(uint8_t ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}
bool zuro_isdigit(uint8_t ch) {
    return ch >= '0' && ch <= '9';
}
bool zuro_isalnum(uint8_t ch) {
    return zuro_isalpha(ch) || zuro_isdigit(ch);
}
// 9 to 13 are tab, line feed, vertical tab, form feed and carriage return.
bool zuro_isspace(uint8_t ch) {
    return (ch >= 9 && ch <= 13) || ch == ' ';
}
bool zuro_char_is_space(uint8_t ch) {
    return zuro_isspace(ch);
}
bool zuro_isxdigit(uint8_t ch) {
    return zuro_isdigit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// Indexed by the byte itself; with 256 entries no uint8_t value can fall outside.
static const uint8_t s_tolower_table[256] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  20,  21,
    22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,
    44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  64,  'a',
    'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v', 'w',
    'x', 'y', 'z', 91,  92,  93,  94,  95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109,
    110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131,
    132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 152, 153,
    154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175,
    176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191, 192, 193, 194, 195, 196, 197,
    198, 199, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218, 219,
    220, 221, 222, 223, 224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239, 240, 241,
    242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255,
};

const uint8_t* zuro_lookup_table_to_lower_get(void) {
    return s_tolower_table;
}

bool zuro_is_any_directory_separator(char value) {
    return value == '\\' || value == '/';
}

char zuro_get_platform_directory_separator(void) {
    return '/';
}

void zuro_normalize_directory_separator(struct zuro_byte_buf* path) {
    ZURO_PRECONDITION(zuro_byte_buf_is_valid(path));
    char separator = zuro_get_platform_directory_separator();
    // Replaces one byte by one byte in place, so the length stays the same. Multi-byte UTF-8
    // characters are untouched, as all their bytes are above 127.
    for (size_t i = 0; i < path->len; ++i) {
        if (zuro_is_any_directory_separator((char)path->buffer[i])) {
            path->buffer[i] = (uint8_t)separator;
        }
    }
}
