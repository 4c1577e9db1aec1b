#pragma once

#include "src/lib/catalog/catalog_service.h"

#include <string>
#include <vector>

class ConnectionSettings;
class ILedraApiClient;
class ILumaraApiClient;
class IQueryService;
class IResultService;

// The connection's catalog listings from the query service's catalog operations. A catalog that lives in
// the Ledra catalog service (its name holds "/") and whose first query-service page is refused for lack of
// permission is read through the catalog service instead; its continuation tokens then carry the "ledra:"
// prefix. Other refused or inaccessible catalogs are logged and listed as empty, so that one unreadable
// catalog does not fail a whole listing. Keeps no state: concurrent calls are safe.
class LumaraCatalogService : public ICatalogService {
public:
    // None of the references is owned; `catalog_client` may be null (no catalog-service fallback).
    LumaraCatalogService(ILumaraApiClient& query_client, ConnectionSettings& settings, IQueryService& query_service,
                         IResultService& result_service, ILedraApiClient* catalog_client);

    PagedResult<CatalogEntry> RetrieveCatalogsPage(const std::string& token) override;
    PagedResult<std::string> RetrieveSchemasPage(const std::string& catalog, const std::string& token) override;
    PagedResult<TableWithColumns> RetrieveTablesPage(const std::string& catalog, const std::string& catalog_type,
                                                     const std::string& schema, const std::string& table_pattern,
                                                     bool with_columns, const std::string& token) override;
    TableWithColumns RetrieveTable(const std::string& catalog, const std::string& schema,
                                   const std::string& table) override;

    // A catalog of the catalog service: a non-empty name holding "/" while there is a catalog-service client.
    bool IsLedraSubCatalog(const std::string& catalog) const;

private:
    PagedResult<std::string> RetrieveSchemasPageWithLedra(const std::string& catalog, const std::string& token,
                                                          const std::string& denial_reason);
    PagedResult<TableWithColumns> RetrieveTablesPageWithLedra(const std::string& catalog, const std::string& schema,
                                                              const std::string& table_expression, bool with_columns,
                                                              const std::string& token,
                                                              const std::string& denial_reason);
    // SHOW TABLES through the engine, filtered by the ODBC pattern; one page sorted by name.
    std::vector<TableWithColumns> RetrieveTablesWithQuery(const std::string& catalog, const std::string& schema,
                                                          const std::string& table_pattern);
    TableWithColumns RetrieveColumnsWithLedra(const std::string& catalog, const std::string& schema,
                                              const std::string& table, const std::string& denial_reason);
    std::string WorkGroup() const;

    ILumaraApiClient& query_client_;
    ConnectionSettings& settings_;
    IQueryService& query_service_;
    IResultService& result_service_;
    ILedraApiClient* catalog_client_;
};

// The prefix that marks a page token issued by the catalog service.
inline constexpr char kLedraPageTokenPrefix[] = "ledra:";
