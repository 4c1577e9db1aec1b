#pragma once

#include "src/lib/catalog/catalog_parameters.h"
#include "src/lib/catalog/paged_result.h"
#include "src/lib/catalog/result_sets/paged_fetch.h"

#include <functional>
#include <string>
#include <utility>

using CatalogEntriesFetch = std::function<PagedResult<CatalogEntry>(const std::string& token)>;
using SchemasOfCatalogFetch =
    std::function<PagedResult<std::string>(const std::string& catalog, const std::string& token)>;

// Whether a listed name passes a filter of the call: in identifier mode equal, in pattern mode an ODBC
// search-pattern match; ASCII case does not count in either.
bool CatalogNameMatches(const std::string& name, const std::string& filter, bool identifier_mode);

// The catalog -> schema -> table walk that SQLTables and SQLColumns share. Catalogs and schemas are
// filtered here (unless the call matches everything); tables come back unfiltered, because each caller
// reads the table name from its own kind of listing entry. Every level is paged: a page is fetched only
// when the walk reaches it, so the service is asked while the application fetches.
template <typename Table>
class CatalogTableWalk {
public:
    using TablesFetch = std::function<PagedResult<Table>(const std::string& catalog, const std::string& catalog_type,
                                                         const std::string& schema, const std::string& table_pattern,
                                                         const std::string& token)>;

    CatalogTableWalk(CatalogEntriesFetch catalogs, SchemasOfCatalogFetch schemas, TablesFetch tables,
                     CatalogParameters parameters, bool match_all)
        : fetch_catalogs_(std::move(catalogs)),
          fetch_schemas_(std::move(schemas)),
          fetch_tables_(std::move(tables)),
          parameters_(std::move(parameters)),
          match_all_(match_all) {}

    // The next listed table of the walk, or nullptr once every catalog is done. The entry stays valid
    // until the next call; callers may move parts out of it.
    Table* NextTable() {
        if (!started_) {
            started_ = true;
            if (!lumara::paged_fetch::FetchPagesUntilNonEmpty(catalogs_, fetch_catalogs_)) return nullptr;
            catalogs_.index = -1;
        }
        for (;;) {
            if (tables_.HasNextItem()) return &tables_.page.items[++tables_.index];
            if (!tables_.page.next_token.empty() &&
                lumara::paged_fetch::FetchPagesUntilNonEmpty(tables_, [this](const std::string& token) {
                    return fetch_tables_(catalog_, catalog_type_, schema_, parameters_.table_pattern, token);
                })) {
                continue;
            }
            if (!AdvanceSchema()) return nullptr;
        }
    }

    const std::string& catalog() const { return catalog_; }
    const std::string& schema() const { return schema_; }

private:
    bool AdvanceSchema() {
        for (;;) {
            while (schemas_.HasNextItem()) {
                const std::string& name = schemas_.page.items[++schemas_.index];
                if (!match_all_ && !CatalogNameMatches(name, parameters_.schema, parameters_.metadata_id)) continue;
                schema_ = name;
                tables_.Start(fetch_tables_(catalog_, catalog_type_, schema_, parameters_.table_pattern, ""));
                return true;
            }
            if (!schemas_.page.next_token.empty() &&
                lumara::paged_fetch::FetchPagesUntilNonEmpty(
                    schemas_, [this](const std::string& token) { return fetch_schemas_(catalog_, token); })) {
                continue;
            }
            if (!AdvanceCatalog()) return false;
        }
    }

    bool AdvanceCatalog() {
        for (;;) {
            while (catalogs_.HasNextItem()) {
                const auto& [name, type] = catalogs_.page.items[++catalogs_.index];
                if (!match_all_ && !parameters_.MatchesCatalog(name)) continue;
                catalog_ = name;
                catalog_type_ = type;
                schemas_.Start(fetch_schemas_(catalog_, ""));
                tables_.Reset();
                return true;
            }
            if (!lumara::paged_fetch::FetchPagesUntilNonEmpty(catalogs_, fetch_catalogs_)) return false;
        }
    }

    CatalogEntriesFetch fetch_catalogs_;
    SchemasOfCatalogFetch fetch_schemas_;
    TablesFetch fetch_tables_;
    CatalogParameters parameters_;
    bool match_all_;
    LevelState<CatalogEntry> catalogs_;
    LevelState<std::string> schemas_;
    LevelState<Table> tables_;
    bool started_ = false;
    std::string catalog_;
    std::string catalog_type_;
    std::string schema_;
};
