/*
 * Supplies pages of catalogs, schemas, tables and columns to the metadata results, reading them
 * from the connection's catalog service and shaping them by its settings. The `List...` methods do
 * the work, and the `...Source` methods wrap them in closures that a result calls with the token
 * of the page it wants. A catalog request without a token merges two listings, the query service's
 * and the sub-catalogs', and may be answered from a cache shared between connections. A failed
 * sub-catalog enumeration travels inside the listing as a stored exception, so that each request
 * can decide for itself whether it matters.
 */
#include "src/lib/catalog/catalog_page_sources.h"

#include "sdk/core/auth/zuro_credentials_provider.h"
#include "src/lib/auth/caches/credentials_cache_key.h"
#include "src/lib/catalog/catalog_service.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/page_token_history.h"
#include "src/lib/core/sql_exception.h"

#include <algorithm>
#include <stdexcept>

namespace {

bool SingleCatalog(const ConnectionSettings& settings) {
    return settings.GetAsBool("UseSingleCatalogAndSchema");
}

bool AnyNamed(const std::vector<CatalogEntry>& entries, std::string_view name) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const CatalogEntry& entry) { return EqualsIgnoringAsciiCase(entry.first, name); });
}

// Whether the catalogs listed so far hold the one the request asks for.
bool ListsRequestedCatalog(const CatalogParameters& parameters, bool single, const std::string& configured_catalog,
                           const std::vector<CatalogEntry>& entries) {
    // In single-catalog mode the Catalog setting decides and the request's own catalog argument is
    // not looked at.
    if (single) return AnyNamed(entries, configured_catalog);
    return std::any_of(entries.begin(), entries.end(),
                       [&](const CatalogEntry& entry) { return parameters.MatchesCatalog(entry.first); });
}

}  // namespace

CatalogListingCache& ProcessCatalogListingCache() {
    // Never destroyed: a listing still under way as the process exits looks its key up in it.
    static auto& cache = *new CatalogListingCache(kCatalogListingTimeToLiveMs);
    return cache;
}

CatalogPageSources::CatalogPageSources(CatalogConnectionView view) : view_(std::move(view)) {
    // Service() and Settings() dereference these pointers without a check, so a null one has to be
    // refused here, before any copy of the object exists.
    if (view_.catalog_service == nullptr || view_.settings == nullptr) {
        throw std::invalid_argument("catalog page sources need the connection's catalog service and settings");
    }
    // A caller that leaves the cache unset shares the process-wide one; passing another cache
    // keeps its listings apart.
    if (view_.cache == nullptr) view_.cache = &ProcessCatalogListingCache();
}

ICatalogService& CatalogPageSources::Service() const {
    return *view_.catalog_service;
}

ConnectionSettings& CatalogPageSources::Settings() const {
    return *view_.settings;
}

// Two requests share a listing only when every part of this key is equal. A new input that changes
// which catalogs are visible has to be added here, or one identity could be shown the listing of
// another.
std::string CatalogPageSources::BuildCatalogListingCacheKey() const {
    // Calling an empty std::function throws, so it is tested first. An absent function and a
    // function that returns null both end in the empty key.
    const std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> provider =
        view_.credentials_provider ? view_.credentials_provider() : nullptr;
    if (!provider) return {};
    const ConnectionSettings& settings = Settings();
    std::string key;
    for (const char* setting : {"ZuroRegion", "Workgroup", "EndpointOverride", "LedraEndpointOverride"}) {
        key += settings.GetAsString(setting);
        // The line break keeps neighbouring values apart: without it "ab" followed by "c" would
        // give the same key as "a" followed by "bc". An unset setting that reads as empty still
        // takes up its own line.
        key += '\n';
    }
    // Credentials are asked for on each call rather than kept, so once the provider hands out
    // different ones the key changes and the older listing is no longer found.
    const Zuro::Auth::ZUROCredentials credentials = provider->GetZUROCredentials();
    key += BuildCredentialsCacheKey(credentials.GetZUROAccessKeyId(), credentials.GetZUROSecretKey(),
                                    credentials.GetSessionToken());
    return key;
}

