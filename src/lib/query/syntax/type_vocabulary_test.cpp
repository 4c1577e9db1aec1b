/*
 * Pins what the Trino and DuckDB vocabularies answer for type texts, which types they report and
 * what gets logged. The description tests feed tables of Expected rows through ExpectDescription
 * and send unmatched texts through ExpectUnknown, so a new case is usually one more row. The last
 * two tests cover code used by both engines: the SQLGetTypeInfo list with its order, and the
 * warning for an unknown type. That warning test reconfigures the process-wide logger and reads
 * back the file it wrote.
 */
#include "src/lib/query/syntax/type_vocabulary.h"

#include "src/lib/core/logger.h"
#include "src/lib/query/syntax/duckdb_type_vocabulary.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lumara::query::syntax {
namespace {

// Rows are filled by position, so the order of the fields matters. The defaults stand for a
// signed, case-insensitive type without digits, time zone or declared precision; a row that
// differs in a late field must spell out the ones before it.
struct Expected {
    std::string text;
    int16_t sql_type;
    int64_t column_size;
    int16_t precision = 0;
    int16_t scale = 0;
    std::optional<int16_t> declared_precision = std::nullopt;
    bool is_signed = true;
    bool with_time_zone = false;
    bool case_sensitive = false;
};

void ExpectDescription(const TypeVocabulary& vocabulary, const Expected& e) {
    // Adds the type text to each failure message below, which would otherwise not tell which row
    // of the table failed.
    SCOPED_TRACE(e.text);
    EngineTypeDescription d = vocabulary.Describe(e.text);
    EXPECT_TRUE(d.known);
    EXPECT_EQ(d.sql_type, e.sql_type);
    EXPECT_EQ(d.column_size, e.column_size);
    EXPECT_EQ(d.precision, e.precision);
    EXPECT_EQ(d.scale, e.scale);
    EXPECT_EQ(d.declared_precision, e.declared_precision);
    EXPECT_EQ(d.is_signed, e.is_signed);
    EXPECT_EQ(d.with_time_zone, e.with_time_zone);
    EXPECT_EQ(d.case_sensitive, e.case_sensitive);
}

// Checks the fallback of UnknownEngineType; the column size must match the one set there.
void ExpectUnknown(const TypeVocabulary& vocabulary, const std::string& text) {
    EngineTypeDescription d = vocabulary.Describe(text);
    EXPECT_FALSE(d.known) << text;
    EXPECT_EQ(d.sql_type, SQL_VARCHAR) << text;
    EXPECT_EQ(d.column_size, 32767) << text;
}

TEST(TrinoTypeVocabularyTest, DescribesTypeTexts) {
    // For "decimal(10,2)" the 38, 38, 0 are the row's defaults and the last 10 is the declared
    // precision. The texts with a precision of 39 or 0, a scale above the precision, a negative
    // scale, empty parentheses or no closing one still match the decimal row, but declare nothing.
    // The zoned time and timestamp texts find rows of their own, with SQL_VARCHAR instead of a
    // time type.
    const std::vector<Expected> cases = {
        {" INTEGER ", SQL_INTEGER, 10},
        {"varchar(10)", SQL_VARCHAR, 65535},
        {"VARCHAR", SQL_VARCHAR, 65535},
        {"string", SQL_VARCHAR, 65535},
        {"decimal(10,2)", SQL_DECIMAL, 38, 38, 0, 10},
        {"decimal( 18 , 3 )", SQL_DECIMAL, 38, 38, 0, 18},
        {"decimal(39,2)", SQL_DECIMAL, 38, 38},
        {"decimal(0)", SQL_DECIMAL, 38, 38},
        {"decimal(10,11)", SQL_DECIMAL, 38, 38},
        {"decimal(10,-1)", SQL_DECIMAL, 38, 38},
        {"decimal()", SQL_DECIMAL, 38, 38},
        {"decimal(10", SQL_DECIMAL, 38, 38},
        {"decimal(10,0)", SQL_DECIMAL, 38, 38, 0, 10},
        {"timestamp(6) with time zone", SQL_VARCHAR, 67},
        {"time(3) with time zone", SQL_VARCHAR, 27},
        {"TIME(6) WITH TIME ZONE", SQL_VARCHAR, 27},
        {"timestamp(3)", SQL_TYPE_TIMESTAMP, 32, 3, 3},
        {"timestamp(3)   with time zone", SQL_VARCHAR, 67},
        {"time", SQL_TYPE_TIME, 21, 3, 0},
        {"array(row(a integer, b varchar))", SQL_VARCHAR, 65535},
        {"array<integer>", SQL_VARCHAR, 65535},
        {"map(varchar, integer)", SQL_VARCHAR, 65535},
        {"row(x double)", SQL_VARCHAR, 65535},
        {"interval day to second", SQL_INTERVAL_DAY_TO_SECOND, 23},
        {"interval year to month", SQL_INTERVAL_YEAR_TO_MONTH, 13},
        {"real", SQL_REAL, 24},
        {"binary", SQL_BINARY, 1},
        {"varbinary", SQL_VARBINARY, 32767},
        {"json", SQL_VARCHAR, 65535},
        {"boolean", SQL_BIT, 1},
    };
    for (const Expected& e : cases) ExpectDescription(kTrinoTypeVocabulary, e);
    // "interval day" has no bracket, so the whole text is the key and a part of a longer name does
    // not match. The last text has two spaces after "with", which stay in the key and miss the
    // row; extra spaces right after the parenthesis are trimmed, as a case above shows.
    for (const char* text : {"uuid", "ipaddress", "", "   ", "interval day", "timestamp(3) with  time zone"}) {
        ExpectUnknown(kTrinoTypeVocabulary, text);
    }
}

TEST(TrinoTypeVocabularyTest, AnswersTheTypeTests) {
    EXPECT_TRUE(kTrinoTypeVocabulary.HasUnboundedLength("unknown"));
    EXPECT_TRUE(kTrinoTypeVocabulary.HasUnboundedLength(" UNKNOWN "));
    // The base name still matches the row, but the presence of a parameter part alone makes the
    // answer false.
    EXPECT_FALSE(kTrinoTypeVocabulary.HasUnboundedLength("unknown(1)"));
    EXPECT_FALSE(kTrinoTypeVocabulary.HasUnboundedLength("varchar"));
    EXPECT_FALSE(kTrinoTypeVocabulary.HasUnboundedLength("json"));
    EXPECT_FALSE(kTrinoTypeVocabulary.IsUuidType("uuid"));
    EXPECT_FALSE(kTrinoTypeVocabulary.IsGeometryType("geometry"));
    EXPECT_FALSE(kTrinoTypeVocabulary.UsesNativeColumnDescriptions());
}

TEST(DuckDbTypeVocabularyTest, DescribesTypeTexts) {
    // In the long rows the values after std::nullopt are is_signed, with_time_zone and
    // case_sensitive, in that order. The unsigned types set the first to false, the zoned
    // timestamps set the second, and the text types set the third. "timestamp(3) with  time zone",
    // with two spaces, is still a known timestamp but loses the time zone flag.
    const std::vector<Expected> cases = {
        {"INTEGER[]", SQL_VARCHAR, 65535},
        {"VARCHAR[][]", SQL_VARCHAR, 65535},
        {"INTEGER[3]", SQL_VARCHAR, 65535},
        {"STRUCT(a INT)[]", SQL_VARCHAR, 65535},
        {"STRUCT(a INTEGER, b VARCHAR)", SQL_VARCHAR, 65535},
        {"MAP(VARCHAR, INTEGER)", SQL_VARCHAR, 65535},
        {"LIST", SQL_VARCHAR, 65535},
        {"UNION(n INTEGER, s VARCHAR)", SQL_VARCHAR, 65535, 0, 0, std::nullopt, true, false, true},
        {"TIMESTAMP WITH TIME ZONE", SQL_TYPE_TIMESTAMP, 32, 6, 6, std::nullopt, true, true},
        {"TIMESTAMPTZ", SQL_TYPE_TIMESTAMP, 32, 6, 6, std::nullopt, true, true},
        {"timestamp(3) with time zone", SQL_TYPE_TIMESTAMP, 32, 6, 6, std::nullopt, true, true},
        {"timestamp(3) with  time zone", SQL_TYPE_TIMESTAMP, 32, 6, 6},
        {"TIME(3) WITH TIME ZONE", SQL_TYPE_TIME, 15, 6, 6},
        {"TIME WITH TIME ZONE", SQL_VARCHAR, 65535},
        {"TIMESTAMP_MS", SQL_TYPE_TIMESTAMP, 32, 3, 3},
        {"TIMESTAMP_S", SQL_TYPE_TIMESTAMP, 32, 0, 0},
        {"TIMESTAMP_NS", SQL_TYPE_TIMESTAMP, 32, 9, 9},
        {"TIME_NS", SQL_TYPE_TIME, 18, 9, 9},
        {"UTINYINT", SQL_SMALLINT, 3, 0, 0, std::nullopt, false},
        {"USMALLINT", SQL_INTEGER, 5, 0, 0, std::nullopt, false},
        {"UINTEGER", SQL_BIGINT, 10, 0, 0, std::nullopt, false},
        {"UBIGINT", SQL_DECIMAL, 20, 20, 0, std::nullopt, false},
        {"HUGEINT", SQL_DECIMAL, 39, 39, 0},
        {"UHUGEINT", SQL_DECIMAL, 39, 39, 0, std::nullopt, false},
        {"DECIMAL(18,3)", SQL_DECIMAL, 38, 38, 0, 18},
        {"DECIMAL (18,3)", SQL_DECIMAL, 38, 38, 0, 18},
        {"DECIMAL(40,3)", SQL_DECIMAL, 38, 38, 0},
        {"UUID", SQL_VARCHAR, 36},
        {"GEOMETRY", SQL_VARBINARY, 32767},
        {"GEOMETRY('OGC:CRS84')", SQL_VARBINARY, 32767},
        {"BLOB", SQL_VARBINARY, 32767},
        {"\"NULL\"", SQL_VARCHAR, 65535, 0, 0, std::nullopt, true, false, true},
        {"ENUM('a', 'b')", SQL_VARCHAR, 65535, 0, 0, std::nullopt, true, false, true},
        {"INTERVAL", SQL_VARCHAR, 65535},
        {"interval year to month", SQL_VARCHAR, 65535},
        {"interval day to second", SQL_VARCHAR, 65535},
        {"FLOAT", SQL_REAL, 24},
        // DuckDB compares text byte by byte: 'a' = 'A' is false.
        {"VARCHAR", SQL_VARCHAR, 65535, 0, 0, std::nullopt, true, false, true},
        {"VARCHAR(10)", SQL_VARCHAR, 65535, 0, 0, std::nullopt, true, false, true},
        {"STRING", SQL_VARCHAR, 65535, 0, 0, std::nullopt, true, false, true},
        {"CHAR", SQL_CHAR, 255, 0, 0, std::nullopt, true, false, true},
        {"JSON", SQL_VARCHAR, 65535, 0, 0, std::nullopt, true, false, true},
    };
    for (const Expected& e : cases) ExpectDescription(kDuckDbTypeVocabulary, e);
    // Quoting matters here: bare NULL is unknown, while "\"NULL\"" in the table above is a known
    // type.
    for (const char* text : {"int[", "NULL", "varbinary", "[]", "", "ipaddress"})
        ExpectUnknown(kDuckDbTypeVocabulary, text);
}

TEST(DuckDbTypeVocabularyTest, AnswersTheTypeTests) {
    const DuckDbTypeVocabulary& v = kDuckDbTypeVocabulary;
    EXPECT_TRUE(v.IsUuidType("UUID"));
    // A parameter or an array suffix makes it another type for this test, whereas GEOMETRY below
    // may carry a parenthesized parameter, though not an angle-bracketed one.
    EXPECT_FALSE(v.IsUuidType("UUID(1)"));
    EXPECT_FALSE(v.IsUuidType("UUID[]"));
    EXPECT_TRUE(v.IsGeometryType("GEOMETRY"));
    EXPECT_TRUE(v.IsGeometryType("GEOMETRY('OGC:CRS84')"));
    EXPECT_FALSE(v.IsGeometryType("BLOB"));
    EXPECT_FALSE(v.IsGeometryType("GEOMETRY<x>"));
    for (const char* text : {"VARCHAR", "STRING", "ENUM", "BIT", "BITSTRING", "BIGNUM", "VARINT", "\"NULL\""}) {
        EXPECT_TRUE(v.HasUnboundedLength(text)) << text;
    }
    // A declared length or value list bounds the type, so VARCHAR and ENUM change their answer
    // once parameters follow. An unmatched name gives false too.
    for (const char* text : {"VARCHAR(10)", "ENUM('a')", "JSON", "nosuch"})
        EXPECT_FALSE(v.HasUnboundedLength(text)) << text;
    EXPECT_TRUE(v.UsesNativeColumnDescriptions());
}

TEST(TypeVocabularyTest, TypeInfoEntriesAndReportedTypes) {
    // Pairs of SQL type code and name in the exact order of TypeInfoEntries. Twins come after
    // their whole run: 12 covers varchar to struct, then -9 repeats the same five names. Types
    // without a twin, such as -3 for varbinary, appear once.
    const std::vector<std::pair<int16_t, std::string>> expected = {
        {-7, "boolean"},   {-6, "tinyint"},   {5, "smallint"},   {4, "integer"}, {-5, "bigint"},
        {7, "float"},      {8, "double"},     {3, "decimal"},    {91, "date"},   {9, "date"},
        {92, "time"},      {10, "time"},
        {93, "timestamp"}, {11, "timestamp"}, {-3, "varbinary"}, {1, "char"},    {-8, "char"},
        {12, "varchar"},   {12, "string"},    {12, "array"},     {12, "map"},    {12, "struct"},
        {-9, "varchar"},   {-9, "string"},    {-9, "array"},     {-9, "map"},    {-9, "struct"},
    };
    // The codes of the list above with repeats dropped, so the five entries under 12 give one 12
    // here.
    const std::vector<int16_t> sql_types = {-7, -6, 5, 4, -5, 7, 8, 3, 91, 9, 92, 10, 93, 11, -3, 1, -8, 12, -9};
    // The Trino-like engine describes its interval columns as intervals, and lists their types too.
    std::vector<std::pair<int16_t, std::string>> trino_expected = expected;
    // The intervals stand at the end because ReportedTypes appends them to the common list, and
    // they have no twins to follow them.
    trino_expected.insert(trino_expected.end(), {{107, "interval year to month"}, {110, "interval day to second"}});
    std::vector<int16_t> trino_sql_types = sql_types;
    trino_sql_types.insert(trino_sql_types.end(), {107, 110});
    const struct {
        const TypeVocabulary* vocabulary;
        // References to the vectors above, which must stay alive and unchanged while the cases
        // run.
        const std::vector<std::pair<int16_t, std::string>>& entries;
        const std::vector<int16_t>& sql_types;
    } cases[] = {{&kTrinoTypeVocabulary, trino_expected, trino_sql_types},
                 {&kDuckDbTypeVocabulary, expected, sql_types}};
    for (const auto& c : cases) {
        std::vector<std::pair<int16_t, std::string>> entries;
        for (const ReportedType& entry : TypeInfoEntries(*c.vocabulary)) {
            entries.emplace_back(entry.sql_type, entry.name);
        }
        // Comparing whole vectors checks the order and the number of entries as well as their
        // content.
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(ReportedSqlTypes(*c.vocabulary), c.sql_types);
        // Compares addresses, not contents: a list rebuilt for each call would fail here even if
        // it were equal.
        EXPECT_EQ(&c.vocabulary->ReportedTypes(), &c.vocabulary->ReportedTypes());
    }
}

TEST(TypeVocabularyTest, UnknownTypesAreLoggedAsWarnings) {
    Logger& logger = Logger::Instance();
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory.
    std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("lumara_type_vocabulary_" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    // An assertion that ends the test, since without a configured log the checks below would have
    // nothing to read.
    ASSERT_TRUE(logger.Configure(Logger::WARN, directory.string()));
    // One unknown and one known type go through the same log, so the file can show both that the
    // first is reported and that the second is not.
    kTrinoTypeVocabulary.Describe("ipaddress");
    kDuckDbTypeVocabulary.Describe("INTEGER");
    std::string path = logger.CurrentFilePath();
    // Logging is switched off before the file is read, and so does not stay on at WARN for tests
    // that run later in this process.
    logger.Configure(Logger::OFF, "");
    std::ifstream file(path);
    std::stringstream contents;
    contents << file.rdbuf();
    std::string log = contents.str();
    // The message is checked in three pieces, so the type text between the quotes is looked for on
    // its own.
    EXPECT_NE(log.find("Unknown engine data type '"), std::string::npos) << log;
    EXPECT_NE(log.find("ipaddress"), std::string::npos) << log;
    EXPECT_NE(log.find("' - describing it as SQL_VARCHAR"), std::string::npos) << log;
    // The record must name the source file that raised the warning, followed by an opening
    // parenthesis.
    EXPECT_NE(log.find("type_vocabulary.cpp("), std::string::npos) << log;
    // The search is case-sensitive and works because "INTEGER" occurs in no text logged by the
    // ipaddress call.
    EXPECT_EQ(log.find("INTEGER"), std::string::npos) << "known types are not logged";
    std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace lumara::query::syntax
