#pragma once

#include <sql.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumara::query::syntax {
class TypeVocabulary;
}  // namespace lumara::query::syntax

// One result column as a fetcher learns it from the service's result metadata or from an Arrow schema;
// the implementation row descriptor is filled from a list of these.
struct ColumnInfo {
    std::string name;
    std::string label;
    std::string catalog_name;
    std::string schema_name;
    std::string table_name;
    // Chosen by the engine's type vocabulary for the reported type.
    SQLSMALLINT sql_type = SQL_VARCHAR;
    // The engine's type as reported, e.g. "varchar(10)", "decimal(12,2)", "array(integer)".
    std::string type_text;
    // 2147483647 for a character column without a declared length.
    int32_t reported_precision = 0;
    int32_t reported_scale = 0;
    int32_t case_sensitive = 0;
    SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
    // p of a decimal(p,s) type text, else the vocabulary's precision of the type.
    int16_t type_precision = 0;
    // The vocabulary's scale (fractional-second digits of time types).
    int16_t type_scale = 0;
    // The vocabulary's column size; only its low 32 bits are used.
    int64_t type_column_size = 0;
    bool is_signed = false;
    // Described from Arrow field metadata.
    bool described_from_stream = false;
    std::optional<int16_t> time_precision;
    std::optional<int16_t> decimal_scale;
};

// A column described by the engine's vocabulary from its type text, as the service's result metadata
// reports it (name, type text, precision, scale, nullability).
ColumnInfo DescribeColumnFromTypeText(const lumara::query::syntax::TypeVocabulary& vocabulary, std::string name,
                                      std::string_view type_text, int32_t reported_precision = 0,
                                      int32_t reported_scale = 0, SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN);
