/*
 * Exercises the buffer and cursor functions at their edges: full storage, empty or null input,
 * values one past a range. Buffers over a local array show what is refused when nothing can grow,
 * while buffers from the default allocator show how capacity changes and are released by the test.
 * The error code is shared state, so it is read right after the failing call, before another can
 * replace it. Cursor and Text convert between literals and views so that expectations read as
 * text, and a fixture supplies a temporary file for the file reader.
 */
#include "runtime/common/byte_buf.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/common/allocator.h"
#include "runtime/common/array_list.h"
#include "runtime/common/error.h"
#include "runtime/common/string.h"
#include "runtime/testing/byte_views.h"

namespace {

using runtime_testing::Cursor;
using runtime_testing::Text;

TEST(ByteBuf, BigEndianWritesRespectCapacityAndRange) {
    uint8_t storage[8] = {};
    zuro_byte_buf buf = zuro_byte_buf_from_empty_array(storage, sizeof(storage));
    // 16777216 is 2^24, one more than three bytes can hold, so the value is refused although eight
    // bytes are free.
    EXPECT_FALSE(zuro_byte_buf_write_be24(&buf, 16777216));
    EXPECT_EQ(buf.len, 0u);
    EXPECT_TRUE(zuro_byte_buf_write_be24(&buf, 0x010203));
    EXPECT_TRUE(zuro_byte_buf_write_be16(&buf, 0x0405));
    EXPECT_TRUE(zuro_byte_buf_write_u8_n(&buf, 0xAA, 3));
    // The writes before took 3 + 2 + 3 = 8 bytes, which fills the storage, so even a single byte
    // has no place.
    EXPECT_FALSE(zuro_byte_buf_write_u8(&buf, 1));
    const uint8_t expected[] = {1, 2, 3, 4, 5, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(std::memcmp(storage, expected, 8), 0);

    // Puts len back to 0; without it the eight-byte write below would find no room.
    zuro_byte_buf_reset(&buf, false);
    EXPECT_TRUE(zuro_byte_buf_write_be64(&buf, 0x0102030405060708ULL));
    zuro_byte_cursor reader = zuro_byte_cursor_from_buf(&buf);
    uint64_t value = 0;
    EXPECT_TRUE(zuro_byte_cursor_read_be64(&reader, &value));
    EXPECT_EQ(value, 0x0102030405060708ULL);
}

// Covers sizes next to SIZE_MAX, which a plain len + size check could wrap past. Writes and reads
// answer false; advance has no status to return, so a null slice together with an unchanged cursor
// is its refusal.
TEST(ByteBuf, WritesOfImplausibleSizesAreRefused) {
    uint8_t storage[4] = {};
    zuro_byte_buf buf = zuro_byte_buf_from_empty_array(storage, sizeof(storage));
    // A negative length converted to a size must never reach memcpy.
    EXPECT_FALSE(zuro_byte_buf_write(&buf, storage, static_cast<size_t>(-1)));
    EXPECT_FALSE(zuro_byte_buf_write_u8_n(&buf, 0, static_cast<size_t>(-2)));
    zuro_byte_cursor cursor = zuro_byte_cursor_from_array(storage, 4);
    zuro_byte_cursor slice = zuro_byte_cursor_advance(&cursor, static_cast<size_t>(-1));
    EXPECT_EQ(slice.ptr, nullptr);
    EXPECT_EQ(cursor.len, 4u);
    uint8_t out[4];
    EXPECT_FALSE(zuro_byte_cursor_read(&cursor, out, static_cast<size_t>(-1)));
}

TEST(ByteCursor, ReadsAdvanceOnlyWhenEnoughBytesRemain) {
    const uint8_t data[] = {0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF};
    zuro_byte_cursor cursor = zuro_byte_cursor_from_array(data, sizeof(data));
    uint32_t be24 = 0;
    ASSERT_TRUE(zuro_byte_cursor_read_be24(&cursor, &be24));
    EXPECT_EQ(be24, 0x010203u);
    uint16_t le16 = 0;
    ASSERT_TRUE(zuro_byte_cursor_read_le16(&cursor, &le16));
    // The first read took 01 02 03, so 04 FF comes next, and with the low byte first that is
    // 0xFF04.
    EXPECT_EQ(le16, 0xFF04u);
    uint32_t be32 = 7;
    // 8 - 3 - 2 leaves three bytes, one too few. The preset 7 shows that a failed read does not
    // touch its output.
    EXPECT_FALSE(zuro_byte_cursor_read_be32(&cursor, &be32));
    EXPECT_EQ(be32, 7u);
    EXPECT_EQ(cursor.len, 3u);

    // Low byte first these bytes are 0xFFFFFFFE, which is -2 in two's complement.
    const uint8_t negative[] = {0xFE, 0xFF, 0xFF, 0xFF};
    zuro_byte_cursor signed_cursor = zuro_byte_cursor_from_array(negative, 4);
    int32_t i32 = 0;
    ASSERT_TRUE(zuro_byte_cursor_read_i32_le(&signed_cursor, &i32));
    EXPECT_EQ(i32, -2);

    // One value takes two digits of either case: "aF" gives 0xAF, and the lone "9" left over is
    // not enough for another.
    zuro_byte_cursor hex = Cursor("aF9");
    uint8_t byte = 0;
    EXPECT_TRUE(zuro_byte_cursor_read_hex_u8(&hex, &byte));
    EXPECT_EQ(byte, 0xAF);
    EXPECT_FALSE(zuro_byte_cursor_read_hex_u8(&hex, &byte));
    zuro_byte_cursor bad_hex = Cursor("g0");
    EXPECT_FALSE(zuro_byte_cursor_read_hex_u8(&bad_hex, &byte));
    // A bad digit consumes nothing, so the caller can still parse the same two bytes in another
    // way.
    EXPECT_EQ(bad_hex.len, 2u);
}

TEST(ByteCursor, AdvanceBeyondTheLengthLeavesTheCursorAlone) {
    zuro_byte_cursor cursor = Cursor("abc");
    // Four bytes are asked of three. The result is empty rather than shortened to what is left, so
    // callers must check the slice before using it.
    zuro_byte_cursor slice = zuro_byte_cursor_advance(&cursor, 4);
    EXPECT_EQ(slice.ptr, nullptr);
    EXPECT_EQ(slice.len, 0u);
    EXPECT_EQ(Text(cursor), "abc");
    slice = zuro_byte_cursor_advance(&cursor, 2);
    EXPECT_EQ(Text(slice), "ab");
    EXPECT_EQ(Text(cursor), "c");
}

// Collects the pieces of a split. The input is const, so piece is both the result and the
// position: each call continues from the piece found before. It must start zeroed and stay
// unmodified between calls.
std::vector<std::string> Split(const char* text, char separator) {
    zuro_byte_cursor input = Cursor(text);
    zuro_byte_cursor piece{};
    std::vector<std::string> pieces;
    while (zuro_byte_cursor_next_split(&input, separator, &piece)) {
        pieces.push_back(Text(piece));
    }
    return pieces;
}

// A text with n separators gives n + 1 pieces, so ",," gives three empty ones and a trailing
// separator adds an empty last piece. Text without content still gives one piece.
TEST(ByteCursor, NextSplitYieldsEmptyPieces) {
    EXPECT_EQ(Split("AB&", '&'), (std::vector<std::string>{"AB", ""}));
    EXPECT_EQ(Split(",,", ','), (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(Split("a,b,", ','), (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(Split("", ','), (std::vector<std::string>{""}));
    // A null input also gives exactly one empty piece. As len is 0 before and after the first
    // call, ptr has to record that the piece was delivered, or a loop like the one in Split would
    // never end.
    zuro_byte_cursor null_input{};
    zuro_byte_cursor piece{};
    EXPECT_TRUE(zuro_byte_cursor_next_split(&null_input, ',', &piece));
    EXPECT_EQ(piece.len, 0u);
    EXPECT_FALSE(zuro_byte_cursor_next_split(&null_input, ',', &piece));
}

TEST(ByteCursor, SplitOnCharWithALimit) {
    zuro_array_list list;
    // The item size must be that of a cursor, because the split pushes cursor structs into the
    // list.
    ASSERT_EQ(zuro_array_list_init_dynamic(&list, zuro_default_allocator(), 2, sizeof(zuro_byte_cursor)), 0);
    zuro_byte_cursor input = Cursor("a,b,c");
    // The limit counts splits, not pieces: one split gives two items, and the last holds the
    // unsplit rest "b,c".
    ASSERT_EQ(zuro_byte_cursor_split_on_char_n(&input, ',', 1, &list), ZURO_OP_SUCCESS);
    ASSERT_EQ(zuro_array_list_length(&list), 2u);
    zuro_byte_cursor piece;
    zuro_array_list_get_at(&list, &piece, 0);
    EXPECT_EQ(Text(piece), "a");
    zuro_array_list_get_at(&list, &piece, 1);
    EXPECT_EQ(Text(piece), "b,c");
    zuro_array_list_clean_up(&list);

    // A list over caller storage has a fixed number of slots. "a,b,c" needs three and two exist,
    // so the push of the last piece fails and the split passes that error on.
    zuro_byte_cursor storage[2];
    zuro_array_list fixed;
    zuro_array_list_init_static(&fixed, storage, 2, sizeof(zuro_byte_cursor));
    EXPECT_EQ(zuro_byte_cursor_split_on_char(&input, ',', &fixed), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_LIST_EXCEEDS_MAX_SIZE);
}

TEST(ByteCursor, FindExact) {
    // The match starts at offset 4. Offsets 0 and 2 begin with "ab" too but go on with "a", so the
    // search has to resume after a partial match without skipping the real one.
    zuro_byte_cursor haystack = Cursor("abababc");
    zuro_byte_cursor needle = Cursor("abc");
    zuro_byte_cursor found{};
    ASSERT_EQ(zuro_byte_cursor_find_exact(&haystack, &needle, &found), ZURO_OP_SUCCESS);
    EXPECT_EQ(Text(found), "abc");
    zuro_byte_cursor missing = Cursor("abd");
    EXPECT_EQ(zuro_byte_cursor_find_exact(&haystack, &missing, &found), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_STRING_MATCH_NOT_FOUND);
    // An empty needle is an error of its own, not a match at offset 0 and not a plain miss.
    zuro_byte_cursor empty = Cursor("");
    EXPECT_EQ(zuro_byte_cursor_find_exact(&haystack, &empty, &found), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_SHORT_BUFFER);
    // Eight bytes cannot occur in seven; this counts as an ordinary miss, unlike the empty needle.
    zuro_byte_cursor longer = Cursor("abababcx");
    EXPECT_EQ(zuro_byte_cursor_find_exact(&haystack, &longer, &found), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_STRING_MATCH_NOT_FOUND);
}

TEST(ByteCursor, NumberParsing) {
    uint64_t u = 1;
    EXPECT_EQ(zuro_byte_cursor_utf8_parse_u64(Cursor("18446744073709551615"), &u), ZURO_OP_SUCCESS);
    EXPECT_EQ(u, UINT64_MAX);
    // One more than UINT64_MAX, so the overflow comes only with the last digit.
    EXPECT_EQ(zuro_byte_cursor_utf8_parse_u64(Cursor("18446744073709551616"), &u), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_OVERFLOW_DETECTED);
    // A failed parse sets the output to 0 rather than keeping the old value, here UINT64_MAX from
    // the call before.
    EXPECT_EQ(u, 0u);
    // A valid start does not help: one character that is no digit fails the whole cursor, and so
    // does having no digits at all.
    EXPECT_EQ(zuro_byte_cursor_utf8_parse_u64(Cursor("12a"), &u), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zuro_byte_cursor_utf8_parse_u64(Cursor(""), &u), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);

    EXPECT_EQ(zuro_byte_cursor_utf8_parse_u64_hex(Cursor("fFfFfFfFfFfFfFfF"), &u), ZURO_OP_SUCCESS);
    EXPECT_EQ(u, UINT64_MAX);
    // A 1 and sixteen zeros is 2^64 in hexadecimal, the smallest value that does not fit.
    EXPECT_EQ(zuro_byte_cursor_utf8_parse_u64_hex(Cursor("10000000000000000"), &u), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_OVERFLOW_DETECTED);

    int64_t i = 0;
    // The negative range reaches one further than the positive: 9223372036854775808 is valid with
    // a minus sign and overflows without it two calls below.
    EXPECT_EQ(zuro_byte_cursor_utf8_parse_i64(Cursor("-9223372036854775808"), &i), ZURO_OP_SUCCESS);
    EXPECT_EQ(i, INT64_MIN);
    EXPECT_EQ(zuro_byte_cursor_utf8_parse_i64(Cursor("9223372036854775808"), &i), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_OVERFLOW_DETECTED);
    // A sign with no digits after it is malformed, not zero.
    EXPECT_EQ(zuro_byte_cursor_utf8_parse_i64(Cursor("-"), &i), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zuro_byte_cursor_utf8_parse_i64(Cursor("42"), &i), ZURO_OP_SUCCESS);
    EXPECT_EQ(i, 42);
}

TEST(ByteCursor, ComparisonsAndTrims) {
    zuro_byte_cursor ab = Cursor("ab");
    zuro_byte_cursor abc = Cursor("abc");
    zuro_byte_cursor upper = Cursor("ABC");
    zuro_byte_cursor empty{};
    // When one cursor is a prefix of the other, the shorter sorts first.
    EXPECT_LT(zuro_byte_cursor_compare_lexical(&ab, &abc), 0);
    EXPECT_GT(zuro_byte_cursor_compare_bytes(&abc, &ab), 0);
    // Raw byte order puts 'a' (0x61) after 'A' (0x41). Mapped through the lower-case table, as in
    // the next check, the same two cursors are equal.
    EXPECT_GT(zuro_byte_cursor_compare_lexical(&abc, &upper), 0);
    EXPECT_EQ(zuro_byte_cursor_compare_mapped(&abc, &upper, zuro_lookup_table_to_lower_get()), 0);
    EXPECT_LT(zuro_byte_cursor_compare_lookup(&empty, &ab, zuro_lookup_table_to_lower_get()), 0);
    EXPECT_TRUE(zuro_byte_cursor_eq_ignore_case(&abc, &upper));
    EXPECT_FALSE(zuro_byte_cursor_eq(&abc, &upper));
    EXPECT_TRUE(zuro_byte_cursor_eq_c_str(&abc, "abc"));
    EXPECT_FALSE(zuro_byte_cursor_eq_c_str(&abc, "abcd"));
    EXPECT_FALSE(zuro_byte_cursor_eq_c_str(&abc, "ab"));
    EXPECT_TRUE(zuro_byte_cursor_eq_c_str_ignore_case(&upper, "abc"));
    // The array goes on after its NUL, while the C string "a" ends there. Equality needs both to
    // end at the same place, so stopping at the first NUL would give a wrong match.
    const char with_nul[] = {'a', '\0', 'c'};
    EXPECT_FALSE(zuro_array_eq_c_str(with_nul, 3, "a"));
    EXPECT_TRUE(zuro_byte_cursor_starts_with(&abc, &ab));
    EXPECT_FALSE(zuro_byte_cursor_starts_with(&ab, &abc));

    // Only the ends are trimmed; the space between x and y must survive.
    zuro_byte_cursor padded = Cursor(" \t x y \r\n");
    EXPECT_EQ(Text(zuro_byte_cursor_trim_pred(&padded, zuro_isspace)), "x y");
    EXPECT_EQ(Text(zuro_byte_cursor_left_trim_pred(&padded, zuro_isspace)), "x y \r\n");
    EXPECT_EQ(Text(zuro_byte_cursor_right_trim_pred(&padded, zuro_char_is_space)), " \t x y");
    zuro_byte_cursor digits = Cursor("123");
    EXPECT_TRUE(zuro_byte_cursor_satisfies_pred(&digits, zuro_isdigit));
    // With no byte to fail the predicate, an empty cursor satisfies it. Callers who need at least
    // one digit must check len themselves.
    EXPECT_TRUE(zuro_byte_cursor_satisfies_pred(&empty, zuro_isdigit));
}

TEST(ByteBuf, DynamicAppendDoublesOrTakesWhatIsNeeded) {
    zuro_byte_buf buf;
    ASSERT_EQ(zuro_byte_buf_init(&buf, zuro_default_allocator(), 10), 0);
    zuro_byte_cursor ten = Cursor("0123456789");
    ASSERT_EQ(zuro_byte_buf_append_dynamic(&buf, &ten), 0);
    EXPECT_EQ(buf.capacity, 10u);
    // Eleven bytes are needed and doubling gives 20, so the larger of the two, 20, becomes the
    // capacity.
    ASSERT_EQ(zuro_byte_buf_append_byte_dynamic(&buf, 'x'), 0);
    EXPECT_EQ(buf.capacity, 20u);
    zuro_byte_buf_clean_up(&buf);

    ASSERT_EQ(zuro_byte_buf_init(&buf, zuro_default_allocator(), 10), 0);
    ASSERT_EQ(zuro_byte_buf_append_dynamic(&buf, &ten), 0);
    // Here the need is larger: 10 + 100 = 110 exceeds the doubled 20, so the capacity becomes
    // exactly 110.
    std::string hundred(100, 'h');
    zuro_byte_cursor big = zuro_byte_cursor_from_array(hundred.data(), hundred.size());
    ASSERT_EQ(zuro_byte_buf_append_dynamic_secure(&buf, &big), 0);
    EXPECT_EQ(buf.capacity, 110u);
    EXPECT_EQ(buf.len, 110u);
    EXPECT_EQ(Text(buf), "0123456789" + hundred);
    zuro_byte_buf_clean_up_secure(&buf);
    EXPECT_EQ(buf.buffer, nullptr);
    EXPECT_EQ(buf.capacity, 0u);
}

TEST(ByteBuf, AppendWithoutRoomOrAllocatorFails) {
    uint8_t storage[4] = {};
    zuro_byte_buf fixed = zuro_byte_buf_from_empty_array(storage, sizeof(storage));
    zuro_byte_cursor five = Cursor("12345");
    EXPECT_EQ(zuro_byte_buf_append(&fixed, &five), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_DEST_COPY_TOO_SMALL);
    EXPECT_EQ(fixed.len, 0u);
    // The same missing room gives another error here: growing needs an allocator, and a buffer
    // over caller memory has none.
    EXPECT_EQ(zuro_byte_buf_append_dynamic(&fixed, &five), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zuro_byte_buf_reserve(&fixed, 100), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);

    zuro_byte_cursor mixed = Cursor("AbC");
    // The refused calls left the buffer usable and empty. Three bytes go in, lower-cased on the
    // way, which leaves one free.
    EXPECT_EQ(zuro_byte_buf_append_with_lookup(&fixed, &mixed, zuro_lookup_table_to_lower_get()), 0);
    EXPECT_EQ(Text(fixed), "abc");
    zuro_byte_cursor one = Cursor("Z");
    ASSERT_EQ(zuro_byte_buf_append_and_update(&fixed, &one), 0);
    // The cursor now points at its copy, after the three bytes already stored, and no longer at
    // the literal.
    EXPECT_EQ(one.ptr, storage + 3);
}

TEST(ByteBuf, ReserveRelativeOverflows) {
    zuro_byte_buf buf;
    zuro_byte_buf_init(&buf, zuro_default_allocator(), 4);
    // The used byte matters: 1 + SIZE_MAX wraps, whereas with len 0 the sum would still be
    // representable.
    zuro_byte_buf_write_u8(&buf, 1);
    EXPECT_EQ(zuro_byte_buf_reserve_relative(&buf, SIZE_MAX), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_OVERFLOW_DETECTED);
    // The failed reserve left the buffer intact, so it can still grow, and the byte written before
    // moves along.
    EXPECT_EQ(zuro_byte_buf_reserve(&buf, 64), 0);
    EXPECT_EQ(buf.capacity, 64u);
    EXPECT_EQ(buf.buffer[0], 1);
    zuro_byte_buf_clean_up(&buf);
}

// Starts from capacity 0, so the append itself has to obtain storage. The terminator counts in len
// here, unlike the NUL that zuro_byte_buf_init_from_file leaves just past len.
TEST(ByteBuf, NullTerminatorOnAnEmptyBufferCountsInLen) {
    zuro_byte_buf buf;
    zuro_byte_buf_init(&buf, zuro_default_allocator(), 0);
    ASSERT_EQ(zuro_byte_buf_append_null_terminator(&buf), 0);
    EXPECT_EQ(buf.len, 1u);
    EXPECT_EQ(buf.buffer[0], 0);
    zuro_byte_buf_clean_up(&buf);
}

TEST(ByteBuf, InitCopyKeepsTheSourceCapacity) {
    zuro_byte_buf source;
    zuro_byte_buf_init(&source, zuro_default_allocator(), 16);
    zuro_byte_buf_write(&source, reinterpret_cast<const uint8_t*>("abc"), 3);
    zuro_byte_buf copy;
    ASSERT_EQ(zuro_byte_buf_init_copy(&copy, zuro_default_allocator(), &source), 0);
    // The copy has the full 16 bytes of capacity, not just the three in use, so it can take as
    // many further writes as the source.
    EXPECT_EQ(copy.capacity, 16u);
    EXPECT_EQ(Text(copy), "abc");
    zuro_byte_buf_clean_up(&copy);
    zuro_byte_buf_clean_up(&source);

    // Breaks the buffer's rules twice: len 5 exceeds capacity 3, and a nonzero capacity has no
    // storage behind it.
    zuro_byte_buf broken{5, nullptr, 3, nullptr};
    EXPECT_EQ(zuro_byte_buf_init_copy(&copy, zuro_default_allocator(), &broken), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    // A null pointer is acceptable only with length 0; three bytes at null are refused.
    zuro_byte_cursor invalid{3, nullptr};
    EXPECT_EQ(zuro_byte_buf_init_copy_from_cursor(&copy, zuro_default_allocator(), invalid), ZURO_OP_ERR);
}

TEST(ByteBuf, GatherCursorsCopiesAndRepoints) {
    std::string first = "alpha";
    std::string second = "beta";
    zuro_byte_cursor a = zuro_byte_cursor_from_array(first.data(), first.size());
    zuro_byte_cursor b = zuro_byte_cursor_from_array(second.data(), second.size());
    zuro_byte_buf cache;
    // The closing nullptr ends the variable arguments. Their order sets the layout: "alpha" takes
    // offsets 0 to 4 and "beta" starts at 5.
    ASSERT_EQ(zuro_byte_buf_gather_cursors(&cache, zuro_default_allocator(), &a, &b, nullptr), 0);
    // Overwrites the source text, so a cursor still pointing at it would no longer read "alpha".
    first.assign("XXXXX");
    EXPECT_EQ(Text(a), "alpha");
    EXPECT_EQ(Text(b), "beta");
    EXPECT_EQ(a.ptr, cache.buffer);
    EXPECT_EQ(b.ptr, cache.buffer + 5);
    // Both cursors point into this block, so they must not be used after it is released.
    zuro_byte_buf_clean_up(&cache);
}

TEST(ByteBuf, WriteToCapacityTakesWhatFits) {
    uint8_t storage[3] = {};
    zuro_byte_buf buf = zuro_byte_buf_from_empty_array(storage, sizeof(storage));
    zuro_byte_cursor source = Cursor("abcde");
    // Unlike the all-or-nothing writes, this one takes the three bytes that fit and moves the
    // source past them, so a caller can send the rest later.
    zuro_byte_cursor written = zuro_byte_buf_write_to_capacity(&buf, &source);
    EXPECT_EQ(Text(written), "abc");
    EXPECT_EQ(Text(source), "de");
    written = zuro_byte_buf_write_to_capacity(&buf, &source);
    EXPECT_EQ(written.len, 0u);
    EXPECT_EQ(written.ptr, nullptr);
}

// Gives each test an empty temporary file of its own and removes it afterwards.
class ByteBufFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkstemp replaces the X characters in place, so the template must be a writable array and
        // not a string literal.
        char path[] = "/tmp/zuro_byte_buf_XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        // Only the path is needed from here on; the file itself remains, with no content.
        close(fd);
        path_ = path;
    }
    void TearDown() override { std::remove(path_.c_str()); }
    // Replaces the file's content. The size is passed on explicitly, so NUL bytes inside the text
    // are written too.
    void Write(const std::string& content) {
        FILE* file = std::fopen(path_.c_str(), "wb");
        std::fwrite(content.data(), 1, content.size(), file);
        std::fclose(file);
    }
    std::string path_;
};

TEST_F(ByteBufFileTest, EmptyFileGivesLenZeroWithATerminator) {
    zuro_byte_buf buf;
    ASSERT_EQ(zuro_byte_buf_init_from_file(&buf, zuro_default_allocator(), path_.c_str()), 0);
    EXPECT_EQ(buf.len, 0u);
    // Even without data there is storage, since the reader allocates length + 1 bytes, here one
    // for the NUL.
    ASSERT_NE(buf.buffer, nullptr);
    EXPECT_EQ(buf.buffer[0], 0);
    zuro_byte_buf_clean_up(&buf);
}

TEST_F(ByteBufFileTest, WholeFileIsRead) {
    std::string content(10000, 'q');
    // A NUL in the middle shows that the reader goes by byte counts: string handling would stop at
    // 5000 of 10000.
    content[5000] = '\0';
    Write(content);
    zuro_byte_buf buf;
    ASSERT_EQ(zuro_byte_buf_init_from_file(&buf, zuro_default_allocator(), path_.c_str()), 0);
    EXPECT_EQ(Text(buf), content);
    EXPECT_EQ(buf.buffer[buf.len], 0);
    zuro_byte_buf_clean_up(&buf);
}

// What is no regular file is refused before anything is read: a FIFO would hold the read until a writer came.
TEST_F(ByteBufFileTest, AFifoOrAFolderIsRefusedAtOnce) {
    const std::string fifo = path_ + ".fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/tmp")}) {
        zuro_byte_buf buf;
        EXPECT_EQ(zuro_byte_buf_init_from_file(&buf, zuro_default_allocator(), path.c_str()), ZURO_OP_ERR) << path;
        EXPECT_EQ(zuro_last_error(), ZURO_ERROR_FILE_INVALID_PATH) << path;
        // buf was never initialised by the test, so the null shows that the reader sets it even
        // when it fails.
        EXPECT_EQ(buf.buffer, nullptr);
    }
    // TearDown removes only path_, so the FIFO has to be removed here.
    std::remove(fifo.c_str());
}

// The empty path is refused before any open and the absent one by the open itself, yet callers see
// the same error code for both.
TEST_F(ByteBufFileTest, MissingOrEmptyPathFails) {
    zuro_byte_buf buf;
    EXPECT_EQ(zuro_byte_buf_init_from_file(&buf, zuro_default_allocator(), ""), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_FILE_INVALID_PATH);
    EXPECT_EQ(zuro_byte_buf_init_from_file(&buf, zuro_default_allocator(), "/nonexistent/dir/file"), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_FILE_INVALID_PATH);
    EXPECT_EQ(buf.buffer, nullptr);
}

TEST(DeviceRandom, FillsTheRoomAndRefusesMore) {
    uint8_t storage[32] = {};
    zuro_byte_buf buf = zuro_byte_buf_from_empty_array(storage, sizeof(storage));
    // One byte more than the room fails as a whole: the next call brings len to exactly 16, so
    // nothing was counted here.
    EXPECT_EQ(zuro_device_random_buffer_append(&buf, 33), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_SHORT_BUFFER);
    ASSERT_EQ(zuro_device_random_buffer_append(&buf, 16), 0);
    EXPECT_EQ(buf.len, 16u);
    // Takes no count: it fills whatever room is left, here the other 16 bytes.
    ASSERT_EQ(zuro_device_random_buffer(&buf), 0);
    EXPECT_EQ(buf.len, 32u);
    // With no room left there is nothing to fill, and that is success, not a short buffer.
    EXPECT_EQ(zuro_device_random_buffer(&buf), 0);
}

}  // namespace
