/*
 * Turns the column metadata of the query service into this library's ColumnInfo records, either
 * for a whole page through DescribeResultPage or directly through BuildColumnInfos, as the stream
 * fetcher does with its parsed metadata line.
 */
#include "src/lib/transports/service_columns.h"

#include "sdk/clients/lumara/lumara_client.h"
#include "sdk/clients/lumara/lumara_enums.h"
#include "sdk/clients/lumara/lumara_results.h"
#include "sdk/clients/lumara/lumara_shapes.h"

#include <sqlext.h>

namespace {

// Any value but the two named ones maps to SQL_NULLABLE_UNKNOWN, so nothing is promised about
// NULLs that the service did not state.
SQLSMALLINT NullableOf(Zuro::Lumara::Model::ColumnNullable nullable) {
    switch (nullable) {
        case Zuro::Lumara::Model::ColumnNullable::NOT_NULL: return SQL_NO_NULLS;
        case Zuro::Lumara::Model::ColumnNullable::NULLABLE: return SQL_NULLABLE;
        default: return SQL_NULLABLE_UNKNOWN;
    }
}

}  // namespace

// Keeps the input's order and count, because the stream fetcher pairs row cells with columns by
// index; empty input gives an empty vector.
std::vector<ColumnInfo> BuildColumnInfos(const std::vector<Zuro::Lumara::Model::ColumnInfo>& service_columns,
                                         const lumara::query::syntax::TypeVocabulary& vocabulary) {
    std::vector<ColumnInfo> columns;
    columns.reserve(service_columns.size());
    for (const Zuro::Lumara::Model::ColumnInfo& service : service_columns) {
        ColumnInfo column =
            DescribeColumnFromTypeText(vocabulary, service.GetName(), service.GetType(), service.GetPrecision(),
                                       service.GetScale(), NullableOf(service.GetNullable()));
        // These fields are not among the arguments above, so they are filled in separately.
        column.label = service.GetLabel();
        column.catalog_name = service.GetCatalogName();
        column.schema_name = service.GetSchemaName();
        column.table_name = service.GetTableName();
        column.case_sensitive = service.GetCaseSensitive() ? 1 : 0;
        columns.push_back(std::move(column));
    }
    return columns;
}

ResultPageDescription DescribeResultPage(const ResultPageOutcome& page,
                                         const lumara::query::syntax::TypeVocabulary& vocabulary) {
    const Zuro::Lumara::Model::GetQueryResultsResult& result = page.GetResult();
    // The initializers are positional: columns first, then the update count.
    return ResultPageDescription{
        BuildColumnInfos(result.GetResultSet().GetResultSetMetadata().GetColumnInfo(), vocabulary),
        result.GetUpdateCount()};
}
