/*
 * Checks the runtime strings from creation to release, the conversion to UTF-16 and back, and the
 * character and path helpers. Ownership is checked with a counting allocator and by comparing
 * pointers, failures by the return value and, in several cases, the last error as well. The
 * character classes are compared with plain range tests over all 256 byte values.
 */
#include "runtime/common/string.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/testing/counting_allocator.h"

namespace {

ZURO_STATIC_STRING_FROM_LITERAL(s_static_name, "static-name");

TEST(String, CreationComparisonAndRelease) {
    runtime_testing::CountingAllocator counting;
    zuro_string* a = zuro_string_new_from_c_str(counting.get(), "hello");
    ASSERT_NE(a, nullptr);
    // len excludes the terminator, which sits just behind the text at index 5.
    EXPECT_EQ(a->len, 5u);
    EXPECT_EQ(a->bytes[5], 0);
    zuro_byte_cursor cursor = zuro_byte_cursor_from_c_str("HELLO");
    zuro_string* b = zuro_string_new_from_cursor(counting.get(), &cursor);
    // The strings differ in case only, so the exact comparisons must fail and the one that ignores
    // case must succeed.
    EXPECT_FALSE(zuro_string_eq(a, b));
    EXPECT_TRUE(zuro_string_eq_byte_cursor_ignore_case(a, &cursor));
    EXPECT_FALSE(zuro_string_eq_byte_cursor(a, &cursor));
    zuro_string* c = zuro_string_new_from_string(counting.get(), a);
    EXPECT_TRUE(zuro_string_eq(a, c));
    EXPECT_TRUE(zuro_string_eq_c_str(c, "hello"));
    EXPECT_FALSE(zuro_string_eq(a, nullptr));
    EXPECT_TRUE(zuro_string_eq(nullptr, nullptr));
    EXPECT_TRUE(zuro_string_eq_c_str(nullptr, nullptr));
    EXPECT_FALSE(zuro_string_eq_c_str(nullptr, "x"));
    zuro_string_destroy(a);
    zuro_string_destroy_secure(b);
    zuro_string_destroy(c);
    zuro_string_destroy(nullptr);
    // Both ways of destroying must give their block back, and destroying null must not disturb the
    // count.
    EXPECT_EQ(counting.outstanding, 0u);
}

TEST(String, CloneOrReuseKeepsStaticStrings) {
    zuro_string* reused = zuro_string_clone_or_reuse(zuro_default_allocator(), s_static_name);
    EXPECT_EQ(reused, s_static_name);
    // Has to do nothing: the string lies in static storage and has no allocator to release it
    // through.
    zuro_string_destroy(reused);
    zuro_string* owned = zuro_string_new_from_c_str(zuro_default_allocator(), "owned");
    zuro_string* copy = zuro_string_copy_or_keep(zuro_default_allocator(), owned);
    // An owned string must give a second block; with a shared one, the two calls to destroy below
    // would release the same memory twice.
    EXPECT_NE(copy, owned);
    EXPECT_TRUE(zuro_string_eq(copy, owned));
    zuro_string_destroy(owned);
    zuro_string_destroy(copy);
    zuro_byte_cursor empty = zuro_byte_cursor_from_string(nullptr);
    EXPECT_EQ(empty.ptr, nullptr);
    EXPECT_EQ(empty.len, 0u);
}

TEST(String, SecureStrlen) {
    size_t len = 0;
    EXPECT_EQ(zuro_secure_strlen("abc", 10, &len), ZURO_OP_SUCCESS);
    EXPECT_EQ(len, 3u);
    // The limit of 3 ends just before the terminator, so the text counts as unterminated although
    // a NUL follows.
    EXPECT_EQ(zuro_secure_strlen("abc", 3, &len), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_C_STRING_BUFFER_NOT_NULL_TERMINATED);
    EXPECT_EQ(zuro_secure_strlen(nullptr, 3, &len), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
}

TEST(String, Utf16RoundTrip) {
    // "aé€😀": one, two, three and four UTF-8 bytes; the last needs a surrogate pair.
    const char* text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    zuro_byte_cursor cursor = zuro_byte_cursor_from_c_str(text);
    zuro_wstring* wide = zuro_string_convert_to_wchar_from_byte_cursor(zuro_default_allocator(), &cursor);
    ASSERT_NE(wide, nullptr);
    // One unit each for the first three characters and two for the last make 5.
    ASSERT_EQ(wide->len, 5u);
    EXPECT_EQ(wide->bytes[0], u'a');
    EXPECT_EQ(wide->bytes[1], 0xE9);
    EXPECT_EQ(wide->bytes[2], 0x20AC);
    EXPECT_EQ(wide->bytes[3], 0xD83D);
    EXPECT_EQ(wide->bytes[4], 0xDE00);
    EXPECT_EQ(wide->bytes[5], 0);
    // Works on the bare units and finds the end by the terminator checked above, not by len.
    zuro_string* back = zuro_string_convert_from_wchar_c_str(zuro_default_allocator(), wide->bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(zuro_string_eq_c_str(back, text));
    zuro_string_destroy(back);
    zuro_wstring_destroy(wide);
}

TEST(String, Utf16ConversionRefusesEmptyAndInvalidInput) {
    zuro_byte_cursor empty = zuro_byte_cursor_from_c_str("");
    EXPECT_EQ(zuro_string_convert_to_wchar_from_byte_cursor(zuro_default_allocator(), &empty), nullptr);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    // C3 announces a two-byte sequence, but the text ends there. The valid "a" before it must not
    // come back as a partial result.
    zuro_byte_cursor invalid = zuro_byte_cursor_from_c_str("a\xC3");
    EXPECT_EQ(zuro_string_convert_to_wchar_from_byte_cursor(zuro_default_allocator(), &invalid), nullptr);
    // A null string turns into an empty cursor and is refused in the same way.
    EXPECT_EQ(zuro_string_convert_to_wstring(zuro_default_allocator(), nullptr), nullptr);
    // D800 must be followed by a unit from DC00 to DFFF, and "a" is not one.
    const uint16_t lone_surrogate[] = {0xD800, u'a', 0};
    EXPECT_EQ(zuro_string_convert_from_wchar_c_str(zuro_default_allocator(), lone_surrogate), nullptr);
}

TEST(String, CharacterClassesAreAsciiOnly) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int c = 0; c < 256; ++c) {
        const auto byte = static_cast<uint8_t>(c);
        bool ascii_alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool ascii_digit = c >= '0' && c <= '9';
        EXPECT_EQ(zuro_isalpha(byte), ascii_alpha) << c;
        EXPECT_EQ(zuro_isdigit(byte), ascii_digit) << c;
        EXPECT_EQ(zuro_isalnum(byte), ascii_alpha || ascii_digit) << c;
        EXPECT_EQ(zuro_isspace(byte), (c >= 9 && c <= 13) || c == ' ') << c;
        EXPECT_EQ(zuro_isxdigit(byte), ascii_digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) << c;
        // Upper and lower case lie 32 apart in ASCII, as 'A' is 65 and 'a' is 97.
        int lowered = (c >= 'A' && c <= 'Z') ? c + 32 : c;
        EXPECT_EQ(zuro_lookup_table_to_lower_get()[c], lowered) << c;
    }
}

TEST(String, DirectorySeparatorsBecomeThePlatformOne) {
    std::string path = "a\\b/c\\d";
    // The buffer works on the bytes of path itself, so the change shows up in path without copying
    // back.
    zuro_byte_buf buf = zuro_byte_buf_from_array(path.data(), path.size());
    zuro_normalize_directory_separator(&buf);
    EXPECT_EQ(path, "a/b/c/d");
    EXPECT_TRUE(zuro_is_any_directory_separator('\\'));
    EXPECT_TRUE(zuro_is_any_directory_separator('/'));
    EXPECT_FALSE(zuro_is_any_directory_separator(':'));
    EXPECT_EQ(zuro_get_platform_directory_separator(), '/');
}

}  // namespace
