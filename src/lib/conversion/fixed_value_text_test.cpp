#include "src/lib/conversion/value_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(FixedValueTextTest, PinnedTexts) {
    FixedValueText buffer;
    EXPECT_EQ(DateText({1, 1, 1}, buffer), "0001-01-01");
    EXPECT_EQ(TimeText({23, 59, 59, 123456789}, 3, buffer), "23:59:59.123");
    EXPECT_EQ(TimeText({0, 0, 0, 0}, 0, buffer), "00:00:00.0");
    EXPECT_EQ(TimestampText({2024, 2, 29, 12, 34, 56, 789000000}, 6, true, buffer), "2024-02-29 12:34:56.789000 UTC");
    EXPECT_EQ(TimestampText({2020, 1, 1, 0, 0, 0, 0}, 3, false, buffer), "2020-01-01 00:00:00");
}

// Fields at and beyond their usual widths: padded to the width, never cut; a negative year keeps its sign
// before the padding; the fraction keeps its leading zeros and is cut to nine digits.
TEST(FixedValueTextTest, FieldsBeyondTheirUsualWidths) {
    const struct {
        SQL_TIMESTAMP_STRUCT timestamp;
        int digits;
        const char* text;
    } cases[] = {
        {{-5, 1, 2, 3, 4, 5, 0}, 3, "-0005-01-02 03:04:05"},
        {{-12345, 1, 2, 3, 4, 5, 0}, 3, "-12345-01-02 03:04:05"},
        {{12345, 123, 456, 100, 200, 300, 0}, 3, "12345-123-456 100:200:300"},
        {{0, 0, 0, 0, 0, 0, 1}, 9, "0000-00-00 00:00:00.000000001"},
        {{0, 0, 0, 0, 0, 0, 1}, 12, "0000-00-00 00:00:00.000000001"},
        {{2000, 1, 1, 0, 0, 0, 5000000}, 2, "2000-01-01 00:00:00.00"},
        {{2000, 1, 1, 0, 0, 0, 50000000}, 2, "2000-01-01 00:00:00.05"},
        {{2000, 1, 1, 0, 0, 0, 0}, 6, "2000-01-01 00:00:00.000000"},
        {{2000, 1, 1, 0, 0, 0, 0}, 0, "2000-01-01 00:00:00"},
        {{2000, 1, 1, 0, 0, 0, 7}, 0, "2000-01-01 00:00:00.0"},
    };
    for (const auto& test : cases) {
        FixedValueText buffer;
        EXPECT_EQ(TimestampText(test.timestamp, test.digits, false, buffer), test.text) << test.text;
        EXPECT_EQ(TimestampToText(test.timestamp, test.digits, false), test.text) << test.text;
    }
}

// The in-place texts against the appended ones: the ends of the ODBC ranges, fractions with leading and trailing
// zeros, every number of fraction digits from none to beyond nine, with and without the UTC mark.
TEST(FixedValueTextTest, SameTextsAsTheGeneralConversion) {
    const SQL_TIMESTAMP_STRUCT timestamps[] = {
        {1, 1, 1, 0, 0, 0, 0},           {9999, 12, 31, 23, 59, 59, 999999999}, {1970, 1, 1, 0, 0, 0, 1},
        {2000, 2, 29, 9, 5, 7, 5000000}, {1969, 12, 31, 23, 59, 59, 999000000}, {2024, 10, 10, 10, 10, 10, 100000000},
        {12, 3, 4, 5, 6, 7, 120},
    };
    for (const SQL_TIMESTAMP_STRUCT& t : timestamps) {
        FixedValueText buffer;
        std::string date;
        AppendDateText(date, SQL_DATE_STRUCT{t.year, t.month, t.day});
        EXPECT_EQ(DateText(SQL_DATE_STRUCT{t.year, t.month, t.day}, buffer), date);
        for (int digits = -1; digits <= 12; ++digits) {
            const TimeValue time{t.hour, t.minute, t.second, t.fraction};
            std::string time_text;
            AppendTimeText(time_text, time, digits);
            EXPECT_EQ(TimeText(time, digits, buffer), time_text) << time_text << " digits " << digits;
            for (const bool utc : {false, true}) {
                std::string expected;
                AppendTimestampText(expected, t, digits, utc);
                EXPECT_EQ(TimestampText(t, digits, utc, buffer), expected) << expected << " digits " << digits;
            }
        }
    }
}

// The texts against printf's over the ODBC range: every year width (1, 2, 3 and 4 digits), the fields'
// extremes, and fractions that exercise every digit position of every fraction width; beyond nine digits the
// fraction keeps nine; a fraction at or beyond a second shows its nanoseconds within the second.
TEST(FixedValueTextTest, TextsAsPrintfWritesThem) {
    const auto printed = [](const SQL_TIMESTAMP_STRUCT& t, int digits, bool utc) {
        char text[80];
        int length = std::snprintf(text, sizeof(text), "%04d-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day,
                                   t.hour, t.minute, t.second);
        if (t.fraction != 0 || utc || digits >= 6) {
            const int kept = digits > 9 ? 9 : digits;
            uint32_t divisor = 1;
            for (int digit = kept; digit < 9; ++digit) divisor *= 10;
            length += kept <= 0 ? std::snprintf(text + length, sizeof(text) - length, ".0")
                                : std::snprintf(text + length, sizeof(text) - length, ".%0*u", kept,
                                                t.fraction % 1000000000u / divisor);
        }
        if (utc) length += std::snprintf(text + length, sizeof(text) - length, " UTC");
        return std::string(text, static_cast<size_t>(length));
    };
    const SQLSMALLINT years[] = {0, 1, 9, 10, 99, 100, 999, 1000, 1969, 2024, 9999};
    const SQLUINTEGER fractions[] = {0, 1, 9, 10, 120, 999999, 1000000, 5000000, 123456789, 999999999, 1000000000,
                                     4294967295u};
    for (const SQLSMALLINT year : years) {
        for (const SQLUINTEGER fraction : fractions) {
            const SQL_TIMESTAMP_STRUCT t{year, static_cast<SQLUSMALLINT>(year % 12 + 1),
                                         static_cast<SQLUSMALLINT>(year % 31 + 1), static_cast<SQLUSMALLINT>(year % 24),
                                         static_cast<SQLUSMALLINT>(year % 60), 59, fraction};
            FixedValueText buffer;
            const std::string full = printed(t, 0, false);
            EXPECT_EQ(DateText(SQL_DATE_STRUCT{t.year, t.month, t.day}, buffer), full.substr(0, full.find(' ')));
            for (int digits = -1; digits <= 12; ++digits) {
                for (const bool utc : {false, true}) {
                    const std::string expected = printed(t, digits, utc);
                    EXPECT_EQ(TimestampText(t, digits, utc, buffer), expected) << "digits " << digits;
                }
            }
        }
    }
}

}  // namespace
