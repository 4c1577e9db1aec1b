#pragma once

#include "src/lib/metadata_fetcher/catalog_service.h"

// The catalog service of a build that cannot list catalogs yet: every catalog function is refused with HYC00
// "Catalog functions are not available in this build of the driver", while queries run as usual.
class UnavailableCatalogService : public ICatalogService {
public:
    PagedResult<CatalogEntry> RetrieveCatalogsPage(const std::string& token) override;
    PagedResult<std::string> RetrieveSchemasPage(const std::string& catalog, const std::string& token) override;
    PagedResult<TableWithColumns> RetrieveTablesPage(const std::string& catalog, const std::string& catalog_type,
                                                     const std::string& schema, const std::string& table_pattern,
                                                     bool with_columns, const std::string& token) override;
    TableWithColumns RetrieveTable(const std::string& catalog, const std::string& schema,
                                   const std::string& table) override;
};
