#pragma once

#include "src/lib/catalog/paged_result.h"

#include <string>
#include <vector>

// The connection's catalog listing service behind the catalog functions, one per connection. An empty
// token asks for the first page. Failures are SqlException; catalogs that cannot be read for lack of
// permission come back as empty pages.
class ICatalogService {
public:
    virtual ~ICatalogService() = default;
    virtual PagedResult<CatalogEntry> RetrieveCatalogsPage(const std::string& token) = 0;
    virtual PagedResult<std::string> RetrieveSchemasPage(const std::string& catalog, const std::string& token) = 0;
    // The table pattern is an ODBC search pattern and may be empty.
    virtual PagedResult<TableWithColumns> RetrieveTablesPage(const std::string& catalog,
                                                             const std::string& catalog_type, const std::string& schema,
                                                             const std::string& table_pattern, bool with_columns,
                                                             const std::string& token) = 0;
    virtual std::vector<CatalogColumn> RetrieveColumns(const std::string& catalog, const std::string& schema,
                                                       const std::string& table) {
        return RetrieveTable(catalog, schema, table).columns;
    }
    virtual TableWithColumns RetrieveTable(const std::string& catalog, const std::string& schema,
                                           const std::string& table) = 0;
};
