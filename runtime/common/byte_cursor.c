/*
 * Reads, trims, compares, searches, splits and parses byte ranges through cursors, which are
 * pointer and length pairs that borrow memory and own none. The fixed-width readers all go through
 * zuro_byte_cursor_read, which takes its bytes with zuro_byte_cursor_advance, so a read that does
 * not fit leaves a valid cursor where it was. The trim and compare functions leave their inputs
 * alone and return new cursors or results. Splitting is an iteration whose only state is the
 * previous piece, held by the caller. The parsers take their cursor by value, so the caller's copy
 * does not move.
 */
#include <string.h>

#include "runtime/common/array_list.h"
#include "runtime/common/byte_buf.h"
#include "runtime/common/error.h"
#include "runtime/common/string.h"

// The highest bit of size_t, 1 << 63 where size_t has 64 bits. Advance refuses a length with this
// bit set, even if the cursor claims to be that long.
#define SIZE_BITS_TOP ((size_t)1 << (sizeof(size_t) * 8 - 1))

// The cursor points at the caller's bytes, so they must outlive it. The cast only drops const to
// suit the field type.
struct zuro_byte_cursor zuro_byte_cursor_from_array(const void* bytes, size_t len) {
    struct zuro_byte_cursor cursor = {.len = len, .ptr = (uint8_t*)bytes};
    return cursor;
}

// Covers the buffer's used length at the time of the call; a later append or reallocation is not
// reflected in the cursor.
struct zuro_byte_cursor zuro_byte_cursor_from_buf(const struct zuro_byte_buf* buf) {
    struct zuro_byte_cursor cursor = {.len = buf->len, .ptr = buf->buffer};
    return cursor;
}

// A null string gives a null pointer with length 0, which zuro_byte_cursor_is_valid accepts. The
// terminator is not counted, so "abc" gives length 3.
struct zuro_byte_cursor zuro_byte_cursor_from_c_str(const char* c_str) {
    struct zuro_byte_cursor cursor = {.len = c_str ? strlen(c_str) : 0, .ptr = (uint8_t*)c_str};
    return cursor;
}

// A null pointer is allowed only together with length 0; a null cursor argument is itself invalid.
bool zuro_byte_cursor_is_valid(const struct zuro_byte_cursor* cursor) {
    return cursor && (cursor->ptr != NULL || cursor->len == 0);
}

// The advanced position and length are chosen by masking with a word derived from the bounds test, so that
// the length of secret input does not steer a branch.
struct zuro_byte_cursor zuro_byte_cursor_advance(struct zuro_byte_cursor* cursor, size_t len) {
    // The comparison yields 1 or 0, and subtracting that from 0 gives a word of all ones or all
    // zeros. With 5 bytes left, a len of 3 gives all ones and so a slice of 3 with 2 left over; a
    // len of 6 gives zero, so the slice is null and the cursor stays put.
    size_t fits = (size_t)0 - (size_t)((len <= cursor->len) & ((len & SIZE_BITS_TOP) == 0));
    struct zuro_byte_cursor taken;
    taken.len = len & fits;
    taken.ptr = (uint8_t*)((uintptr_t)cursor->ptr & fits);
    // The pointer is null if the length did not fit or if the cursor had no memory to begin with;
    // either way the slice is reported as empty.
    if (taken.ptr == NULL) {
        taken.len = 0;
    }
    size_t step = len & fits;
    cursor->len -= step;
    // Keeps arithmetic off a null pointer, so an empty null cursor can be advanced by 0.
    if (cursor->ptr) {
        cursor->ptr += step;
    }
    return taken;
}

// All or nothing: when fewer than len bytes remain, dest is not written and the cursor does not
// move.
bool zuro_byte_cursor_read(struct zuro_byte_cursor* cur, void* dest, size_t len) {
    // Needed because advancing a null cursor by 0 returns a null slice, which the test below would
    // take for a failure.
    if (len == 0) {
        return true;
    }
    struct zuro_byte_cursor slice = zuro_byte_cursor_advance(cur, len);
    if (slice.ptr == NULL) {
        return false;
    }
    memcpy(dest, slice.ptr, len);
    return true;
}

