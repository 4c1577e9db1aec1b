#include "src/lib/query/execution_parameters.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "src/lib/conversion/conversion_target.h"
#include "src/lib/conversion/testing/decimal_column_rounding.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/odbc_handles/parameter_column.h"
#include "src/lib/query/syntax/literal_renderer.h"

namespace {

using lumara::query::syntax::DuckDbLiteralRenderer;
using lumara::query::syntax::LiteralRenderer;
using lumara::query::syntax::TrinoLiteralRenderer;
using testing_support::StoredInDecimalColumn;

const TrinoLiteralRenderer kTrino;
const DuckDbLiteralRenderer kDuckDb;

// One bound parameter: the application's buffer and indicator, loaded as the statement loads it.
struct BoundParameter {
    BoundParameter(SQLSMALLINT sql_type, SQLSMALLINT c_type, const void* data, SQLLEN indicator_value,
                   SQLLEN declared_length = 0, SQLSMALLINT precision = 0, SQLSMALLINT scale = 0)
        : indicator(indicator_value) {
        target.c_type = sql_type;
        target.sql_type = c_type;
        target.data = const_cast<void*>(data);
        target.length_indicator = &indicator;
        target.buffer_length = declared_length;
        target.precision = precision;
        target.scale = scale;
    }

    ExecutionParameterList Build(const LiteralRenderer& renderer = kTrino) {
        LoadParameterColumn(holder, target);
        Column* values[] = {&holder};
        return ContructExecutionParameters(values, std::span<ConversionTarget>(&target, 1), renderer);
    }
    std::string Literal(const LiteralRenderer& renderer = kTrino) { return Build(renderer).literals.at(0); }

