#pragma once

#include "src/lib/catalog/catalog_parameters.h"
#include "src/lib/catalog/paged_result.h"
#include "src/lib/catalog/result_sets/catalog_result_sets.h"
#include "src/lib/core/ttl_single_flight_cache.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class ConnectionSettings;
class ICatalogService;

namespace Zuro::Auth {
class ZUROCredentialsProvider;
}

// The first page of the catalog listing of one identity, as the process-wide cache keeps it.
struct SharedCatalogListing {
    std::vector<CatalogEntry> query_catalogs;
    // The query service's token for its second page; empty when its listing has one page.
    std::string next_token;
    std::vector<CatalogEntry> sub_catalogs;
    // The SqlException with which the sub-catalog enumeration failed, if it did.
    std::exception_ptr sub_catalog_failure;
};

// One page of the catalog listing as the catalog results read it.
struct CatalogListingPage {
    std::vector<CatalogEntry> query_catalogs;
    std::vector<CatalogEntry> sub_catalogs;
    std::string next_token;
};

using CatalogListingCache = TtlSingleFlightCache<SharedCatalogListing>;

inline constexpr uint64_t kCatalogListingTimeToLiveMs = 300000;

// Shared by every statement of every connection in the process, so that many statements asking at once
// cause one listing and repeated catalog calls of one identity cost no service call for a while.
CatalogListingCache& ProcessCatalogListingCache();

// What the catalog page sources reach of the connection. The connection owns all of it and outlives the
// statements, and so the results, that use it.
struct CatalogConnectionView {
    ICatalogService* catalog_service = nullptr;
    ConnectionSettings* settings = nullptr;
    // Every sub-catalog of the catalog service; empty when the connection gave the statement no metadata
    // services, so that only the query service's catalogs are listed.
    std::function<std::vector<CatalogEntry>()> list_sub_catalogs;
    // The connection's credentials provider now; null when it has none, which turns caching off.
    std::function<std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider>()> credentials_provider;
    CatalogListingCache* cache = nullptr;
};

// The page sources behind SQLTables and SQLColumns: catalogs (with the listing cache), schemas, tables and
// columns, asked page by page while the application fetches. A value type: each source made here holds a
// copy, so a result never refers back to the statement that made it.
class CatalogPageSources {
public:
    explicit CatalogPageSources(CatalogConnectionView view);

    // An empty token asks for the first page, which goes through the listing cache when
    // EnableConnectionCaching is on; continuation pages come straight from the query service.
    CatalogListingPage ListCatalogsPage(const CatalogParameters& parameters, const std::string& token) const;
    // Region, work group, both endpoint overrides and the credentials (secrets only hashed), one per line;
    // empty (no caching) without a credentials provider.
    std::string BuildCatalogListingCacheKey() const;
    // The uncached first page: the query service's first catalog page and every sub-catalog. A failed
    // sub-catalog enumeration is kept in the listing instead of thrown.
    SharedCatalogListing LoadCatalogListing() const;
    // Decides a failed sub-catalog enumeration for this request: tolerated (no sub-catalogs) when the
    // request names one catalog that the query service lists, else the failure is rethrown.
    std::vector<CatalogEntry> ResolveLedraSubCatalogFailure(const CatalogParameters& parameters,
                                                            const std::vector<CatalogEntry>& catalogs,
                                                            const std::string& token,
                                                            const std::exception_ptr& failure) const;

    // Query-service catalogs then sub-catalogs; with `keep_one_name` only those named `name` (ASCII case
    // ignored).
    PagedResult<CatalogEntry> ListCatalogEntriesPage(const CatalogParameters& parameters, bool keep_one_name,
                                                     const std::string& name, const std::string& token) const;
    // Under UseSingleCatalogAndSchema the Catalog setting alone, without asking any service.
    PagedResult<std::string> ListCatalogNamesPage(const CatalogParameters& parameters, const std::string& token) const;
    // Under UseSingleCatalogAndSchema only the Schema setting's schema ("default" when unset).
    PagedResult<std::string> ListSchemasPage(const std::string& catalog, const std::string& token) const;
    // (table name, table type) pairs, without columns.
    PagedResult<std::pair<std::string, std::string>> ListTablesPage(const std::string& catalog,
                                                                    const std::string& catalog_type,
                                                                    const std::string& schema,
                                                                    const std::string& table_pattern,
                                                                    const std::string& token) const;
    // Tables with their columns. With `direct_lookup` the first page asks for the one named table alone and
    // ends the listing of the schema; when that fails the tables are listed instead.
    PagedResult<TableWithColumns> ListTablesWithColumnsPage(const CatalogParameters& parameters, bool direct_lookup,
                                                            const std::string& catalog, const std::string& catalog_type,
                                                            const std::string& schema, const std::string& table_pattern,
                                                            const std::string& token) const;
    std::vector<CatalogColumn> ListTableColumns(const std::string& catalog, const std::string& schema,
                                                const std::string& table) const;

    // The sources handed to the catalog results.
    CatalogEntriesFetch CatalogEntriesSource(CatalogParameters parameters, bool keep_one_name, std::string name) const;
    CatalogNamesFetch CatalogNamesSource(CatalogParameters parameters) const;
    SchemasOfCatalogFetch SchemasSource() const;
    SchemaNamesFetch SchemasOfCatalogSource(std::string catalog) const;
    TablesFetch TablesSource() const;
    TablesWithColumnsFetch TablesWithColumnsSource(CatalogParameters parameters, bool direct_lookup) const;
    TableColumnsFetch TableColumnsSource() const;

private:
    ICatalogService& Service() const;
    ConnectionSettings& Settings() const;

    CatalogConnectionView view_;
};

// Whether SQLColumns may look its table up directly: catalog, schema and table all plain names (no
// unescaped wildcard) in pattern mode, and not under UseSingleCatalogAndSchema.
bool UsesDirectTableLookup(const CatalogParameters& parameters, bool single_catalog);