bool zuro_byte_cursor_read_u8(struct zuro_byte_cursor* cur, uint8_t* var) {
    return zuro_byte_cursor_read(cur, var, 1);
}

// Width may be at most 8, the size of the local array. Each step shifts the earlier bytes up, so
// 01 02 becomes 0x0102, or 258. On failure value is left unwritten.
static bool s_read_be(struct zuro_byte_cursor* cur, size_t width, uint64_t* value) {
    uint8_t bytes[8];
    if (!zuro_byte_cursor_read(cur, bytes, width)) {
        return false;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) {
        v = (v << 8) | bytes[i];
    }
    *value = v;
    return true;
}

// Same contract as s_read_be, but the bytes are folded in from last to first, so 01 02 becomes
// 0x0201, or 513.
static bool s_read_le(struct zuro_byte_cursor* cur, size_t width, uint64_t* value) {
    uint8_t bytes[8];
    if (!zuro_byte_cursor_read(cur, bytes, width)) {
        return false;
    }
    uint64_t v = 0;
    for (size_t i = width; i > 0; --i) {
        v = (v << 8) | bytes[i - 1];
    }
    *value = v;
    return true;
}

// Goes through a 64-bit local so that var is written only on success; the narrowing loses nothing
// because only two bytes were read.
bool zuro_byte_cursor_read_be16(struct zuro_byte_cursor* cur, uint16_t* var) {
    uint64_t v;
    if (!s_read_be(cur, 2, &v)) return false;
    *var = (uint16_t)v;
    return true;
}

// Three bytes fill the low 24 bits, so the result lies between 0 and 0xFFFFFF.
bool zuro_byte_cursor_read_be24(struct zuro_byte_cursor* cur, uint32_t* var) {
    uint64_t v;
    if (!s_read_be(cur, 3, &v)) return false;
    *var = (uint32_t)v;
    return true;
}

bool zuro_byte_cursor_read_be32(struct zuro_byte_cursor* cur, uint32_t* var) {
    uint64_t v;
    if (!s_read_be(cur, 4, &v)) return false;
    *var = (uint32_t)v;
    return true;
}

bool zuro_byte_cursor_read_be64(struct zuro_byte_cursor* cur, uint64_t* var) {
    return s_read_be(cur, 8, var);
}

bool zuro_byte_cursor_read_le16(struct zuro_byte_cursor* cur, uint16_t* var) {
    uint64_t v;
    if (!s_read_le(cur, 2, &v)) return false;
    *var = (uint16_t)v;
    return true;
}

bool zuro_byte_cursor_read_le32(struct zuro_byte_cursor* cur, uint32_t* var) {
    uint64_t v;
    if (!s_read_le(cur, 4, &v)) return false;
    *var = (uint32_t)v;
    return true;
}

// The value is cut to 32 unsigned bits before it is reinterpreted as signed, so FE FF FF FF reads
// as 0xFFFFFFFE and becomes -2.
bool zuro_byte_cursor_read_i32_le(struct zuro_byte_cursor* cur, int32_t* var) {
    uint64_t v;
    if (!s_read_le(cur, 4, &v)) return false;
    *var = (int32_t)(uint32_t)v;
    return true;
}

