#include "src/lib/catalog/metadata_fetcher.h"

#include "src/lib/catalog/catalog_metadata_column.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/logger.h"

#include <sqlext.h>

#include <exception>
#include <utility>

namespace {

constexpr int64_t kWideOctetsPerCharacter = 4;
// The longest length whose octet length in UTF-8 characters of 4 bytes still fits 64 bits.
constexpr int64_t kLongestWideLength = (int64_t{1} << 61) - 1;

SQLSMALLINT WideFormOf(SQLSMALLINT sql_type) {
    switch (sql_type) {
        case SQL_CHAR: return SQL_WCHAR;
        case SQL_VARCHAR: return SQL_WVARCHAR;
        case SQL_LONGVARCHAR: return SQL_WLONGVARCHAR;
        default: return sql_type;
    }
}

}  // namespace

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
        std::vector<ResultColumn> records(ids.size());
        std::vector<SQLSMALLINT> types(ids.size(), SQL_UNKNOWN_TYPE);
        for (std::size_t index = 0; index < ids.size(); ++index) {
            InitializeMetadataColumn(records[index], ids[index]);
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

void MetadataFetcher::InitializeMetadataColumn(ResultColumn& record, MetadataColumnId id) const {
    const MetadataColumnSpec* spec = FindMetadataColumnSpec(id);
    if (spec == nullptr) {
        LOG_ERROR("MetadataFetcher::InitializeMetadataColumn",
                  "Unknown metadata column ID encountered during initialization");
        return;
    }
    SQLSMALLINT sql_type = spec->sql_type;
    int64_t length = 0;
    int64_t display_size = 0;
    int64_t octet_length = 0;
    if (spec->fixed != 0) {
        const bool small = sql_type == SQL_SMALLINT;
        length = small ? 5 : 10;
        display_size = small ? 6 : 11;
        octet_length = small ? 2 : 4;
    } else {
        length = display_size = octet_length = spec->length;
        if (settings_.GetAsBool("UseWCharForStringTypes")) {
            if (length > 0 && length <= kLongestWideLength) octet_length = length * kWideOctetsPerCharacter;
            sql_type = WideFormOf(sql_type);
        }
    }
    record = DescribeCatalogMetadataColumn(spec->name, sql_type, static_cast<SQLSMALLINT>(spec->nullable), length,
                                           display_size, octet_length);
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
    if (started_ && current_row_ != end_row_) ++current_row_;
    started_ = true;
    return current_row_ != end_row_;
}

void MetadataFetcher::ProccessCurrentLine() {
    std::vector<Column>& columns = Columns();
    columns = std::move(rows_[current_row_]);
    columns.resize(described_columns_);
}
