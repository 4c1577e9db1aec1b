/*
 * Exercises the Arrow type mapping with hand-built fields and the DuckDB vocabulary, needing no
 * stream or server. The helpers build a field named "col" with chosen metadata and turn a thrown
 * SqlException into one comparable string. The tests cover the media type check, integer metadata
 * parsing, the split between vocabulary and fixed table, refused fields, and lossless extensions.
 */
#include "src/lib/transports/arrow_ipc/arrow_type_mapping.h"

#include "arrow/type.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/query/syntax/duckdb_type_vocabulary.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumara::arrow_ipc {
namespace {

using lumara::query::syntax::kDuckDbTypeVocabulary;

// keys and values are parallel lists and must have the same length. The name "col" is fixed, and
// the expected error texts below quote it.
std::shared_ptr<arrow::Field> FieldOf(std::shared_ptr<arrow::DataType> type, std::vector<std::string> keys = {},
                                      std::vector<std::string> values = {}, bool nullable = true) {
    return arrow::field("col", std::move(type), nullable,
                        arrow::key_value_metadata(std::move(keys), std::move(values)));
}

std::shared_ptr<arrow::Field> Detailed(std::shared_ptr<arrow::DataType> type, const std::string& details,
                                       bool nullable = true) {
    return FieldOf(std::move(type), {"LUMARA:type_details"}, {details}, nullable);
}

// Returns the SQL state, a space and the message, or an empty string when nothing was thrown, so
// success and failure are both checked with one equality. Exceptions of other types are not caught
// and fail the test.
std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const SqlException& error) {
        return error.GetSqlState() + " " + error.what();
    }
    return "";
}

TEST(ArrowTypeMappingTest, MediaTypeCheck) {
    // The second value combines outer blanks, mixed case, a blank before the ';' and a parameter,
    // so the cut at ';', the trimming and the case folding are all needed for it to pass.
    for (const char* good :
         {"application/vnd.apache.arrow.stream", " Application/Vnd.Apache.Arrow.Stream ; charset=x"}) {
        EXPECT_EQ(ErrorOf([&] { CheckArrowMediaType(good); }), "") << good;
    }
    for (const char* bad : {"application/vnd.apache.arrow.file", "", "application/json"}) {
        EXPECT_EQ(ErrorOf([&] { CheckArrowMediaType(bad); }),
                  std::string("HY000 Unexpected Content-Type '") + bad +
                      "' on the query-result stream. Expected 'application/vnd.apache.arrow.stream'. No rows will be "
                      "delivered for this result set.");
    }
}

