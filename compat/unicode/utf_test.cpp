#include "compat/unicode/utf.h"

#include <gtest/gtest.h>

namespace compat::unicode {
namespace {

struct BadUtf8Case {
    std::string bytes;
    UtfError error;
};

TEST(Utf8ToUtf16, RejectsMalformedInputWithItsReason) {
    const BadUtf8Case cases[] = {
        {"\xC0\x80", UtfError::kInvalidCodePoint},          // overlong NUL
        {"\xE0\x80\xAF", UtfError::kInvalidCodePoint},      // overlong '/'
        {"\xED\xA0\x80", UtfError::kInvalidCodePoint},      // encoded surrogate
        {"\xF4\x90\x80\x80", UtfError::kInvalidCodePoint},  // above U+10FFFF
        {"\x80", UtfError::kInvalidLeadByte},
        {"\xF8\x88\x80\x80\x80", UtfError::kInvalidLeadByte},
        {"a\xE2\x82", UtfError::kTruncatedSequence},
        {"\xE2\x28\xA1", UtfError::kInvalidContinuationByte},
    };
    for (const auto& c : cases) {
        std::u16string out = u"stale";
        EXPECT_EQ(Utf8ToUtf16(c.bytes, out), c.error) << UtfErrorText(c.error);
        EXPECT_TRUE(out.empty());
    }
}

TEST(Utf8ToUtf16, RoundTripsEveryPlane) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF";  // a é € 😀 U+10FFFF
    std::u16string wide;
    ASSERT_EQ(Utf8ToUtf16(text, wide), UtfError::kNone);
    EXPECT_EQ(wide, std::u16string(u"a\u00E9\u20AC\U0001F600\U0010FFFF"));
    std::string back;
    ASSERT_EQ(Utf16ToUtf8(wide.data(), wide.size(), back), UtfError::kNone);
    EXPECT_EQ(back, text);
}

TEST(Utf16ToUtf8, RejectsUnpairedSurrogates) {
    const char16_t lone_low[] = {0xDC00, u'a'};
    const char16_t final_high[] = {u'a', 0xD83D};
    const char16_t high_then_letter[] = {0xD83D, u'a'};
    std::string out;
    EXPECT_EQ(Utf16ToUtf8(lone_low, 2, out), UtfError::kLoneLowSurrogate);
    EXPECT_EQ(Utf16ToUtf8(final_high, 2, out), UtfError::kLoneHighSurrogate);
    EXPECT_EQ(Utf16ToUtf8(high_then_letter, 2, out), UtfError::kLoneHighSurrogate);
    EXPECT_STREQ(UtfErrorText(UtfError::kLoneHighSurrogate), "Lone high surrogate in UTF-16 input");
}

}  // namespace
}  // namespace compat::unicode
