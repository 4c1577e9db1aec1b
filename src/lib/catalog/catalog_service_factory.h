#pragma once

#include "src/lib/catalog/paged_result.h"

#include <string>
#include <vector>

class ILedraApiClient;
struct MetadataServiceBundle;

// The catalog service's view of the catalog listing: sub-catalogs that live only in the Ledra catalog
// service, below a parent catalog, and that the query service's catalog listing does not return.
class CatalogServiceFactory {
public:
    // Every sub-catalog (all pages) as (name, "LEDRA"). Permission failures end the listing with a warning
    // and what was gathered so far; other failures are SqlException HY000. A service that keeps answering
    // empty pages with a token is given up on, with an error line, after the catalog results' bound.
    static std::vector<CatalogEntry> RetrieveLedraSubCatalogs(MetadataServiceBundle& bundle);
    static std::vector<CatalogEntry> RetrieveLedraSubCatalogs(ILedraApiClient& catalog_client);
};

// The catalog name of a catalog-service catalog id: the part after the first ":" (an account number
// precedes it), else the whole id.
std::string ResolveLedraCatalogName(const std::string& catalog_id);