// The query service is asked first and its errors are not caught, so when it fails the
// sub-catalogs are never enumerated and nothing is returned to be cached.
SharedCatalogListing CatalogPageSources::LoadCatalogListing() const {
    SharedCatalogListing listing;
    PagedResult<CatalogEntry> first = Service().RetrieveCatalogsPage("");
    listing.query_catalogs = std::move(first.items);
    listing.next_token = std::move(first.next_token);
    // Without the function the listing simply has no sub-catalogs, and that counts as complete,
    // not as a failure.
    if (view_.list_sub_catalogs) {
        try {
            listing.sub_catalogs = view_.list_sub_catalogs();
        } catch (const SqlException&) {
            listing.sub_catalogs.clear();
            // The exception has to be captured inside the handler, since std::current_exception()
            // returns null once it is left. Only SqlException is kept this way; any other type
            // leaves the method and fails the whole request.
            listing.sub_catalog_failure = std::current_exception();
        }
    }
    return listing;
}

CatalogListingPage CatalogPageSources::ListCatalogsPage(const CatalogParameters& parameters,
                                                        const std::string& token) const {
    // Sub-catalogs come whole with the first page. Adding them to a continuation page as well
    // would list them twice, so here they stay empty.
    if (!token.empty()) {
        PagedResult<CatalogEntry> page = Service().RetrieveCatalogsPage(token);
        return {std::move(page.items), {}, std::move(page.next_token)};
    }
    // An empty key stands for "do not cache", whether the setting is off or there is no provider.
    // With the setting off the credentials are not even requested.
    const std::string key =
        Settings().GetAsBool("EnableConnectionCaching") ? BuildCatalogListingCacheKey() : std::string();
    SharedCatalogListing listing;
    if (key.empty()) {
        listing = LoadCatalogListing();
    } else {
        // Stays false when the cache answers without running this call's loader, which is the case
        // the debug line below reports.
        bool loaded_here = false;
        listing = view_.cache->GetOrFetch(
            key,
            [&] {
                loaded_here = true;
                return LoadCatalogListing();
            },
            [](const SharedCatalogListing& loaded) {
                // A listing that spans pages or lacks its sub-catalogs would hide catalogs from later askers.
                return loaded.next_token.empty() && !loaded.sub_catalog_failure;
            });
        if (!loaded_here) {
            LOG_DEBUG("CatalogPageSources::ListCatalogsPage",
                      "[CatalogListingCache] Using cached catalog listing:", listing.query_catalogs.size(),
                      "Lumara and", listing.sub_catalogs.size(), "Ledra catalogs");
        }
    }
    // A failure is settled for each request after the load, because the same failed listing may be
    // good enough for one request and not for another. The query catalogs and the token are only
    // read here; they are moved out in the return statement, which must therefore come last.
    std::vector<CatalogEntry> sub_catalogs =
        listing.sub_catalog_failure ? ResolveLedraSubCatalogFailure(parameters, listing.query_catalogs,
                                                                    listing.next_token, listing.sub_catalog_failure)
                                    : std::move(listing.sub_catalogs);
    return {std::move(listing.query_catalogs), std::move(sub_catalogs), std::move(listing.next_token)};
}

// Looks for proof that the requested catalog belongs to the query service, reading further pages
// if the first does not show it. With the Catalog setting "wanted" and pages holding a, b and
// Wanted, the loop fetches two more pages and then finds a match regardless of case.
std::vector<CatalogEntry> CatalogPageSources::ResolveLedraSubCatalogFailure(const CatalogParameters& parameters,
                                                                            const std::vector<CatalogEntry>& catalogs,
                                                                            const std::string& token,
                                                                            const std::exception_ptr& failure) const {
    const bool single = SingleCatalog(Settings());
    // A request that may match several catalogs could be missing some of the failed sub-catalogs,
    // and a shortened result would look complete, so it gets the error.
    if (parameters.CatalogMayMatchSeveral(single)) std::rethrow_exception(failure);
    const std::string configured_catalog = Settings().GetAsString("Catalog");
    // Pages are gathered in a copy, because the caller still returns its own first page and token.
    // Whatever is read here serves the decision alone, and the application fetches those pages
    // again when it continues.
    std::vector<CatalogEntry> listed = catalogs;
    std::string next_token = token;
    PageTokenHistory tokens;
    // The token of the first page is recorded too, so the history covers each token before it is
    // requested.
    tokens.Remember(next_token, "GetCatalogs");
    while (!ListsRequestedCatalog(parameters, single, configured_catalog, listed)) {
        // The listing has ended without the catalog. It may be one of the sub-catalogs that could
        // not be enumerated, so the original error is raised rather than an empty result returned.
        if (next_token.empty()) std::rethrow_exception(failure);
        PagedResult<CatalogEntry> page = Service().RetrieveCatalogsPage(next_token);
        listed.insert(listed.end(), std::make_move_iterator(page.items.begin()),
                      std::make_move_iterator(page.items.end()));
        next_token = std::move(page.next_token);
        tokens.Remember(next_token, "GetCatalogs");
    }
    LOG_WARN("CatalogPageSources::ResolveLedraSubCatalogFailure",
             "Ledra sub-catalog enumeration failed; results are limited to the catalogs Lumara lists");
    return {};
}

