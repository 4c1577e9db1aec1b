/*
 * Checks the DuckDB function table from the outside: ODBC calls go through the dialect's escape
 * translation, and the SQL text or the error is compared in full. One expected case per table row
 * is kept in table order, so the table and the list are walked side by side. Further tests cover
 * alternative call forms, the order of parameter markers, and refused calls. A few helpers are
 * also called directly, where a made-up row or a bare token shows the rule better.
 */
#include "src/lib/query/syntax/duckdb_scalar_functions.h"

#include "src/lib/core/sql_exception.h"
#include "src/lib/query/syntax/duckdb_dialect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumara::query::syntax {
namespace {

struct Case {
    std::string call;
    std::string output;
};

// Takes the whole path of a real call, so the lookup, the argument count check, the reordering and
// the rewrite are all exercised.
std::string Translate(const std::string& call) {
    return kDuckDbDialect.TranslateEscapeSequences("{fn " + call + "}", true).text;
}

// The SQL is spelled out again instead of being built with EvaluateOnce, so a change to the
// generated text shows up as a failure. The argument goes in verbatim: for
// "TIMESTAMPADD(SQL_TSI_DAY, 1, ts)" the caller passes " ts" with its leading blank.
std::string TimeTyped(const std::string& x) {
    return "LIST_TRANSFORM([" + x +
           "], LAMBDA __odbc_arg: CASE WHEN TYPEOF(__odbc_arg) = 'TIME' THEN CURRENT_DATE + CAST(__odbc_arg AS TIME) "
           "WHEN TYPEOF(__odbc_arg) = 'VARCHAR' THEN COALESCE(TRY_CAST(__odbc_arg AS TIMESTAMP), CURRENT_DATE + "
           "CAST(__odbc_arg AS TIME)) ELSE CAST(__odbc_arg AS TIMESTAMP) END)[1]";
}

// Holds for the argument s alone, the one used in the OCTET_LENGTH case.
const std::string kOctetLength =
    "LIST_TRANSFORM([s], LAMBDA __odbc_arg: OCTET_LENGTH(CASE WHEN TYPEOF(__odbc_arg) = 'BLOB' THEN "
    "CAST(CAST(__odbc_arg AS VARCHAR) AS BLOB) ELSE ENCODE(CAST(__odbc_arg AS VARCHAR)) END))[1]";

// One call per row of the table, in table order; an empty output marks an unsupported row.
const std::vector<Case>& RowCases() {
    // Where a row has an argument order, the output shows it: LOCATE(needle,haystack) becomes
    // STRPOS(haystack, needle). INSERT(s,2,3,t) is handed on as s, 2, t, s, 2, 3, so the head is
    // the first (2) - 1 = 1 character and the tail starts at (2) + (3) = 5.
    static const std::vector<Case> cases = {
        {"ABS(x)", "ABS(x)"},
        {"ACOS(x)", "ACOS(x)"},
        {"ASIN(x)", "ASIN(x)"},
        {"ATAN(x)", "ATAN(x)"},
        {"ATAN2(x,y)", "ATAN2(y, x)"},
        {"CEILING(x)", "CEILING(x)"},
        {"COS(x)", "COS(x)"},
        {"COT(x)", "COT(x)"},
        {"DEGREES(x)", "DEGREES(x)"},
        {"EXP(x)", "EXP(x)"},
        {"FLOOR(x)", "FLOOR(x)"},
        {"LOG(x)", "LN(x)"},
        {"LOG10(x)", "LOG10(x)"},
        {"MOD(a,b)", "MOD(a,b)"},
        {"PI()", "PI()"},
        {"POWER(a,b)", "POWER(a,b)"},
        {"RADIANS(x)", "RADIANS(x)"},
        {"RAND()", "RANDOM()"},
        {"ROUND(x, 2)", "ROUND(x, 2)"},
        {"SIGN(x)", "SIGN(x)"},
        {"SIN(x)", "SIN(x)"},
        {"SQRT(x)", "SQRT(x)"},
        {"TAN(x)", "TAN(x)"},
        {"truncate(x, 2)", "TRUNC(x, 2)"},
        {"ASCII(s)", "ASCII(s)"},
        {"BIT_LENGTH(s)", "BIT_LENGTH(s)"},
        {"CHAR(x)", "CHR(x)"},
        {"CHAR_LENGTH(s)", "CHAR_LENGTH(s)"},
        {"CHARACTER_LENGTH(s)", "CHARACTER_LENGTH(s)"},
        {"CONCAT(a,b)", "CONCAT(a,b)"},
        {"DIFFERENCE(a,b)", ""},
        {"INSERT(s,2,3,t)", "CONCAT(SUBSTRING(s, 1, (2) - 1), t, SUBSTRING(s, (2) + (3)))"},
        {"LCASE(s)", "LCASE(s)"},
        {"LEFT(s,2)", "LEFT(s,2)"},
        {"LENGTH(s)", "LENGTH(RTRIM(s))"},
        {"LOCATE(needle,haystack)", "STRPOS(haystack, needle)"},
        {"LOWER(s)", "LOWER(s)"},
        {"LTRIM(s)", "LTRIM(s)"},
        {"OCTET_LENGTH(s)", kOctetLength},
        {"POSITION('b' IN s)", "POSITION('b' IN s)"},
        {"REPEAT(s,3)", "REPEAT(s,3)"},
        {"REPLACE(s,'a','b')", "REPLACE(s,'a','b')"},
        {"RIGHT(s,2)", "RIGHT(s,2)"},
        {"RTRIM(s)", "RTRIM(s)"},
        {"SOUNDEX(s)", ""},
        {"SPACE(3)", "REPEAT(' ', 3)"},
        {"SUBSTRING(s,2,3)", "SUBSTRING(s,2,3)"},
        {"UCASE(s)", "UCASE(s)"},
        {"UPPER(s)", "UPPER(s)"},
        {"CURDATE()", "CURRENT_DATE"},
        {"CURRENT_DATE()", "CURRENT_DATE"},
        {"CURRENT_TIME( )", "CURRENT_TIME::TIME"},
        {"CURRENT_TIMESTAMP()", "CURRENT_TIMESTAMP::TIMESTAMP"},
        {"CURTIME()", "CURRENT_TIME::TIME"},
        {"DAY(d)", "DAY(" + TimeTyped("d") + ")"},
        {"DAYNAME(d)", "DAYNAME(" + TimeTyped("d") + ")"},
        {"DAYOFMONTH(d)", "DAYOFMONTH(" + TimeTyped("d") + ")"},
        {"DAYOFWEEK(d)", "(DAYOFWEEK(" + TimeTyped("d") + ") + 1)"},
        {"DAYOFYEAR(d)", "DAYOFYEAR(" + TimeTyped("d") + ")"},
        {"EXTRACT(YEAR FROM d)", "EXTRACT(YEAR FROM d)"},
        {"HOUR(t)", "HOUR(" + TimeTyped("t") + ")"},
        {"MINUTE(t)", "MINUTE(" + TimeTyped("t") + ")"},
        {"MONTH(d)", "MONTH(" + TimeTyped("d") + ")"},
        {"MONTHNAME(d)", "MONTHNAME(" + TimeTyped("d") + ")"},
        {"now()", "NOW()::TIMESTAMP"},
        {"QUARTER(d)", "QUARTER(" + TimeTyped("d") + ")"},
        {"SECOND(t)", "SECOND(" + TimeTyped("t") + ")"},
        {"TIMESTAMPADD(SQL_TSI_DAY, 1, ts)", "DATE_ADD(" + TimeTyped(" ts") + ", INTERVAL ( 1) DAY)"},
        {"TIMESTAMPDIFF(SQL_TSI_HOUR, a, b)", "DATE_DIFF('hour', " + TimeTyped(" a") + ", " + TimeTyped(" b") + ")"},
        {"WEEK(d)", "WEEKOFYEAR(" + TimeTyped("d") + ")"},
        {"YEAR(d)", "YEAR(" + TimeTyped("d") + ")"},
        {"CALL()", ""},
        {"GUID()", "UUID()"},
        {"IFNULL(a,b)", "IFNULL(a,b)"},
        {"CONVERT(x, SQL_INTEGER)", "CAST(x AS int)"},
    };
    return cases;
}

TEST(DuckDbScalarFunctionsTest, RewritesEveryRowAndRefusesTheUnsupportedOnes) {
    const std::vector<ScalarFunction>& table = DuckDbScalarFunctions();
    // A new table row needs this number raised and a case added at the same place in RowCases.
    ASSERT_EQ(table.size(), 75u);
    // An ASSERT, since the loop uses one index for both lists and would read past the end of the
    // shorter one.
    ASSERT_EQ(RowCases().size(), table.size());
    for (size_t index = 0; index < table.size(); ++index) {
        const Case& c = RowCases()[index];
        std::string name = c.call.substr(0, c.call.find('('));
        // Without this check a row out of place would show up as a confusing mismatch of SQL
        // texts. Case is ignored because some calls are written in lower case on purpose, such as
        // "truncate" and "now".
        EXPECT_TRUE(CaseInsensitiveEquals(name, table[index].name)) << "cases follow the table order: " << name;
        EXPECT_EQ(table[index].supported, !c.output.empty()) << name;
        if (c.output.empty()) {
            try {
                Translate(c.call);
                // Reached when no exception was thrown; ADD_FAILURE does not throw, so the handler
                // below cannot hide it.
                ADD_FAILURE() << c.call << " should be refused";
            } catch (const SqlException& error) {
                EXPECT_EQ(error.GetSqlState(), "HYC00");
                // The name starts at offset 4, counted from zero, right after "{fn ".
                EXPECT_EQ(error.what(), "The function \"" + name + "\" is not supported at position 4");
            }
        } else {
            EXPECT_EQ(Translate(c.call), c.output) << c.call;
        }
    }
}

TEST(DuckDbScalarFunctionsTest, RewritesTheFormsOfEachFunction) {
    // Fractions of a second are billionths in ODBC, while the SQL works in microseconds: adding
    // 5000 becomes 5000//1000 = 5 microseconds, and a difference is multiplied by 1000 on the way
    // back. In CONVERT a suffix is kept for decimal, as in decimal(10,2) with its blanks removed,
    // and dropped for other types, so sql_varchar(20) gives plain string.
    const std::vector<Case> cases = {
        {"ROUND(x)", "ROUND(x)"},
        {"TRUNCATE(x)", "TRUNC(x)"},
        {"CURTIME", "CURRENT_TIME::TIME"},
        {"NOW", "NOW()::TIMESTAMP"},
        {"PI( )", "PI( )"},
        {"TIMESTAMPADD(sql_tsi_frac_second, 5000, ts)",
         "DATE_ADD(" + TimeTyped(" ts") + ", INTERVAL (( 5000)//1000) MICROSECOND)"},
        {"TIMESTAMPADD( SQL_TSI_QUARTER , 2, ts)", "DATE_ADD(" + TimeTyped(" ts") + ", INTERVAL ( 2) QUARTER)"},
        {"TIMESTAMPDIFF(SQL_TSI_FRAC_SECOND, a, b)",
         "(DATE_DIFF('microsecond', " + TimeTyped(" a") + ", " + TimeTyped(" b") + ") * 1000)"},
        {"CONVERT(x, SQL_DECIMAL (10, 2))", "CAST(x AS decimal(10,2))"},
        {"CONVERT(x, sql_varchar(20))", "CAST(x AS string)"},
        {"CONVERT(x, SQL_TYPE_TIME(3))", "CAST(x AS time)"},
        {"CONVERT(x, SQL_FLOAT)", "CAST(x AS double)"},
        {"CONVERT(x, SQL_VARBINARY)", "CAST(x AS binary)"},
    };
    for (const Case& c : cases) EXPECT_EQ(Translate(c.call), c.output) << c.call;
}

TEST(DuckDbScalarFunctionsTest, MarkersFollowTheArgumentOrder) {
    EscapeTranslation add = kDuckDbDialect.TranslateEscapeSequences("{fn TIMESTAMPADD(SQL_TSI_DAY, ?, ?)}", true);
    // The timestamp is moved to the front of the output, so the second marker of the call comes
    // first and the first one second. Values bound in the old order would land in the wrong
    // places.
    EXPECT_EQ(add.parameter_order, (std::vector<uint64_t>{1, 0}));
    EscapeTranslation diff = kDuckDbDialect.TranslateEscapeSequences("{fn TIMESTAMPDIFF(SQL_TSI_DAY, ?, ?)}", true);
    // An empty order means that the markers kept their places.
    EXPECT_TRUE(diff.parameter_order.empty());
    EscapeTranslation octet = kDuckDbDialect.TranslateEscapeSequences("{fn OCTET_LENGTH(?)}", true);
    // The generated body uses the value three times, but through __odbc_arg. Pasting the argument
    // text into each use would have made three markers out of one.
    EXPECT_EQ(octet.parameter_count, 1u);
    EXPECT_TRUE(octet.parameter_order.empty());
}

// The message is compared whole, so its wording is part of what is tested. The default state is
// the general one; a function that is not supported has to pass "HYC00" instead.
void ExpectError(const std::string& call, const std::string& message, const std::string& state = "HY000") {
    try {
        Translate(call);
        ADD_FAILURE() << call << ": expected an error";
    } catch (const SqlException& error) {
        EXPECT_EQ(error.what(), message) << call;
        EXPECT_EQ(error.GetSqlState(), state) << call;
    }
}

TEST(DuckDbScalarFunctionsTest, RefusesBadCalls) {
    ExpectError("RAND(5)", "The \"seed\" argument to the RAND function is not supported");
    // The table offers the two-argument form alone, so the start position that ODBC allows as a
    // third argument is refused and not silently dropped.
    ExpectError("LOCATE(a, b, 3)", "Expected 2 arguments for the LOCATE function, got 3");
    ExpectError("ABS(1, 2)", "Expected 1 argument for the ABS function, got 2");
    ExpectError("GUID(1)", "Expected 0 arguments for the GUID function, got 1");
    ExpectError("TRUNCATE(1, 2, 3)", "Expected at least 1 and at most 2 arguments for the TRUNCATE function, got 3");
    ExpectError("TIMESTAMPADD(SQL_TSI_MILLISECOND, 1, ts)",
                "Unsupported ODBC time token 'SQL_TSI_MILLISECOND' in `{fn TIMESTAMPADD(...)}`.");
    // Blanks are removed from the token before the lookup, so the message shows "SQL_TSI_CENTURY"
    // joined up. It also names the function in upper case, although the call was written in lower
    // case.
    ExpectError("timestampdiff(SQL_TSI_ CENTURY, a, b)",
                "Unsupported ODBC time token 'SQL_TSI_CENTURY' in `{fn TIMESTAMPDIFF(...)}`.");
    ExpectError("CONVERT(x, SQL_NUMERIC)", "Unsupported ODBC SQL type 'SQL_NUMERIC' in `{fn CONVERT(...)}`.");
    ExpectError("CONVERT(x, SQL_LONGVARCHAR(5))",
                "Unsupported ODBC SQL type 'SQL_LONGVARCHAR' in `{fn CONVERT(...)}`.");
    // USER has no row in the table, yet it gets the same message and state as a row marked
    // unsupported.
    ExpectError("USER()", "The function \"USER\" is not supported at position 4", "HYC00");
}

TEST(DuckDbScalarFunctionsTest, AppliesTheArgumentOrderBeforeTheDefaultForm) {
    // Positions in the order count from 1 because entry 0 of the argument list is the function
    // name. With no rewrite function the default form applies: the list F, a, b becomes F, b, a,
    // and the target name G replaces F.
    ScalarFunction reversed("F", FunctionCategory::String, 2, 2, "G", nullptr, {2, 1}, "");
    ArgumentList arguments{"F", "a", "b"};
    std::string output;
    RewriteDuckDbCall(reversed, output, arguments);
    EXPECT_EQ(output, "G(b,a)");
}

TEST(DuckDbScalarFunctionsTest, NameListsFeedTheInfoMasks) {
    // These counts follow the name maps, so a type or unit added there changes them.
    EXPECT_EQ(DuckDbConvertTypeNames().size(), 20u);
    EXPECT_EQ(DuckDbIntervalNames().size(), 9u);
    EXPECT_TRUE(IsFracSecondToken("sql_tsi_frac_second"));
    // The whole token has to match; a longer one that merely begins the same way does not.
    EXPECT_FALSE(IsFracSecondToken("SQL_TSI_FRAC_SECONDS"));
    // The value is put in a list of one element, and since DuckDB counts list entries from 1,
    // "[1]" takes the result back out.
    EXPECT_EQ(EvaluateOnce("x", "f(__odbc_arg)"), "LIST_TRANSFORM([x], LAMBDA __odbc_arg: f(__odbc_arg))[1]");
}

}  // namespace
}  // namespace lumara::query::syntax

