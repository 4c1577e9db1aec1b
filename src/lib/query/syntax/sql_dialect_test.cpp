/*
 * Runs both dialects over tables of statements and compares the translated text, the marker count
 * and the marker order, or the error raised. The engine mask of a case selects the dialects it
 * applies to, and the shared helpers loop over them. Translated text is fed back through the
 * counting mode to prove that markers and sent values still agree. Further tests bound heap use
 * and nesting depth and cover table listing and identifier quoting.
 */
#include "src/lib/query/syntax/duckdb_dialect.h"
#include "src/lib/query/syntax/trino_dialect.h"

#include "src/lib/core/sql_exception.h"
#include "src/lib/testing/heap_meter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumara::query::syntax {
namespace {

// Bits of a mask: kBoth is 1 | 2, and DialectsOf tests them one by one.
enum Engines { kTrinoOnly = 1, kDuckDbOnly = 2, kBoth = 3 };

// One input with its expected translation. An empty parameter_order expects the output to hold the
// input markers unchanged and in order.
struct TranslationCase {
    std::string input;
    std::string output;
    int engines = kBoth;
    uint64_t parameter_count = 0;
    std::vector<uint64_t> parameter_order = {};
};

struct ErrorCase {
    std::string input;
    std::string message;
    int engines = kBoth;
    // A statement the escape grammar cannot read is a syntax error, as ODBC reports one.
    std::string trino_state = "42000";
    // The two engines report an unsupported function with different states, so they are kept
    // apart. A case that runs on one engine leaves the other's state unread.
    std::string duckdb_state = "42000";
};

// Returns pointers to the process-wide dialect constants; nothing is owned, and NameOf can tell
// them apart by address.
std::vector<const SqlDialect*> DialectsOf(int engines) {
    std::vector<const SqlDialect*> dialects;
    if (engines & kTrinoOnly) dialects.push_back(&kTrinoDialect);
    if (engines & kDuckDbOnly) dialects.push_back(&kDuckDbDialect);
    return dialects;
}

const char* NameOf(const SqlDialect* dialect) {
    return dialect == &kTrinoDialect ? "trino" : "duckdb";
}

// Each case in each of its dialects. The output is scanned again: it must hold a marker for every value
// sent (the input's markers, or the order's entries where a rewrite repeats or moves them).
void ExpectTranslations(const std::vector<TranslationCase>& cases) {
    for (const TranslationCase& c : cases) {
        for (const SqlDialect* dialect : DialectsOf(c.engines)) {
            SCOPED_TRACE(std::string(NameOf(dialect)) + ": " + c.input);
            EscapeTranslation translation = dialect->TranslateEscapeSequences(c.input, true);
            EXPECT_EQ(translation.text, c.output);
            EXPECT_EQ(translation.parameter_count, c.parameter_count);
            EXPECT_EQ(translation.parameter_order, c.parameter_order);
            // An order, where there is one, has an entry for every output marker. INSERT with 4
            // input markers repeats two of them, so 6 values are sent.
            const uint64_t sent = c.parameter_order.empty() ? c.parameter_count : c.parameter_order.size();
            // With the scan switch off the text is only checked and counted, so this finds a
            // marker that the translation lost inside a string or comment.
            EXPECT_EQ(dialect->TranslateEscapeSequences(translation.text, false).parameter_count, sent);
        }
    }
}

TEST(EscapeTranslationTest, RewritesEscapesAndKeepsEverythingElse) {
    // Orders list input markers by zero-based position. LOCATE swaps its arguments and gives {1,
    // 0}. INSERT(string, start, length, new text) writes string, start, new text, string, start,
    // length, hence {0, 1, 3, 0, 1, 2}. Once one escape moves a marker, the order covers the
    // entire statement, as in {0, 2, 1, 3}. Braces in quotes and comments stay as they are; dollar
    // quotes and brace literals such as {'k': ?} are read as such only for DuckDB.
    const std::vector<TranslationCase> cases = {
        {"SELECT * FROM t WHERE a = ?", "SELECT * FROM t WHERE a = ?", kBoth, 1},
        {"SELECT '{fn x}', /* {oj} */ ? -- {t}", "SELECT '{fn x}', /* {oj} */ ? -- {t}", kBoth, 1},
        {"SELECT \"{d '1'}\", $${fn x}$$", "SELECT \"{d '1'}\", $${fn x}$$", kDuckDbOnly},
        {"SELECT {  d  '2024-01-31'  } x", "SELECT DATE '2024-01-31' x"},
        {"SELECT {d '2024-01-31'}, {t '10:11:12'}, {ts '2024-01-31 10:11:12.5'}",
         "SELECT DATE '2024-01-31', TIME '10:11:12', TIMESTAMP '2024-01-31 10:11:12.5'"},
        {"{D '2024-01-31'} {Ts '2024-01-31 10:00:00'}", "DATE '2024-01-31' TIMESTAMP '2024-01-31 10:00:00'"},
        {"{ts '2024-01-31 10:00:00' /* note */ }", "TIMESTAMP '2024-01-31 10:00:00' /* note */"},
        {"{d '2024-01-31' -- note\n}", "DATE '2024-01-31' -- note\n"},
        {"SELECT * FROM {oj a LEFT OUTER JOIN b ON a.x = b.x}", "SELECT * FROM a LEFT OUTER JOIN b ON a.x = b.x"},
        {"{oj t1 LEFT OUTER JOIN t2 ON t1.a = t2.a }", "t1 LEFT OUTER JOIN t2 ON t1.a = t2.a"},
        {"SELECT * FROM t {limit 5}", "SELECT * FROM t LIMIT 5"},
        {"{limit 10 }", "LIMIT 10"},
        {"{interval '1' day}", "INTERVAL '1' day"},
        {"x LIKE 'a\\_%' {escape '\\'}", "x LIKE 'a\\_%' ESCAPE '\\'"},
        {"SELECT {fn ucase(name)}", "SELECT UPPER(name)", kTrinoOnly},
        {"SELECT {fn ucase(name)}", "SELECT UCASE(name)", kDuckDbOnly},
        {"{fn UCASE({fn LCASE(x)})}", "UPPER(LOWER(x))", kTrinoOnly},
        {"{fn UCASE({fn LCASE(x)})}", "UCASE(LCASE(x))", kDuckDbOnly},
        {"{fn CURDATE}", "CURRENT_DATE"},
        {"{fn current_timestamp }", "CURRENT_TIMESTAMP", kTrinoOnly},
        {"{fn current_timestamp }", "CURRENT_TIMESTAMP::TIMESTAMP", kDuckDbOnly},
        {"{fn NOW}", "NOW()::TIMESTAMP", kDuckDbOnly},
        {"SELECT ? + {fn ABS(?)}", "SELECT ? + ABS(?)", kBoth, 2},
        {"SELECT {fn ATAN2(?, ?)}", "SELECT ATAN2( ?,?)", kTrinoOnly, 2, {1, 0}},
        {"SELECT {fn ATAN2(?, ?)}", "SELECT ATAN2( ?, ?)", kDuckDbOnly, 2, {1, 0}},
        {"{fn LOCATE(?, ?)}", "STRPOS( ?, ?)", kBoth, 2, {1, 0}},
        {"{fn INSERT(?, ?, ?, ?)}",
         "CONCAT(SUBSTR(?,1 ,  ? - 1),  ?, SUBSTR(?,  ? +  ?))",
         kTrinoOnly,
         4,
         {0, 1, 3, 0, 1, 2}},
        {"{fn INSERT(?, ?, ?, ?)}",
         "CONCAT(SUBSTRING(?, 1, ( ?) - 1),  ?, SUBSTRING(?, ( ?) + ( ?)))",
         kDuckDbOnly,
         4,
         {0, 1, 3, 0, 1, 2}},
        {"{fn LOCATE(?, ?, ?)}",
         "TRANSFORM(ARRAY[STRPOS(SUBSTR( ?,  ?), ?)], __odbc_pos -> IF(__odbc_pos = 0, 0, __odbc_pos +  ? - 1))[1]",
         kTrinoOnly,
         3,
         {1, 2, 0, 2}},
        {"SELECT {'k': ?}", "SELECT {'k': ?}", kDuckDbOnly, 1},
        {"SELECT MAP {1: {fn ABS(-1)}}", "SELECT MAP {1: ABS(-1)}", kDuckDbOnly},
        {"SELECT {fn ABS(?)}, ?", "SELECT ABS(?), ?", kBoth, 2},
        {"SELECT ?, {fn ATAN2(?, ?)}, ?", "SELECT ?, ATAN2( ?, ?), ?", kDuckDbOnly, 4, {0, 2, 1, 3}},
        {"{fn CONCAT('a,b', (1, 2))}", "CONCAT('a,b', (1, 2))", kBoth},
        {"{fn CONCAT(x[1, 2], y)}", "CONCAT(x[1, 2], y)", kBoth},
        {"{fn RAND()}", "RANDOM()"},
        {"{fn RAND( )}", "RANDOM( )"},
        {"{fn RAND(/* x */)}", "RANDOM(/* x */)"},
    };
    ExpectTranslations(cases);
}

// The braces of an escape end the tokens beside them, so its replacement must not join them: glued, the
// text names another column, or opens a dollar-quoted string that swallows a parameter marker while its
// value is still sent.
TEST(EscapeTranslationTest, AReplacementNeverJoinsTheTextAroundIt) {
    // A blank appears only where two tokens would otherwise merge. In "{oj 1 -}- ?" the two minus
    // signs would form "--" and turn the marker into a comment. Next to a parenthesis or comma
    // nothing is added.
    const std::vector<TranslationCase> cases = {
        {"SELECT {fn CURDATE}AS d", "SELECT CURRENT_DATE AS d"},
        {"SELECT{fn CURDATE}", "SELECT CURRENT_DATE"},
        {"SELECT {fn CURDATE}{fn CURTIME}", "SELECT CURRENT_DATE CURRENT_TIME", kTrinoOnly},
        {"SELECT * FROM {oj t1 LEFT OUTER JOIN t2 ON t1.a = t2.a}WHERE t1.a = 1",
         "SELECT * FROM t1 LEFT OUTER JOIN t2 ON t1.a = t2.a WHERE t1.a = 1"},
        {"SELECT {oj 1 $}$, ?", "SELECT 1 $ $, ?", kDuckDbOnly, 1},
        {"SELECT {oj 1 -}- ?", "SELECT 1 - - ?", kBoth, 1},
        {"SELECT {d '2024-01-31'}'x', ?", "SELECT DATE '2024-01-31' 'x', ?", kBoth, 1},
        {"SELECT {fn ABS(?)}?", "SELECT ABS(?) ?", kBoth, 2},
        // Tokens that end where they end need no blank.
        {"SELECT ({fn CURDATE}), {fn CURDATE}", "SELECT (CURRENT_DATE), CURRENT_DATE"},
        {"SELECT MAP {1: {fn ABS(-1)}}", "SELECT MAP {1: ABS(-1)}", kDuckDbOnly},
    };
    ExpectTranslations(cases);
}

// A long statement is translated in a small, fixed multiple of its own length, whatever its shape: the
// tokens, the escape trees and the marker order must not cost tens of bytes per byte of text. The output is
// compared too, since the tokens of a long text are stored in blocks.
TEST(EscapeTranslationTest, MemoryStaysASmallMultipleOfTheText) {
    // A unit of text that is repeated to the wanted length, with its translation beside it.
    struct Shape {
        const char* name;
        std::string unit;
        std::string translated_unit;
        // Input markers per unit, and the order of the output markers within one unit (empty: unchanged).
        uint64_t markers = 0;
        std::vector<uint64_t> unit_order = {};
    };
    // The shapes strain different costs: many tokens, many escape trees, many markers, a stored
    // marker order and a single huge token. The last unit alone exceeds the target length, so it
    // is added once.
    const std::vector<Shape> shapes = {
        {"plain SQL", "AND c.region <> 'somewhere' /* padding */ OR o.amount > 10.5 ",
         "AND c.region <> 'somewhere' /* padding */ OR o.amount > 10.5 "},
        {"dense escapes", ", {fn ABS(?)} + {d '2024-01-31'}", ", ABS(?) + DATE '2024-01-31'", 1},
        {"dense markers", ",?", ",?", 1},
        {"reordered markers", ", {fn LOCATE(?, ?)}", ", STRPOS( ?, ?)", 2, {1, 0}},
        {"one long literal", "'" + std::string(64 * 1024, 'x') + "'", "'" + std::string(64 * 1024, 'x') + "'"},
    };
    constexpr size_t kTextBytes = 64 * 1024;
    // The upper bound on peak heap bytes for one byte of input, covering the result as well as the
    // working storage.
    constexpr int64_t kBytesPerTextByte = 8;
    for (const Shape& shape : shapes) {
        std::string text = "SELECT 0";
        std::string expected = "SELECT 0";
        std::vector<uint64_t> expected_order;
        uint64_t units = 0;
        while (text.size() < kTextBytes) {
            text += shape.unit;
            expected += shape.translated_unit;
            // Shifts the order within the unit by the markers that came before it. For LOCATE,
            // with 2 markers a unit, the third unit adds 2 * 2 + 1 = 5 and then 4.
            for (uint64_t position : shape.unit_order) expected_order.push_back(units * shape.markers + position);
            ++units;
        }
        for (const SqlDialect* dialect : DialectsOf(kBoth)) {
            SCOPED_TRACE(std::string(NameOf(dialect)) + ": " + shape.name);
            EscapeTranslation translation;
            int64_t peak = 0;
            {
                // The meter lives in its own block around the translation alone, so neither
                // building the inputs nor the comparisons below count. The result is declared
                // outside to outlast it.
                testing_support::HeapMeter meter;
                translation = dialect->TranslateEscapeSequences(text, true);
                peak = meter.PeakBytes();
            }
            EXPECT_LE(peak, kBytesPerTextByte * static_cast<int64_t>(text.size()));
            EXPECT_EQ(translation.text, expected);
            EXPECT_EQ(translation.parameter_count, units * shape.markers);
            EXPECT_EQ(translation.parameter_order, expected_order);
        }
    }
}

// The limit is exact: 100 levels pass and 101 fail.
TEST(EscapeTranslationTest, NestsUpToOneHundredLevels) {
    // Builds the opening parts, one innermost argument and the matching closings; for 2 levels
    // that is {fn ABS({fn ABS(1)})}.
    auto nested = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i) text += "{fn ABS(";
        text += "1";
        for (int i = 0; i < levels; ++i) text += ")}";
        return text;
    };
    for (const SqlDialect* dialect : DialectsOf(kBoth)) {
        EXPECT_NO_THROW(dialect->TranslateEscapeSequences(nested(100), true));
        try {
            // An opening part is 8 characters long, so the brace of level 101 stands at zero-based
            // position 100 * 8 = 800, which the message names.
            dialect->TranslateEscapeSequences(nested(101), true);
            FAIL() << "expected the nesting error";
        } catch (const SqlException& error) {
            EXPECT_STREQ(error.what(), "Escape sequences nested deeper than 100 levels at position 800");
        }
    }
}

