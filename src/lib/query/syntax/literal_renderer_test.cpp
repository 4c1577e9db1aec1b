/*
 * Pins the exact literal text both renderers produce for the same binary, decimal, interval and
 * timestamp values, along with the SQLSTATE of values they refuse. The renderers hold no state, so
 * the tests share two constants. Expected strings are compared whole, which makes spacing, letter
 * case and trailing zeros part of the contract.
 */
#include "src/lib/query/syntax/literal_renderer.h"

#include "src/lib/core/sql_exception.h"

#include <gtest/gtest.h>

namespace lumara::query::syntax {
namespace {

const TrinoLiteralRenderer kTrino;
const DuckDbLiteralRenderer kDuckDb;

// The time of day is fixed at 10:11:12, so the cases vary only in date and fraction. The fraction
// is in nanoseconds.
SQL_TIMESTAMP_STRUCT Timestamp(SQLSMALLINT year, SQLUSMALLINT month, SQLUSMALLINT day, SQLUINTEGER fraction = 0) {
    return SQL_TIMESTAMP_STRUCT{year, month, day, 10, 11, 12, fraction};
}

TEST(LiteralRendererTest, BinaryLiterals) {
    // The length is given because the first byte is zero; without it the string would end there
    // and be empty.
    EXPECT_EQ(kTrino.BinaryLiteral(std::string("\x00\xAB\xFF", 3)), "X'00abff'");
    EXPECT_EQ(kDuckDb.BinaryLiteral(std::string("\x00\xAB\xFF", 3)), "BLOB '\\x00\\xab\\xff'");
    EXPECT_EQ(kTrino.BinaryLiteral(""), "X''");
    EXPECT_EQ(kDuckDb.BinaryLiteral(""), "BLOB ''");
}

TEST(LiteralRendererTest, DecimalLiterals) {
    // Leading zeros and the sign do not count towards the precision, fraction digits do. The
    // renderer does not validate the text: "1e5" has no point, so its three characters count as
    // three integer digits. The last case fills 38 digits, 20 before the point and 18 after.
    const std::pair<const char*, const char*> cases[] = {
        {"123.45", "CAST('123.45' AS DECIMAL(5,2))"},
        {"-0012.500", "CAST('-0012.500' AS DECIMAL(5,3))"},
        {"0.5", "CAST('0.5' AS DECIMAL(1,1))"},
        {"0", "CAST('0' AS DECIMAL(1,0))"},
        {"12345", "CAST('12345' AS DECIMAL(5,0))"},
        {".5", "CAST('.5' AS DECIMAL(1,1))"},
        {"", "CAST('' AS DECIMAL(1,0))"},
        {"1e5", "CAST('1e5' AS DECIMAL(3,0))"},
        {"1'2", "CAST('1''2' AS DECIMAL(3,0))"},
        {"12345678901234567890.123456789012345678",
         "CAST('12345678901234567890.123456789012345678' AS DECIMAL(38,18))"},
    };
    for (const auto& [text, literal] : cases) EXPECT_EQ(kDuckDb.DecimalLiteral(text), literal) << text;
    EXPECT_EQ(kTrino.DecimalLiteral("1e5"), "DECIMAL '1e5'");
    EXPECT_EQ(kTrino.DecimalLiteral("1'2"), "DECIMAL '1''2'");
    try {
        // One fraction digit more than the longest accepted case: 20 + 19 = 39.
        kDuckDb.DecimalLiteral("12345678901234567890.1234567890123456789");
        FAIL() << "expected 22003";
    } catch (const SqlException& error) {
        EXPECT_STREQ(error.what(), "Numeric value out of range.");
        EXPECT_EQ(error.GetSqlState(), "22003");
    }
}

// The fraction counts microseconds: a million or more is no fraction of a second. Scaled in 32 bits it wrapped
// and was sent as another value (1,000,000 as no fraction, 5,000,000 as .705032).
TEST(LiteralRendererTest, IntervalFractionsBeyondASecondAreRefused) {
    // Zero initialization leaves days, hours and minutes at 0 and the sign unset, hence the '0'
    // DAY and the missing minus in the expected text.
    SQL_INTERVAL_STRUCT interval{};
    interval.interval_type = SQL_IS_DAY_TO_SECOND;
    interval.intval.day_second.second = 4;
    interval.intval.day_second.fraction = 999999;
    EXPECT_EQ(kDuckDb.IntervalLiteral(interval), "(INTERVAL '0' DAY + INTERVAL '4.999999' SECOND)");
    EXPECT_EQ(kTrino.IntervalLiteral(interval), "(INTERVAL '0' DAY + INTERVAL '4.999' SECOND)");
    // The first value past the limit, two further ones and the largest 32-bit value.
    for (const SQLUINTEGER fraction : {1000000u, 1500000u, 5000000u, 4294967295u}) {
        interval.intval.day_second.fraction = fraction;
        // Called through the base class, so the virtual dispatch is covered too.
        for (const LiteralRenderer* renderer : {static_cast<const LiteralRenderer*>(&kDuckDb),
                                                static_cast<const LiteralRenderer*>(&kTrino)}) {
            try {
                renderer->IntervalLiteral(interval);
                ADD_FAILURE() << "expected 22015 for " << fraction;
            } catch (const SqlException& error) {
                EXPECT_EQ(error.GetSqlState(), "22015") << fraction;
            }
        }
    }
}

TEST(LiteralRendererTest, TimestampTexts) {
    struct Case {
        SQL_TIMESTAMP_STRUCT value;
        const char* trino;
        const char* duckdb;
    };
    // The engines part on short fractions. 999 nanoseconds leave Trino a ".000" and DuckDB no
    // fraction at all, while 1000 nanoseconds are DuckDB's smallest visible step. Month 0 shows
    // that the renderer formats fields without checking them.
    const Case cases[] = {
        {Timestamp(2024, 1, 31), "2024-01-31 10:11:12", "2024-01-31 10:11:12"},
        {Timestamp(2024, 1, 31, 123456789), "2024-01-31 10:11:12.123", "2024-01-31 10:11:12.123456"},
        {Timestamp(2024, 1, 31, 500000000), "2024-01-31 10:11:12.500", "2024-01-31 10:11:12.5"},
        {Timestamp(2024, 1, 31, 999), "2024-01-31 10:11:12.000", "2024-01-31 10:11:12"},
        {Timestamp(2024, 1, 31, 1000), "2024-01-31 10:11:12.000", "2024-01-31 10:11:12.000001"},
        {Timestamp(5, 0, 1), "0005-00-01 10:11:12", "0005-00-01 10:11:12"},
        // Years beyond four digits keep every digit (both engines read them as those years, up to the 32767 a
        // structure holds), and a negative year its sign, rather than naming another date.
        {Timestamp(12345, 1, 1), "12345-01-01 10:11:12", "12345-01-01 10:11:12"},
        {Timestamp(32767, 12, 31), "32767-12-31 10:11:12", "32767-12-31 10:11:12"},
        {Timestamp(-5, 1, 1), "-0005-01-01 10:11:12", "-0005-01-01 10:11:12"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kTrino.TimestampText(c.value), c.trino);
        EXPECT_EQ(kDuckDb.TimestampText(c.value), c.duckdb);
    }
}

}  // namespace
}  // namespace lumara::query::syntax