// Digits map to 0 through 15 in either letter case, which leaves -1 free to mark any other byte.
static int s_hex_value(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes two hex characters into one byte: "7f" gives 7 << 4 | 15, or 127. Both characters are
// checked before the cursor advances, so a failed call consumes nothing.
bool zuro_byte_cursor_read_hex_u8(struct zuro_byte_cursor* cur, uint8_t* var) {
    if (cur->len < 2) {
        return false;
    }
    int hi = s_hex_value(cur->ptr[0]);
    int lo = s_hex_value(cur->ptr[1]);
    if (hi < 0 || lo < 0) {
        return false;
    }
    *var = (uint8_t)((hi << 4) | lo);
    zuro_byte_cursor_advance(cur, 2);
    return true;
}

// Returns a narrower view of the same memory. If every byte matches, the result has length 0 and
// points just past the source's end.
struct zuro_byte_cursor zuro_byte_cursor_left_trim_pred(const struct zuro_byte_cursor* source,
                                                        zuro_byte_predicate_fn* predicate) {
    struct zuro_byte_cursor trimmed = *source;
    while (trimmed.len > 0 && predicate(*trimmed.ptr)) {
        trimmed.ptr++;
        trimmed.len--;
    }
    return trimmed;
}

// Only the length shrinks; the pointer stays at the source's start even when everything is
// trimmed.
struct zuro_byte_cursor zuro_byte_cursor_right_trim_pred(const struct zuro_byte_cursor* source,
                                                         zuro_byte_predicate_fn* predicate) {
    struct zuro_byte_cursor trimmed = *source;
    while (trimmed.len > 0 && predicate(trimmed.ptr[trimmed.len - 1])) {
        trimmed.len--;
    }
    return trimmed;
}

struct zuro_byte_cursor zuro_byte_cursor_trim_pred(const struct zuro_byte_cursor* source,
                                                   zuro_byte_predicate_fn* predicate) {
    struct zuro_byte_cursor left = zuro_byte_cursor_left_trim_pred(source, predicate);
    return zuro_byte_cursor_right_trim_pred(&left, predicate);
}

// An empty cursor satisfies any predicate, since no byte is there to fail it.
bool zuro_byte_cursor_satisfies_pred(const struct zuro_byte_cursor* source, zuro_byte_predicate_fn* predicate) {
    for (size_t i = 0; i < source->len; ++i) {
        if (!predicate(source->ptr[i])) {
            return false;
        }
    }
    return true;
}

bool zuro_byte_cursor_starts_with(const struct zuro_byte_cursor* input, const struct zuro_byte_cursor* prefix) {
    if (input->len < prefix->len) {
        return false;
    }
    // An empty prefix matches any input, and the length test also keeps memcmp away from the null
    // pointer an empty cursor may hold.
    return prefix->len == 0 || memcmp(input->ptr, prefix->ptr, prefix->len) == 0;
}

bool zuro_byte_cursor_starts_with_ignore_case(const struct zuro_byte_cursor* input,
                                              const struct zuro_byte_cursor* prefix) {
    if (input->len < prefix->len) {
        return false;
    }
    // Passing the prefix length for both sides limits the comparison to the first bytes of the
    // input.
    return zuro_array_eq_ignore_case(input->ptr, prefix->len, prefix->ptr, prefix->len);
}

bool zuro_array_eq(const void* array_a, size_t len_a, const void* array_b, size_t len_b) {
    if (len_a != len_b) {
        return false;
    }
    return len_a == 0 || memcmp(array_a, array_b, len_a) == 0;
}

// Bytes are compared after mapping through the lower-case table, so the table alone decides which
// bytes count as equal.
bool zuro_array_eq_ignore_case(const void* array_a, size_t len_a, const void* array_b, size_t len_b) {
    if (len_a != len_b) {
        return false;
    }
    const uint8_t* lower = zuro_lookup_table_to_lower_get();
    const uint8_t* a = array_a;
    const uint8_t* b = array_b;
    for (size_t i = 0; i < len_a; ++i) {
        if (lower[a[i]] != lower[b[i]]) {
            return false;
        }
    }
    return true;
}

// Compares without measuring c_str first. The terminator test inside the loop stops the scan from
// running past a shorter string, and it also means a zero byte in the array never matches. The
// final test rejects a longer string: array "ab" against "abc" passes the loop and then fails on
// 'c'.
bool zuro_array_eq_c_str(const void* array, size_t array_len, const char* c_str) {
    const uint8_t* bytes = array;
    const uint8_t* text = (const uint8_t*)c_str;
    for (size_t i = 0; i < array_len; ++i) {
        if (text[i] == '\0' || text[i] != bytes[i]) {
            return false;
        }
    }
    return text[array_len] == '\0';
}

// Works as zuro_array_eq_c_str does, with both bytes folded to lower case; the terminator is
// tested on the raw byte.
bool zuro_array_eq_c_str_ignore_case(const void* array, size_t array_len, const char* c_str) {
    const uint8_t* lower = zuro_lookup_table_to_lower_get();
    const uint8_t* bytes = array;
    const uint8_t* text = (const uint8_t*)c_str;
    for (size_t i = 0; i < array_len; ++i) {
        if (text[i] == '\0' || lower[text[i]] != lower[bytes[i]]) {
            return false;
        }
    }
    return text[array_len] == '\0';
}

bool zuro_byte_cursor_eq(const struct zuro_byte_cursor* a, const struct zuro_byte_cursor* b) {
    return zuro_array_eq(a->ptr, a->len, b->ptr, b->len);
}

bool zuro_byte_cursor_eq_ignore_case(const struct zuro_byte_cursor* a, const struct zuro_byte_cursor* b) {
    return zuro_array_eq_ignore_case(a->ptr, a->len, b->ptr, b->len);
}

bool zuro_byte_cursor_eq_c_str(const struct zuro_byte_cursor* cursor, const char* c_str) {
    return zuro_array_eq_c_str(cursor->ptr, cursor->len, c_str);
}

bool zuro_byte_cursor_eq_c_str_ignore_case(const struct zuro_byte_cursor* cursor, const char* c_str) {
    return zuro_array_eq_c_str_ignore_case(cursor->ptr, cursor->len, c_str);
}

bool zuro_byte_cursor_eq_byte_buf(const struct zuro_byte_cursor* cursor, const struct zuro_byte_buf* buf) {
    return zuro_array_eq(cursor->ptr, cursor->len, buf->buffer, buf->len);
}

bool zuro_byte_buf_eq(const struct zuro_byte_buf* a, const struct zuro_byte_buf* b) {
    return zuro_array_eq(a->buffer, a->len, b->buffer, b->len);
}

bool zuro_byte_buf_eq_c_str(const struct zuro_byte_buf* buf, const char* c_str) {
    return zuro_array_eq_c_str(buf->buffer, buf->len, c_str);
}

// Only the sign of the result has meaning, because a difference is returned straight from memcmp.
// If the common part is equal, the shorter cursor sorts first, so "ab" comes before "abc".
int zuro_byte_cursor_compare_lexical(const struct zuro_byte_cursor* lhs, const struct zuro_byte_cursor* rhs) {
    size_t common = lhs->len < rhs->len ? lhs->len : rhs->len;
    if (common > 0) {
        int result = memcmp(lhs->ptr, rhs->ptr, common);
        if (result != 0) {
            return result;
        }
    }
    if (lhs->len == rhs->len) return 0;
    return lhs->len < rhs->len ? -1 : 1;
}

// Orders by the mapped bytes rather than the raw ones. The table is indexed by arbitrary byte
// values, so it needs 256 entries.
int zuro_byte_cursor_compare_lookup(const struct zuro_byte_cursor* lhs, const struct zuro_byte_cursor* rhs,
                                    const uint8_t* lookup_table) {
    size_t common = lhs->len < rhs->len ? lhs->len : rhs->len;
    for (size_t i = 0; i < common; ++i) {
        uint8_t a = lookup_table[lhs->ptr[i]];
        uint8_t b = lookup_table[rhs->ptr[i]];
        if (a != b) {
            return a < b ? -1 : 1;
        }
    }
    if (lhs->len == rhs->len) return 0;
    return lhs->len < rhs->len ? -1 : 1;
}

// On success first_find runs from the match to the end of the input, not just over the matched
// bytes. On failure it is not written. An empty to_find is an error of its own, not a match at the
// start.
int zuro_byte_cursor_find_exact(const struct zuro_byte_cursor* input_str, const struct zuro_byte_cursor* to_find,
                                struct zuro_byte_cursor* first_find) {
    if (to_find->len > input_str->len) {
        return zuro_raise_error(ZURO_ERROR_STRING_MATCH_NOT_FOUND);
    }
    if (to_find->len < 1) {
        return zuro_raise_error(ZURO_ERROR_SHORT_BUFFER);
    }
    struct zuro_byte_cursor working = *input_str;
    while (working.len >= to_find->len) {
        // Jumps to the next byte that could start a match, so the full comparison runs only at
        // those places.
        uint8_t* first = memchr(working.ptr, to_find->ptr[0], working.len);
        if (!first) {
            break;
        }
        zuro_byte_cursor_advance(&working, (size_t)(first - working.ptr));
        // The jump may leave too few bytes for a whole match, and the memcmp below would then read
        // past the input.
        if (working.len < to_find->len) {
            break;
        }
        if (memcmp(working.ptr, to_find->ptr, to_find->len) == 0) {
            *first_find = working;
            return ZURO_OP_SUCCESS;
        }
        // Moves on by one byte only, so that overlapping candidates are tried: searching "aab" for
        // "ab" fails at offset 0 and succeeds at offset 1.
        zuro_byte_cursor_advance(&working, 1);
    }
    return zuro_raise_error(ZURO_ERROR_STRING_MATCH_NOT_FOUND);
}

// The caller starts with a zeroed substr and passes it back unchanged on each call, because its
// position within input_str is the only record of progress. Splitting "a,,b" on "," yields "a", an
// empty piece and "b", then false with substr zeroed again.
bool zuro_byte_cursor_next_split_on_cursor(const struct zuro_byte_cursor* input_str,
                                           const struct zuro_byte_cursor* split_on, struct zuro_byte_cursor* substr) {
    // A null input yields one empty piece; its static pointer marks that the first call has happened.
    static uint8_t s_empty[1] = {0};
    if (input_str->ptr == NULL) {
        if (substr->ptr == NULL) {
            *substr = (struct zuro_byte_cursor){.len = 0, .ptr = s_empty};
            return true;
        }
        *substr = (struct zuro_byte_cursor){0};
        return false;
    }
    if (substr->ptr == NULL) {
        *substr = *input_str;
    } else {
        // Offset just past the previous piece and its separator. An offset equal to the input
        // length still yields a final empty piece, so "a," gives "a" and "". After the last piece
        // the sum exceeds the length, which ends the iteration.
        size_t consumed = (size_t)(substr->ptr - input_str->ptr) + substr->len + split_on->len;
        if (consumed > input_str->len) {
            *substr = (struct zuro_byte_cursor){0};
            return false;
        }
        substr->ptr = input_str->ptr + consumed;
        substr->len = input_str->len - consumed;
    }
    struct zuro_byte_cursor found;
    // Must be taken before the search, since a search that finds nothing raises an error of its
    // own.
    int last_error = zuro_last_error();
    if (zuro_byte_cursor_find_exact(substr, split_on, &found) == ZURO_OP_SUCCESS) {
        substr->len = (size_t)(found.ptr - substr->ptr);
    } else {
        // Running out of separators is the normal end of the iteration, not an error of the caller's.
        zuro_raise_error(last_error);
    }
    return true;
}

bool zuro_byte_cursor_next_split(const struct zuro_byte_cursor* input_str, char split_on,
                                 struct zuro_byte_cursor* substr) {
    uint8_t separator = (uint8_t)split_on;
    struct zuro_byte_cursor split_cursor = {.len = 1, .ptr = &separator};
    return zuro_byte_cursor_next_split_on_cursor(input_str, &split_cursor, substr);
}

// Makes at most n splits, so at most n + 1 pieces, with n == 0 meaning no limit. If a push fails,
// the pieces already added remain in output.
int zuro_byte_cursor_split_on_char_n(const struct zuro_byte_cursor* input_str, char split_on, size_t n,
                                     struct zuro_array_list* output) {
    size_t splits = 0;
    struct zuro_byte_cursor piece = {0};
    while (zuro_byte_cursor_next_split(input_str, split_on, &piece)) {
        bool last = n != 0 && splits == n;
        if (last) {
            // Once n splits are made, the piece is stretched over the rest of the input,
            // separators included: "a,b,c" with n = 1 gives "a" and "b,c".
            piece.len = input_str->len - (size_t)(piece.ptr - input_str->ptr);
        }
        if (zuro_array_list_push_back(output, &piece)) {
            return zuro_raise_error(ZURO_ERROR_LIST_EXCEEDS_MAX_SIZE);
        }
        if (last) {
            break;
        }
        ++splits;
    }
    return ZURO_OP_SUCCESS;
}

int zuro_byte_cursor_split_on_char(const struct zuro_byte_cursor* input_str, char split_on,
                                   struct zuro_array_list* output) {
    return zuro_byte_cursor_split_on_char_n(input_str, split_on, 0, output);
}

// Accepts decimal digits only, with no sign, space or empty input. The result is stored after the
// whole input has passed, so dst holds 0 on every failure.
int zuro_byte_cursor_utf8_parse_u64(struct zuro_byte_cursor cursor, uint64_t* dst) {
    *dst = 0;
    if (cursor.len == 0) {
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    uint64_t value = 0;
    for (size_t i = 0; i < cursor.len; ++i) {
        uint8_t c = cursor.ptr[i];
        if (c < '0' || c > '9') {
            return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        }
        // Both steps can overflow: 18446744073709551615 is accepted, while a last digit of 6
        // passes the multiplication and fails in the addition.
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, (uint64_t)(c - '0'), &value)) {
            return zuro_raise_error(ZURO_ERROR_OVERFLOW_DETECTED);
        }
    }
    *dst = value;
    return ZURO_OP_SUCCESS;
}