TEST(EscapeTranslationTest, ScanSwitchOffOnlyChecksAndCounts) {
    for (const SqlDialect* dialect : DialectsOf(kBoth)) {
        EscapeTranslation translation = dialect->TranslateEscapeSequences("SELECT {fn UCASE('a')} WHERE x = ?", false);
        // The escape comes back untranslated, and the marker behind it is still counted.
        EXPECT_EQ(translation.text, "SELECT {fn UCASE('a')} WHERE x = ?");
        EXPECT_EQ(translation.parameter_count, 1u);
        EXPECT_TRUE(translation.parameter_order.empty());
        try {
            // Checking goes on with the switch off: an open string is refused. The position 11 is
            // the length of the text, where the closing quote was expected.
            dialect->TranslateEscapeSequences("SELECT 'abc", false);
            FAIL() << "expected the unterminated-string error";
        } catch (const SqlException& error) {
            EXPECT_STREQ(error.what(),
                         "Expected \"'\" at end of string literal, found end of statement at position 11");
            EXPECT_EQ(error.GetSqlState(), "42000");
        }
    }
}

TEST(EscapeTranslationTest, SyntaxErrorsNameTheFaultAndItsPosition) {
    // Positions are zero-based, and a fault at the end of the statement names the text length, as
    // 8 for "{fn ABS(". In "{fn ABS(1}" the brace does not close the open argument list, so the
    // error comes at the end, 10. An unsupported function is reported where its name starts. A
    // non-ASCII letter ends the name for Trino, which then reports "CAF", while DuckDB rejects the
    // name as a whole.
    const std::vector<ErrorCase> cases = {
        {"{", "Expected space after escape sequence type, found end of statement at position 1"},
        {"SELECT {", "Expected space after escape sequence type, found end of statement at position 8"},
        {"{(", "Expected escape sequence type, found \"(\" at position 1"},
        {"{fn", "Expected space after escape sequence type, found end of statement at position 3"},
        {"{dt '2024-01-31'}", "Unsupported escape sequence type \"dt\" at position 1"},
        {"{d'2024-01-31'}", "Expected end of escape sequence type, found \"'\" at position 2"},
        {"{d \"x\"}", "Expected date literal, found \"\"\" at position 3"},
        {"{t 1}", "Expected time literal, found \"1\" at position 3"},
        {"{ts $$x$$}", "Expected timestamp literal, found \"$\" at position 4", kDuckDbOnly},
        {"{escape x}", "Expected escape literal, found \"x\" at position 8"},
        {"{d '2024", "Expected \"'\" at end of date literal, found end of statement at position 8"},
        {"{limit -1}", "Expected limit to be a positive integer, found \"-\" at position 7"},
        {"{limit 10 offset 5}", "Expected end of escape sequence, found \"o\" at position 10"},
        {"{limit 10x}", "Expected limit to be a positive integer, found \"x\" at position 9"},
        {"{oj }", "Expected outer join, found \"}\" at position 4"},
        {"{oj}", "Expected end of escape sequence type, found \"}\" at position 3"},
        {"{interval }", "Expected interval literal, found \"}\" at position 10"},
        {"{fn NOW}", "Expected \"(\" after function name, found \"}\" at position 7", kTrinoOnly},
        {"{fn ABS}", "Expected \"(\" after function name, found \"}\" at position 7"},
        {"{fn ABS", "Expected \"(\" after function name, found end of statement at position 7"},
        {"{fn ", "Expected \"(\" after function name, found end of statement at position 4"},
        {"{fn (1)}", "Expected function name, found \"(\" at position 4"},
        {"{fn ABS(", "Expected end of function arguments, found end of statement at position 8"},
        {"{fn ABS(1", "Expected end of function arguments, found end of statement at position 9"},
        {"{fn ABS(1}", "Expected end of function arguments, found end of statement at position 10"},
        {"{fn ABS(1) x}", "Expected end of escape sequence, found \"x\" at position 11"},
        {"{fn ABS(1)", "Expected end of escape sequence, found end of statement at position 10"},
        {"{fn ABS('x)}", "Expected \"'\" at end of string literal, found end of statement at position 12"},
        // Escapes ODBC has and this driver does not translate.
        {"{call refresh(1)}", "Unsupported escape sequence type \"call\" at position 1"},
        {"SELECT {guid '6f9619ff-8b86-d011-b42d-00c04fc964ff'}",
         "Unsupported escape sequence type \"guid\" at position 8"},
        {"{?= call refresh}", "Expected escape sequence type, found \"?\" at position 1"},
        {"SELECT {d '2024-01-31' FROM t", "Expected end of escape sequence, found \"F\" at position 23"},
        {"{fn NOSUCH(1)}", "The function \"NOSUCH\" is not supported at position 4", kBoth, "HY000", "HYC00"},
        {"{fn ASCII(s)}", "The function \"ASCII\" is not supported at position 4", kTrinoOnly, "HY000"},
        {"{fn soundex(x)}", "The function \"soundex\" is not supported at position 4", kDuckDbOnly, "", "HYC00"},
        {"{fn DIFFERENCE(a, b)}", "The function \"DIFFERENCE\" is not supported at position 4", kDuckDbOnly, "",
         "HYC00"},
        {"{fn CALL()}", "The function \"CALL\" is not supported at position 4", kDuckDbOnly, "", "HYC00"},
        {"{fn DATABASE()}", "The function \"DATABASE\" is not supported at position 4", kBoth, "HY000", "HYC00"},
        {"SELECT {'a': 1}", "Expected escape sequence type, found \"'\" at position 8", kTrinoOnly},
        {"SELECT {'k': ?}", "Expected escape sequence type, found \"'\" at position 8", kTrinoOnly},
        {"{fn CAF\xC3\x89()}", "The function \"CAF\" is not supported at position 4", kTrinoOnly, "HY000"},
        {"{fn CAF\xC3\x89()}", "Expected function name, found \"C\" at position 4", kDuckDbOnly},
    };
    for (const ErrorCase& c : cases) {
        for (const SqlDialect* dialect : DialectsOf(c.engines)) {
            SCOPED_TRACE(std::string(NameOf(dialect)) + ": " + c.input);
            try {
                dialect->TranslateEscapeSequences(c.input, true);
                // Records the failure without leaving the loop, so the remaining cases still run.
                ADD_FAILURE() << "expected an error";
            } catch (const SqlException& error) {
                // The expected message is a std::string, so this compares characters, not
                // pointers.
                EXPECT_EQ(error.what(), c.message);
                EXPECT_EQ(error.GetSqlState(), dialect == &kTrinoDialect ? c.trino_state : c.duckdb_state);
                EXPECT_EQ(error.GetReturnCode(), SQL_ERROR);
                EXPECT_EQ(error.GetNativeError(), 0);
            }
        }
    }
}

