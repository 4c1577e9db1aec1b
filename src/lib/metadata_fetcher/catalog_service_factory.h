#pragma once

#include "src/lib/metadata_fetcher/paged_result.h"

#include <vector>

struct MetadataServiceBundle;

// The catalog service's view of the catalog listing: sub-catalogs that live only in the Ledra catalog
// service, below a parent catalog, and that the query service's catalog listing does not return.
class CatalogServiceFactory {
public:
    // Every sub-catalog (all pages) as (name, catalog type name). Permission failures end the listing
    // with a warning and what was gathered so far; other failures are SqlException.
    static std::vector<CatalogEntry> RetrieveLedraSubCatalogs(MetadataServiceBundle& bundle);
};
