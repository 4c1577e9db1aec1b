// Runs what the DuckDB dialect produces in a real DuckDB (through the Node.js service stand-in) and
// checks the values: every rewrite of the DuckDB function table, the literal renderer's forms, the
// parameter order of reordered calls, and the type texts that DuckDB's DESCRIBE prints.
#include "src/lib/catalog/info_values.h"
#include "src/lib/query/syntax/duckdb_dialect.h"
#include "src/lib/query/syntax/duckdb_scalar_functions.h"
#include "src/lib/query/syntax/duckdb_type_vocabulary.h"
#include "src/lib/query/syntax/literal_renderer.h"
#include "src/lib/query/syntax/sql_scanner.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace lumara::query::syntax {
namespace {

// One statement and what its run must show. The optional fields are written to the JSON file when
// they are set, so a case states just the checks it wants. Add, Match, Literal and Refuse fill the
// fields by position.
struct ExecutionCase {
    // For an escape case this is the ODBC text itself, from which the coverage check reads the
    // function name. Literal cases use a free label.
    std::string id;
    std::string sql;
    // The exact text of the result, as opposed to the pattern, which serves results that vary or
    // have digits not worth pinning.
    std::optional<std::string> expected;
    std::optional<std::string> pattern;
    std::optional<std::string> type;
    // DuckDB must refuse the statement.
    bool refused = false;
};

// An expression whose type DuckDB describes, with the SQL type the vocabulary must derive from
// that description. The precision stays empty where the type text declares none: 1::HUGEINT and
// 1.5::DECIMAL(10,2) both become SQL_DECIMAL, but just the second expects a precision, 10.
struct TypeProbe {
    std::string expression;
    int16_t sql_type;
    std::optional<int16_t> declared_precision = std::nullopt;
};

// Quotes a text for JSON, escaping quotes, backslashes and control characters. Bytes from 0x80 up
// pass through unchanged, so the text must already be UTF-8.
std::string JsonString(std::string_view text) {
    std::string json = "\"";
    for (char c : text) {
        switch (c) {
            case '"': json += "\\\""; break;
            case '\\': json += "\\\\"; break;
            case '\n': json += "\\n"; break;
            case '\t': json += "\\t"; break;
            default:
                // Where char is signed, the bytes of a UTF-8 sequence are negative. Without the
                // cast the byte C3 of an accented letter would count as less than 0x20 and be
                // escaped as a control character.
                if (static_cast<unsigned char>(c) < 0x20) {
                    // The backslash, the u, four digits and the closing zero take 7 of the 8
                    // bytes, as the value is below 0x20.
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                    json += escaped;
                } else {
                    json += c;
                }
        }
    }
    return json + "\"";
}

// What the query service does with execution parameters: each marker of the statement, in order,
// takes the literal of the input parameter that the translation's order names.
std::string BindParameters(const EscapeTranslation& translation, const std::vector<std::string>& literals) {
    std::string bound;
    size_t marker = 0;
    // Walks over tokens instead of searching for question marks, so that one inside a string
    // literal is not taken for a parameter. The flags are those of the dialect that produced the
    // text, so both read it alike.
    for (const SqlToken& token : Tokenize(translation.text, kDuckDbDialect.DialectFlags())) {
        if (token.kind != SqlTokenKind::ParameterMarker) {
            bound.append(translation.text, token.begin, token.end - token.begin);
            continue;
        }
        // An empty order means that the markers take the inputs as they come. With an order of {1,
        // 0} and the inputs 0 and 1, the first marker takes 1 and the second takes 0.
        size_t input = translation.parameter_order.empty() ? marker : translation.parameter_order[marker];
        // at() throws when the order names an input the case did not supply, so the mistake ends
        // the test instead of binding stray memory.
        bound += literals.at(input);
        ++marker;
    }
    return bound;
}

// Collects the cases through chained calls. Escapes are translated as they are added, so a
// translation problem shows up before DuckDB is started, and the escape text becomes the id under
// which a failure is reported.
class Cases {
public:
    // An escape expression translated by the dialect, with its input parameters bound as literals.
    Cases& Add(std::string escape, std::optional<std::string> expected, std::optional<std::string> type = std::nullopt,
               std::vector<std::string> parameters = {}) {
        EscapeTranslation translation = kDuckDbDialect.TranslateEscapeSequences(escape, true);
        // Also guards the cases without parameters: a translation that reports a marker for them
        // is an error.
        EXPECT_EQ(translation.parameter_count, parameters.size()) << escape;
        // The values follow the field order of ExecutionCase, and the empty one is the pattern.
        // Expected, pattern and type have the same C++ type, so swapping them would still compile.
        cases_.push_back(
            {escape, BindParameters(translation, parameters), std::move(expected), std::nullopt, std::move(type)});
        return *this;
    }
    // For results that change from run to run, such as the current date, or whose last digits are
    // left open, such as COT(1). Nothing is bound here, so the escape must not contain parameter
    // markers.
    Cases& Match(std::string escape, std::string pattern, std::optional<std::string> type = std::nullopt) {
        cases_.push_back({escape, kDuckDbDialect.TranslateEscapeSequences(escape, true).text, std::nullopt,
                          std::move(pattern), std::move(type)});
        return *this;
    }
    // A literal rendered by the driver, unchanged.
    Cases& Literal(std::string id, std::string sql, std::string expected,
                   std::optional<std::string> type = std::nullopt) {
        // The label does not begin with "{fn ", so the coverage check passes over these cases.
        cases_.push_back({std::move(id), std::move(sql), std::move(expected), std::nullopt, std::move(type)});
        return *this;
    }
    // An escape expression DuckDB must refuse once translated.
    Cases& Refuse(std::string escape) {
        // Carries no value, pattern or type, because the error itself is the result wanted.
        cases_.push_back({escape, kDuckDbDialect.TranslateEscapeSequences(escape, true).text, std::nullopt,
                          std::nullopt, std::nullopt, true});
        return *this;
    }
    // Gives a reference into this object, so the object must outlive the loop that reads the
    // cases.
    const std::vector<ExecutionCase>& All() const { return cases_; }

private:
    std::vector<ExecutionCase> cases_;
};

// Covers the scalar functions with one or more cases each, plus the date, time, interval and LIKE
// escapes. A function that the dialect's table marks as supported needs a case that begins with
// its name, or the test reports it. The expected texts are DuckDB's own spelling, which also tells
// number types apart: ABS(-2) gives 2, while ACOS(1) gives 0.0.
Cases FunctionCases() {
    Cases cases;
    // RAND has no fixed result, so its pattern asks for something that looks like a number, and
    // the type check does the rest.
    const std::string kAnyDouble = "^-?[0-9.e+-]+$";
    // Several values pin an ODBC rule. LENGTH of 'ab' with two trailing blanks is 2, because these
    // blanks do not count. OCTET_LENGTH of 'ab\xC3\xA9' is 4, as the last letter takes two bytes.
    // DAYOFWEEK starts at 1 on Sunday. Fractional seconds are billionths, so adding 5000 moves a
    // timestamp by 5 microseconds and a gap of one millisecond is 1000000. A month added to 31
    // January 2024 stops at 29 February. TIMESTAMPADD on a TIME supplies a date, which the pattern
    // leaves open.
    cases.Add("{fn ABS(-2)}", "2")
        .Add("{fn ACOS(1)}", "0.0")
        .Add("{fn ASIN(0)}", "0.0")
        .Add("{fn ATAN(0)}", "0.0")
        // ODBC's ATAN2 takes x, then y: (1, 0) lies on the x axis, (0, 1) on the y axis.
        .Add("{fn ATAN2(1, 0)}", "0.0")
        .Add("{fn ATAN2(0, 1)}", "1.5707963267948966")
        .Add("{fn ATAN2(?, ?)}", "1.5707963267948966", std::nullopt, {"0", "1"})
        .Add("{fn CEILING(1.2)}", "2")
        .Add("{fn COS(0)}", "1.0")
        .Match("{fn COT(1)}", "^0\\.642092615934")
        .Add("{fn DEGREES({fn PI()})}", "180.0")
        .Add("{fn EXP(0)}", "1.0")
        .Add("{fn FLOOR(1.7)}", "1")
        .Add("{fn LOG(1)}", "0.0")
        .Add("{fn LOG10(100)}", "2.0")
        .Add("{fn MOD(7, 3)}", "1")
        .Match("{fn PI()}", "^3\\.14159265")
        .Add("{fn POWER(2, 10)}", "1024.0")
        .Match("{fn RADIANS(180)}", "^3\\.14159265")
        .Match("{fn RAND()}", kAnyDouble, "DOUBLE")
        .Add("{fn ROUND(2.567, 2)}", "2.57")
        .Add("{fn ROUND(2.5)}", "3")
        .Add("{fn SIGN(-3)}", "-1")
        .Add("{fn SIN(0)}", "0.0")
        .Add("{fn SQRT(16)}", "4.0")
        .Add("{fn TAN(0)}", "0.0")
        .Add("{fn TRUNCATE(2.567, 2)}", "2.56")
        .Add("{fn TRUNCATE(-2.567, 1)}", "-2.5")
        .Add("{fn TRUNCATE(2.567)}", "2")
        .Add("{fn ASCII('A')}", "65")
        .Add("{fn BIT_LENGTH('abc')}", "24")
        .Add("{fn CHAR(65)}", "A")
        .Add("{fn CHAR_LENGTH('abc')}", "3")
        .Add("{fn CHARACTER_LENGTH('abc')}", "3")
        .Add("{fn CONCAT('a', 'b')}", "ab")
        .Add("{fn INSERT('abcdef', 2, 3, 'X')}", "aXef")
        .Add("{fn INSERT('abcdef', 1, 0, 'X')}", "Xabcdef")
        .Add("{fn INSERT(?, ?, ?, ?)}", "aXef", std::nullopt, {"'abcdef'", "2", "3", "'X'"})
        .Add("{fn LCASE('AbC')}", "abc")
        .Add("{fn LEFT('abcdef', 2)}", "ab")
        .Add("{fn LENGTH('ab  ')}", "2")
        .Add("{fn LOCATE('b', 'abc')}", "2")
        .Add("{fn LOCATE(?, ?)}", "2", std::nullopt, {"'b'", "'abc'"})
        .Add("{fn LOWER('AB')}", "ab")
        .Add("{fn LTRIM('  a')}", "a")
        .Add("{fn OCTET_LENGTH('ab\xC3\xA9')}", "4")
        .Add("{fn OCTET_LENGTH(BLOB 'ab')}", "2")
        .Add("{fn OCTET_LENGTH(BLOB '\\x5C\\xAB\\x00a')}", "4")
        .Add("{fn OCTET_LENGTH(12)}", "2")
        .Add("{fn POSITION('b' IN 'abc')}", "2")
        .Add("{fn REPEAT('ab', 2)}", "abab")
        .Add("{fn REPLACE('abc', 'b', 'x')}", "axc")
        .Add("{fn RIGHT('abcdef', 2)}", "ef")
        .Add("{fn RIGHT('abc', 5)}", "abc")
        .Add("{fn RTRIM('a  ')}", "a")
        .Add("{fn SPACE(3)}", "   ")
        .Add("{fn SUBSTRING('abcdef', 2, 3)}", "bcd")
        .Add("{fn UCASE('ab')}", "AB")
        .Add("{fn UPPER('ab')}", "AB")
        .Match("{fn CURDATE()}", "^[0-9]{4}-[0-9]{2}-[0-9]{2}$", "DATE")
        .Match("{fn CURRENT_DATE()}", "^[0-9]{4}-[0-9]{2}-[0-9]{2}$", "DATE")
        .Match("{fn CURRENT_TIME()}", "^[0-9]{2}:[0-9]{2}:[0-9]{2}", "TIME")
        .Match("{fn CURRENT_TIMESTAMP()}", "^[0-9]{4}-", "TIMESTAMP")
        .Match("{fn CURTIME()}", "^[0-9]{2}:[0-9]{2}:[0-9]{2}", "TIME")
        .Add("{fn DAY(DATE '2024-01-07')}", "7")
        .Add("{fn DAYNAME(DATE '2024-01-07')}", "Sunday")
        .Add("{fn DAYOFMONTH(DATE '2024-01-07')}", "7")
        .Add("{fn DAYOFWEEK(DATE '2024-01-07')}", "1")
        .Add("{fn DAYOFWEEK(DATE '2024-01-13')}", "7")
        .Add("{fn DAYOFYEAR(DATE '2024-02-01')}", "32")
        .Add("{fn EXTRACT(YEAR FROM DATE '2024-01-07')}", "2024")
        .Add("{fn HOUR(TIME '10:11:12')}", "10")
        .Add("{fn MINUTE(TIME '10:11:12')}", "11")
        .Add("{fn MONTH(DATE '2024-03-07')}", "3")
        .Add("{fn MONTHNAME(DATE '2024-03-07')}", "March")
        .Match("{fn NOW()}", "^[0-9]{4}-", "TIMESTAMP")
        .Add("{fn QUARTER(DATE '2024-05-01')}", "2")
        .Add("{fn SECOND(TIME '10:11:12')}", "12")
        .Add("{fn TIMESTAMPADD(SQL_TSI_DAY, 1, TIMESTAMP '2024-01-31 10:00:00')}", "2024-02-01 10:00:00", "TIMESTAMP")
        .Add("{fn TIMESTAMPADD(SQL_TSI_MONTH, 1, DATE '2024-01-31')}", "2024-02-29 00:00:00")
        .Add("{fn TIMESTAMPADD(SQL_TSI_FRAC_SECOND, 5000, TIMESTAMP '2024-01-01 00:00:00')}",
             "2024-01-01 00:00:00.000005")
        .Add("{fn TIMESTAMPADD(SQL_TSI_WEEK, ?, ?)}", "2024-01-15 00:00:00", std::nullopt,
             {"2", "TIMESTAMP '2024-01-01 00:00:00'"})
        .Match("{fn TIMESTAMPADD(SQL_TSI_HOUR, 1, TIME '10:00:00')}", "^[0-9]{4}-[0-9]{2}-[0-9]{2} 11:00:00$")
        .Add("{fn TIMESTAMPDIFF(SQL_TSI_HOUR, TIMESTAMP '2024-01-01 00:00:00', TIMESTAMP '2024-01-01 05:30:00')}", "5")
        .Add("{fn TIMESTAMPDIFF(SQL_TSI_QUARTER, DATE '2024-01-01', DATE '2024-12-01')}", "3")
        .Add(
            "{fn TIMESTAMPDIFF(SQL_TSI_FRAC_SECOND, TIMESTAMP '2024-01-01 00:00:00', "
            "TIMESTAMP '2024-01-01 00:00:00.001')}",
            "1000000")
        .Add("{fn WEEK(DATE '2024-01-07')}", "1")
        .Add("{fn YEAR(DATE '2024-01-07')}", "2024")
        // A date or time in character form, as ODBC allows for these functions.
        .Add("{fn DAYOFWEEK('2024-06-02')}", "1")
        .Add("{fn DAY('2024-01-07')}", "7")
        .Add("{fn DAYNAME('2024-06-02')}", "Sunday")
        .Add("{fn DAYOFMONTH('2024-01-07 10:00:00')}", "7")
        .Add("{fn DAYOFYEAR('2024-02-01')}", "32")
        .Add("{fn MONTH('2024-03-07')}", "3")
        .Add("{fn MONTHNAME('2024-03-07')}", "March")
        .Add("{fn QUARTER('2024-05-01')}", "2")
        .Add("{fn WEEK('2024-01-07')}", "1")
        .Add("{fn YEAR('2024-01-07')}", "2024")
        .Add("{fn HOUR('10:11:12')}", "10")
        .Add("{fn MINUTE('2024-01-07 10:11:12')}", "11")
        .Add("{fn SECOND('10:11:12')}", "12")
        .Add("{fn HOUR(TIMESTAMP '2024-01-07 10:11:12')}", "10")
        .Add("{fn YEAR(?)}", "2024", std::nullopt, {"'2024-01-07'"})
        .Match("{fn GUID()}", "^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$", "UUID")
        .Add("{fn IFNULL(NULL, 2)}", "2")
        .Add("{fn CONVERT('12', SQL_INTEGER)}", "12", "INTEGER")
        .Add("{fn CONVERT('1.25', SQL_DECIMAL(5, 2))}", "1.25", "DECIMAL(5,2)")
        .Add("{fn CONVERT(1, SQL_VARCHAR(20))}", "1", "VARCHAR")
        .Add("{fn CONVERT('2024-01-07', SQL_TYPE_DATE)}", "2024-01-07", "DATE")
        .Add("{fn CONVERT('10:11:12', SQL_TYPE_TIME)}", "10:11:12", "TIME")
        .Add("{fn CONVERT('2024-01-07 10:11:12', SQL_TIMESTAMP)}", "2024-01-07 10:11:12", "TIMESTAMP")
        .Add("{fn CONVERT('ab', SQL_VARBINARY)}", "ab", "BLOB")
        .Add("{fn CONVERT(1, SQL_BIT)}", "true", "BOOLEAN")
        .Add("{fn CONVERT(7, SQL_BIGINT)}", "7", "BIGINT")
        // SQL_FLOAT is double precision in ODBC.
        .Add("{fn CONVERT(0.1, SQL_FLOAT)}", "0.1", "DOUBLE")
        .Add("{d '2024-01-31'}", "2024-01-31", "DATE")
        .Add("{t '10:11:12'}", "10:11:12", "TIME")
        .Add("{ts '2024-01-31 10:11:12.5'}", "2024-01-31 10:11:12.5", "TIMESTAMP")
        .Add("{interval '1' day}", "1 day", "INTERVAL")
        .Add("'a_b' LIKE 'a\\_b' {escape '\\'}", "true")
        .Add("{fn UCASE({fn CONCAT({'k': 'v'}.k, E'\\x')})}", "VX");
    return cases;
}

// Checks that the texts rendered by the driver are read by DuckDB with the right value and type.
// The ids are labels and the SQL goes in without translation.
void AddLiteralCases(Cases& cases) {
    const LiteralRenderer& renderer = kDuckDbDialect.LiteralRenderer();
    // The decimal types follow from the digits: -0012.500 loses its leading zeros and keeps 2 + 3
    // digits, hence DECIMAL(5,3), while 0 still needs one digit. The blob is given with its
    // length, 5, because its first byte is zero and would end a C string at once. Its bytes 27 and
    // 5C are the quote and the backslash, the ones most likely to upset a literal, and hex() makes
    // the bytes readable.
    cases.Literal("decimal 123.45", renderer.DecimalLiteral("123.45"), "123.45", "DECIMAL(5,2)")
        .Literal("decimal -0012.500", renderer.DecimalLiteral("-0012.500"), "-12.500", "DECIMAL(5,3)")
        .Literal("decimal 0", renderer.DecimalLiteral("0"), "0", "DECIMAL(1,0)")
        .Literal("decimal .5", renderer.DecimalLiteral(".5"), ".5", "DECIMAL(1,1)")
        .Literal("decimal 38 digits", renderer.DecimalLiteral("12345678901234567890.123456789012345678"),
                 "12345678901234567890.123456789012345678", "DECIMAL(38,18)")
        .Literal("blob", "hex(" + renderer.BinaryLiteral(std::string("\x00\xAB\xFF\x27\x5C", 5)) + ")", "00ABFF275C")
        .Literal("blob type", renderer.BinaryLiteral("\x01"), "\\x01", "BLOB")
        .Literal("empty blob", "octet_length(" + renderer.BinaryLiteral("") + ")", "0");
    // Pairs an ODBC timestamp with the text DuckDB prints for it, which can differ from the text
    // the driver renders.
    struct Stamp {
        SQL_TIMESTAMP_STRUCT value;
        const char* shown;
    };
    // The last member is in billionths of a second while DuckDB's TIMESTAMP keeps microseconds, so
    // 123456789 shows as .123456 and 1000 as .000001. Years outside four digits are covered as
    // well: 5 is padded to 0005, and -5 shows as 6 BC because year 0 is 1 BC.
    const Stamp stamps[] = {
        {{2024, 1, 31, 10, 11, 12, 0}, "2024-01-31 10:11:12"},
        {{2024, 1, 31, 10, 11, 12, 123456789}, "2024-01-31 10:11:12.123456"},
        {{2024, 1, 31, 10, 11, 12, 500000000}, "2024-01-31 10:11:12.5"},
        {{2024, 1, 31, 10, 11, 12, 1000}, "2024-01-31 10:11:12.000001"},
        {{5, 1, 1, 0, 0, 0, 0}, "0005-01-01 00:00:00"},
        {{12345, 6, 7, 0, 0, 0, 0}, "12345-06-07 00:00:00"},
        {{-5, 1, 1, 0, 0, 0, 0}, "0006-01-01 (BC) 00:00:00"},
    };
    for (const Stamp& stamp : stamps) {
        std::string text = renderer.TimestampText(stamp.value);
        // The rendered text is part of the id, so a failure names the exact form that DuckDB read
        // differently.
        cases.Literal("timestamp " + text, "TIMESTAMP '" + text + "'", stamp.shown, "TIMESTAMP");
    }
}

// SQLGetInfo's SQL_CONVERT_* answers: every conversion a mask claims runs in DuckDB, and every other one
// between types the engine reports (text converts to all of them) is refused by DuckDB.
void AddConvertMaskCases(Cases& cases) {
    // A source type with an expression of that type. The casts are needed because a bare 1 is an
    // INTEGER in DuckDB and would test the wrong row of the masks.
    struct Source {
        int16_t sql_type;
        const char* sample;  // null: a text that suits the target
    };
    // SQL_VARCHAR has no sample because one text cannot suit the different targets: '10:11:12'
    // reads as a time but not as an integer.
    const Source sources[] = {
        {SQL_BIT, "true"},
        {SQL_TINYINT, "1::TINYINT"},
        {SQL_SMALLINT, "1::SMALLINT"},
        {SQL_INTEGER, "1::INTEGER"},
        {SQL_BIGINT, "1::BIGINT"},
        {SQL_DECIMAL, "1.5::DECIMAL(10,2)"},
        {SQL_REAL, "1.5::FLOAT"},
        {SQL_DOUBLE, "1.5::DOUBLE"},
        {SQL_TYPE_DATE, "DATE '2024-01-02'"},
        {SQL_TYPE_TIME, "TIME '10:11:12'"},
        {SQL_TYPE_TIMESTAMP, "TIMESTAMP '2024-01-02 10:11:12'"},
        {SQL_VARCHAR, nullptr},
        {SQL_VARBINARY, "BLOB 'ab'"},
    };
    // The name goes into the CONVERT escape and the bit is looked up in the mask, so both must
    // stand for the same type. A mismatched pair would hold DuckDB to the answer for another type.
    struct Target {
        const char* name;
        uint32_t bit;
        const char* text;  // a text DuckDB reads as this target
    };
    const Target targets[] = {
        {"SQL_BIT", SQL_CVT_BIT, "'true'"},
        {"SQL_TINYINT", SQL_CVT_TINYINT, "'1'"},
        {"SQL_SMALLINT", SQL_CVT_SMALLINT, "'1'"},
        {"SQL_INTEGER", SQL_CVT_INTEGER, "'1'"},
        {"SQL_BIGINT", SQL_CVT_BIGINT, "'1'"},
        {"SQL_REAL", SQL_CVT_REAL, "'1.5'"},
        {"SQL_FLOAT", SQL_CVT_FLOAT, "'1.5'"},
        {"SQL_DOUBLE", SQL_CVT_DOUBLE, "'1.5'"},
        {"SQL_DECIMAL", SQL_CVT_DECIMAL, "'1.5'"},
        {"SQL_TYPE_DATE", SQL_CVT_DATE, "'2024-01-02'"},
        {"SQL_TYPE_TIMESTAMP", SQL_CVT_TIMESTAMP, "'2024-01-02 10:11:12'"},
        {"SQL_TYPE_TIME", SQL_CVT_TIME, "'10:11:12'"},
        {"SQL_CHAR", SQL_CVT_CHAR, "'x'"},
        {"SQL_WCHAR", SQL_CVT_WCHAR, "'x'"},
        {"SQL_VARCHAR", SQL_CVT_VARCHAR, "'x'"},
        {"SQL_WVARCHAR", SQL_CVT_WVARCHAR, "'x'"},
        {"SQL_VARBINARY", SQL_CVT_VARBINARY, "'ab'"},
    };
    const catalog::InfoValues& info = catalog::DuckDbEngineInfoValues();
    // The mask for text doubles as the list of types the engine reports, since text converts to
    // each of them.
    const uint32_t reported_targets = info.GetConvertMask(SQL_VARCHAR);
    // Guards the loops below: if the mask were empty, the targets would be skipped and the test
    // would pass without having tried a conversion.
    EXPECT_NE(reported_targets & SQL_CVT_INTEGER, 0u);
    for (const Source& source : sources) {
        const uint32_t mask = info.GetConvertMask(source.sql_type);
        // A mask may claim reported types and nothing else. With reported bits 0110 and a mask of
        // 0011 the AND gives 0010, which differs from the mask and exposes the extra claim.
        if ((reported_targets & mask) != mask) ADD_FAILURE() << source.sql_type << " claims an unreported type";
        if (mask == 0) continue;  // a type the engine does not report
        for (const Target& target : targets) {
            // A target the engine does not report has no expected outcome, so it becomes neither a
            // match nor a refusal.
            if ((reported_targets & target.bit) == 0) continue;
            // Text sources borrow the target's own sample: from SQL_VARCHAR to SQL_INTEGER this
            // builds {fn CONVERT('1', SQL_INTEGER)}.
            const std::string escape =
                "{fn CONVERT(" + std::string(source.sample ? source.sample : target.text) + ", " + target.name + ")}";
            // The value does not matter here, just that the conversion runs, so the pattern asks
            // for one character of output. A clear bit demands an error, which catches masks that
            // claim too little.
            if ((mask & target.bit) != 0) {
                cases.Match(escape, ".", std::nullopt);
            } else {
                cases.Refuse(escape);
            }
        }
    }
}

// Built once and kept in a fixed order, because a probe's index is its identity: WriteCasesFile
// writes it as the id, and the test finds the probe again by it.
const std::vector<TypeProbe>& TypeProbes() {
    // Unsigned types expect the next type that holds their range: UTINYINT reaches 255 and needs
    // SQL_SMALLINT, and UBIGINT goes beyond SQL_BIGINT and needs SQL_DECIMAL. Lists, structs, maps
    // and unions have no SQL type of their own here and are expected as SQL_VARCHAR.
    static const std::vector<TypeProbe> probes = {
        {"true", SQL_BIT},
        {"1::TINYINT", SQL_TINYINT},
        {"1::SMALLINT", SQL_SMALLINT},
        {"1::INTEGER", SQL_INTEGER},
        {"1::BIGINT", SQL_BIGINT},
        {"1::HUGEINT", SQL_DECIMAL},
        {"1::UTINYINT", SQL_SMALLINT},
        {"1::USMALLINT", SQL_INTEGER},
        {"1::UINTEGER", SQL_BIGINT},
        {"1::UBIGINT", SQL_DECIMAL},
        {"1::UHUGEINT", SQL_DECIMAL},
        {"1.5::FLOAT", SQL_REAL},
        {"1.5::DOUBLE", SQL_DOUBLE},
        {"1.5::DECIMAL(10,2)", SQL_DECIMAL, 10},
        {"1.5", SQL_DECIMAL, 2},
        {"DATE '2024-01-01'", SQL_TYPE_DATE},
        {"TIME '10:00:00'", SQL_TYPE_TIME},
        {"'10:00:00'::TIME_NS", SQL_TYPE_TIME},
        {"'10:00:00+01'::TIMETZ", SQL_VARCHAR},
        {"TIMESTAMP '2024-01-01'", SQL_TYPE_TIMESTAMP},
        {"TIMESTAMP_S '2024-01-01'", SQL_TYPE_TIMESTAMP},
        {"TIMESTAMP_MS '2024-01-01'", SQL_TYPE_TIMESTAMP},
        {"TIMESTAMP_NS '2024-01-01'", SQL_TYPE_TIMESTAMP},
        {"TIMESTAMPTZ '2024-01-01'", SQL_TYPE_TIMESTAMP},
        {"now()", SQL_TYPE_TIMESTAMP},
        {"'a'::VARCHAR", SQL_VARCHAR},
        {"'a'::CHAR", SQL_VARCHAR},
        {"BLOB 'a'", SQL_VARBINARY},
        {"uuid()", SQL_VARCHAR},
        {"'{}'::JSON", SQL_VARCHAR},
        {"NULL", SQL_INTEGER},
        {"'1010'::BIT", SQL_VARCHAR},
        {"'123'::BIGNUM", SQL_VARCHAR},
        {"[1, 2]", SQL_VARCHAR},
        {"[[1]]", SQL_VARCHAR},
        {"[1, 2]::INTEGER[2]", SQL_VARCHAR},
        {"{'a': 1}", SQL_VARCHAR},
        {"[{'a': [1]}]", SQL_VARCHAR},
        {"MAP {1: 2}", SQL_VARCHAR},
        {"union_value(n := 1)", SQL_VARCHAR},
        {"'a'::ENUM('a', 'b')", SQL_VARCHAR},
        {"INTERVAL 1 DAY", SQL_VARCHAR},
        {"'POINT(1 2)'::GEOMETRY", SQL_VARBINARY},
        {"1::VARIANT", SQL_VARCHAR},
    };
    return probes;
}

// Writes the input for the script: one JSON object with the execution cases and the type probes.
// An unset field is left out instead of being written as null.
std::string WriteCasesFile(const std::vector<ExecutionCase>& cases, const std::filesystem::path& path) {
    std::ostringstream json;
    json << "{\"cases\": [";
    for (size_t index = 0; index < cases.size(); ++index) {
        const ExecutionCase& c = cases[index];
        // The comma goes in front of an entry, except the first, because JSON allows none after
        // the last.
        json << (index ? ",\n" : "\n") << "{\"id\": " << JsonString(c.id) << ", \"sql\": " << JsonString(c.sql);
        if (c.expected) json << ", \"expected\": " << JsonString(*c.expected);
        if (c.pattern) json << ", \"pattern\": " << JsonString(*c.pattern);
        if (c.type) json << ", \"type\": " << JsonString(*c.type);
        if (c.refused) json << ", \"refused\": true";
        json << "}";
    }
    json << "],\n\"types\": [";
    const std::vector<TypeProbe>& probes = TypeProbes();
    for (size_t index = 0; index < probes.size(); ++index) {
        // The index needs no escaping, and it comes back in the script's TYPE lines.
        json << (index ? ",\n" : "\n") << "{\"id\": \"" << index
             << "\", \"expression\": " << JsonString(probes[index].expression) << "}";
    }
    json << "]}\n";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before node opens it.
    std::ofstream(path) << json.str();
    return json.str();
}

// Runs the script and returns what it prints. Standard error is merged in, so node's own messages
// appear when an assertion prints the output. The status is the raw wait status from pclose, or -1
// when the pipe could not be opened, so it has to be read through the WIFEXITED and WEXITSTATUS
// macros.
std::string RunNode(const std::filesystem::path& script, const std::filesystem::path& input, int& status) {
    std::string command = "node '" + script.string() + "' '" + input.string() + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return "";
    }
    std::string output;
    char buffer[4096];
    size_t read;
    while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, read);
    // Comes after the read loop has met the end of the output. Closing the pipe earlier would cut
    // the output short, and the exit status is not known until the process has ended.
    status = pclose(pipe);
    return output;
}

