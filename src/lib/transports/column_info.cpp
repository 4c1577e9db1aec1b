/*
 * Builds a column record by combining what the vocabulary derives from the type text with the
 * precision, scale and nullability the service reported, keeping the two sources in separate
 * fields.
 */
#include "src/lib/transports/column_info.h"

#include "src/lib/query/syntax/type_vocabulary.h"

ColumnInfo DescribeColumnFromTypeText(const lumara::query::syntax::TypeVocabulary& vocabulary, std::string name,
                                      std::string_view type_text, int32_t reported_precision, int32_t reported_scale,
                                      SQLSMALLINT nullable) {
    const lumara::query::syntax::EngineTypeDescription description = vocabulary.Describe(type_text);
    ColumnInfo column;
    // The label is copied before the name is moved from; in the other order it could come out
    // empty.
    column.label = name;
    column.name = std::move(name);
    column.sql_type = description.sql_type;
    column.type_text = std::string(type_text);
    column.reported_precision = reported_precision;
    column.reported_scale = reported_scale;
    column.case_sensitive = description.case_sensitive ? SQL_TRUE : SQL_FALSE;
    column.nullable = nullable;
    // A precision declared in the type text wins over the vocabulary's general one for that type.
    column.type_precision = description.declared_precision.value_or(description.precision);
    column.type_scale = description.scale;
    column.type_column_size = description.column_size;
    column.is_signed = description.is_signed;
    return column;
}
