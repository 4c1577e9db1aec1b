/*
 * Lists the sub-catalogs of the Ledra catalog service by following its page tokens until none is
 * returned. Each catalog id is cut down to its name and collected as a LEDRA entry. A denial or a
 * missing entity ends the loop with the entries gathered so far, while another error leaves
 * through ThrowLedraFailure and the entries are lost. The loop also counts empty pages in a row,
 * so it ends even if the tokens never do.
 */
#include "src/lib/catalog/catalog_service_factory.h"

#include "sdk/clients/ledra/ledra_client.h"
#include "sdk/clients/ledra/ledra_requests.h"
#include "sdk/clients/ledra/ledra_results.h"
#include "src/lib/catalog/catalog_service_errors.h"
#include "src/lib/catalog/result_sets/paged_fetch.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/page_token_history.h"
#include "src/lib/query/statement_context.h"
#include "src/lib/service_clients/ledra_api_client.h"

std::string ResolveLedraCatalogName(const std::string& catalog_id) {
    // Only the first colon separates, so later colons stay in the name; an id that ends at its
    // first colon gives an empty name.
    const std::string::size_type colon = catalog_id.find(':');
    return colon == std::string::npos ? catalog_id : catalog_id.substr(colon + 1);
}

std::vector<CatalogEntry> CatalogServiceFactory::RetrieveLedraSubCatalogs(MetadataServiceBundle& bundle) {
    return RetrieveLedraSubCatalogs(bundle.catalog_client);
}

std::vector<CatalogEntry> CatalogServiceFactory::RetrieveLedraSubCatalogs(ILedraApiClient& catalog_client) {
    constexpr const char* kFunction = "CatalogServiceFactory::RetrieveLedraSubCatalogs";
    std::vector<CatalogEntry> catalogs;
    std::string token;
    PageTokenHistory tokens;
    // This listing feeds the process-wide catalog cache that every statement waits on: a service that
    // keeps answering empty pages with a token must not hold them all forever.
    int empty_pages = 0;
    do {
        Zuro::Ledra::Model::GetCatalogsRequest request;
        request.SetRecursive(true);
        // The first request goes out without a token, which is also why the loop tests the token
        // only at its end.
        if (!token.empty()) request.SetNextToken(token);
        const Zuro::Ledra::GetCatalogsOutcome outcome = catalog_client.GetCatalogs(request);
        if (!outcome.IsSuccess()) {
            const auto& error = outcome.GetError();
            if (IsAccessDenied(error) || IsEntityNotFound(error)) {
                LOG_WARN(kFunction, lumara::log_part::Concat("Could not retrieve additional catalogs: ",
                                                             error.GetMessage(), ". Some catalogs may not be listed."));
                break;
            }
            ThrowLedraFailure(error, "");
        }
        const auto& page = outcome.GetResult().GetCatalogList();
        LOG_INFO(kFunction, "Ledra GetCatalogs returned", page.size(), "catalogs");
        for (const auto& catalog : page) {
            std::string name = ResolveLedraCatalogName(catalog.GetCatalogId());
            LOG_INFO(kFunction, lumara::log_part::Concat("  [Ledra catalog] catalogId=", catalog.GetCatalogId(),
                                                         " resolved_name=", name));
            // An id such as "1:" leaves no name and is skipped. The name is moved from here, so
            // the log line has to come before.
            if (!name.empty()) catalogs.emplace_back(std::move(name), "LEDRA");
        }
        token = outcome.GetResult().GetNextToken();
        tokens.Remember(token, "Ledra GetCatalogs");
        // A page with entries restarts the count, even if none of their ids gives a name.
        empty_pages = page.empty() ? empty_pages + 1 : 0;
        if (empty_pages > 0 && empty_pages % lumara::paged_fetch::kEmptyPageWarningInterval == 0) {
            lumara::paged_fetch::LogEmptyPages(empty_pages);
        }
        // A listing that ends by itself on the last permitted empty page is complete, so the limit
        // applies only while a token remains.
        if (!token.empty() && empty_pages >= lumara::paged_fetch::kMaxConsecutiveEmptyPages) {
            lumara::paged_fetch::LogEmptyPageLimit();
            break;
        }
    } while (!token.empty());
    LOG_INFO(kFunction, "Ledra GetCatalogs total:", catalogs.size(), "catalogs after all pages");
    return catalogs;
}
