#pragma once

// A catalog service for unit tests: answers from scripted pages and counts what it is asked.

#include "src/lib/catalog/catalog_service.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

class ScriptedCatalogService : public ICatalogService {
public:
    // Catalog pages by token; the first page has the empty token.
    std::map<std::string, PagedResult<CatalogEntry>> catalog_pages = {{"", {{{"lumara", "LUMARA"}}, ""}}};
    std::map<std::string, std::vector<std::string>> schemas;  // by catalog
    // The token of every first schema page; the page it names is empty and the last.
    std::string schema_next_token;
    std::map<std::string, TableWithColumns> tables;  // by "catalog.schema.table"
    // The one page of every table listing, whatever it asks for.
    std::vector<TableWithColumns> listed_tables;
    bool fail_catalogs = false;
    bool fail_table_lookup = false;

    std::atomic<int> catalog_calls{0};
    std::vector<std::string> catalog_tokens;
    int schema_calls = 0;
    int table_lookups = 0;
    int table_listings = 0;
    bool last_listing_with_columns = false;
    std::string last_looked_up_table;

    // While closed, catalog calls block.
    void CloseGate();
    void OpenGate();

    PagedResult<CatalogEntry> RetrieveCatalogsPage(const std::string& token) override;
    PagedResult<std::string> RetrieveSchemasPage(const std::string& catalog, const std::string& token) override;
    PagedResult<TableWithColumns> RetrieveTablesPage(const std::string& catalog, const std::string& catalog_type,
                                                     const std::string& schema, const std::string& table_pattern,
                                                     bool with_columns, const std::string& token) override;
    // "Entity not found" (HY000) for an unknown table or while `fail_table_lookup` is set.
    TableWithColumns RetrieveTable(const std::string& catalog, const std::string& schema,
                                   const std::string& table) override;

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool gate_open_ = true;
};

}  // namespace testing_support
