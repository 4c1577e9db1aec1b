/*
 * Checks the fields that LedraCatalogTypes().Describe derives from type texts, one group of types
 * per test. The local Describe helper runs with default sizes and no engine vocabulary, so its
 * results follow the catalog map alone. The test for zoned and interval types builds its own
 * sizing, because there the expected type depends on the engine.
 */
#include "src/lib/catalog/ledra_catalog_types.h"

#include "src/lib/query/syntax/duckdb_type_vocabulary.h"
#include "src/lib/query/syntax/type_vocabulary.h"

#include <gtest/gtest.h>
#include <sqlext.h>

namespace lumara::catalog {
namespace {

// Leaves engine_types null and the sizes at their defaults: 255 for strings, 65535 for complex
// types, 32767 for binary and 3 timestamp digits.
CatalogTypeDescription Describe(std::string_view text, bool wide = false, bool declared = false) {
    CatalogTypeSizing sizing;
    sizing.wide = wide;
    sizing.declared_length_octets = declared;
    return LedraCatalogTypes().Describe(text, sizing);
}

TEST(CatalogTypeDescription, Decimal) {
    const auto description = Describe("decimal(10,2)");
    EXPECT_EQ(description.sql_type, SQL_DECIMAL);
    EXPECT_EQ(description.type_name, "decimal");
    EXPECT_EQ(description.column_size, 10);
    // Precision 10 plus a byte each for the sign and the decimal point.
    EXPECT_EQ(description.buffer_length, 12);
    EXPECT_EQ(description.decimal_digits, 2);
    EXPECT_EQ(description.num_prec_radix, 10);
    // The first has no parameters and the second exceeds the highest precision, 38; both fall back
    // to text of the default string length.
    for (const char* unusable : {"decimal", "decimal(39,2)"}) {
        const auto fallback = Describe(unusable);
        EXPECT_EQ(fallback.sql_type, SQL_VARCHAR) << unusable;
        EXPECT_EQ(fallback.column_size, 255) << unusable;
    }
}

TEST(CatalogTypeDescription, CharacterLengths) {
    // A length declared in octets allows four bytes for each of the 20 characters; without the
    // flag, the next line expects 20.
    EXPECT_EQ(Describe("varchar(20)", false, true).buffer_length, 80);
    EXPECT_EQ(Describe("varchar(20)").buffer_length, 20);
    EXPECT_EQ(Describe("VARCHAR(20)").column_size, 20);
    EXPECT_EQ(Describe("char").column_size, 1);
    EXPECT_EQ(Describe("varchar").column_size, 65535);
    EXPECT_EQ(Describe("string").column_size, 255);
    EXPECT_EQ(Describe("array<int>").column_size, 65535);
    EXPECT_EQ(Describe("array<int>").type_name, "array");
    EXPECT_EQ(Describe("map(varchar, integer)").type_name, "map");
    // The bracket form takes the same name as array<int>.
    EXPECT_EQ(Describe("int[]").type_name, "array");
    const auto wide = Describe("string", true);
    EXPECT_EQ(wide.sql_type, SQL_WVARCHAR);
    EXPECT_EQ(wide.sql_data_type, SQL_WVARCHAR);
    // 255 characters at four bytes each, and the octet length follows the buffer length.
    EXPECT_EQ(wide.buffer_length, 1020);
    EXPECT_EQ(wide.char_octet_length, 1020);
}

TEST(CatalogTypeDescription, TemporalTypes) {
    const auto zoned = Describe("timestamp with time zone");
    EXPECT_EQ(zoned.sql_type, SQL_VARCHAR);
    EXPECT_EQ(zoned.type_name, "timestamp with time zone");
    // The size goes by the type text: the plain name has a size of its own, whereas the form with
    // a precision, two checks below, keeps the string length of 255.
    EXPECT_EQ(zoned.column_size, 67);
    EXPECT_EQ(zoned.char_octet_length, 67);
    EXPECT_EQ(Describe("timestamp(3) with time zone").column_size, 255);
    const auto time = Describe("time");
    EXPECT_EQ(time.sql_type, SQL_TYPE_TIME);
    EXPECT_EQ(time.column_size, 21);
    EXPECT_EQ(time.buffer_length, 6);
    // Date and time types report the shared verbose type, and datetime_sub tells them apart: 2 for
    // time, 3 for timestamp.
    EXPECT_EQ(time.sql_data_type, SQL_DATETIME);
    EXPECT_EQ(time.datetime_sub, 2);
    EXPECT_FALSE(time.decimal_digits.has_value());
    const auto timestamp = Describe("timestamp");
    EXPECT_EQ(timestamp.column_size, 32);
    EXPECT_EQ(timestamp.buffer_length, 16);
    EXPECT_EQ(timestamp.decimal_digits, 3);
    EXPECT_EQ(timestamp.datetime_sub, 3);
}

// DuckDB gives a timestamp with time zone as a timestamp and the Trino-like engine gives it as text, and the
// other way round for intervals: SQLColumns types such a column as the engine's results describe it.
TEST(CatalogTypeDescription, ZonedAndIntervalTypesAreTypedAsTheEnginesResultsAre) {
    using query::syntax::kDuckDbTypeVocabulary;
    using query::syntax::kTrinoTypeVocabulary;
    // One engine and type text with the fields expected; std::nullopt demands that a field be left
    // unset, which differs from 0.
    const struct {
        const query::syntax::TypeVocabulary* engine;
        const char* text;
        int16_t sql_type;
        int16_t sql_data_type;
        std::optional<int16_t> datetime_sub;
        int32_t column_size;
        int32_t buffer_length;
        std::optional<int32_t> decimal_digits;
    } cases[] = {
        {&kDuckDbTypeVocabulary, "timestamp with time zone", SQL_TYPE_TIMESTAMP, SQL_DATETIME, SQL_CODE_TIMESTAMP, 67,
         16, 6},
        {&kDuckDbTypeVocabulary, "timestamp(3) with time zone", SQL_TYPE_TIMESTAMP, SQL_DATETIME, SQL_CODE_TIMESTAMP,
         32, 16, 6},
        {&kTrinoTypeVocabulary, "timestamp with time zone", SQL_VARCHAR, SQL_VARCHAR, std::nullopt, 67, 67,
         std::nullopt},
        {&kTrinoTypeVocabulary, "interval day to second", SQL_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL,
         SQL_CODE_DAY_TO_SECOND, 23, 28, std::nullopt},
        {&kTrinoTypeVocabulary, "interval year to month", SQL_INTERVAL_YEAR_TO_MONTH, SQL_INTERVAL,
         SQL_CODE_YEAR_TO_MONTH, 13, 28, std::nullopt},
        {&kDuckDbTypeVocabulary, "interval day to second", SQL_VARCHAR, SQL_VARCHAR, std::nullopt, 255, 255,
         std::nullopt},
        {&kDuckDbTypeVocabulary, "time with time zone", SQL_VARCHAR, SQL_VARCHAR, std::nullopt, 27, 27, std::nullopt},
        {&kTrinoTypeVocabulary, "time with time zone", SQL_VARCHAR, SQL_VARCHAR, std::nullopt, 27, 27, std::nullopt},
    };
    for (const auto& c : cases) {
        // Adds the type text to failure messages, since the checks below do not name the case.
        SCOPED_TRACE(c.text);
        CatalogTypeSizing sizing;
        sizing.engine_types = c.engine;
        // Differs from the default of 3, so the 6 expected even for timestamp(3) shows that the
        // digits come from the sizing and not from the text.
        sizing.timestamp_digits = 6;
        const CatalogTypeDescription description = LedraCatalogTypes().Describe(c.text, sizing);
        EXPECT_EQ(description.sql_type, c.sql_type);
        EXPECT_EQ(description.sql_data_type, c.sql_data_type);
        EXPECT_EQ(description.datetime_sub, c.datetime_sub);
        EXPECT_EQ(description.column_size, c.column_size);
        EXPECT_EQ(description.buffer_length, c.buffer_length);
        EXPECT_EQ(description.decimal_digits, c.decimal_digits);
    }
}

TEST(CatalogTypeDescription, IntegersAndBinary) {
    const auto integer = Describe("int");
    EXPECT_EQ(integer.sql_type, SQL_INTEGER);
    EXPECT_EQ(integer.type_name, "integer");
    // Integers report 0 digits, not an unset field.
    EXPECT_EQ(integer.decimal_digits, 0);
    // The bare name "binary" is renamed to "varbinary" before the lookup; without that it would
    // end up as text.
    const auto binary = Describe("binary");
    EXPECT_EQ(binary.sql_type, SQL_VARBINARY);
    EXPECT_EQ(binary.column_size, 32767);
    EXPECT_EQ(binary.buffer_length, 32767);
    EXPECT_EQ(Describe("float").sql_type, SQL_REAL);
    // A name the map does not hold is described as text and is no error.
    EXPECT_EQ(Describe("geometry").sql_type, SQL_VARCHAR);
}

}  // namespace
}  // namespace lumara::catalog
