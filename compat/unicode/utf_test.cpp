/*
 * Checks the strict rules of the conversions in both directions. Each malformed input goes through
 * the converter, which reports only the reason, and through the matching checker, which also
 * reports the offset, so the two cannot drift apart unnoticed. Well-formed text is converted there
 * and back.
 */
#include "compat/unicode/utf.h"

#include <gtest/gtest.h>

namespace compat::unicode {
namespace {

struct BadUtf8Case {
    // Built from a plain literal, so a case cannot hold a zero byte: the string would end there.
    std::string bytes;
    UtfError error;
    // Where the sequence that is not UTF-8 starts.
    std::size_t offset;
};

TEST(Utf8ToUtf16, RejectsMalformedInputWithItsReason) {
    // A hex escape takes in every hex digit after it, which is why the "b" after 0xFF is spelled
    // \x62.
    const BadUtf8Case cases[] = {
        {"\xC0\x80", UtfError::kInvalidCodePoint, 0},          // overlong NUL
        {"\xE0\x80\xAF", UtfError::kInvalidCodePoint, 0},      // overlong '/'
        {"\xED\xA0\x80", UtfError::kInvalidCodePoint, 0},      // encoded surrogate
        {"\xF4\x90\x80\x80", UtfError::kInvalidCodePoint, 0},  // above U+10FFFF
        {"\x80", UtfError::kInvalidLeadByte, 0},
        {"\xF8\x88\x80\x80\x80", UtfError::kInvalidLeadByte, 0},
        {"a\xE2\x82", UtfError::kTruncatedSequence, 1},
        {"\xE2\x28\xA1", UtfError::kInvalidContinuationByte, 0},
        {"a\xFF\x62", UtfError::kInvalidLeadByte, 1},               // "a", 0xFF, "b"
        {"\xE9t\xE9", UtfError::kInvalidContinuationByte, 0},       // Latin-1 "été"
        {"\xF0\x9F\x98\x80\xC3", UtfError::kTruncatedSequence, 4},  // a whole 4-byte sequence first
    };
    for (const auto& c : cases) {
        // Filled beforehand, so that the emptiness check proves the failed call cleared it.
        std::u16string out = u"stale";
        EXPECT_EQ(Utf8ToUtf16(c.bytes, out), c.error) << UtfErrorText(c.error);
        EXPECT_TRUE(out.empty());
        const UtfCheck check = CheckUtf8(c.bytes);
        EXPECT_EQ(check.error, c.error) << UtfErrorText(c.error);
        EXPECT_EQ(check.offset, c.offset) << UtfErrorText(c.error);
    }
}

TEST(Utf8ToUtf16, RoundTripsEveryPlane) {
    // One character of each UTF-8 length from one to four bytes, then the highest code point there
    // is.
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF";  // a é € 😀 U+10FFFF
    EXPECT_EQ(CheckUtf8(text).error, UtfError::kNone);
    std::u16string wide;
    ASSERT_EQ(Utf8ToUtf16(text, wide), UtfError::kNone);
    // Compared before converting back, since two errors that cancel out would still return the
    // original text.
    EXPECT_EQ(wide, std::u16string(u"a\u00E9\u20AC\U0001F600\U0010FFFF"));
    std::string back;
    ASSERT_EQ(Utf16ToUtf8(wide.data(), wide.size(), back), UtfError::kNone);
    EXPECT_EQ(back, text);
}

TEST(Utf16ToUtf8, RejectsUnpairedSurrogatesWhereTheyStand) {
    struct Case {
        std::u16string units;
        UtfError error;
        // The unit that stands alone.
        std::size_t offset;
    };
    // Between them the cases cover a high half at the end of the input and one followed by an
    // ordinary unit.
    const Case cases[] = {
        {{0xDC00, u'a'}, UtfError::kLoneLowSurrogate, 0},
        {{u'a', 0xD83D}, UtfError::kLoneHighSurrogate, 1},
        {{0xD83D, u'a'}, UtfError::kLoneHighSurrogate, 0},
        {{0xD83D, 0xDE00, u'b', 0xDE00}, UtfError::kLoneLowSurrogate, 3},  // after a whole pair
        {{0xDE00, 0xD83D}, UtfError::kLoneLowSurrogate, 0},                // a pair the wrong way round
    };
    for (const Case& c : cases) {
        std::string out = "stale";
        EXPECT_EQ(Utf16ToUtf8(c.units.data(), c.units.size(), out), c.error) << UtfErrorText(c.error);
        EXPECT_TRUE(out.empty());
        const UtfCheck check = CheckUtf16(c.units.data(), c.units.size());
        EXPECT_EQ(check.error, c.error) << UtfErrorText(c.error);
        EXPECT_EQ(check.offset, c.offset) << UtfErrorText(c.error);
    }
    // The count is in units: one for the letter and two for the pair. A count of 2 would cut the
    // pair and report a lone high surrogate.
    EXPECT_EQ(CheckUtf16(u"a😀", 3).error, UtfError::kNone);
    EXPECT_STREQ(UtfErrorText(UtfError::kLoneHighSurrogate), "Lone high surrogate in UTF-16 input");
}

}  // namespace
}  // namespace compat::unicode
