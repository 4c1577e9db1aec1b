/*
 * Runs the setting parsers over tables of accepted and refused texts, and the legacy key alias
 * over small maps. Limits are tried from both sides, such as 1 against 0.99 and the largest 64-bit
 * number against the one after it. The tests share nothing but the process locale, which one of
 * them changes and has to put back.
 */
#include "src/lib/connection_settings/value_parsers.h"

#include "src/lib/core/sql_exception.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

TEST(ParseDouble, AcceptsOnlyFiniteDecimalNumbersOfAtLeastOne) {
    const std::pair<const char*, double> accepted[] = {
        {"2", 2}, {" 1.5 ", 1.5}, {"1e3", 1000}, {"+1", 1}, {"1.0", 1}, {"\t3E+0\n", 3},
    };
    for (const auto& [text, value] : accepted) {
        ASSERT_TRUE(ParseDouble(text).has_value()) << text;
        EXPECT_DOUBLE_EQ(*ParseDouble(text), value) << text;
    }
    // "1e400" is well formed but too large for a double, so it is refused as not finite. "5." and
    // "1e" show that a point or an exponent needs digits after it, and "1 .5" that blanks may only
    // surround the number.
    for (const char* text :
         {"0.99", "-2", "0", ".5", "5.", "1e", "1 .5", "0x10", "inf", "nan", "1e400", "", "  ", "1,5", "2x"}) {
        EXPECT_FALSE(ParseDouble(text).has_value()) << text;
    }
}

TEST(ParseDouble, IgnoresTheProcessLocale) {
    // A locale with a decimal comma must not change how "1.5" reads.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no German locale installed";
    // The result is kept and the locale restored before anything is asserted: a failing
    // ASSERT_TRUE leaves the test at once, and later tests would then run in the German locale.
    const auto value = ParseDouble("1.5");
    std::setlocale(LC_ALL, "C");
    ASSERT_TRUE(value.has_value());
    EXPECT_DOUBLE_EQ(*value, 1.5);
}

TEST(ParseQueryTimeout, ReadsWholeSecondsUpToTheLargest64BitNumber) {
    EXPECT_EQ(ParseQueryTimeout(""), 0u);
    EXPECT_EQ(ParseQueryTimeout("0"), 0u);
    EXPECT_EQ(ParseQueryTimeout("300"), 300u);
    EXPECT_EQ(ParseQueryTimeout("18446744073709551615"), 18446744073709551615u);
}

TEST(ParseQueryTimeout, RefusesEverythingElseWithOneMessage) {
    // The first text is 2^64, one more than fits. Unlike ParseDouble, this parser refuses a sign
    // and surrounding blanks.
    for (const char* text : {"18446744073709551616", "99999999999999999999", "-1", "+5", " 5", "5 ", "1.5", "5s"}) {
        try {
            ParseQueryTimeout(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const SqlException& error) {
            EXPECT_STREQ(error.what(),
                         "QueryTimeout must be a whole number of seconds between 0 and 18446744073709551615. Use 0 "
                         "to disable the statement timeout.");
            EXPECT_EQ(error.GetSqlState(), "HY000");
            EXPECT_EQ(error.GetReturnCode(), SQL_ERROR);
            EXPECT_EQ(error.GetNativeError(), 0);
        }
    }
}

TEST(SanitizeForLog, CutsAt32CharactersAndMarksMalformedBytes) {
    const std::string exactly32(32, 'a');
    // The limit counts characters, not bytes: 31 letters and a three-byte character make 32
    // characters in 34 bytes, and only the "z" after them is cut. Malformed input gives one '?'
    // per byte, so a three-byte sequence missing its last byte gives two.
    const std::pair<std::string, std::string> cases[] = {
        {exactly32, exactly32},
        {exactly32 + "b", exactly32 + "..."},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xFF", "?"},
        {"\xC0\x80", "??"},
        {"x\xE2\x82", "x??"},
        {"\xED\xA0\x80", "???"},                     // an encoded surrogate is not UTF-8
        {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},  // one four-byte character
        {std::string(31, 'a') + "\xE2\x82\xAC" + "z", std::string(31, 'a') + "\xE2\x82\xAC..."},
        {"", ""},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(SanitizeForLog(input), expected) << input;
}

TEST(ApplyLegacyKeyAliases, GivesTheLegacyValueOnlyWhenTheNewKeyIsAbsent) {
    EXPECT_EQ(ApplyLegacyKeyAliases({{"UseSQLUnicodeTypes", "1"}}),
              (SettingsMap{{"UseSQLUnicodeTypes", "1"}, {"UseWCharForStringTypes", "1"}}));
    // The legacy key is found in any letter case, and an empty value counts as present and is
    // passed on.
    const SettingsMap empty_legacy = ApplyLegacyKeyAliases({{"useSQLunicodetypes", ""}});
    ASSERT_EQ(empty_legacy.count("UseWCharForStringTypes"), 1u);
    EXPECT_EQ(empty_legacy.at("UseWCharForStringTypes"), "");
    const SettingsMap both{{"UseSQLUnicodeTypes", "1"}, {"usewcharforstringtypes", "0"}};
    EXPECT_EQ(ApplyLegacyKeyAliases(both), both);
}

}  // namespace
