#pragma once

#include "src/lib/metadata_fetcher/catalog_parameters.h"
#include "src/lib/metadata_fetcher/i_metadata_result_set.h"
#include "src/lib/metadata_fetcher/ledra_catalog_types.h"
#include "src/lib/metadata_fetcher/result_sets/paged_fetch.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The page sources the statement binds to its connection's catalog service and catalog listing. The
// result sets call them while the application fetches, never while the catalog function runs.
using CatalogNamesFetch = std::function<PagedResult<std::string>(const std::string& token)>;
using CatalogEntriesFetch = std::function<PagedResult<CatalogEntry>(const std::string& token)>;
using SchemaNamesFetch = std::function<PagedResult<std::string>(const std::string& token)>;
using SchemasOfCatalogFetch =
    std::function<PagedResult<std::string>(const std::string& catalog, const std::string& token)>;
using TablesFetch = std::function<PagedResult<std::pair<std::string, std::string>>(
    const std::string& catalog, const std::string& catalog_type, const std::string& schema,
    const std::string& table_pattern, const std::string& token)>;
using TablesWithColumnsFetch = std::function<PagedResult<TableWithColumns>(
    const std::string& catalog, const std::string& catalog_type, const std::string& schema,
    const std::string& table_pattern, const std::string& token)>;
using TableColumnsFetch = std::function<std::vector<CatalogColumn>(
    const std::string& catalog, const std::string& schema, const std::string& table)>;

// Whether a listed name passes a filter of the call: in identifier mode equal without regard to ASCII
// case, in pattern mode an ODBC search-pattern match with case kept.
bool CatalogNameMatches(const std::string& name, const std::string& filter, bool identifier_mode);

// SQLTables catalog enumeration: one row per catalog name, no filtering.
class CatalogResultSet final : public IMetadataResultSet {
public:
    CatalogResultSet(CatalogNamesFetch fetch, int32_t odbc_version);
    bool NextRow() override;
    MetadataValue GetValue(int32_t column) override;
    const MetadataColumnLayout& GetColumnDefinitions() const override;

private:
    CatalogNamesFetch fetch_;
    LevelState<std::string> catalogs_;
    int32_t odbc_version_;
};

// SQLTables schema enumeration of one catalog: one row per schema name, no filtering.
class SchemaResultSet final : public IMetadataResultSet {
public:
    SchemaResultSet(SchemaNamesFetch fetch, int32_t odbc_version);
    bool NextRow() override;
    MetadataValue GetValue(int32_t column) override;
    const MetadataColumnLayout& GetColumnDefinitions() const override;

private:
    SchemaNamesFetch fetch_;
    LevelState<std::string> schemas_;
    int32_t odbc_version_;
};

// SQLTables proper: walks catalogs, schemas and tables, all tables first, then (only when the first walk
// saw a matching view and views were asked for) a second walk for the views.
class TablesResultSet final : public IMetadataResultSet {
public:
    TablesResultSet(CatalogEntriesFetch catalogs, SchemasOfCatalogFetch schemas, TablesFetch tables,
                    CatalogParameters parameters, bool match_all, int32_t odbc_version);
    bool NextRow() override;
    MetadataValue GetValue(int32_t column) override;
    const MetadataColumnLayout& GetColumnDefinitions() const override;

private:
    bool AdvanceTable();
    bool AdvanceSchema();
    bool AdvanceCatalog();
    void ResetWalk();

    CatalogEntriesFetch fetch_catalogs_;
    SchemasOfCatalogFetch fetch_schemas_;
    TablesFetch fetch_tables_;
    CatalogParameters parameters_;
    bool match_all_;
    LevelState<CatalogEntry> catalogs_;
    LevelState<std::string> schemas_;
    LevelState<std::pair<std::string, std::string>> tables_;
    bool started_ = false;
    bool has_row_ = false;
    std::string catalog_;
    std::string catalog_type_;
    std::string schema_;
    std::string table_;
    std::string pass_type_;
    bool tables_requested_;
    bool views_requested_;
    bool view_seen_ = false;
    int32_t odbc_version_;
};

// Whether SQLTables' type list asks for the type word ("TABLE" or "VIEW"): an empty list or "%" asks for
// every type; otherwise one comma-separated element, stripped of blanks and apostrophes, must equal it.
bool TableTypeRequested(const std::string& table_types, std::string_view word);

// SQLColumns: walks catalogs, schemas, tables and their columns, describing each column's type text.
class ColumnsResultSet final : public IMetadataResultSet {
public:
    ColumnsResultSet(CatalogEntriesFetch catalogs, SchemasOfCatalogFetch schemas, TablesWithColumnsFetch tables,
                     TableColumnsFetch columns, CatalogParameters parameters, bool match_all,
                     const lumara::metadata::CatalogTypeTable& type_table, int32_t string_length,
                     int32_t complex_length, int32_t odbc_version, int16_t timestamp_digits, int32_t binary_length,
                     bool wide, bool declared_length_octets);
    bool NextRow() override;
    MetadataValue GetValue(int32_t column) override;
    const MetadataColumnLayout& GetColumnDefinitions() const override;

private:
    bool AdvanceTable();
    bool AdvanceSchema();
    bool AdvanceCatalog();
    const lumara::metadata::CatalogTypeDescription& Description();

    CatalogEntriesFetch fetch_catalogs_;
    SchemasOfCatalogFetch fetch_schemas_;
    TablesWithColumnsFetch fetch_tables_;
    TableColumnsFetch fetch_columns_;
    CatalogParameters parameters_;
    bool match_all_;
    LevelState<CatalogEntry> catalogs_;
    LevelState<std::string> schemas_;
    LevelState<TableWithColumns> tables_;
    std::vector<CatalogColumn> columns_;
    int32_t column_index_ = -1;
    bool started_ = false;
    bool has_row_ = false;
    std::string catalog_;
    std::string catalog_type_;
    std::string schema_;
    std::string table_;
    std::string column_;
    std::string column_type_;
    int32_t ordinal_position_ = 0;
    std::optional<lumara::metadata::CatalogTypeDescription> description_;
    const lumara::metadata::CatalogTypeTable& type_table_;
    lumara::metadata::CatalogTypeSizing sizing_;
    int32_t odbc_version_;
};
