#include "src/lib/metadata_fetcher/unavailable_catalog_service.h"

#include "src/lib/sql_exception.h"

namespace {

[[noreturn]] void ThrowUnavailable() {
    ThrowSqlException("Catalog functions are not available in this build of the driver", "HYC00");
}

}  // namespace

PagedResult<CatalogEntry> UnavailableCatalogService::RetrieveCatalogsPage(const std::string&) {
    ThrowUnavailable();
}

PagedResult<std::string> UnavailableCatalogService::RetrieveSchemasPage(const std::string&, const std::string&) {
    ThrowUnavailable();
}

PagedResult<TableWithColumns> UnavailableCatalogService::RetrieveTablesPage(const std::string&, const std::string&,
                                                                            const std::string&, const std::string&,
                                                                            bool, const std::string&) {
    ThrowUnavailable();
}

TableWithColumns UnavailableCatalogService::RetrieveTable(const std::string&, const std::string&, const std::string&) {
    ThrowUnavailable();
}
