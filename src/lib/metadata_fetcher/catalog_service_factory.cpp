#include "src/lib/metadata_fetcher/catalog_service_factory.h"

std::vector<CatalogEntry> CatalogServiceFactory::RetrieveLedraSubCatalogs(MetadataServiceBundle&) {
    // The catalog-service client does not list catalogs in this build, so there is nothing below the
    // query service's own catalogs to add.
    return {};
}