PagedResult<CatalogEntry> CatalogPageSources::ListCatalogEntriesPage(const CatalogParameters& parameters,
                                                                     bool keep_one_name, const std::string& name,
                                                                     const std::string& token) const {
    CatalogListingPage page = ListCatalogsPage(parameters, token);
    PagedResult<CatalogEntry> result;
    result.items = std::move(page.query_catalogs);
    result.items.insert(result.items.end(), std::make_move_iterator(page.sub_catalogs.begin()),
                        std::make_move_iterator(page.sub_catalogs.end()));
    // The filter runs on each page after the two lists are merged, so a page can come back empty
    // and still carry a token. Readers have to go by the token, not by the number of items, to
    // know whether the listing is over.
    if (keep_one_name) {
        std::erase_if(result.items,
                      [&](const CatalogEntry& entry) { return !EqualsIgnoringAsciiCase(entry.first, name); });
    }
    result.next_token = std::move(page.next_token);
    return result;
}

PagedResult<std::string> CatalogPageSources::ListCatalogNamesPage(const CatalogParameters& parameters,
                                                                  const std::string& token) const {
    // The empty token ends the listing after this one name. The token argument plays no part in
    // this mode.
    if (SingleCatalog(Settings())) return {{Settings().GetAsString("Catalog")}, {}};
    PagedResult<CatalogEntry> entries = ListCatalogEntriesPage(parameters, false, {}, token);
    PagedResult<std::string> names;
    names.items.reserve(entries.items.size());
    for (CatalogEntry& entry : entries.items) names.items.push_back(std::move(entry.first));
    names.next_token = std::move(entries.next_token);
    return names;
}

PagedResult<std::string> CatalogPageSources::ListSchemasPage(const std::string& catalog,
                                                             const std::string& token) const {
    // The service's page is fetched in either mode and narrowed afterwards. The token is left
    // alone, because the configured schema may be on a later page even if this one ends up empty.
    PagedResult<std::string> page = Service().RetrieveSchemasPage(catalog, token);
    if (SingleCatalog(Settings())) {
        std::string schema = Settings().GetAsString("Schema");
        if (schema.empty()) schema = "default";
        // Names are compared without regard to ASCII case but returned as the service spells them:
        // the fallback "default" keeps a schema listed as "Default".
        std::erase_if(page.items, [&](const std::string& name) { return !EqualsIgnoringAsciiCase(name, schema); });
    }
    return page;
}

PagedResult<std::pair<std::string, std::string>> CatalogPageSources::ListTablesPage(const std::string& catalog,
                                                                                    const std::string& catalog_type,
                                                                                    const std::string& schema,
                                                                                    const std::string& table_pattern,
                                                                                    const std::string& token) const {
    // The `false` asks for tables without columns; ListTablesWithColumnsPage passes `true` in the
    // same place.
    PagedResult<TableWithColumns> page =
        Service().RetrieveTablesPage(catalog, catalog_type, schema, table_pattern, false, token);
    PagedResult<std::pair<std::string, std::string>> result;
    result.items.reserve(page.items.size());
    for (TableWithColumns& table : page.items) {
        result.items.emplace_back(std::move(table.table_name), std::move(table.table_type));
    }
    result.next_token = std::move(page.next_token);
    return result;
}

