#pragma once

#include "src/lib/transports/column_info.h"

#include <sql.h>

#include <cstdint>
#include <optional>
#include <string>

namespace arrow {
class DataType;
class Field;
}  // namespace arrow

namespace lumara::query::syntax {
class TypeVocabulary;
}

namespace lumara::arrow_ipc {

// The fixed description of an Arrow field, used where the engine's vocabulary does not know the type name.
struct ArrowTypeMapping {
    std::string name;
    SQLSMALLINT sql_type = SQL_VARCHAR;
    std::string type_name;
    int64_t column_size = 0;
    int32_t declared_precision = 0;
    int32_t declared_scale = 0;
    std::optional<int16_t> arrow_scale;
    int16_t fraction_digits = 0;
};

// Returns when the content type is the Arrow stream media type (parameters and case ignored); otherwise throws
// SqlException HY000 quoting the content type as received.
void CheckArrowMediaType(const std::string& content_type);

// Throws SqlException HY000 for a type (or child type) the driver cannot serve.
void ValidateArrowFieldType(const arrow::Field& field);
ArrowTypeMapping MapArrowType(const arrow::Field& field);
// The column description of a top-level field; the vocabulary has the last word on type names it knows.
ColumnInfo DescribeArrowColumn(const arrow::Field& field, const lumara::query::syntax::TypeVocabulary& vocabulary);

// The first value type that is not a dictionary; HY000 "Dictionary type has no value type." when one is missing.
const arrow::DataType& UnwrapDictionaryType(const arrow::DataType& type);

// The SQL type a text field's cells are read as when its description names a type that is not text (a
// writer with no Arrow form for a type sends its values as text under the type's name): the cells are read
// from their text as that type, as the paged results read them, never as text. 0 for every other field.
SQLSMALLINT TypeReadFromFieldText(const arrow::Field& field, SQLSMALLINT described_sql_type);

std::optional<std::string> GetMetadataText(const arrow::Field& field, const std::string& key);
// A decimal int32 between optional white space, with an optional sign; absent otherwise.
std::optional<int32_t> GetMetadataInt(const arrow::Field& field, const std::string& key);
// The engine's type text of the field ("LUMARA:type_details").
std::optional<std::string> GetTypeDetails(const arrow::Field& field);
// A 128-bit integer (DuckDB's HUGEINT or UHUGEINT, which no Arrow integer type holds) carried as its decimal
// text, the type's name in the field's details: a decimal value, as the other transports deliver it.
bool IsWideIntegerText(const arrow::DataType& leaf_type, const arrow::Field* field);

// Logs the exception line when the log is on, then throws SqlException HY000.
[[noreturn]] void ThrowHy000(const std::string& message);

// "Unsupported Arrow type <type> on column "<name>"", HY000.
[[noreturn]] void ThrowUnsupportedArrowType(const arrow::DataType& type, const std::string& field_name);

}  // namespace lumara::arrow_ipc
