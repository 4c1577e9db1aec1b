#include "src/lib/catalog/metadata_result_set_adapter.h"

#include "src/lib/catalog/catalog_metadata_column.h"
#include "src/lib/catalog/metadata_column_value.h"
#include "src/lib/core/logger.h"

#include <sqlext.h>

#include <vector>

namespace {

constexpr int32_t kDefaultTextLength = 256;

CatalogColumnShape ShapeOf(const MetadataColumnDefinition& definition, bool wide) {
    switch (definition.kind) {
        case MetadataColumnKind::Smallint: return NumberColumnShape(SQL_SMALLINT);
        case MetadataColumnKind::Integer: return NumberColumnShape(SQL_INTEGER);
        case MetadataColumnKind::Varchar:
        case MetadataColumnKind::Char: break;
    }
    const SQLSMALLINT type = definition.kind == MetadataColumnKind::Char ? SQL_CHAR : SQL_VARCHAR;
    return TextColumnShape(type, definition.size < 1 ? kDefaultTextLength : definition.size, wide);
}

}  // namespace

MetadataResultSetAdapter::MetadataResultSetAdapter(std::unique_ptr<IMetadataResultSet> result, QueryContext* query,
                                                   ResultColumnSink& ird, const EngineProfile& engine,
                                                   bool wide_strings)
    : ResultSetFetcherBase(query, ird, engine), result_(std::move(result)) {
    LOG_DEBUG("MetadataResultSetAdapter::MetadataResultSetAdapter",
              "MetadataResultSetAdapter: Initializing from column definitions");
    const MetadataColumnLayout& layout = result_->GetColumnDefinitions();
    std::vector<ResultColumn> described;
    described.reserve(layout.size());
    std::vector<SQLSMALLINT> types;
    types.reserve(layout.size());
    for (std::size_t index = 0; index < layout.size(); ++index) {
        const MetadataColumnDefinition& definition = layout[index];
        const CatalogColumnShape shape = ShapeOf(definition, wide_strings);
        described.push_back(
            DescribeCatalogMetadataColumn(definition.name, shape, definition.nullable ? SQL_NULLABLE : SQL_NO_NULLS));
        types.push_back(shape.sql_type);
    }
    ird.SetResultColumns(described);
    if (layout.empty()) {
        finished_ = true;
        return;
    }
    SetColumnTypes(types);
    LOG_INFO("MetadataResultSetAdapter::InitializeFromColumnDefinitions", "MetadataResultSetAdapter: Initialized with",
             layout.size(), "columns");
}

bool MetadataResultSetAdapter::ReadNextRow() {
    if (finished_) return false;
    if (!result_->NextRow()) {
        finished_ = true;
        return false;
    }
    std::vector<Column>& columns = Columns();
    for (std::size_t index = 0; index < columns.size(); ++index) {
        StoreMetadataValue(columns[index], result_->GetValue(static_cast<int32_t>(index)));
    }
    return true;
}
