#pragma once

#include "src/lib/catalog/metadata_column_registry.h"
#include "src/lib/transports/result_column.h"
#include "src/lib/transports/result_set_fetcher_base.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class ConnectionSettings;

// A catalog result whose rows are made completely in memory before the first fetch. The subclass prepares the
// rows (one Column per result column, alternatives chosen by Column::ResetForType) and then describes the result
// from registry ids with InitializeMetadata; the statement fetches it like any result. Each row is served once:
// its holders are moved into the current row when the cursor reaches it.
class MetadataFetcher : public ResultSetFetcherBase {
public:
    bool HasOpenCursor() const override { return has_open_cursor_; }

protected:
    // Reads the application's ODBC version from the settings; `settings` must outlive the fetcher.
    MetadataFetcher(const ConnectionSettings& settings, QueryContext* query, ResultColumnSink& ird,
                    const EngineProfile& engine);

    // Describes one implementation row descriptor record per id (in order) and sizes the current row. A row
    // may hold more cells than the layout has columns (SQLGetTypeInfo's rows keep 19 for an ODBC 2
    // application's 15): the cells past the layout are never served.
    void InitializeMetadata(std::span<const MetadataColumnId> ids);

    // The rows to serve, in order; the cursor stands before the first.
    void SetRows(std::vector<std::vector<Column>> rows);

    int32_t OdbcVersion() const noexcept { return odbc_version_; }
    const ConnectionSettings& Settings() const noexcept { return settings_; }

    bool ReadNextRow() override;

private:
    // The record of one registry entry, `wide` under UseWCharForStringTypes; an id outside the registry logs an
    // error and leaves `record` as it is.
    void InitializeMetadataColumn(ResultColumn& record, MetadataColumnId id, bool wide) const;
    bool MoveToNextLine();
    void ProccessCurrentLine();

    const ConnectionSettings& settings_;
    ResultColumnSink& ird_;
    std::vector<std::vector<Column>> rows_;
    std::size_t current_row_ = 0;
    std::size_t end_row_ = 0;
    std::size_t described_columns_ = 0;
    bool started_ = false;
    bool has_open_cursor_ = false;
    const int32_t odbc_version_;
};
