/*
 * Serves catalog rows that already lie in memory and describes their columns from registry ids.
 * Describing fills the row descriptor, the base class's column types and the layout width;
 * fetching then advances a cursor over the stored rows and moves one row at a time into the base
 * class's current row. The width ties the two halves together, since each served row is resized to
 * it, so a result must be described before its first fetch.
 */
#include "src/lib/catalog/metadata_fetcher.h"

#include "src/lib/catalog/catalog_metadata_column.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/logger.h"

#include <sqlext.h>

#include <exception>
#include <utility>

MetadataFetcher::MetadataFetcher(const ConnectionSettings& settings, QueryContext* query, ResultColumnSink& ird,
                                 const EngineProfile& engine)
    : ResultSetFetcherBase(query, ird, engine),
      settings_(settings),
      ird_(ird),
      odbc_version_(settings.GetOdbcVersion()) {}

void MetadataFetcher::InitializeMetadata(std::span<const MetadataColumnId> ids) {
    constexpr const char* kFunction = "MetadataFetcher::InitializeMetadata";
    try {
        LOG_DEBUG(kFunction, "Initializing metadata with", ids.size(), "columns");
        // All records are built before the descriptor is touched, so an exception while building
        // them leaves the old description in place.
        std::vector<ResultColumn> records(ids.size());
        std::vector<SQLSMALLINT> types(ids.size(), SQL_UNKNOWN_TYPE);
        const bool wide = settings_.GetAsBool("UseWCharForStringTypes");
        for (std::size_t index = 0; index < ids.size(); ++index) {
            InitializeMetadataColumn(records[index], ids[index], wide);
            // An unknown id leaves its record as constructed, and that record's default type is
            // taken over here, so positions stay aligned with the ids.
            types[index] = records[index].concise_type;
        }
        ird_.SetResultColumns(records);
        SetColumnTypes(types);
        described_columns_ = ids.size();
        has_open_cursor_ = true;
        LOG_INFO(kFunction, "Metadata initialization completed successfully with", ids.size(), "columns");
    } catch (const std::exception& error) {
        LOG_NOTHROW(Logger::ERROR, kFunction, "Failed to initialize metadata:", error.what());
        throw;
    } catch (...) {
        LOG_NOTHROW(Logger::ERROR, kFunction, "Unknown error occurred during metadata initialization");
        throw;
    }
}

void MetadataFetcher::InitializeMetadataColumn(ResultColumn& record, MetadataColumnId id, bool wide) const {
    const MetadataColumnSpec* entry = FindMetadataColumnSpec(id);
    if (entry == nullptr) {
        LOG_ERROR("MetadataFetcher::InitializeMetadataColumn",
                  "Unknown metadata column ID encountered during initialization");
        return;
    }
    const CatalogColumnShape shape = entry->fixed != 0 ? NumberColumnShape(entry->sql_type)
                                                       : TextColumnShape(entry->sql_type, entry->length, wide);
    record = DescribeCatalogMetadataColumn(entry->name, shape, static_cast<SQLSMALLINT>(entry->nullable));
}

void MetadataFetcher::SetRows(std::vector<std::vector<Column>> rows) {
    rows_ = std::move(rows);
    current_row_ = 0;
    end_row_ = rows_.size();
    started_ = false;
}

bool MetadataFetcher::ReadNextRow() {
    if (!MoveToNextLine()) return false;
    ProccessCurrentLine();
    return true;
}

// The first call stays on the first row; once past the last row the cursor stays there.
bool MetadataFetcher::MoveToNextLine() {
    // With two rows the calls leave the index at 0, 1, 2 and then 2 again, returning true, true,
    // false, false. With no rows the index equals the end at once and the first call returns
    // false.
    if (started_ && current_row_ != end_row_) ++current_row_;
    started_ = true;
    return current_row_ != end_row_;
}

void MetadataFetcher::ProccessCurrentLine() {
    std::vector<Column>& columns = Columns();
    columns = std::move(rows_[current_row_]);
    // Cuts a longer row, such as 19 cells to 15, and pads a shorter one with default columns.
    columns.resize(described_columns_);
}