// Takes bare hex digits in either case; a "0x" prefix fails on the 'x'. As in the decimal parser,
// dst is 0 on failure.
int zuro_byte_cursor_utf8_parse_u64_hex(struct zuro_byte_cursor cursor, uint64_t* dst) {
    *dst = 0;
    if (cursor.len == 0) {
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    uint64_t value = 0;
    for (size_t i = 0; i < cursor.len; ++i) {
        int digit = s_hex_value(cursor.ptr[i]);
        if (digit < 0) {
            return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        }
        // A value above UINT64_MAX >> 4 already uses its top four bits, which the next shift would
        // lose. Testing the value instead of counting digits lets any number of leading zeros
        // through.
        if (value > (UINT64_MAX >> 4)) {
            return zuro_raise_error(ZURO_ERROR_OVERFLOW_DETECTED);
        }
        value = (value << 4) | (uint64_t)digit;
    }
    *dst = value;
    return ZURO_OP_SUCCESS;
}

// Strips one optional '-' and leaves the digits to the unsigned parser, so a lone "-" and a
// leading '+' are both rejected.
int zuro_byte_cursor_utf8_parse_i64(struct zuro_byte_cursor cursor, int64_t* dst) {
    *dst = 0;
    bool negative = cursor.len > 0 && cursor.ptr[0] == '-';
    if (negative) {
        zuro_byte_cursor_advance(&cursor, 1);
    }
    uint64_t magnitude = 0;
    if (zuro_byte_cursor_utf8_parse_u64(cursor, &magnitude)) {
        return ZURO_OP_ERR;
    }
    if (negative) {
        // The negative range reaches one further than the positive, to a magnitude of
        // 9223372036854775808. That magnitude does not fit in int64_t, so it is mapped to
        // INT64_MIN directly instead of being negated.
        if (magnitude > (uint64_t)INT64_MAX + 1) {
            return zuro_raise_error(ZURO_ERROR_OVERFLOW_DETECTED);
        }
        *dst = magnitude == (uint64_t)INT64_MAX + 1 ? INT64_MIN : -(int64_t)magnitude;
    } else {
        if (magnitude > (uint64_t)INT64_MAX) {
            return zuro_raise_error(ZURO_ERROR_OVERFLOW_DETECTED);
        }
        *dst = (int64_t)magnitude;
    }
    return ZURO_OP_SUCCESS;
}
