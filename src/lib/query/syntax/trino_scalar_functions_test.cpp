/*
 * Runs ODBC scalar function calls through the whole Trino escape translation and compares the
 * resulting SQL, the parameter order or the error. One table holds a call for each row of the
 * function table, and further tests cover argument forms, bound markers, refused calls and the
 * argument range of the rows. Expected texts are compared byte for byte, spaces included.
 */
#include "src/lib/query/syntax/trino_scalar_functions.h"

#include "src/lib/core/sql_exception.h"
#include "src/lib/query/syntax/trino_dialect.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace lumara::query::syntax {
namespace {

// The call is written without its {fn } wrapper, which TranslateForTrino adds.
struct TrinoCase {
    std::string call;
    std::string output;
};

// Goes through kTrinoDialect rather than calling a row's rewrite directly, so argument splitting,
// lookup and the count check are tested along with it.
std::string TranslateForTrino(const std::string& call) {
    return kTrinoDialect.TranslateEscapeSequences("{fn " + call + "}", true).text;
}

// One call per row of the table, in table order.
const std::vector<TrinoCase>& TrinoRowCases() {
    // Two outputs are worth tracing. INSERT on 'abcdef' with 2, 3 and 'x' joins 'a', 'x' and the
    // text from position 5, giving 'axef'. DAYOFWEEK shifts the engine's Monday = 1 to Sunday = 7
    // into ODBC's Sunday = 1 to Saturday = 7: 7 becomes 1, and 1 becomes 2.
    static const std::vector<TrinoCase> cases = {
        {"ABS(x)", "ABS(x)"},
        {"ACOS(x)", "ACOS(x)"},
        {"ASIN(x)", "ASIN(x)"},
        {"ATAN(x)", "ATAN(x)"},
        {"ATAN2(x,y)", "ATAN2(y,x)"},
        {"CEILING(x)", "CEILING(x)"},
        {"COS(x)", "COS(x)"},
        {"COT(x)", "1/TAN(x)"},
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
        {"RANDOM()", "RANDOM()"},
        {"ROUND(x)", "ROUND(x)"},
        {"SIGN(x)", "SIGN(x)"},
        {"SIN(x)", "SIN(x)"},
        {"SQRT(x)", "SQRT(x)"},
        {"TAN(x)", "TAN(x)"},
        {"TRUNCATE(x,2)", "TRUNCATE(x,2)"},
        {"CHAR(x)", "CHR(x)"},
        {"CHAR_LENGTH(s)", "LENGTH(s)"},
        {"CHARACTER_LENGTH(s)", "LENGTH(s)"},
        {"CONCAT(a,b)", "CONCAT(a,b)"},
        {"INSERT(s,2,3,'x')", "CONCAT(SUBSTR(s,1 , 2 - 1), 'x', SUBSTR(s, 2 + 3))"},
        {"LCASE(s)", "LOWER(s)"},
        {"LEFT(s,2)", "SUBSTR(s, 1, + 2)"},
        {"LENGTH(s)", "LENGTH(RTRIM(s))"},
        {"LOCATE('b',s)", "STRPOS(s, 'b')"},
        {"LTRIM(s)", "LTRIM(s)"},
        {"OCTET_LENGTH(s)", "LENGTH(CAST(s AS VARBINARY))"},
        {"POSITION('b' IN s)", "POSITION('b' IN s)"},
        {"REPEAT(s,3)", "array_join(repeat(s, 3), '', '')"},
        {"REPLACE(s,'a','b')", "REPLACE(s, 'a', 'b')"},
        {"RIGHT(s,2)", "REVERSE(SUBSTR(REVERSE(s), 1, 2))"},
        {"RTRIM(s)", "RTRIM(s)"},
        {"SOUNDEX(s)", "SOUNDEX(s)"},
        {"SPACE(3)", "RPAD('', 3, ' ')"},
        {"SUBSTRING(s,2,3)", "SUBSTR(s, 2, 3)"},
        {"UCASE(s)", "UPPER(s)"},
        {"CURDATE()", "CURRENT_DATE"},
        {"CURRENT_DATE()", "CURRENT_DATE"},
        {"CURRENT_TIME()", "CURRENT_TIME"},
        {"CURRENT_TIMESTAMP()", "CURRENT_TIMESTAMP"},
        {"CURTIME()", "CURRENT_TIME"},
        {"DAYNAME(d)", "DATE_FORMAT(CAST(d AS DATE), '%a')"},
        {"DAYOFMONTH(d)", "DAY_OF_MONTH(CAST(d AS DATE))"},
        {"DAYOFWEEK(d)", " CASE DAY_OF_WEEK(d) WHEN 7 THEN 1 ELSE DAY_OF_WEEK(d) + 1 END"},
        {"DAYOFYEAR(d)", "DAY_OF_YEAR(CAST(d AS DATE))"},
        {"EXTRACT(YEAR FROM ts)", "EXTRACT(YEAR FROM ts)"},
        {"HOUR(t)", "HOUR(t)"},
        {"MINUTE(t)", "MINUTE(t)"},
        {"MONTH(d)", "MONTH(d)"},
        {"MONTHNAME(d)", "DATE_FORMAT(CAST(d AS DATE), '%M')"},
        {"NOW()", "NOW()"},
        {"QUARTER(d)", "QUARTER(d)"},
        {"SECOND(t)", "SECOND(t)"},
        {"TIMESTAMPADD(SQL_TSI_DAY,1,ts)", "DATE_ADD('day', 1, ts)"},
        {"TIMESTAMPDIFF(SQL_TSI_HOUR,a,b)", "DATE_DIFF('hour', a, b)"},
        {"WEEK(d)", "WEEK(d)"},
        {"YEAR(d)", "YEAR(d)"},
        {"IFNULL(a,b)", "COALESCE(a,b)"},
        {"CONVERT(x, SQL_BIGINT)", "CAST(x AS bigint)"},
    };
    return cases;
}

TEST(TrinoScalarFunctionsTest, RewritesEveryRow) {
    const std::vector<ScalarFunction>& table = TrinoScalarFunctions();
    // A new row in the table needs this number raised and a case added at the same place in the
    // list.
    ASSERT_EQ(table.size(), 68u);
    // Must be an ASSERT: the loop indexes the cases by table position and would read past their
    // end if they were fewer.
    ASSERT_EQ(TrinoRowCases().size(), table.size());
    for (size_t index = 0; index < table.size(); ++index) {
        const TrinoCase& c = TrinoRowCases()[index];
        // Compares the name before the parenthesis, such as ATAN2, with the row, so a misplaced
        // case is reported as a matter of order and not just as wrong output.
        EXPECT_EQ(c.call.substr(0, c.call.find('(')), table[index].name) << "cases follow the table order";
        EXPECT_TRUE(table[index].supported);
        EXPECT_EQ(TranslateForTrino(c.call), c.output) << c.call;
    }
}

// Arguments keep the spaces around them, hence the double spaces in some outputs, but interval and
// type names lose theirs, even inside the name. A CONVERT length is kept for char, varchar and
// decimal and dropped for bigint; without one, varchar gets 65535 and char gets 1.
TEST(TrinoScalarFunctionsTest, RewritesTheFormsOfEachFunction) {
    // LOCATE with a start searches the rest of the text and shifts the hit back: 'b' in 'abcb'
    // from 3 is found at 2 of 'cb', and 2 + 3 - 1 = 4, while 0 stays 0. For fractional seconds,
    // 2000000 billionths divided by 1000000 are 2 milliseconds. EXTRACT adds the fraction only
    // when the field is exactly SECOND and FROM is a whole word, which FROMAGE is not.
    const std::vector<TrinoCase> cases = {
        {"ucase(name)", "UPPER(name)"},
        {"ROUND(x,2)", "ROUND(x, 2)"},
        {"CURDATE", "CURRENT_DATE"},
        {"LOCATE(?,?)", "STRPOS(?, ?)"},
        {"LOCATE('b', s, 3)",
         "TRANSFORM(ARRAY[STRPOS(SUBSTR( s,  3), 'b')], __odbc_pos -> IF(__odbc_pos = 0, 0, __odbc_pos +  3 - 1))[1]"},
        {"EXTRACT(SECOND FROM ts)", "EXTRACT(SECOND FROM ts) + CAST(DATE_FORMAT( ts, '%f') AS DOUBLE) / 1000000.0"},
        // The field is a keyword in any case; a name that merely holds the word is not the field.
        {"EXTRACT(second from ts)", "EXTRACT(second from ts) + CAST(DATE_FORMAT( ts, '%f') AS DOUBLE) / 1000000.0"},
        {"EXTRACT(MINUTE FROM \"SECOND_COL\")", "EXTRACT(MINUTE FROM \"SECOND_COL\")"},
        {"EXTRACT(MINUTE FROM second_of_day)", "EXTRACT(MINUTE FROM second_of_day)"},
        {"EXTRACT(SECONDS FROM ts)", "EXTRACT(SECONDS FROM ts)"},
        {"EXTRACT(SECOND FROMAGE)", "EXTRACT(SECOND FROMAGE)"},
        {"EXTRACT(SECOND FROM ?)",
         "TRANSFORM(ARRAY[ ?], __odbc_ts -> EXTRACT(SECOND FROM __odbc_ts) + CAST(DATE_FORMAT(__odbc_ts, '%f') AS "
         "DOUBLE) / 1000000.0)[1]"},
        {"TIMESTAMPADD(SQL_TSI_WEEK,2,ts)", "DATE_ADD('week', 2, ts)"},
        {"TIMESTAMPADD(sql_tsi_week,2,ts)", "DATE_ADD('week', 2, ts)"},
        // Fractional seconds are billionths of a second in ODBC.
        {"TIMESTAMPADD( SQL_TSI_FRAC_SECOND ,2000000,ts)", "DATE_ADD('millisecond', (2000000) / 1000000, ts)"},
        {"TIMESTAMPDIFF(sql_tsi_frac_second,a,b)", "(DATE_DIFF('millisecond', a, b) * 1000000)"},
        {"TIMESTAMPDIFF(SQL _TSI_ DAY,1,ts)", "DATE_DIFF('day', 1, ts)"},
        {"CONVERT(x, SQL_VARCHAR)", "CAST(x AS varchar(65535))"},
        {"CONVERT(x, SQL_WCHAR)", "CAST(x AS char(1))"},
        {"CONVERT(x, SQL_VARCHAR(20))", "CAST(x AS varchar(20))"},
        {"CONVERT(x, SQL_DECIMAL(10, 2))", "CAST(x AS decimal(10,2))"},
        {"CONVERT(x, SQL_DECIMAL)", "CAST(x AS decimal)"},
        {"CONVERT(x, SQL_BIGINT(5))", "CAST(x AS bigint)"},
        {"CONVERT(x, SQL_BIT)", "CAST(x AS boolean)"},
        {"CONVERT(x, sql_float)", "CAST(x AS double)"},
    };
    for (const TrinoCase& c : cases) EXPECT_EQ(TranslateForTrino(c.call), c.output) << c.call;
}

// parameter_order lists, for each marker in the output, the index of the original marker it takes
// its value from. It stays empty when the markers keep their number and order.
TEST(TrinoScalarFunctionsTest, MarkersFollowTheRewrittenArguments) {
    EscapeTranslation extract = kTrinoDialect.TranslateEscapeSequences("SELECT {fn EXTRACT(SECOND FROM ?)}, ?", true);
    // One marker comes from the EXTRACT source and one from the select list.
    EXPECT_EQ(extract.parameter_count, 2u);
    EXPECT_TRUE(extract.parameter_order.empty()) << "the source marker is written once and bound once";

    // The rewrite writes its argument twice, so the single original marker 0 feeds both places.
    EscapeTranslation dayofweek = kTrinoDialect.TranslateEscapeSequences("{fn DAYOFWEEK(?)}", true);
    EXPECT_EQ(dayofweek.parameter_order, (std::vector<uint64_t>{0, 0}));

    EscapeTranslation atan2 = kTrinoDialect.TranslateEscapeSequences("{fn ATAN2(?,?)}", true);
    // The text looks unchanged because both arguments are "?"; the swap shows only in the order
    // below.
    EXPECT_EQ(atan2.text, "ATAN2(?,?)");
    EXPECT_EQ(atan2.parameter_order, (std::vector<uint64_t>{1, 0}));
}

// Compares the full message and the SQLSTATE. An exception of another type is not caught here and
// fails the calling test.
void ExpectTrinoError(const std::string& call, const std::string& message, const std::string& state = "HY000") {
    try {
        TranslateForTrino(call);
        ADD_FAILURE() << call << ": expected an error";
    } catch (const SqlException& error) {
        EXPECT_EQ(error.what(), message) << call;
        EXPECT_EQ(error.GetSqlState(), state) << call;
    }
}

// The counts in the messages leave out the function name, which is the first item of the argument
// list, and empty parentheses count as 0. A fixed count and a range are worded differently. RAND
// with one argument gets its own message about the seed, while two arguments fall back to the
// count error. An unknown CONVERT type has the state HY004, and an unknown interval keeps HY000.
TEST(TrinoScalarFunctionsTest, RefusesBadCalls) {
    ExpectTrinoError("PI(1)", "Expected 0 arguments for the PI function, got 1");
    ExpectTrinoError("ABS(1,2)", "Expected 1 argument for the ABS function, got 2");
    ExpectTrinoError("ABS()", "Expected 1 argument for the ABS function, got 0");
    ExpectTrinoError("ROUND(1,2,3)", "Expected at least 1 and at most 2 arguments for the ROUND function, got 3");
    ExpectTrinoError("LOCATE(a)", "Expected at least 2 and at most 3 arguments for the LOCATE function, got 1");
    ExpectTrinoError("INSERT(a,b,c)", "Expected 4 arguments for the INSERT function, got 3");
    ExpectTrinoError("CURDATE(1)", "Expected 0 arguments for the CURDATE function, got 1");
    ExpectTrinoError("RAND(5)", "The \"seed\" argument to the RAND function is not supported");
    ExpectTrinoError("RAND(5,6)", "Expected 0 arguments for the RAND function, got 2");
    ExpectTrinoError("CONVERT(x, SQL_TYPE_TIME)", "Invalid SQL data type", "HY004");
    ExpectTrinoError("CONVERT(x, SQL_GUID)", "Invalid SQL data type", "HY004");
    ExpectTrinoError("TIMESTAMPADD(SQL_TSI_MILLISECOND,1,ts)", "Couldn't find date for: SQL_TSI_MILLISECOND");
}

// Takes the limits from the table itself, so new rows are covered without a change here.
TEST(TrinoScalarFunctionsTest, EveryRowTakesTheCountsOfItsRange) {
    for (const ScalarFunction& row : TrinoScalarFunctions()) {
        for (uint64_t count = row.min_args; count <= row.max_args; ++count) {
            std::string call = std::string(row.name) + "(";
            // Builds ABS(1) for a count of 1, and PI() with empty parentheses for 0.
            for (uint64_t argument = 0; argument < count; ++argument) call += argument == 0 ? "1" : ",1";
            call += ")";
            // The first argument must be an interval name, since a 1 there would be refused as an
            // unknown unit.
            if (row.name == "TIMESTAMPADD" || row.name == "TIMESTAMPDIFF")
                call = std::string(row.name) + "(SQL_TSI_DAY,1,1)";
            // Likewise, the second argument of CONVERT has to name an SQL type.
            if (row.name == "CONVERT") call = "CONVERT(1,SQL_INTEGER)";
            EXPECT_NO_THROW(TranslateForTrino(call)) << call;
        }
        std::string too_many = std::string(row.name) + "(1";
        // The text already holds one argument, so the loop brings the total to max_args + 2: ABS,
        // with a maximum of 1, is called as ABS(1,1,1). One argument too many is tried for single
        // functions in RefusesBadCalls.
        for (uint64_t argument = 0; argument < row.max_args + 1; ++argument) too_many += ",1";
        too_many += ")";
        EXPECT_THROW(TranslateForTrino(too_many), SqlException) << too_many;
    }
}

}  // namespace
}  // namespace lumara::query::syntax
