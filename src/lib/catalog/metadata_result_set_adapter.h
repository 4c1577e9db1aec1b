#pragma once

#include "src/lib/catalog/i_metadata_result_set.h"
#include "src/lib/transports/result_set_fetcher_base.h"

#include <memory>

// Serves a catalog result (SQLTables, SQLColumns, SQLGetTypeInfo and the empty answers) through the
// statement's fetch path, so the application describes, binds and fetches it like a query result. The
// layout's text kinds become SQL_VARCHAR and SQL_CHAR, or their wide forms under UseWCharForStringTypes.
class MetadataResultSetAdapter final : public ResultSetFetcherBase {
public:
    // Fills `ird` with one record per layout column and marks it prepared.
    MetadataResultSetAdapter(std::unique_ptr<IMetadataResultSet> result, QueryContext* query, ResultColumnSink& ird,
                             const EngineProfile& engine, bool wide_strings);

protected:
    bool ReadNextRow() override;

private:
    std::unique_ptr<IMetadataResultSet> result_;
    // A result without columns has no rows to offer.
    bool finished_ = false;
};
