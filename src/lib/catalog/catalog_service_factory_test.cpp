/*
 * Runs the sub-catalog listing against a scripted client whose get_catalogs callback plays the
 * service. The callbacks count or record the requests, so the tests can check how many pages were
 * asked for as well as which entries came back. Together they cover the normal end of a listing, a
 * denial midway, an error that must surface, and a service that never finishes.
 */
#include "src/lib/catalog/catalog_service_factory.h"

#include "sdk/clients/ledra/ledra_client.h"
#include "sdk/clients/ledra/ledra_requests.h"
#include "sdk/clients/ledra/ledra_results.h"
#include "sdk/core/client/core_errors.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/testing/scripted_ledra_api_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace LedraModel = Zuro::Ledra::Model;
using Zuro::Client::CoreErrors;
using Zuro::Client::ZUROError;

// Builds a successful answer; an empty next leaves the token unset, which marks the last page.
Zuro::Ledra::GetCatalogsOutcome Page(const std::vector<std::string>& ids, const std::string& next) {
    std::vector<LedraModel::Catalog> catalogs;
    for (const std::string& id : ids) catalogs.push_back(LedraModel::Catalog().WithCatalogId(id));
    LedraModel::GetCatalogsResult result;
    result.SetCatalogList(catalogs);
    if (!next.empty()) result.SetNextToken(next);
    return Zuro::Ledra::GetCatalogsOutcome(result);
}

TEST(LedraSubCatalogsTest, ResolvedNamesDropTheAccountNumber) {
    EXPECT_EQ(ResolveLedraCatalogName("123456789012:remote/sales"), "remote/sales");
    EXPECT_EQ(ResolveLedraCatalogName("remote/sales"), "remote/sales");
    // An id with nothing after the colon gives an empty name, which the listing then leaves out.
    EXPECT_EQ(ResolveLedraCatalogName("123456789012:"), "");
}

TEST(LedraSubCatalogsTest, EveryPageIsListedRecursively) {
    testing_support::ScriptedLedraApiClient client;
    std::vector<LedraModel::GetCatalogsRequest> sent;
    client.get_catalogs = [&](const LedraModel::GetCatalogsRequest& request) {
        sent.push_back(request);
        // The three ids are one with a number before the colon, one whose name is empty and one
        // without a colon; only two entries may come of them.
        if (sent.size() == 1) return Page({"1:remote/a", "1:", "remote/b"}, "p2");
        // An empty page with a token is not the end: the listing must go on to p3 to find
        // remote/c.
        if (sent.size() == 2) return Page({}, "p3");
        return Page({"1:remote/c"}, "");
    };
    const std::vector<CatalogEntry> catalogs = CatalogServiceFactory::RetrieveLedraSubCatalogs(client);
    EXPECT_EQ(catalogs,
              (std::vector<CatalogEntry>{{"remote/a", "LEDRA"}, {"remote/b", "LEDRA"}, {"remote/c", "LEDRA"}}));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_TRUE(sent[0].GetRecursive());
    EXPECT_FALSE(sent[0].NextTokenHasBeenSet());
    EXPECT_FALSE(sent[0].ParentCatalogIdHasBeenSet());
    // The third request carries the token of the second answer, so tokens are passed on page by
    // page.
    EXPECT_EQ(sent[2].GetNextToken(), "p3");
}

TEST(LedraSubCatalogsTest, ADenialKeepsWhatEarlierPagesListed) {
    testing_support::ScriptedLedraApiClient client;
    int calls = 0;
    client.get_catalogs = [&](const LedraModel::GetCatalogsRequest&) {
        if (++calls == 1) return Page({"1:remote/a"}, "p2");
        // The second page is refused, after the first has already delivered an entry.
        return Zuro::Ledra::GetCatalogsOutcome(
            ZUROError<CoreErrors>(CoreErrors::ACCESS_DENIED, "AccessDeniedException", "no", 0));
    };
    EXPECT_EQ(CatalogServiceFactory::RetrieveLedraSubCatalogs(client),
              (std::vector<CatalogEntry>{{"remote/a", "LEDRA"}}));
    // The refused request is not repeated.
    EXPECT_EQ(calls, 2);
}

TEST(LedraSubCatalogsTest, OtherFailuresAreClientErrors) {
    testing_support::ScriptedLedraApiClient client;
    client.get_catalogs = [](const LedraModel::GetCatalogsRequest&) {
        return Zuro::Ledra::GetCatalogsOutcome(
            ZUROError<CoreErrors>(static_cast<CoreErrors>(153), "InternalServiceException", "down", 0));
    };
    try {
        CatalogServiceFactory::RetrieveLedraSubCatalogs(client);
        // Reached only if nothing was thrown; without it the test would pass on a silent return.
        FAIL() << "no failure";
    } catch (const SqlException& error) {
        EXPECT_EQ(error.GetSqlState(), "HY000");
        EXPECT_EQ(std::string(error.what()),
                  "[VelarinLumara][LedraClientError]: ExceptionName: InternalServiceException, ErrorType: 153, "
                  "ExceptionMessage: down");
    }
}

// A service that never stops answering empty pages with a token must not hold the process-wide catalog
// listing, and every statement waiting on it, forever.
TEST(LedraSubCatalogsTest, EndlessEmptyPagesAreGivenUpOn) {
    testing_support::ScriptedLedraApiClient client;
    int calls = 0;
    client.get_catalogs = [&](const LedraModel::GetCatalogsRequest&) {
        ++calls;
        // The token changes with each call, so it is the count of empty pages, not a repeated
        // token, that has to end the listing.
        return calls == 1 ? Page({"1:remote/a"}, "more") : Page({}, "more" + std::to_string(calls));
    };
    EXPECT_EQ(CatalogServiceFactory::RetrieveLedraSubCatalogs(client),
              (std::vector<CatalogEntry>{{"remote/a", "LEDRA"}}));
    // One page with an entry, then 2000 empty ones in a row before the listing gives up.
    EXPECT_EQ(calls, 2001);
}

}  // namespace
