/*
 * Checks the text functions against literal inputs, mostly at their edges: non-ASCII bytes, empty
 * pieces, broken escapes, numbers out of range and malformed text. Bytes are written as escapes
 * where the encoding matters, so the results do not depend on how the source is saved. The tests
 * share no state and can run in any order.
 */
#include "sdk/core/utils/string/string_utils.h"

#include <gtest/gtest.h>

namespace {

using Zuro::Utils::StringUtils;
using Parts = std::vector<std::string>;

TEST(StringUtils, CaseAndTrimWorkOnAsciiOnly) {
    EXPECT_EQ(StringUtils::ToLower("AbC\xC3\x84"), "abc\xC3\x84");
    EXPECT_EQ(StringUtils::ToUpper("abc\xC3\xA4"), "ABC\xC3\xA4");
    EXPECT_TRUE(StringUtils::CaselessCompare("Content-Type", "content-type"));
    EXPECT_FALSE(StringUtils::CaselessCompare("Content-Type", "content-typ"));
    EXPECT_EQ(StringUtils::Trim(" \t\r\n "), "");
    // C2 A0 is the UTF-8 no-break space, which must survive trimming.
    EXPECT_EQ(StringUtils::Trim("\xC2\xA0x "), "\xC2\xA0x");
    EXPECT_EQ(StringUtils::Trim("\v a b \f"), "a b");
}

TEST(StringUtils, SplitOptions) {
    using Opt = StringUtils::SplitOptions;
    EXPECT_EQ(StringUtils::Split("a,,b,", ','), (Parts{"a", "b"}));
    EXPECT_EQ(StringUtils::Split("a,,b,", ',', Opt::KeepEmpty), (Parts{"a", "", "b", ""}));
    // The limit counts parts returned, so the skipped empty piece uses none of it and the
    // remainder starts at b.
    EXPECT_EQ(StringUtils::Split("a,,b,c", ',', 2), (Parts{"a", "b,c"}));
    EXPECT_EQ(StringUtils::Split("a,,b,c", ',', 2, Opt::KeepEmpty), (Parts{"a", ",b,c"}));
    // Unlike KeepEmpty, this option adds no empty part after a final delimiter.
    EXPECT_EQ(StringUtils::Split("/a//b/", '/', Opt::KeepEmptySegments), (Parts{"", "a", "", "b"}));
    EXPECT_EQ(StringUtils::Split("a,b", ','), (Parts{"a", "b"}));
    // The remainder ends at a 0xFF byte; a text ending in the delimiter still adds its empty part.
    EXPECT_EQ(StringUtils::Split("a,\xFF,", ',', 2, Opt::KeepEmpty), (Parts{"a", ""}));
    // The literal is in two pieces because c is a hexadecimal digit and would join the escape.
    EXPECT_EQ(StringUtils::Split("a,b\xFF" "c", ',', 2, Opt::KeepEmpty), (Parts{"a", "b"}));
    for (auto option : {Opt::SkipEmpty, Opt::KeepEmpty, Opt::KeepEmptySegments}) {
        EXPECT_TRUE(StringUtils::Split("", ',', option).empty());
    }
    EXPECT_EQ(StringUtils::SplitOnLine("a\r\n\nb\n"), (Parts{"a\r", "b"}));
}

TEST(StringUtils, JoinAndReplace) {
    // An empty first element leaves no delimiter behind, so Join does not always undo a Split that
    // kept empty parts.
    EXPECT_EQ(StringUtils::Join(',', {"", "x"}), "x");
    EXPECT_EQ(StringUtils::Join(',', {"a", "b", "c"}), "a,b,c");
    std::string text = "aaaa";
    StringUtils::Replace(text, "aa", "a");
    EXPECT_EQ(text, "aa");
    text = "ab";
    // The replacement contains the search text: scanning it again would never end.
    StringUtils::Replace(text, "a", "aa");
    EXPECT_EQ(text, "aab");
    StringUtils::Replace(text, "", "x");
    EXPECT_EQ(text, "aab");
}

TEST(StringUtils, UrlEncodeAndDecode) {
    EXPECT_EQ(StringUtils::URLEncode("a b+c"), "a%20b%2Bc");
    EXPECT_EQ(StringUtils::URLEncode("-._~/\xC3"), "-._~%2F%C3");
    EXPECT_EQ(StringUtils::URLDecode("a+b%2bc%zz"), "a b+c%zz");
    EXPECT_EQ(StringUtils::URLDecode("x%4"), "x%4");
    EXPECT_EQ(StringUtils::URLDecode("%41%"), "A%");
    // Only the bytes looked at are kept: a '%' before a non-digit keeps that one byte, so an escape right
    // after it is still decoded.
    EXPECT_EQ(StringUtils::URLDecode("%z%41"), "%zA");
    EXPECT_EQ(StringUtils::URLDecode("%4z%41"), "%4zA");
}

TEST(StringUtils, Conversions) {
    EXPECT_TRUE(StringUtils::ConvertToBool("TRUE"));
    EXPECT_TRUE(StringUtils::ConvertToBool("1"));
    // The cast lets the list deduce one element type; a bare nullptr would not compile here.
    for (const char* text : {"yes", "0", "", static_cast<const char*>(nullptr)}) {
        EXPECT_FALSE(StringUtils::ConvertToBool(text));
    }
    EXPECT_EQ(StringUtils::ConvertToInt32("42abc"), 42);
    EXPECT_EQ(StringUtils::ConvertToInt32("abc"), 0);
    EXPECT_EQ(StringUtils::ConvertToInt32(" -7"), -7);
    // Out of range saturates as a 32-bit strtol does, never wraps.
    EXPECT_EQ(StringUtils::ConvertToInt32("99999999999"), INT32_MAX);
    EXPECT_EQ(StringUtils::ConvertToInt32("-99999999999"), INT32_MIN);
    // This is 2^32 + 1, which plain truncation to 32 bits would turn into 1.
    EXPECT_EQ(StringUtils::ConvertToInt32("4294967297"), INT32_MAX);
    // This is 2^53 + 1, which a detour through double would round to an even neighbour.
    EXPECT_EQ(StringUtils::ConvertToInt64("9007199254740993"), 9007199254740993LL);
    EXPECT_EQ(StringUtils::ToWString("\xC3\xA9\xF0\x9F\x98\x80"), u"\u00E9\U0001F600");
    EXPECT_EQ(StringUtils::ToWString("\xC3"), u"");
    EXPECT_EQ(StringUtils::FromWString(u"\u00E9"), "\xC3\xA9");
    // A high surrogate with no low one after it is invalid UTF-16.
    const char16_t lone[] = {0xD800, 0};
    EXPECT_EQ(StringUtils::FromWString(lone), "");
    EXPECT_EQ(StringUtils::ToHexString(0), "0");
    EXPECT_EQ(StringUtils::ToHexString(0x1F), "1F");
    EXPECT_EQ(StringUtils::ToHexString(4096), "1000");
}

}  // namespace
