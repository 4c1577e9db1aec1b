/*
 * Answers catalog requests from maps and lists the test fills in, and counts the calls. Catalog
 * paging passes a gate: after CloseGate a call to RetrieveCatalogsPage blocks on the condition
 * variable until OpenGate, so a test can hold a listing in flight. The schema and table operations
 * do not wait at the gate.
 */
#include "src/lib/testing/scripted_catalog_service.h"

#include "src/lib/core/sql_exception.h"

namespace testing_support {

void ScriptedCatalogService::CloseGate() {
    std::lock_guard<std::mutex> lock(mutex_);
    gate_open_ = false;
}

void ScriptedCatalogService::OpenGate() {
    std::lock_guard<std::mutex> lock(mutex_);
    gate_open_ = true;
    condition_.notify_all();
}

// A blocked call shows up in neither catalog_tokens nor catalog_calls until the gate opens. A call
// with fail_catalogs set is still counted, and a token missing from catalog_pages ends in
// std::out_of_range.
PagedResult<CatalogEntry> ScriptedCatalogService::RetrieveCatalogsPage(const std::string& token) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        condition_.wait(lock, [this] { return gate_open_; });
        catalog_tokens.push_back(token);
    }
    ++catalog_calls;
    if (fail_catalogs) ThrowSqlException("catalog listing failed", "HY000");
    return catalog_pages.at(token);
}

PagedResult<std::string> ScriptedCatalogService::RetrieveSchemasPage(const std::string& catalog,
                                                                     const std::string& token) {
    ++schema_calls;
    if (!token.empty()) return {{}, ""};
    // An unknown catalog gives an empty page, not an error, and that page still carries
    // schema_next_token.
    const auto found = schemas.find(catalog);
    return {found == schemas.end() ? std::vector<std::string>() : found->second, schema_next_token};
}

PagedResult<TableWithColumns> ScriptedCatalogService::RetrieveTablesPage(const std::string&, const std::string&,
                                                                         const std::string&, const std::string&,
                                                                         bool with_columns, const std::string&) {
    ++table_listings;
    last_listing_with_columns = with_columns;
    return {listed_tables, ""};
}

TableWithColumns ScriptedCatalogService::RetrieveTable(const std::string& catalog, const std::string& schema,
                                                       const std::string& table) {
    ++table_lookups;
    last_looked_up_table = table;
    const auto found = tables.find(catalog + "." + schema + "." + table);
    if (fail_table_lookup || found == tables.end()) ThrowSqlException("Entity not found", "HY000");
    return found->second;
}

}  // namespace testing_support