// Puts the cases through a single node process and then reads its output line by line. Values are
// judged on the script's side and come back as FAIL lines, while the type texts come back as TYPE
// lines and are checked here against the driver's vocabulary.
TEST(DuckDbExecutionTest, TranslationsRunInDuckDbWithTheExpectedValues) {
    const char* source_dir = std::getenv("LUMARA_SOURCE_DIR");
    ASSERT_NE(source_dir, nullptr) << "LUMARA_SOURCE_DIR names the source tree";
    std::filesystem::path service = std::filesystem::path(source_dir) / "tests/service";
    // A machine without the packages skips the test, but with CI set it fails, so that an
    // automated build cannot pass without having run it.
    if (!std::filesystem::exists(service / "node_modules/@duckdb/node-api")) {
        if (std::getenv("CI") != nullptr)
            FAIL() << "the service stand-in's packages are missing (scripts/install-deps.sh)";
        GTEST_SKIP() << "run scripts/install-deps.sh to install the service stand-in's packages";
    }

    Cases cases = FunctionCases();
    AddLiteralCases(cases);
    AddConvertMaskCases(cases);
    std::set<std::string> covered;
    for (const ExecutionCase& c : cases.All()) {
        // Takes the name between "{fn " and the first parenthesis: in {fn ATAN2(1, 0)} the
        // parenthesis is at position 9, so 5 characters from position 4 give ATAN2. In a nested
        // escape the outer function alone counts as covered.
        if (c.id.rfind("{fn ", 0) == 0) covered.insert(c.id.substr(4, c.id.find('(') - 4));
    }
    // Ties the cases to the dialect's table: a function newly marked as supported fails here until
    // it has a case. The names are compared exactly, so the escape must use the table's spelling.
    for (const ScalarFunction& row : DuckDbScalarFunctions()) {
        if (!row.supported) continue;
        EXPECT_TRUE(covered.count(std::string(row.name))) << row.name << " has no execution case";
    }

    // The process id keeps test runs on the same machine from overwriting each other's file.
    std::filesystem::path input =
        std::filesystem::temp_directory_path() / ("lumara_duckdb_cases_" + std::to_string(::getpid()) + ".json");
    WriteCasesFile(cases.All(), input);
    int status = 0;
    std::string output = RunNode(service / "tools/run_dialect_cases.mjs", input, status);
    // Stands before the assertions because a failing ASSERT leaves the test at once and would
    // leave the file behind.
    std::filesystem::remove(input);
    // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is asked first; a script
    // killed by a signal fails here too.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    // The closing line must repeat both counts, so a script that stopped early or took in fewer
    // entries cannot pass. For 3 cases and 2 probes the text sought would be "DONE 3 2".
    ASSERT_NE(output.find("DONE " + std::to_string(cases.All().size()) + " " + std::to_string(TypeProbes().size())),
              std::string::npos)
        << output;

    std::istringstream lines(output);
    std::string line;
    size_t described = 0;
    while (std::getline(lines, line)) {
        // rfind with position 0 can match at the start of the line and nowhere else, so it works
        // as a prefix test.
        if (line.rfind("FAIL ", 0) == 0) ADD_FAILURE() << line;
        if (line.rfind("TYPE ", 0) != 0) continue;
        // The probe's index stands between "TYPE " and the tab, and the type text follows. For
        // index 13 and DECIMAL(10,2) the tab is at position 7, so 2 characters from position 5
        // give 13, and the rest from position 8 is the type.
        size_t tab = line.find('\t');
        const TypeProbe& probe = TypeProbes().at(std::stoul(line.substr(5, tab - 5)));
        std::string type_text = line.substr(tab + 1);
        EngineTypeDescription description = kDuckDbTypeVocabulary.Describe(type_text);
        // Checked apart from the SQL type because many probes expect SQL_VARCHAR, and a matching
        // type alone would not show that the vocabulary recognised the text.
        EXPECT_TRUE(description.known) << probe.expression << " is " << type_text;
        EXPECT_EQ(description.sql_type, probe.sql_type) << probe.expression << " is " << type_text;
        EXPECT_EQ(description.declared_precision, probe.declared_precision) << probe.expression << " is " << type_text;
        ++described;
    }
    // The loop checks the lines it sees, so this count is what notices a probe whose TYPE line did
    // not arrive.
    EXPECT_EQ(described, TypeProbes().size());
}

}  // namespace
}  // namespace lumara::query::syntax