namespace lumara::query::syntax {
namespace {

// Goes through the live table and not RowCases, so a newly added row is covered without writing a
// case.
TEST(DuckDbScalarFunctionsTest, EveryRowRefusesOneArgumentTooMany) {
    for (const ScalarFunction& row : DuckDbScalarFunctions()) {
        if (!row.supported) continue;
        std::string call = std::string(row.name) + "(1";
        // One argument is already in the text, so adding max_args more gives one too many: a limit
        // of 1 yields "ABS(1,1)", a limit of 0 yields "PI(1)".
        for (uint64_t argument = 0; argument < row.max_args; ++argument) call += ",1";
        call += ")";
        // A row may carry its own message for this mistake. Otherwise the end of the general
        // message is compared, which leaves out the "Expected ..." part that varies between fixed
        // and ranged counts.
        std::string expected =
            row.extra_argument_message.empty()
                ? "for the " + std::string(row.name) + " function, got " + std::to_string(row.max_args + 1)
                : std::string(row.extra_argument_message);
        try {
            Translate(call);
            ADD_FAILURE() << call << " should be refused";
        } catch (const SqlException& error) {
            EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << call << ": " << error.what();
            EXPECT_EQ(error.GetSqlState(), "HY000");
        }
    }
}

}  // namespace
}  // namespace lumara::query::syntax