TEST(SqlDialectTest, ShowTablesStatements) {
    // Without a pattern the statement lists the whole schema and leaves both flags off. The schema
    // stands in backquotes here, although the dialect's identifier quote is the double quote.
    ShowTablesQuery trino = kTrinoDialect.ShowTablesText("sales", "");
    EXPECT_EQ(trino.text, "SHOW TABLES in `sales`");
    EXPECT_FALSE(trino.pattern_applied);
    EXPECT_FALSE(trino.skip_first_row);

    // Both kinds of quoting at once: the backquote in the schema and the single quote in the
    // pattern are doubled. As the pattern is now in the statement, the flag tells the caller not
    // to filter again.
    trino = kTrinoDialect.ShowTablesText("a`b", "it's%");
    EXPECT_EQ(trino.text, "SHOW TABLES in `a``b` 'it''s%'");
    EXPECT_TRUE(trino.pattern_applied);

    // An empty schema is accepted here and gives an empty quoted name, unlike DuckDB below.
    EXPECT_EQ(kTrinoDialect.ShowTablesText("", "").text, "SHOW TABLES in ``");

    // The pattern "x%" does not reach the statement, so filtering is left to the caller, who must
    // also drop the first result row.
    ShowTablesQuery duckdb = kDuckDbDialect.ShowTablesText("sales", "x%");
    EXPECT_EQ(duckdb.text, "SHOW TABLES FROM \"sales\"");
    EXPECT_FALSE(duckdb.pattern_applied);
    EXPECT_TRUE(duckdb.skip_first_row);

    try {
        // The message and state are those QuoteIdentifier raises for an empty name.
        kDuckDbDialect.ShowTablesText("", "");
        FAIL() << "expected HY090";
    } catch (const SqlException& error) {
        EXPECT_STREQ(error.what(), "Invalid string or buffer length");
        EXPECT_EQ(error.GetSqlState(), "HY090");
    }
}

TEST(SqlDialectTest, QuotesIdentifiersAndExposesItsParts) {
    // A name made of one quote character gives four: the opening one, the doubled one and the
    // closing one.
    EXPECT_EQ(kDuckDbDialect.QuoteIdentifier("\""), "\"\"\"\"");
    EXPECT_EQ(kTrinoDialect.QuoteIdentifier("name"), "\"name\"");
    EXPECT_EQ(kTrinoDialect.IdentifierQuoteChar(), '"');
    EXPECT_EQ(kDuckDbDialect.IdentifierQuoteChar(), '"');
    // One flag from either dialect shows that each returns its own settings.
    EXPECT_FALSE(kTrinoDialect.DialectFlags().dollar_quoting);
    EXPECT_TRUE(kDuckDbDialect.DialectFlags().escape_string_continuation);
    // The "X'" form and the count of 105 words show that the accessors hand out the parts of the
    // matching engine.
    EXPECT_EQ(kTrinoDialect.LiteralRenderer().BinaryLiteral("\x01"), "X'01'");
    EXPECT_EQ(kDuckDbDialect.ReservedWords().Words().size(), 105u);
}

}  // namespace
}  // namespace lumara::query::syntax