TEST(ArrowTypeMappingTest, IntegerMetadataReading) {
    // The last two entries share the digits 2147483648: both get through the digit loop, and the
    // sign decides which one fits an int32. "+-1" and "+" check that a sign is taken once and must
    // be followed by a digit.
    const std::vector<std::pair<std::string, std::optional<int32_t>>> cases = {
        {" 12 ", 12},
        {"+12", 12},
        {"-7", -7},
        {"12a", std::nullopt},
        {"+-1", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483648", INT32_MIN},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(GetMetadataInt(*FieldOf(arrow::int32(), {"k"}, {text}), "k"), expected) << "'" << text << "'";
    }
    // A field built without metadata has a null metadata pointer, a different path from a key that
    // is not found.
    EXPECT_EQ(GetMetadataInt(*arrow::field("x", arrow::int32()), "k"), std::nullopt);
}

TEST(ArrowTypeMappingTest, VocabularyDecidesKnownNamesAndTheTableTheRest) {
    const ColumnInfo known = DescribeArrowColumn(*Detailed(arrow::int32(), "integer"), kDuckDbTypeVocabulary);
    EXPECT_EQ(known.sql_type, SQL_INTEGER);
    EXPECT_TRUE(known.described_from_stream);
    // "mystery" is not in the vocabulary, so SQL type and size come from the table entry for
    // INT32, while the name is still reported as sent.
    const ColumnInfo unknown = DescribeArrowColumn(*Detailed(arrow::int32(), "mystery"), kDuckDbTypeVocabulary);
    EXPECT_EQ(unknown.sql_type, SQL_INTEGER);
    EXPECT_EQ(unknown.type_column_size, 10);
    EXPECT_EQ(unknown.type_text, "mystery");

    // The time zone alone decides the size, 67 with one and 32 without; the unit gives the
    // fraction digits, 3 for milliseconds and 6 for microseconds.
    const ColumnInfo timestamp = DescribeArrowColumn(
        *Detailed(arrow::timestamp(arrow::TimeUnit::MILLI, "UTC"), "mystery ts"), kDuckDbTypeVocabulary);
    EXPECT_EQ(timestamp.sql_type, SQL_TYPE_TIMESTAMP);
    EXPECT_EQ(timestamp.type_column_size, 67);
    EXPECT_EQ(timestamp.time_precision, 3);
    const ColumnInfo local =
        DescribeArrowColumn(*Detailed(arrow::timestamp(arrow::TimeUnit::MICRO), "mystery ts"), kDuckDbTypeVocabulary);
    EXPECT_EQ(local.type_column_size, 32);
    EXPECT_EQ(local.time_precision, 6);

    // With an unknown name and no declared precision, 38 is taken from the Arrow type, and 10 is
    // its scale because the metadata has no scale key.
    const ColumnInfo decimal =
        DescribeArrowColumn(*Detailed(arrow::decimal128(38, 10), "mystery dec"), kDuckDbTypeVocabulary);
    EXPECT_EQ(decimal.type_precision, 38);
    EXPECT_EQ(decimal.decimal_scale, 10);
    // The metadata scale 4 displaces the Arrow scale 2: it appears as reported_scale, and
    // decimal_scale stays empty.
    const ColumnInfo declared = DescribeArrowColumn(
        *FieldOf(arrow::decimal128(10, 2), {"LUMARA:type_details", "LUMARA:type_scale"}, {"mystery", "4"}),
        kDuckDbTypeVocabulary);
    EXPECT_EQ(declared.reported_scale, 4);
    EXPECT_EQ(declared.decimal_scale, std::nullopt);

    EXPECT_EQ(DescribeArrowColumn(*Detailed(arrow::utf8(), "VARCHAR", false), kDuckDbTypeVocabulary).nullable,
              SQL_NO_NULLS);
    // The dictionary is replaced by its utf8 value type, not its int32 index type, and the column
    // name survives the replacement.
    const ColumnInfo dictionary = DescribeArrowColumn(
        *Detailed(arrow::dictionary(arrow::int32(), arrow::utf8()), "mystery"), kDuckDbTypeVocabulary);
    EXPECT_EQ(dictionary.sql_type, SQL_VARCHAR);
    EXPECT_EQ(dictionary.name, "col");
    EXPECT_EQ(dictionary.label, "col");
}

// Each case fails at a different point, and the order of checks in DescribeArrowColumn shapes the
// messages. The scale cases carry type details because the scale is checked after that key is
// required. The two list cases differ in the name they report: a bad scale names the outer "col",
// an unservable child names itself, "item".
TEST(ArrowTypeMappingTest, RefusedFields) {
    // An extension name on storage of the wrong width: a UUID takes 16 bytes, and this field has
    // 8.
    const auto uuid_on_8 =
        FieldOf(arrow::fixed_size_binary(8), {"LUMARA:type_details", "ARROW:extension:name"}, {"UUID", "arrow.uuid"});
    const std::vector<std::pair<std::shared_ptr<arrow::Field>, std::string>> cases = {
        {FieldOf(arrow::uint64()),
         "HY000 Arrow result field 'col' is missing the required LUMARA:type_details metadata key; refusing to "
         "describe a malformed result stream"},
        {Detailed(arrow::decimal128(38, 39), "d"),
         "HY000 Unsupported Arrow decimal128 scale 39 for column 'col': decimal scales are bounded to [-38, 38]."},
        {Detailed(arrow::list(arrow::field("item", arrow::decimal128(10, -39))), "d"),
         "HY000 Unsupported Arrow decimal128 scale -39 for column 'col': decimal scales are bounded to [-38, 38]."},
        {Detailed(arrow::float16(), "h"), "HY000 Unsupported Arrow type halffloat on column \"col\""},
        {Detailed(arrow::date64(), "d"), "HY000 Unsupported Arrow type date64[ms] on column \"col\""},
        {Detailed(arrow::fixed_size_binary(4), "b"),
         "HY000 Unsupported Arrow type fixed_size_binary[4] on column \"col\""},
        {Detailed(arrow::list(arrow::field("item", arrow::float16())), "l"),
         "HY000 Unsupported Arrow type halffloat on column \"item\""},
        {uuid_on_8,
         "HY000 Arrow field 'col' claims the lossless extension uuid but is stored as fixed_size_binary[8]."},
    };
    for (const auto& [field, expected] : cases) {
        const arrow::Field& described = *field;  // clang before 16 lets no lambda capture a structured binding
        EXPECT_EQ(ErrorOf([&] { DescribeArrowColumn(described, kDuckDbTypeVocabulary); }), expected);
    }
}

// Storage of 16 bytes makes the extension valid, so the column is described from the text "UUID"
// and returns before the table is used. That is why described_from_stream stays false, while
// nullability is still taken from the field.
TEST(ArrowTypeMappingTest, LosslessExtensionIsDescribedFromItsTypeDetails) {
    const auto uuid = FieldOf(arrow::fixed_size_binary(16), {"LUMARA:type_details", "ARROW:extension:name"},
                              {"UUID", "arrow.uuid"}, false);
    const ColumnInfo column = DescribeArrowColumn(*uuid, kDuckDbTypeVocabulary);
    EXPECT_EQ(column.type_text, "UUID");
    EXPECT_EQ(column.nullable, SQL_NO_NULLS);
    EXPECT_FALSE(column.described_from_stream);
}

}  // namespace
}  // namespace lumara::arrow_ipc