    SQLLEN indicator;
    ConversionTarget target;
    ParameterColumn holder;
};

std::string SqlStateOf(BoundParameter& parameter, const LiteralRenderer& renderer = kTrino) {
    try {
        parameter.Build(renderer);
    } catch (const SqlException& error) {
        return error.GetSqlState() + " " + error.what();
    }
    return "no error";
}

// What the parameter gives: its literal when it builds, else its SQLSTATE and message as far as `expected`
// reaches (a case names the start of a refusal).
std::string OutcomeOf(BoundParameter& parameter, std::string_view expected, const LiteralRenderer& renderer = kTrino) {
    const std::string outcome = SqlStateOf(parameter, renderer);
    return outcome == "no error" ? parameter.Literal(renderer) : outcome.substr(0, expected.size());
}

TEST(ExecutionParametersTest, CharacterTextIsQuotedWithQuotesDoubled) {
    const char text[] = "O'Brien";
    BoundParameter parameter(SQL_VARCHAR, SQL_C_CHAR, text, SQL_NTS, 20);
    EXPECT_EQ(parameter.Literal(), "'O''Brien'");

    const char injection[] = "x'); DROP TABLE t; --";
    BoundParameter hostile(SQL_VARCHAR, SQL_C_CHAR, injection, SQL_NTS, 64);
    EXPECT_EQ(hostile.Literal(), "'x''); DROP TABLE t; --'");
}

TEST(ExecutionParametersTest, TextWithEmbeddedNulIsRefused) {
    const char text[] = {'a', '\0', 'b'};
    BoundParameter parameter(SQL_VARCHAR, SQL_C_CHAR, text, 3, 10);
    EXPECT_EQ(SqlStateOf(parameter), "HY000 String parameter value contains an embedded NUL character.");
}

// The engine reads a literal as UTF-8: narrow text that is not UTF-8 would be stored as other characters (0xFF
// as U+FFFD), so it is refused, naming the parameter; UTF-8 of every length goes byte for byte.
TEST(ExecutionParametersTest, NarrowTextMustBeUtf8) {
    struct Case {
        const char* text;
        const char* outcome;
    };
    const Case cases[] = {
        {"M\xC3\xBCller", "'M\xC3\xBCller'"},
        {"\xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", "'\xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF'"},
        {"a\xFF\x62", "22021 Parameter 1 is not UTF-8 (Invalid UTF-8 lead byte at byte 2)"},
        {"\xE9t\xE9", "22021 Parameter 1 is not UTF-8 (Invalid UTF-8 continuation byte at byte 1)"},
        {"ok \x80", "22021 Parameter 1 is not UTF-8 (Invalid UTF-8 lead byte at byte 4)"},
        {"\xC0\x80", "22021 Parameter 1 is not UTF-8 (Invalid UTF-8 code point at byte 1)"},
        {"\xED\xA0\x80", "22021 Parameter 1 is not UTF-8 (Invalid UTF-8 code point at byte 1)"},
        {"\xF0\x9F\x98", "22021 Parameter 1 is not UTF-8 (Truncated UTF-8 sequence at byte 1)"},
    };
    for (const Case& c : cases) {
        for (const SQLSMALLINT sql_type : {SQL_VARCHAR, SQL_CHAR, SQL_LONGVARCHAR}) {
            BoundParameter parameter(sql_type, SQL_C_CHAR, c.text, SQL_NTS, 64);
            EXPECT_EQ(OutcomeOf(parameter, c.outcome), c.outcome) << sql_type;
        }
    }

    // The number is the application's: the second of two parameters.
    BoundParameter good(SQL_VARCHAR, SQL_C_CHAR, "fine", SQL_NTS, 10);
    BoundParameter bad(SQL_VARCHAR, SQL_C_CHAR, "\xE9t\xE9", SQL_NTS, 10);
    LoadParameterColumn(good.holder, good.target);
    LoadParameterColumn(bad.holder, bad.target);
    Column* values[] = {&good.holder, &bad.holder};
    std::vector<ConversionTarget> targets = {good.target, bad.target};
    try {
        ContructExecutionParameters(values, targets, kTrino);
        ADD_FAILURE() << "no error";
    } catch (const SqlException& error) {
        EXPECT_EQ(error.GetSqlState(), "22021");
        EXPECT_EQ(std::string(error.what()).rfind("Parameter 2 is not UTF-8", 0), 0u) << error.what();
    }
}

// Text refused for not being UTF-8 says how to send it: as UTF-16, or, bytes meant for a binary column (which
// take text as hexadecimal digits), as SQL_C_BINARY.
TEST(ExecutionParametersTest, TextThatIsNotUtf8IsToldTheWaysToSendIt) {
    const char bytes[] = "\x89PNG";
    for (const SQLSMALLINT sql_type : {SQL_VARCHAR, SQL_VARBINARY, SQL_LONGVARBINARY}) {
        BoundParameter parameter(sql_type, SQL_C_CHAR, bytes, SQL_NTS, 64);
        EXPECT_EQ(SqlStateOf(parameter),
                  "22021 Parameter 1 is not UTF-8 (Invalid UTF-8 lead byte at byte 1): the driver reads narrow text "
                  "as UTF-8; convert it, or send it as UTF-16 (SQL_C_WCHAR, or the functions whose names end in W); "
                  "bytes for a binary column go as SQL_C_BINARY.")
            << sql_type;
    }
    BoundParameter binary(SQL_VARBINARY, SQL_C_BINARY, bytes, 4, 64);
    EXPECT_EQ(binary.Literal(kTrino), "X'89504e47'");
}

// A surrogate without its other half is no character: wide text holding one is refused with the SQLSTATE of
// narrow text that is not UTF-8, bound whole or sent in pieces.
TEST(ExecutionParametersTest, WideTextThatIsNotUtf16IsRefusedAsNarrowTextThatIsNotUtf8Is) {
    struct Case {
        std::u16string units;
        const char* outcome;
    };
    const Case cases[] = {
        {{u'a', 0xD83D}, "22021 A wide text parameter is not UTF-16 (Lone high surrogate in UTF-16 input at unit 2)"},
        {{0xDE00, u'a'}, "22021 A wide text parameter is not UTF-16 (Lone low surrogate in UTF-16 input at unit 1)"},
        {{u'a', 0xD83D, 0xDE00}, "'a\xF0\x9F\x98\x80'"},
    };
    for (const Case& c : cases) {
        const auto bytes = static_cast<SQLLEN>(c.units.size() * 2);
        for (const bool pieces : {false, true}) {
            BoundParameter parameter(SQL_WVARCHAR, SQL_C_WCHAR, c.units.data(), bytes, 64);
            parameter.target.append = pieces;
            EXPECT_EQ(OutcomeOf(parameter, c.outcome), c.outcome) << pieces;
        }
    }
}

TEST(ExecutionParametersTest, WideTextBecomesUtf8) {
    const char16_t text[] = u"h\u00e9llo \U0001F600";
    BoundParameter parameter(SQL_WVARCHAR, SQL_C_WCHAR, text, SQL_NTS, 20);
    EXPECT_EQ(parameter.Literal(), "'h\xc3\xa9llo \xf0\x9f\x98\x80'");
}

TEST(ExecutionParametersTest, NumbersRenderByTheirSqlType) {
    const int32_t negative = -42;
    EXPECT_EQ(BoundParameter(SQL_INTEGER, SQL_C_SLONG, &negative, 0).Literal(), "-42");
    const int64_t big = std::numeric_limits<int64_t>::min();
    EXPECT_EQ(BoundParameter(SQL_BIGINT, SQL_C_SBIGINT, &big, 0).Literal(), "-9223372036854775808");
    const char digits[] = " 12 ";
    EXPECT_EQ(BoundParameter(SQL_SMALLINT, SQL_C_CHAR, digits, SQL_NTS).Literal(), "12");
    const double half = 0.5;
    EXPECT_EQ(BoundParameter(SQL_DOUBLE, SQL_C_DOUBLE, &half, 0).Literal(), "DOUBLE '0.5'");
    const float quarter = 0.25f;
    EXPECT_EQ(BoundParameter(SQL_REAL, SQL_C_FLOAT, &quarter, 0).Literal(), "REAL '0.25'");
    const double infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(BoundParameter(SQL_DOUBLE, SQL_C_DOUBLE, &infinity, 0).Literal(), "DOUBLE 'Infinity'");
    const double nan = std::nan("");
    EXPECT_EQ(BoundParameter(SQL_FLOAT, SQL_C_DOUBLE, &nan, 0).Literal(), "DOUBLE 'NaN'");
    // Every digit a double or float needs to read back as itself, and no more.
    struct DoubleCase {
        double value;
        const char* literal;
    };
    for (const DoubleCase& c : {DoubleCase{0.30000000000000004, "DOUBLE '0.30000000000000004'"},
                                DoubleCase{3.141592653589793, "DOUBLE '3.141592653589793'"},
                                DoubleCase{9007199254740992.0, "DOUBLE '9007199254740992'"},
                                DoubleCase{1.7976931348623157e308, "DOUBLE '1.7976931348623157e+308'"},
                                DoubleCase{-1.7976931348623157e308, "DOUBLE '-1.7976931348623157e+308'"}}) {
        EXPECT_EQ(BoundParameter(SQL_DOUBLE, SQL_C_DOUBLE, &c.value, 0).Literal(), c.literal);
    }
    const float third = 1.0f / 3.0f;
    EXPECT_EQ(BoundParameter(SQL_REAL, SQL_C_FLOAT, &third, 0).Literal(), "REAL '0.33333334'");
    const int32_t one = 1;
    EXPECT_EQ(BoundParameter(SQL_BIT, SQL_C_SLONG, &one, 0).Literal(), "TRUE");
}

TEST(ExecutionParametersTest, ValuesTheSqlTypeCannotHoldAreRefused) {
    const int32_t two = 2;
    BoundParameter bit(SQL_BIT, SQL_C_SLONG, &two, 0);
    EXPECT_EQ(SqlStateOf(bit).substr(0, 5), "22003");
    const char letters[] = "abc";
    BoundParameter integer(SQL_INTEGER, SQL_C_CHAR, letters, SQL_NTS);
    EXPECT_EQ(SqlStateOf(integer).substr(0, 5), "22018");
    const SQL_DATE_STRUCT date{2024, 2, 29};
    BoundParameter date_as_integer(SQL_INTEGER, SQL_C_TYPE_DATE, &date, 0);
    EXPECT_EQ(SqlStateOf(date_as_integer), "07006 Data conversion not supported.");
    const int32_t value = 7;
    BoundParameter short_binary(SQL_INTEGER, SQL_C_BINARY, &value, 2);
    EXPECT_EQ(SqlStateOf(short_binary), "22003 Binary size doesn't match type size.");
}

// An application's bit is 0 or 1; any other byte is refused as every conversion into a bit refuses it, before
// anything is sent and whatever SQL type it is bound as (it was sent as FALSE, '0' or 2).
TEST(ExecutionParametersTest, ABitOtherThanZeroOrOneIsRefusedAsEveryType) {
    struct Case {
        SQLSMALLINT sql_type;
        const char* zero;
        const char* one;
    };
    const Case cases[] = {
        {SQL_BIT, "FALSE", "TRUE"},
        {SQL_VARCHAR, "'0'", "'1'"},
        {SQL_INTEGER, "0", "1"},
        {SQL_TINYINT, "0", "1"},
        {SQL_DOUBLE, "DOUBLE '0'", "DOUBLE '1'"},
        {SQL_DECIMAL, "DECIMAL '0'", "DECIMAL '1'"},
        {SQL_VARBINARY, "X'00'", "X'01'"},
    };
    const unsigned char bits[] = {0, 1, 2, 128, 255};
    for (const Case& c : cases) {
        for (const unsigned char bit : bits) {
            BoundParameter parameter(c.sql_type, SQL_C_BIT, &bit, 0, 1, 1, 0);
            const std::string outcome = SqlStateOf(parameter);
            if (bit > 1) {
                EXPECT_EQ(outcome, "22003 Numeric value out of range.") << c.sql_type << " " << int{bit};
            } else {
                EXPECT_EQ(parameter.Literal(), bit == 0 ? c.zero : c.one) << c.sql_type << ": " << outcome;
            }
        }
    }
}

TEST(ExecutionParametersTest, DecimalFollowsTheEngine) {
    const char text[] = "-12.340";
    BoundParameter trino(SQL_DECIMAL, SQL_C_CHAR, text, SQL_NTS, 0, 5, 3);
    EXPECT_EQ(trino.Literal(kTrino), "DECIMAL '-12.340'");
    BoundParameter duckdb(SQL_DECIMAL, SQL_C_CHAR, text, SQL_NTS, 0, 5, 3);
    EXPECT_EQ(duckdb.Literal(kDuckDb), "CAST('-12.340' AS DECIMAL(5,3))");

    SQL_NUMERIC_STRUCT numeric{};
    numeric.precision = 10;
    numeric.scale = 2;
    numeric.sign = 1;
    numeric.val[0] = 0x39;  // 12345
    numeric.val[1] = 0x30;
    BoundParameter structure(SQL_NUMERIC, SQL_C_NUMERIC, &numeric, 0, 0, 10, 2);
    EXPECT_EQ(structure.Literal(), "DECIMAL '123.45'");
}

// A decimal parameter is sent with every digit the application gave: its declared scale (which a binding fills
// with 0 when the application names none) never cuts the fraction, which the column's own type then keeps or
// rounds; it only pads. Whole digits beyond the declared ones are still refused.
TEST(ExecutionParametersTest, ADecimalKeepsTheDigitsTheApplicationGave) {
    SQL_NUMERIC_STRUCT numeric{};
    numeric.precision = 9;
    numeric.scale = 4;
    numeric.sign = 1;
    numeric.val[0] = 0x15;  // 123456789
    numeric.val[1] = 0xCD;
    numeric.val[2] = 0x5B;
    numeric.val[3] = 0x07;
    const double half = 0.5;
    const double tiny = 1e-30;
    const float quarter = 0.25f;
    struct Case {
        SQLSMALLINT c_type;
        const void* data;
        SQLSMALLINT precision;
        SQLSMALLINT scale;
        const char* trino;
        const char* duckdb;
    };
    const Case cases[] = {
        {SQL_C_CHAR, "12345.6789", 10, 0, "DECIMAL '12345.6789'", "CAST('12345.6789' AS DECIMAL(9,4))"},
        {SQL_C_CHAR, "0.5", 10, 0, "DECIMAL '0.5'", "CAST('0.5' AS DECIMAL(1,1))"},
        {SQL_C_CHAR, "-0.5", 1, 0, "DECIMAL '-0.5'", "CAST('-0.5' AS DECIMAL(1,1))"},
        {SQL_C_CHAR, "1.25e-3", 5, 2, "DECIMAL '0.00125'", "CAST('0.00125' AS DECIMAL(5,5))"},
        {SQL_C_CHAR, "12.5", 5, 3, "DECIMAL '12.500'", "CAST('12.500' AS DECIMAL(5,3))"},
        {SQL_C_CHAR, "123456.7", 5, 0, "22003", "22003"},
        {SQL_C_NUMERIC, &numeric, 10, 0, "DECIMAL '12345.6789'", "CAST('12345.6789' AS DECIMAL(9,4))"},
        {SQL_C_DOUBLE, &half, 10, 0, "DECIMAL '0.5'", "CAST('0.5' AS DECIMAL(1,1))"},
        {SQL_C_DOUBLE, &tiny, 10, 0, "DECIMAL '0.000000000000000000000000000001'",
         "CAST('0.000000000000000000000000000001' AS DECIMAL(30,30))"},
        {SQL_C_FLOAT, &quarter, 10, 0, "DECIMAL '0.25'", "CAST('0.25' AS DECIMAL(2,2))"},
    };
    for (const Case& c : cases) {
        for (const SQLSMALLINT sql_type : {SQL_DECIMAL, SQL_NUMERIC}) {
            for (const auto& [renderer, expected] :
                 {std::pair<const LiteralRenderer*, const char*>{&kTrino, c.trino}, {&kDuckDb, c.duckdb}}) {
                const SQLLEN length = c.c_type == SQL_C_CHAR ? SQL_NTS : 0;
                BoundParameter parameter(sql_type, c.c_type, c.data, length, 0, c.precision, c.scale);
                EXPECT_EQ(OutcomeOf(parameter, expected, *renderer), expected) << c.c_type << " " << sql_type;
                if (std::string_view(expected).rfind("22003", 0) == 0) continue;
                BoundParameter again(sql_type, c.c_type, c.data, length, 0, c.precision, c.scale);
                EXPECT_TRUE(again.Build(*renderer).warnings.empty()) << expected;
            }
        }
    }
}

// A structure of the decimal digits, most significant first, and the scale.
SQL_NUMERIC_STRUCT NumericOf(std::string_view digits, SQLSCHAR scale) {
    SQL_NUMERIC_STRUCT numeric{};
    numeric.precision = 38;
    numeric.scale = scale;
    numeric.sign = 1;
    for (const char digit : digits) {
        unsigned carry = static_cast<unsigned>(digit - '0');
        for (SQLCHAR& byte : numeric.val) {
            const unsigned next = byte * 10u + carry;
            byte = static_cast<SQLCHAR>(next & 0xFF);
            carry = next >> 8;
        }
    }
    return numeric;
}

// A decimal holds 38 digits, and no column keeps more. Trailing zeros beyond them carry no digit: dropped as far as
// needed, the value stays exact and goes without a word (they were refused with 22001, or 22003 where the
// binding declared them, as one that describes the value does). A value still longer, its whole digits within
// the declared ones as given, is sent within 38 digits, cut toward zero but where the last digit kept would be 0 or
// 5, with 01S07 naming the parameter (it was refused with 22003, or 22001 past 38 fractional digits). Whole digits
// beyond the declared ones stay refused.
TEST(ExecutionParametersTest, ADecimalOfMoreDigitsThanADecimalHoldsIsSentWithinThem) {
    const std::string zeros_38(38, '0');
    const std::string one_and_a_half = "1.5" + std::string(40, '0');
    const std::u16string wide_one_and_a_half(one_and_a_half.begin(), one_and_a_half.end());
    const std::string zero_fraction = "0." + std::string(39, '0');
    const std::string long_fraction = "0.123456789012345678901234567890123456789";
    const std::string long_value = "12.3456789012345678901234567890123456789";
    const std::string nines = "9." + std::string(38, '9');
    const std::string half_below = "-5e-39";
    const std::string whole_39 = "1" + std::string(38, '0') + ".5";
    const SQL_NUMERIC_STRUCT numeric_one_and_a_half = NumericOf("15" + std::string(37, '0'), 38);
    const SQL_NUMERIC_STRUCT numeric_zero = NumericOf("0", 50);
    const SQL_NUMERIC_STRUCT numeric_tiny = NumericOf("15", 41);
    const double tiny = 1e-40;
    const std::string rounded =
        "01S07 Data converted with truncation of fractional digits. Parameter 1 is sent rounded to ";
    struct Case {
        SQLSMALLINT c_type;
        const void* data;
        SQLLEN length;
        SQLSMALLINT precision;
        SQLSMALLINT scale;
        std::string trino;
        std::string duckdb_type;
        std::string warning;
    };
    const Case cases[] = {
        {SQL_C_CHAR, one_and_a_half.c_str(), SQL_NTS, 10, 0, "1.5" + zeros_38.substr(2), "(38,37)", ""},
        {SQL_C_CHAR, one_and_a_half.c_str(), SQL_NTS, 42, 41, "1.5" + zeros_38.substr(2), "(38,37)", ""},
        {SQL_C_WCHAR, wide_one_and_a_half.c_str(), static_cast<SQLLEN>(wide_one_and_a_half.size() * 2), 10, 0,
         "1.5" + zeros_38.substr(2), "(38,37)", ""},
        {SQL_C_CHAR, "0e-50", SQL_NTS, 10, 0, "0." + zeros_38, "(38,38)", ""},
        {SQL_C_CHAR, "0e-50", SQL_NTS, 50, 50, "0." + zeros_38, "(38,38)", ""},
        {SQL_C_CHAR, zero_fraction.c_str(), SQL_NTS, 39, 39, "0." + zeros_38, "(38,38)", ""},
        {SQL_C_NUMERIC, &numeric_one_and_a_half, 0, 39, 38, "1.5" + zeros_38.substr(2), "(38,37)", ""},
        {SQL_C_NUMERIC, &numeric_zero, 0, 10, 0, "0." + zeros_38, "(38,38)", ""},
        {SQL_C_CHAR, long_value.c_str(), SQL_NTS, 39, 37, "12.345678901234567890123456789012345678", "(38,36)",
         rounded + "36 fractional digits; a decimal holds at most 38 digits."},
        {SQL_C_CHAR, long_fraction.c_str(), SQL_NTS, 10, 0, "0.12345678901234567890123456789012345678", "(38,38)",
         rounded + "38 fractional digits; a decimal holds at most 38 digits."},
        // No carry into the whole digits: the value a binding describes exactly, as (39,38), is sent.
        {SQL_C_CHAR, nines.c_str(), SQL_NTS, 10, 0, nines.substr(0, 39), "(38,37)",
         rounded + "37 fractional digits; a decimal holds at most 38 digits."},
        {SQL_C_CHAR, nines.c_str(), SQL_NTS, 39, 38, nines.substr(0, 39), "(38,37)",
         rounded + "37 fractional digits; a decimal holds at most 38 digits."},
        {SQL_C_CHAR, half_below.c_str(), SQL_NTS, 10, 0, "-0." + zeros_38.substr(1) + "1", "(38,38)",
         rounded + "38 fractional digits; a decimal holds at most 38 digits."},
        {SQL_C_DOUBLE, &tiny, 0, 10, 0, "0." + zeros_38.substr(1) + "1", "(38,38)",
         rounded + "38 fractional digits; a decimal holds at most 38 digits."},
        {SQL_C_NUMERIC, &numeric_tiny, 0, 10, 0, "0." + zeros_38.substr(1) + "1", "(38,38)",
         rounded + "38 fractional digits; a decimal holds at most 38 digits."},
        {SQL_C_CHAR, whole_39.c_str(), SQL_NTS, 40, 1, "22003", "", ""},
    };
    // The literal sent and the warning beside it, or the refusal.
    const auto sent = [](BoundParameter& parameter, const LiteralRenderer& renderer) -> std::string {
        try {
            const ExecutionParameterList list = parameter.Build(renderer);
            if (list.warnings.empty()) return list.literals.at(0);
            return list.literals.at(0) + " " + list.warnings[0].sql_state + " " + list.warnings[0].message;
        } catch (const SqlException& error) {
            return error.GetSqlState() + " " + error.what();
        }
    };
    for (const Case& c : cases) {
        const bool refused = c.trino == "22003";
        const std::string warning = c.warning.empty() ? "" : " " + c.warning;
        const std::string trino = refused ? "22003 Numeric value out of range." : "DECIMAL '" + c.trino + "'" + warning;
        const std::string duckdb =
            refused ? trino : "CAST('" + c.trino + "' AS DECIMAL" + c.duckdb_type + ")" + warning;
        for (const SQLSMALLINT sql_type : {SQL_DECIMAL, SQL_NUMERIC}) {
            for (const auto& [renderer, expected] :
                 {std::pair<const LiteralRenderer*, const std::string*>{&kTrino, &trino}, {&kDuckDb, &duckdb}}) {
                BoundParameter parameter(sql_type, c.c_type, c.data, c.length, 0, c.precision, c.scale);
                EXPECT_EQ(sent(parameter, *renderer), *expected) << sql_type;
            }
        }
    }
}

// The decimal text inside a decimal parameter's literal: DECIMAL '1.5' on the Trino-like engine, CAST('1.5' AS
// DECIMAL(2,1)) on DuckDB.
std::string DecimalTextOfLiteral(const std::string& literal) {
    const std::size_t open = literal.find('\'');
    return literal.substr(open + 1, literal.find('\'', open + 1) - open - 1);
}

// A value of more digits than a decimal holds, sent within 38 of them and rounded again by its column, is stored as
// the column rounds the value as given: once, by every road a decimal takes. Rounded half away from zero to 38 digits
// first, 2.4999...95 (39 digits) became 2.5 and then 3 in DECIMAL(38,0) or INTEGER, 1.00004999...95 became 1.0001 in
// DECIMAL(18,4); and 9.999... and 0.999..., bound as described exactly ((39,38) and (39,39), as pyodbc binds them),
// carried into a whole digit past the declared ones and were refused (22003) for every column.
TEST(ExecutionParametersTest, ADecimalBeyond38DigitsIsRoundedOnceByItsColumn) {
    const std::string nines(36, '9');
    const std::string below_two_and_a_half = "2.4" + nines + "5";
    const std::string above_one = "1.00004" + std::string(32, '9') + "5";
    const std::string below_ten = "9.99" + nines + "9";
    const std::string below_one = "0.99" + nines + "9";
    struct Case {
        std::string text;
        SQLSMALLINT precision;
        SQLSMALLINT scale;
        bool fits_a_numeric_structure;
        int32_t column_scale;
        std::string stored;
    };
    const Case cases[] = {
        // DECIMAL(38,0), and INTEGER, which rounds a decimal as a scale of 0 does.
        {below_two_and_a_half, 39, 38, true, 0, "2"},
        {"-" + below_two_and_a_half, 39, 38, true, 0, "-2"},
        {below_two_and_a_half, 38, 0, true, 0, "2"},
        {above_one, 39, 38, true, 4, "1.0000"},
        {below_ten, 39, 38, false, 4, "10.0000"},
        {below_ten, 39, 38, false, 37, "9." + nines + "9"},
        {below_ten, 39, 38, false, 2, "10.00"},
        {below_one, 39, 39, false, 4, "1.0000"},
        {below_one, 39, 39, false, 37, "1." + std::string(37, '0')},
        {below_one, 39, 39, false, 2, "1.00"},
    };
    for (const Case& c : cases) {
        const std::u16string wide(c.text.begin(), c.text.end());
        const bool negative = c.text.front() == '-';
        std::string digits = c.text.substr(negative ? 1 : 0);
        const std::size_t point = digits.find('.');
        digits.erase(point, 1);
        SQL_NUMERIC_STRUCT numeric = NumericOf(digits, static_cast<SQLSCHAR>(digits.size() - point));
        numeric.sign = negative ? 0 : 1;
        std::vector<BoundParameter> roads;
        roads.reserve(4);
        roads.emplace_back(SQL_NUMERIC, SQL_C_CHAR, c.text.c_str(), SQL_NTS, 0, c.precision, c.scale);
        roads.emplace_back(SQL_DECIMAL, SQL_C_WCHAR, wide.c_str(), static_cast<SQLLEN>(wide.size() * 2), 0, c.precision,
                           c.scale);
        roads.emplace_back(SQL_NUMERIC, SQL_C_CHAR, c.text.c_str(), static_cast<SQLLEN>(c.text.size()), 0, c.precision,
                           c.scale);
        roads.back().target.append = true;
        if (c.fits_a_numeric_structure) {
            roads.emplace_back(SQL_DECIMAL, SQL_C_NUMERIC, &numeric, 0, 0, c.precision, c.scale);
        }
        for (BoundParameter& road : roads) {
            for (const LiteralRenderer* renderer :
                 {static_cast<const LiteralRenderer*>(&kTrino), static_cast<const LiteralRenderer*>(&kDuckDb)}) {
                std::string sent;
                ASSERT_NO_THROW(sent = DecimalTextOfLiteral(road.Literal(*renderer))) << c.text;
                EXPECT_EQ(StoredInDecimalColumn(sent, c.column_scale), c.stored)
                    << c.text << " sent as " << sent << " by C type " << road.target.sql_type;
            }
        }
    }
}

TEST(ExecutionParametersTest, DateTimeAndTimestampLiterals) {
    const SQL_TIME_STRUCT time{12, 34, 56};
    EXPECT_EQ(BoundParameter(SQL_TYPE_TIME, SQL_C_TYPE_TIME, &time, 0).Literal(), "TIME '12:34:56.000'");
    const SQL_DATE_STRUCT date{2024, 2, 29};
    EXPECT_EQ(BoundParameter(SQL_TYPE_DATE, SQL_C_TYPE_DATE, &date, 0).Literal(), "DATE '2024-02-29'");

    SQL_TIMESTAMP_STRUCT timestamp{2024, 1, 2, 3, 4, 5, 123456789};
    EXPECT_EQ(BoundParameter(SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, &timestamp, 0, 0, 9).Literal(kTrino),
              "TIMESTAMP '2024-01-02 03:04:05.123'");
    EXPECT_EQ(BoundParameter(SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, &timestamp, 0, 0, 9).Literal(kDuckDb),
              "TIMESTAMP '2024-01-02 03:04:05.123456'");
    timestamp.fraction = 0;
    EXPECT_EQ(BoundParameter(SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, &timestamp, 0).Literal(),
              "TIMESTAMP '2024-01-02 03:04:05'");
    timestamp.fraction = 1000000000;
    BoundParameter invalid(SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, &timestamp, 0);
    EXPECT_EQ(SqlStateOf(invalid), "22007 Invalid datetime format");
}

// A literal keeps the fractional digits the engine's type holds (milliseconds for the Trino-like engine,
// microseconds for DuckDB; milliseconds in a time): digits that are not zero beyond them are cut with 01S07
// naming the parameter, and a fraction that fits goes without a word.
TEST(ExecutionParametersTest, FractionDigitsTheLiteralCannotHoldAreCutWithAWarning) {
    struct Case {
        uint32_t nanoseconds;
        const char* trino;
        const char* duckdb;
    };
    const char* const kCut = "01S07";
    const Case cases[] = {
        {0, "", ""},       {123000000, "", ""}, {123456000, kCut, ""}, {123456789, kCut, kCut},
        {999, kCut, kCut},  // below a microsecond: DuckDB's literal has no fraction at all
        {100, kCut, kCut},
    };
    for (const Case& c : cases) {
        const SQL_TIMESTAMP_STRUCT timestamp{2024, 1, 2, 3, 4, 5, c.nanoseconds};
        for (const auto& [renderer, expected] : {std::pair<const LiteralRenderer*, const char*>{&kTrino, c.trino},
                                                 std::pair<const LiteralRenderer*, const char*>{&kDuckDb, c.duckdb}}) {
            BoundParameter parameter(SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, &timestamp, 0, 29, 9);
            const ExecutionParameterList list = parameter.Build(*renderer);
            if (*expected == '\0') {
                EXPECT_TRUE(list.warnings.empty()) << c.nanoseconds;
                continue;
            }
            ASSERT_EQ(list.warnings.size(), 1u) << c.nanoseconds;
            EXPECT_EQ(list.warnings[0].sql_state, expected);
            const int digits = renderer == &kTrino ? 3 : 6;
            EXPECT_EQ(list.warnings[0].message,
                      "Fractional data truncated while performing conversion. Parameter 1 is sent with " +
                          std::to_string(digits) +
                          " fractional digits of its seconds, all the engine's literal holds.");
        }
    }

    // The number is the application's, and the second parameter's fraction fits.
    const SQL_TIMESTAMP_STRUCT cut{2024, 1, 2, 3, 4, 5, 123456789};
    const SQL_TIMESTAMP_STRUCT whole{2024, 1, 2, 3, 4, 5, 123000000};
    BoundParameter first(SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, &whole, 0);
    BoundParameter second(SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, &cut, 0);
    LoadParameterColumn(first.holder, first.target);
    LoadParameterColumn(second.holder, second.target);
    Column* values[] = {&first.holder, &second.holder};
    std::vector<ConversionTarget> targets = {first.target, second.target};
    const ExecutionParameterList list = ContructExecutionParameters(values, targets, kDuckDb);
    ASSERT_EQ(list.warnings.size(), 1u);
    EXPECT_NE(list.warnings[0].message.find("Parameter 2 is sent with 6 fractional digits"), std::string::npos);

    // A time keeps the digits of the engine's times, whatever its declared digits, and warns when it cuts.
    struct TimeCase {
        const LiteralRenderer* renderer;
        const char* text;
        const char* literal;
        bool warned;
    };
    for (const TimeCase& c : {TimeCase{&kTrino, "10:11:12.123", "TIME '10:11:12.123'", false},
                              TimeCase{&kTrino, "10:11:12.1234", "TIME '10:11:12.123'", true},
                              TimeCase{&kDuckDb, "10:11:12.1234", "TIME '10:11:12.123400'", false},
                              TimeCase{&kDuckDb, "10:11:12.1234567", "TIME '10:11:12.123456'", true}}) {
        BoundParameter time(SQL_TYPE_TIME, SQL_C_CHAR, c.text, SQL_NTS, 0, 9);
        const ExecutionParameterList answer = time.Build(*c.renderer);
        EXPECT_EQ(answer.literals.at(0), c.literal);
        EXPECT_EQ(answer.warnings.size(), c.warned ? 1u : 0u) << c.text;
    }
}

// A time or timestamp given as text keeps the fractional digits the engine's type holds, as the same value given as
// its structure does, whatever digits the binding declares (SQLBindParameter's DecimalDigits; a binding that names
// none declares 0), with 01S07 naming the parameter where digits that are not zero are cut. Cut to the declared
// digits, 10:00:00.123456 was sent as 10:00:00 with a warning that named no parameter.
TEST(ExecutionParametersTest, ATimeOrTimestampGivenAsTextKeepsTheEnginesDigitsAsItsStructureDoes) {
    const std::string cut = "Fractional data truncated while performing conversion. Parameter 1 is sent with ";
    const std::string all_it_holds = " fractional digits of its seconds, all the engine's literal holds.";
    struct Case {
        SQLSMALLINT sql_type;
        std::string text;
        const LiteralRenderer* renderer;
        std::string literal;
        std::string warning;
    };
    const Case cases[] = {
        {SQL_TYPE_TIMESTAMP, "2020-02-28 10:00:00.123456", &kDuckDb, "TIMESTAMP '2020-02-28 10:00:00.123456'", ""},
        {SQL_TYPE_TIMESTAMP, "2020-02-28 10:00:00.123456", &kTrino, "TIMESTAMP '2020-02-28 10:00:00.123'",
         cut + "3" + all_it_holds},
        {SQL_TYPE_TIMESTAMP, "2020-02-28 10:00:00.123", &kTrino, "TIMESTAMP '2020-02-28 10:00:00.123'", ""},
        {SQL_TYPE_TIMESTAMP, "2020-02-28 10:00:00.1234567", &kDuckDb, "TIMESTAMP '2020-02-28 10:00:00.123456'",
         cut + "6" + all_it_holds},
        {SQL_TYPE_TIMESTAMP, "2020-02-28 10:00:00.12345600", &kDuckDb, "TIMESTAMP '2020-02-28 10:00:00.123456'", ""},
        {SQL_TIMESTAMP, "2020-02-28 10:00:00.5", &kTrino, "TIMESTAMP '2020-02-28 10:00:00.500'", ""},
        {SQL_TYPE_TIME, "10:00:00.123456", &kDuckDb, "TIME '10:00:00.123456'", ""},
        {SQL_TYPE_TIME, "10:00:00.123456", &kTrino, "TIME '10:00:00.123'", cut + "3" + all_it_holds},
        {SQL_TIME, "10:00:00.5", &kDuckDb, "TIME '10:00:00.500000'", ""},
        // Digits past the nine a structure holds are cut as well.
        {SQL_TYPE_TIME, "10:00:00.1234560001", &kDuckDb, "TIME '10:00:00.123456'", cut + "6" + all_it_holds},
    };
    for (const Case& c : cases) {
        const std::u16string wide(c.text.begin(), c.text.end());
        for (const SQLSMALLINT declared_digits : {0, 3}) {
            std::vector<BoundParameter> roads;
            roads.reserve(3);
            roads.emplace_back(c.sql_type, SQL_C_CHAR, c.text.c_str(), SQL_NTS, 23, declared_digits);
            roads.emplace_back(c.sql_type, SQL_C_WCHAR, wide.c_str(), static_cast<SQLLEN>(wide.size() * 2), 23,
                               declared_digits);
            roads.emplace_back(c.sql_type, SQL_C_CHAR, c.text.c_str(), static_cast<SQLLEN>(c.text.size()), 23,
                               declared_digits);
            roads.back().target.append = true;
            for (BoundParameter& road : roads) {
                const ExecutionParameterList list = road.Build(*c.renderer);
                EXPECT_EQ(list.literals.at(0), c.literal) << c.text << " declared " << declared_digits;
                const std::string warning =
                    list.warnings.empty() ? "" : list.warnings[0].sql_state + " " + list.warnings[0].message;
                EXPECT_EQ(warning, c.warning.empty() ? "" : "01S07 " + c.warning)
                    << c.text << " declared " << declared_digits;
            }
        }
    }
}

// A timestamp sent to a character column is its text with every digit its fraction carries, on both engines
// and in either width: only a literal of the engine's timestamp type is bound to its digits. A column declared
// too short for that text is refused as for any text.
TEST(ExecutionParametersTest, ATimestampForACharacterColumnKeepsEveryDigitOfItsFraction) {
    struct Case {
        uint32_t nanoseconds;
        const char* text;
    };
    const Case cases[] = {
        {0, "'2024-01-02 03:04:05'"},
        {500000000, "'2024-01-02 03:04:05.5'"},
        {123000000, "'2024-01-02 03:04:05.123'"},
        {123456000, "'2024-01-02 03:04:05.123456'"},
        {123456789, "'2024-01-02 03:04:05.123456789'"},
        {5, "'2024-01-02 03:04:05.000000005'"},
    };
    for (const Case& c : cases) {
        const SQL_TIMESTAMP_STRUCT timestamp{2024, 1, 2, 3, 4, 5, c.nanoseconds};
        for (const SQLSMALLINT sql_type : {SQL_VARCHAR, SQL_CHAR, SQL_LONGVARCHAR, SQL_WVARCHAR}) {
            for (const LiteralRenderer* renderer :
                 {static_cast<const LiteralRenderer*>(&kTrino), static_cast<const LiteralRenderer*>(&kDuckDb)}) {
                BoundParameter parameter(sql_type, SQL_C_TYPE_TIMESTAMP, &timestamp, 0, 64);
                const ExecutionParameterList list = parameter.Build(*renderer);
                EXPECT_EQ(list.literals.at(0), c.text) << c.nanoseconds << " as " << sql_type;
                EXPECT_TRUE(list.warnings.empty()) << c.nanoseconds;
            }
        }
    }
    const SQL_TIMESTAMP_STRUCT nanoseconds{2024, 1, 2, 3, 4, 5, 123456789};
    BoundParameter short_column(SQL_VARCHAR, SQL_C_TYPE_TIMESTAMP, &nanoseconds, 0, 23);
    EXPECT_EQ(SqlStateOf(short_column), "22001 String data, right-truncated");
}

TEST(ExecutionParametersTest, CutFractionsAreWarnings) {
    const SQL_TIMESTAMP_STRUCT timestamp{2024, 1, 2, 3, 4, 5, 0};
    BoundParameter date(SQL_TYPE_DATE, SQL_C_TYPE_TIMESTAMP, &timestamp, 0);
    const ExecutionParameterList dated = date.Build();
    EXPECT_EQ(dated.literals.at(0), "DATE '2024-01-02'");
    ASSERT_EQ(dated.warnings.size(), 1u);
    EXPECT_EQ(dated.warnings[0].sql_state, "01S07");

    const char text[] = "2024-01-02 03:04:05.123456";
    BoundParameter cut(SQL_TYPE_TIMESTAMP, SQL_C_CHAR, text, SQL_NTS, 0, 3);
    const ExecutionParameterList list = cut.Build();
    EXPECT_EQ(list.literals.at(0), "TIMESTAMP '2024-01-02 03:04:05.123'");
    ASSERT_EQ(list.warnings.size(), 1u);
    EXPECT_EQ(list.warnings[0].sql_state, "01S07");
}

TEST(ExecutionParametersTest, BinaryLiteralsFromBytesAndHexText) {
    const unsigned char bytes[] = {0x01, 0xAB};
    EXPECT_EQ(BoundParameter(SQL_VARBINARY, SQL_C_BINARY, bytes, 2).Literal(kTrino), "X'01ab'");
    EXPECT_EQ(BoundParameter(SQL_VARBINARY, SQL_C_BINARY, bytes, 2).Literal(kDuckDb), "BLOB '\\x01\\xab'");
    for (const char* hex : {"01ab", "01AB", "01ABC"}) {
        EXPECT_EQ(BoundParameter(SQL_VARBINARY, SQL_C_CHAR, hex, SQL_NTS).Literal(), "X'01ab'") << hex;
    }
    BoundParameter spaced(SQL_VARBINARY, SQL_C_CHAR, "01 AB", SQL_NTS);
    EXPECT_EQ(SqlStateOf(spaced), "22018 Binary column value contains a character that is not a hex digit.");
    BoundParameter too_long(SQL_VARBINARY, SQL_C_BINARY, bytes, 2, 1);
    EXPECT_EQ(SqlStateOf(too_long), "22001 String data, right-truncated");
}

// Bytes bound for a character column that are text are the characters they are, as the same bytes bound as
// text: a binary literal would be cast to the engine's escaped text of the bytes ("caf\xC3\xA9"). Bytes that
// cannot be text (not UTF-8, or holding a zero byte) go as the binary literal they are, so the column's own
// type decides: a binding that cannot learn a marker's type binds every binary value for SQL_VARCHAR. A declared
// length of 0 limits neither.
TEST(ExecutionParametersTest, BytesBoundForACharacterColumnGoAsTheirCharactersWhenTheyAreText) {
    struct Case {
        std::string bytes;
        const char* trino;
        const char* duckdb;
    };
    const Case cases[] = {
        {"caf\xC3\xA9", "'caf\xC3\xA9'", "'caf\xC3\xA9'"},
        {"a\tb", "'a\tb'", "'a\tb'"},
        {"\\x41", "'\\x41'", "'\\x41'"},
        {"O'Brien", "'O''Brien'", "'O''Brien'"},
        {"\xF0\x9F\x98\x80", "'\xF0\x9F\x98\x80'", "'\xF0\x9F\x98\x80'"},
        {"", "''", "''"},
        {"caf\xE9", "X'636166e9'", "BLOB '\\x63\\x61\\x66\\xe9'"},
        {std::string("\xFF\xFE\x00\x80", 4), "X'fffe0080'", "BLOB '\\xff\\xfe\\x00\\x80'"},
        {std::string("a\0b", 3), "X'610062'", "BLOB '\\x61\\x00\\x62'"},
    };
    for (const Case& c : cases) {
        for (const SQLSMALLINT sql_type :
             {SQL_CHAR, SQL_VARCHAR, SQL_LONGVARCHAR, SQL_WCHAR, SQL_WVARCHAR, SQL_WLONGVARCHAR}) {
            for (const SQLLEN declared : {SQLLEN{64}, SQLLEN{0}}) {
                const auto size = static_cast<SQLLEN>(c.bytes.size());
                EXPECT_EQ(BoundParameter(sql_type, SQL_C_BINARY, c.bytes.data(), size, declared).Literal(kTrino),
                          c.trino)
                    << sql_type << " " << declared;
                EXPECT_EQ(BoundParameter(sql_type, SQL_C_BINARY, c.bytes.data(), size, declared).Literal(kDuckDb),
                          c.duckdb)
                    << sql_type << " " << declared;
            }
        }
    }
    for (const std::string& bytes : {std::string("abcde"), std::string("ab\0de", 5)}) {
        BoundParameter too_long(SQL_VARCHAR, SQL_C_BINARY, bytes.data(), 5, 4);
        EXPECT_EQ(SqlStateOf(too_long), "22001 String data, right-truncated");
    }
}

// A date, time or timestamp structure whose fields name no date or time of day is refused before anything is
// sent, whatever SQL type it goes as: the engine would store year 0 as a date before year 1 and hour 24 as the
// next day, and refuse the rest in its own words.
TEST(ExecutionParametersTest, DateTimeStructuresThatNameNoMomentAreRefused) {
    struct Case {
        SQL_TIMESTAMP_STRUCT value;
        const char* outcome;
    };
    const char* const kOverflow = "22008 Datetime field overflow. Parameter 1 has ";
    const Case cases[] = {
        {{0, 1, 1, 0, 0, 0, 0}, "year 0; the years of a date start at 1."},
        {{-1, 1, 1, 0, 0, 0, 0}, "year -1; the years of a date start at 1."},
        {{2020, 0, 1, 0, 0, 0, 0}, "month 0; months are 1 to 12."},
        {{2020, 13, 1, 0, 0, 0, 0}, "month 13; months are 1 to 12."},
        {{2020, 1, 0, 0, 0, 0, 0}, "day 0; 2020-01 has 31 days."},
        {{2020, 1, 32, 0, 0, 0, 0}, "day 32; 2020-01 has 31 days."},
        {{2019, 2, 29, 0, 0, 0, 0}, "day 29; 2019-02 has 28 days."},
        {{2020, 1, 1, 24, 0, 0, 0}, "hour 24; hours are 0 to 23."},
        {{2020, 1, 1, 0, 60, 0, 0}, "minute 60; minutes are 0 to 59."},
        {{2020, 1, 1, 0, 0, 62, 0}, "second 62; seconds are 0 to 59."},
    };
    for (const Case& c : cases) {
        const std::string expected = std::string(kOverflow) + c.outcome;
        for (const SQLSMALLINT sql_type : {SQL_TYPE_TIMESTAMP, SQL_VARCHAR, SQL_TYPE_DATE}) {
            BoundParameter timestamp(sql_type, SQL_C_TYPE_TIMESTAMP, &c.value, sizeof c.value, 64);
            EXPECT_EQ(SqlStateOf(timestamp, kDuckDb), expected) << sql_type;
        }
        const bool date_field = std::string_view(c.outcome).rfind("year", 0) == 0 ||
                                std::string_view(c.outcome).rfind("month", 0) == 0 ||
                                std::string_view(c.outcome).rfind("day", 0) == 0;
        if (date_field) {
            const SQL_DATE_STRUCT date{c.value.year, c.value.month, c.value.day};
            BoundParameter bound(SQL_TYPE_DATE, SQL_C_TYPE_DATE, &date, sizeof date);
            EXPECT_EQ(SqlStateOf(bound), expected);
        } else {
            const SQL_TIME_STRUCT time{c.value.hour, c.value.minute, c.value.second};
            BoundParameter bound(SQL_TYPE_TIME, SQL_C_TYPE_TIME, &time, sizeof time);
            EXPECT_EQ(SqlStateOf(bound), expected);
        }
    }
    // The edges that are moments: the first and the last a structure holds, a leap day, the last second.
    const SQL_TIMESTAMP_STRUCT first{1, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(BoundParameter(SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, &first, sizeof first).Literal(kDuckDb),
              "TIMESTAMP '0001-01-01 00:00:00'");
    const SQL_TIMESTAMP_STRUCT last{32767, 12, 31, 23, 59, 59, 999999000};
    EXPECT_EQ(BoundParameter(SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, &last, sizeof last).Literal(kDuckDb),
              "TIMESTAMP '32767-12-31 23:59:59.999999'");
    const SQL_DATE_STRUCT leap{2024, 2, 29};
    EXPECT_EQ(BoundParameter(SQL_TYPE_DATE, SQL_C_TYPE_DATE, &leap, sizeof leap).Literal(), "DATE '2024-02-29'");
}

// A value that names no moment is refused as a structure is, whatever road it came by: as text or wide text
// (year 0000 parses, and would be stored as 1 BC; February 30 or hour 24 answered 22018 naming neither the
// parameter nor the field), or as a structure's bytes bound as SQL_C_BINARY (read as the
// structure, and never checked: hour 24 was stored as the next day, a fraction beyond a second cut to its
// rest). Nothing is made of it; a date that is one still goes.
TEST(ExecutionParametersTest, DateTimeValuesThatNameNoMomentAreRefusedWhateverRoadTheyCame) {
    const auto bytes_of = [](const auto& structure) {
        return std::string(reinterpret_cast<const char*>(&structure), sizeof structure);
    };
    const auto wide = [](std::string_view text) { return std::u16string(text.begin(), text.end()); };
    const std::string overflow = "22008 Datetime field overflow. Parameter 1 has ";
    struct Case {
        SQLSMALLINT sql_type;
        SQLSMALLINT c_type;
        std::string data;
        std::string outcome;
    };
    const std::u16string wide_timestamp = wide("0000-01-01 00:00:00");
    const std::u16string wide_date = wide("0000-12-31");
    const std::u16string wide_minute = wide("2020-01-01 10:60:00");
    const std::u16string wide_day = wide("2020-02-30");
    const auto bytes_of_wide = [](const std::u16string& text) {
        return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    };
    const Case cases[] = {
        {SQL_TYPE_TIMESTAMP, SQL_C_CHAR, "0000-01-01 00:00:00", overflow + "year 0; the years of a date start at 1."},
        {SQL_TYPE_DATE, SQL_C_CHAR, "0000-01-01", overflow + "year 0; the years of a date start at 1."},
        {SQL_TYPE_TIMESTAMP, SQL_C_WCHAR, bytes_of_wide(wide_timestamp),
         overflow + "year 0; the years of a date start at 1."},
        {SQL_TYPE_DATE, SQL_C_WCHAR, bytes_of_wide(wide_date), overflow + "year 0; the years of a date start at 1."},
        {SQL_TYPE_TIMESTAMP, SQL_C_BINARY, bytes_of(SQL_TIMESTAMP_STRUCT{0, 1, 1, 0, 0, 0, 0}),
         overflow + "year 0; the years of a date start at 1."},
        {SQL_TYPE_TIMESTAMP, SQL_C_BINARY, bytes_of(SQL_TIMESTAMP_STRUCT{-44, 3, 15, 0, 0, 0, 0}),
         overflow + "year -44; the years of a date start at 1."},
        {SQL_TYPE_TIMESTAMP, SQL_C_BINARY, bytes_of(SQL_TIMESTAMP_STRUCT{2020, 1, 1, 24, 0, 0, 0}),
         overflow + "hour 24; hours are 0 to 23."},
        {SQL_TYPE_TIMESTAMP, SQL_C_BINARY, bytes_of(SQL_TIMESTAMP_STRUCT{2019, 2, 29, 0, 0, 0, 0}),
         overflow + "day 29; 2019-02 has 28 days."},
        {SQL_TYPE_TIMESTAMP, SQL_C_BINARY, bytes_of(SQL_TIMESTAMP_STRUCT{2020, 1, 1, 0, 0, 0, 1500000000}),
         "22007 Invalid datetime format"},
        {SQL_TYPE_DATE, SQL_C_BINARY, bytes_of(SQL_DATE_STRUCT{0, 1, 1}),
         overflow + "year 0; the years of a date start at 1."},
        {SQL_TYPE_DATE, SQL_C_BINARY, bytes_of(SQL_DATE_STRUCT{2020, 13, 1}),
         overflow + "month 13; months are 1 to 12."},
        {SQL_TYPE_TIME, SQL_C_BINARY, bytes_of(SQL_TIME_STRUCT{24, 0, 0}), overflow + "hour 24; hours are 0 to 23."},
        {SQL_TYPE_TIME, SQL_C_BINARY, bytes_of(SQL_TIME_STRUCT{12, 0, 62}),
         overflow + "second 62; seconds are 0 to 59."},
        // Text of a date's shape with a field out of range names it as a structure does (it answered 22018, naming
        // neither); text that is no date, or no date or time of the kind, answers 22018.
        {SQL_TYPE_TIMESTAMP, SQL_C_CHAR, "2020-02-30 00:00:00", overflow + "day 30; 2020-02 has 29 days."},
        {SQL_TYPE_DATE, SQL_C_CHAR, "2020-13-01", overflow + "month 13; months are 1 to 12."},
        {SQL_TYPE_TIME, SQL_C_CHAR, "24:00:00", overflow + "hour 24; hours are 0 to 23."},
        {SQL_TYPE_TIMESTAMP, SQL_C_CHAR, "2020-01-01 24:00:00+01:00", overflow + "hour 24; hours are 0 to 23."},
        {SQL_TYPE_TIMESTAMP, SQL_C_WCHAR, bytes_of_wide(wide_minute), overflow + "minute 60; minutes are 0 to 59."},
        {SQL_TYPE_DATE, SQL_C_WCHAR, bytes_of_wide(wide_day), overflow + "day 30; 2020-02 has 29 days."},
        {SQL_TYPE_DATE, SQL_C_CHAR, "2020-02-3O", "22018"},
        {SQL_TYPE_TIMESTAMP, SQL_C_CHAR, "yesterday", "22018"},
        {SQL_TYPE_DATE, SQL_C_CHAR, "24:00:00", "22018"},
        // The ODBC 2 types take the same road.
        {SQL_TIMESTAMP, SQL_C_CHAR, "0000-01-01 00:00:00", overflow + "year 0; the years of a date start at 1."},
        {SQL_TIME, SQL_C_BINARY, bytes_of(SQL_TIME_STRUCT{24, 0, 0}), overflow + "hour 24; hours are 0 to 23."},
        {SQL_TYPE_DATE, SQL_C_CHAR, "0001-01-01", "DATE '0001-01-01'"},
        {SQL_TYPE_DATE, SQL_C_BINARY, bytes_of(SQL_DATE_STRUCT{2024, 2, 29}), "DATE '2024-02-29'"},
        {SQL_TYPE_TIME, SQL_C_BINARY, bytes_of(SQL_TIME_STRUCT{23, 59, 59}), "TIME '23:59:59.000000'"},
    };
    for (const Case& c : cases) {
        for (const bool pieces : {false, true}) {
            if (pieces && c.c_type != SQL_C_CHAR && c.c_type != SQL_C_BINARY) continue;
            BoundParameter parameter(c.sql_type, c.c_type, c.data.data(), static_cast<SQLLEN>(c.data.size()), 0, 9);
            parameter.target.append = pieces;
            EXPECT_EQ(OutcomeOf(parameter, c.outcome, kDuckDb), c.outcome) << c.sql_type << " " << c.c_type;
        }
    }
}

// A time keeps the fractional digits the engine's times hold: milliseconds on the Trino-like engine,
// microseconds on DuckDB, whose TIME holds them.
TEST(ExecutionParametersTest, TimeKeepsTheDigitsOfTheEnginesTimes) {
    BoundParameter trino(SQL_TYPE_TIME, SQL_C_CHAR, "03:04:05.123456", SQL_NTS, 0, 6);
    EXPECT_EQ(trino.Literal(kTrino), "TIME '03:04:05.123'");
    BoundParameter duckdb(SQL_TYPE_TIME, SQL_C_CHAR, "03:04:05.123456", SQL_NTS, 0, 6);
    const ExecutionParameterList sent = duckdb.Build(kDuckDb);
    EXPECT_EQ(sent.literals.at(0), "TIME '03:04:05.123456'");
    EXPECT_TRUE(sent.warnings.empty());
    const SQL_TIME_STRUCT noon{12, 34, 56};
    EXPECT_EQ(BoundParameter(SQL_TYPE_TIME, SQL_C_TYPE_TIME, &noon, sizeof noon).Literal(kTrino),
              "TIME '12:34:56.000'");
    EXPECT_EQ(BoundParameter(SQL_TYPE_TIME, SQL_C_TYPE_TIME, &noon, sizeof noon).Literal(kDuckDb),
              "TIME '12:34:56.000000'");
}

TEST(ExecutionParametersTest, TextLongerThanItsColumnIsRefusedUnlessSentInPieces) {
    BoundParameter bound(SQL_VARCHAR, SQL_C_CHAR, "abcd", SQL_NTS, 3);
    EXPECT_EQ(SqlStateOf(bound), "22001 String data, right-truncated");

    BoundParameter pieces(SQL_VARCHAR, SQL_C_CHAR, "abcd", 4, 3);
    pieces.target.append = true;
    EXPECT_EQ(pieces.Literal(), "'abcd'");
}

TEST(ExecutionParametersTest, ColumnSizeCountsCharactersNotBytes) {
    // An application sizes a character parameter in characters: "Müller" is 6 characters in 7 bytes.
    const char narrow[] = "M\xC3\xBCller";
    EXPECT_EQ(BoundParameter(SQL_VARCHAR, SQL_C_CHAR, narrow, SQL_NTS, 6).Literal(), "'M\xC3\xBCller'");
    BoundParameter too_long(SQL_VARCHAR, SQL_C_CHAR, narrow, SQL_NTS, 5);
    EXPECT_EQ(SqlStateOf(too_long), "22001 String data, right-truncated");

    const char16_t wide[] = u"M\u00FCller \U0001F600";
    BoundParameter emoji(SQL_WVARCHAR, SQL_C_WCHAR, wide, SQL_NTS, 8);
    EXPECT_EQ(emoji.Literal(), "'M\xC3\xBCller \xF0\x9F\x98\x80'");
}

TEST(ExecutionParametersTest, IntervalBoundAsTextIsConvertedOrRefused) {
    struct Case {
        SQLSMALLINT sql_type;
        const char* text;
        const char* literal_or_state;
    };
    const Case cases[] = {
        {SQL_INTERVAL_DAY_TO_SECOND, "1 02:03:04.5", "(INTERVAL '1' DAY + INTERVAL '7384.5' SECOND)"},
        {SQL_INTERVAL_YEAR_TO_MONTH, "12-3", "(INTERVAL '147' MONTH)"},
        {SQL_INTERVAL_YEAR_TO_MONTH, "soon", "22018"},
    };
    for (const Case& c : cases) {
        BoundParameter parameter(c.sql_type, SQL_C_CHAR, c.text, SQL_NTS);
        EXPECT_EQ(OutcomeOf(parameter, c.literal_or_state), c.literal_or_state) << c.text;
    }
}

TEST(ExecutionParametersTest, NullAndDefaultIndicators) {
    for (const int type : {SQL_VARCHAR, SQL_INTEGER, SQL_GUID, 0}) {
        EXPECT_EQ(BoundParameter(static_cast<SQLSMALLINT>(type), SQL_C_CHAR, nullptr, SQL_NULL_DATA).Literal(), "NULL")
            << type;
    }
    BoundParameter missing(SQL_INTEGER, SQL_C_SLONG, nullptr, 0);
    EXPECT_EQ(SqlStateOf(missing), "HY009 Data buffer is NULL, and SQL_DEFAULT_PARAM/SQL_NULL_DATA not set.");

    EXPECT_EQ(BoundParameter(SQL_INTEGER, SQL_C_SLONG, nullptr, SQL_DEFAULT_PARAM).Literal(), "0");
    EXPECT_EQ(BoundParameter(SQL_VARCHAR, SQL_C_CHAR, nullptr, SQL_DEFAULT_PARAM).Literal(), "''");
    EXPECT_EQ(BoundParameter(SQL_BIT, SQL_C_BIT, nullptr, SQL_DEFAULT_PARAM).Literal(), "FALSE");
    EXPECT_EQ(BoundParameter(SQL_TYPE_DATE, SQL_C_CHAR, nullptr, SQL_DEFAULT_PARAM).Literal(), "DATE '1900-01-01'");
    EXPECT_EQ(BoundParameter(SQL_TYPE_TIMESTAMP, SQL_C_CHAR, nullptr, SQL_DEFAULT_PARAM).Literal(kTrino),
              "TIMESTAMP '1900-01-01 00:00:00'");
}

TEST(ExecutionParametersTest, GuidsAreUuidLiteralsAndTypesWithoutLiteralFormAreRefusedAfterConversion) {
    const char guid[] = "01234567-89ab-cdef-0123-456789abcdef";
    EXPECT_EQ(BoundParameter(SQL_GUID, SQL_C_CHAR, guid, SQL_NTS).Literal(),
              "UUID '01234567-89AB-CDEF-0123-456789ABCDEF'");
    const SQLGUID value{0x01234567, 0x89ab, 0xcdef, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
    EXPECT_EQ(BoundParameter(SQL_GUID, SQL_C_GUID, &value, 0).Literal(), "UUID '01234567-89AB-CDEF-0123-456789ABCDEF'");
    const char bad_guid[] = "not a guid";
    BoundParameter unconvertible(SQL_GUID, SQL_C_CHAR, bad_guid, SQL_NTS);
    EXPECT_NE(SqlStateOf(unconvertible).substr(0, 5), "HY004");
    const char days[] = "5";
    BoundParameter interval(SQL_INTERVAL_DAY, SQL_C_CHAR, days, SQL_NTS);
    EXPECT_EQ(SqlStateOf(interval), "HY004 Invalid SQL data type");
}

TEST(ExecutionParametersTest, IntervalLiteralsKeepTheirFields) {
    SQL_INTERVAL_STRUCT interval{};
    interval.interval_type = SQL_IS_DAY_TO_SECOND;
    interval.intval.day_second = {1, 2, 3, 4, 500000};
    BoundParameter day_second(SQL_INTERVAL_DAY_TO_SECOND, SQL_C_INTERVAL_DAY_TO_SECOND, &interval, 0);
    EXPECT_EQ(day_second.Literal(), "(INTERVAL '1' DAY + INTERVAL '7384.5' SECOND)");
    interval.intval.day_second.fraction = 123456;
    interval.interval_sign = SQL_TRUE;
    BoundParameter micros(SQL_INTERVAL_DAY_TO_SECOND, SQL_C_INTERVAL_DAY_TO_SECOND, &interval, 0);
    EXPECT_EQ(micros.Literal(kDuckDb), "(-(INTERVAL '1' DAY + INTERVAL '7384.123456' SECOND))");
    BoundParameter millis(SQL_INTERVAL_DAY_TO_SECOND, SQL_C_INTERVAL_DAY_TO_SECOND, &interval, 0);
    EXPECT_EQ(millis.Literal(kTrino), "(-(INTERVAL '1' DAY + INTERVAL '7384.123' SECOND))");

    SQL_INTERVAL_STRUCT months{};
    months.interval_type = SQL_IS_YEAR_TO_MONTH;
    months.interval_sign = SQL_TRUE;
    months.intval.year_month = {12, 3};
    BoundParameter year_month(SQL_INTERVAL_YEAR_TO_MONTH, SQL_C_INTERVAL_YEAR_TO_MONTH, &months, 0);
    EXPECT_EQ(year_month.Literal(), "(-(INTERVAL '147' MONTH))");
}

// An interval keeps the fractional digits of its seconds the engine's literal holds, as a timestamp does: the
// digits beyond them are cut with 01S07 naming the parameter (milliseconds on the Trino-like engine), whether
// the interval came as a structure or as its text; a fraction that fits goes without a word.
TEST(ExecutionParametersTest, IntervalFractionDigitsTheLiteralCannotHoldAreCutWithAWarning) {
    struct Case {
        uint32_t microseconds;
        const char* trino;
        const char* duckdb;
    };
    const Case cases[] = {
        {456789, "(INTERVAL '1' DAY + INTERVAL '7203.456' SECOND)",
         "(INTERVAL '1' DAY + INTERVAL '7203.456789' SECOND)"},
        {456000, "(INTERVAL '1' DAY + INTERVAL '7203.456' SECOND)", "(INTERVAL '1' DAY + INTERVAL '7203.456' SECOND)"},
        {1, "(INTERVAL '1' DAY + INTERVAL '7203' SECOND)", "(INTERVAL '1' DAY + INTERVAL '7203.000001' SECOND)"},
    };
    const std::string cut =
        "Fractional data truncated while performing conversion. Parameter 1 is sent with 3 fractional digits of its "
        "seconds, all the engine's literal holds.";
    for (const Case& c : cases) {
        SQL_INTERVAL_STRUCT interval{};
        interval.interval_type = SQL_IS_DAY_TO_SECOND;
        interval.intval.day_second = {1, 2, 0, 3, c.microseconds};
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, "%06u", c.microseconds);
        const std::string text = std::string("1 02:00:03.") + fraction;
        const bool trino_cuts = c.microseconds % 1000 != 0;
        for (const auto& [renderer, literal] :
             {std::pair<const LiteralRenderer*, const char*>{&kTrino, c.trino}, {&kDuckDb, c.duckdb}}) {
            BoundParameter structure(SQL_INTERVAL_DAY_TO_SECOND, SQL_C_INTERVAL_DAY_TO_SECOND, &interval, 0);
            BoundParameter as_text(SQL_INTERVAL_DAY_TO_SECOND, SQL_C_CHAR, text.c_str(), SQL_NTS);
            for (BoundParameter* parameter : {&structure, &as_text}) {
                const ExecutionParameterList list = parameter->Build(*renderer);
                EXPECT_EQ(list.literals.at(0), literal) << text;
                const bool warned = renderer == &kTrino && trino_cuts;
                ASSERT_EQ(list.warnings.size(), warned ? 1u : 0u) << text;
                if (warned) {
                    EXPECT_EQ(list.warnings[0].sql_state, "01S07");
                    EXPECT_EQ(list.warnings[0].message, cut);
                }
            }
        }
    }
}

TEST(ExecutionParametersTest, CTypesTheHolderCannotReadAreRefused) {
    SQL_INTERVAL_STRUCT interval{};
    interval.interval_type = SQL_IS_DAY;
    BoundParameter parameter(SQL_VARCHAR, SQL_C_INTERVAL_DAY, &interval, SQL_NTS, 100);
    EXPECT_EQ(SqlStateOf(parameter), "07006 Data conversion not supported.");
}

TEST(ExecutionParametersTest, SeveralParametersKeepTheirOrderAndWarnings) {
    const int32_t first = 1;
    const SQL_TIMESTAMP_STRUCT timestamp{2024, 1, 2, 3, 4, 5, 0};
    BoundParameter a(SQL_INTEGER, SQL_C_SLONG, &first, 0);
    BoundParameter b(SQL_TYPE_DATE, SQL_C_TYPE_TIMESTAMP, &timestamp, 0);
    BoundParameter c(SQL_VARCHAR, SQL_C_CHAR, nullptr, SQL_NULL_DATA);
    LoadParameterColumn(a.holder, a.target);
    LoadParameterColumn(b.holder, b.target);
    LoadParameterColumn(c.holder, c.target);
    Column* values[] = {&a.holder, &b.holder, &c.holder};
    std::vector<ConversionTarget> targets = {a.target, b.target, c.target};
    const ExecutionParameterList list = ContructExecutionParameters(values, targets, kTrino);
    EXPECT_EQ(list.literals, (std::vector<std::string>{"1", "DATE '2024-01-02'", "NULL"}));
    EXPECT_EQ(list.warnings.size(), 1u);
    EXPECT_TRUE(BuildNullParameterList(0).empty());
    EXPECT_EQ(BuildNullParameterList(2), (std::vector<std::string>{"NULL", "NULL"}));
}

}  // namespace