PagedResult<TableWithColumns> CatalogPageSources::ListTablesWithColumnsPage(
    const CatalogParameters& parameters, bool direct_lookup, const std::string& catalog,
    const std::string& catalog_type, const std::string& schema, const std::string& table_pattern,
    const std::string& token) const {
    // A token means that a listing is already under way, for instance after an earlier lookup
    // failed, so the page must continue it and not start over with a lookup.
    if (direct_lookup && token.empty()) {
        try {
            // The lookup takes a plain name while the request holds a search pattern, so the
            // escapes are removed first: "my\_table" is looked up as "my_table".
            const std::string name = UnescapeSearchPattern(parameters.table);
            TableWithColumns table = Service().RetrieveTable(catalog, schema, name);
            // Thrown only to reach the handler below, so that a table without columns falls back
            // to the listing just as a failed lookup does.
            if (table.columns.empty()) throw std::runtime_error("direct lookup returned no columns");
            LOG_DEBUG("CatalogPageSources::ListTablesWithColumnsPage", "[SQLColumns] Direct lookup of", catalog, ".",
                      schema, ".", name, "returned", table.columns.size(), "columns of", table.table_name);
            // No token: the table named is the schema's only candidate, so no listing follows.
            PagedResult<TableWithColumns> result;
            result.items.push_back(std::move(table));
            return result;
        } catch (const std::exception& failure) {
            // The error goes no further than the debug log. Control leaves the handler and reaches
            // the listing at the end, whose own errors do reach the caller.
            LOG_DEBUG("CatalogPageSources::ListTablesWithColumnsPage",
                      "[SQLColumns] Direct table lookup failed, listing instead:", failure.what());
        }
    }
    return Service().RetrieveTablesPage(catalog, catalog_type, schema, table_pattern, true, token);
}

std::vector<CatalogColumn> CatalogPageSources::ListTableColumns(const std::string& catalog, const std::string& schema,
                                                                const std::string& table) const {
    return Service().RetrieveColumns(catalog, schema, table);
}

CatalogEntriesFetch CatalogPageSources::CatalogEntriesSource(CatalogParameters parameters, bool keep_one_name,
                                                             std::string name) const {
    // The closure owns its arguments, but the copied view still holds plain pointers to the
    // service, settings and cache, so those must outlive every fetch.
    return [sources = *this, parameters = std::move(parameters), keep_one_name,
            name = std::move(name)](const std::string& token) {
        return sources.ListCatalogEntriesPage(parameters, keep_one_name, name, token);
    };
}

CatalogNamesFetch CatalogPageSources::CatalogNamesSource(CatalogParameters parameters) const {
    return [sources = *this, parameters = std::move(parameters)](const std::string& token) {
        return sources.ListCatalogNamesPage(parameters, token);
    };
}

SchemasOfCatalogFetch CatalogPageSources::SchemasSource() const {
    return [sources = *this](const std::string& catalog, const std::string& token) {
        return sources.ListSchemasPage(catalog, token);
    };
}

SchemaNamesFetch CatalogPageSources::SchemasOfCatalogSource(std::string catalog) const {
    return [sources = *this, catalog = std::move(catalog)](const std::string& token) {
        return sources.ListSchemasPage(catalog, token);
    };
}

TablesFetch CatalogPageSources::TablesSource() const {
    return [sources = *this](const std::string& catalog, const std::string& catalog_type, const std::string& schema,
                             const std::string& table_pattern, const std::string& token) {
        return sources.ListTablesPage(catalog, catalog_type, schema, table_pattern, token);
    };
}

TablesWithColumnsFetch CatalogPageSources::TablesWithColumnsSource(CatalogParameters parameters,
                                                                   bool direct_lookup) const {
    // The request and the lookup choice are fixed when the source is made, while catalog, schema
    // and pattern arrive with each call. A lookup takes its table name from the fixed request, and
    // `table_pattern` serves the listing alone.
    return [sources = *this, parameters = std::move(parameters), direct_lookup](
               const std::string& catalog, const std::string& catalog_type, const std::string& schema,
               const std::string& table_pattern, const std::string& token) {
        return sources.ListTablesWithColumnsPage(parameters, direct_lookup, catalog, catalog_type, schema,
                                                 table_pattern, token);
    };
}

TableColumnsFetch CatalogPageSources::TableColumnsSource() const {
    return [sources = *this](const std::string& catalog, const std::string& schema, const std::string& table) {
        return sources.ListTableColumns(catalog, schema, table);
    };
}

bool UsesDirectTableLookup(const CatalogParameters& parameters, bool single_catalog) {
    if (single_catalog || parameters.metadata_id) return false;
    // Passing `false` is right here because single-catalog mode has already returned above. An
    // empty catalog is ruled out separately, as it names no catalog to look in.
    if (parameters.catalog.empty() || parameters.CatalogMayMatchSeveral(false)) return false;
    for (const std::string* name : {&parameters.schema, &parameters.table}) {
        // An escaped wildcard still counts as a plain name, so "my\_table" passes while "s_" and
        // "t%" do not.
        if (name->empty() || HasUnescapedWildcard(*name)) return false;
    }
    return true;
}
