#pragma once

#include "src/lib/catalog/catalog_parameters.h"
#include "src/lib/catalog/i_metadata_result_set.h"
#include "src/lib/catalog/ledra_catalog_types.h"
#include "src/lib/catalog/result_sets/catalog_table_walk.h"
#include "src/lib/catalog/result_sets/paged_fetch.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The page sources the statement binds to its connection's catalog service and catalog listing. The
// result sets call them as their rows are read: for the first row while the catalog function runs (the
// statement reads it ahead), for the others while the application fetches.
using CatalogNamesFetch = std::function<PagedResult<std::string>(const std::string& token)>;
using SchemaNamesFetch = std::function<PagedResult<std::string>(const std::string& token)>;
using TablesFetch = CatalogTableWalk<std::pair<std::string, std::string>>::TablesFetch;
using TablesWithColumnsFetch = CatalogTableWalk<TableWithColumns>::TablesFetch;
using TableColumnsFetch = std::function<std::vector<CatalogColumn>(
    const std::string& catalog, const std::string& schema, const std::string& table)>;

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

// SQLTables proper: walks catalogs, schemas and tables, all tables first, then the views that walk passed
// (when views were asked for). The views are remembered by name on the way, so they come without a second
// walk over every page of a large catalog.
class TablesResultSet final : public IMetadataResultSet {
public:
    TablesResultSet(CatalogEntriesFetch catalogs, SchemasOfCatalogFetch schemas, TablesFetch tables,
                    CatalogParameters parameters, bool match_all, int32_t odbc_version);
    bool NextRow() override;
    MetadataValue GetValue(int32_t column) override;
    const MetadataColumnLayout& GetColumnDefinitions() const override;

private:
    struct ListedView {
        std::string catalog;
        std::string schema;
        std::string name;
    };

    bool AdvanceTable();

    CatalogParameters parameters_;
    CatalogTableWalk<std::pair<std::string, std::string>> walk_;
    bool has_row_ = false;
    std::string table_;
    std::string pass_type_;
    bool tables_requested_;
    bool views_requested_;
    // The matching views of the table pass, served in listing order by the view pass that follows it.
    std::vector<ListedView> views_;
    size_t next_view_ = 0;
    const ListedView* view_ = nullptr;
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
                     const lumara::catalog::CatalogTypeTable& type_table, int32_t string_length, int32_t complex_length,
                     int32_t odbc_version, const lumara::query::syntax::TypeVocabulary& engine_types,
                     int32_t binary_length, bool wide, bool declared_length_octets);
    bool NextRow() override;
    MetadataValue GetValue(int32_t column) override;
    const MetadataColumnLayout& GetColumnDefinitions() const override;

private:
    bool AdvanceTable();
    const lumara::catalog::CatalogTypeDescription& Description();

    TableColumnsFetch fetch_columns_;
    CatalogParameters parameters_;
    CatalogTableWalk<TableWithColumns> walk_;
    std::vector<CatalogColumn> columns_;
    int32_t column_index_ = -1;
    bool has_row_ = false;
    std::string table_;
    std::string column_;
    std::string column_type_;
    int32_t ordinal_position_ = 0;
    std::optional<lumara::catalog::CatalogTypeDescription> description_;
    const lumara::catalog::CatalogTypeTable& type_table_;
    lumara::catalog::CatalogTypeSizing sizing_;
    int32_t odbc_version_;
};
