/*
 * Checks the catalog page sources against a scripted catalog service and a counted sub-catalog
 * function, with no network access. The fixture builds new sources for each call from settings,
 * credentials and failure flags that a test changes between calls. Most caching tests then compare
 * call counters, since a cached page and a freshly loaded one hold the same catalogs. The
 * remaining tests cover tolerated sub-catalog failures, the single-catalog settings and the choice
 * between direct table lookup and listing.
 */
#include "src/lib/catalog/catalog_page_sources.h"

#include "sdk/core/auth/zuro_credentials_provider.h"
#include "src/lib/catalog/catalog_service.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/testing/scripted_catalog_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {

using Credentials = Zuro::Auth::ZUROCredentials;
using testing_support::ScriptedCatalogService;

// GoogleTest creates a new fixture object for each test, so counters, settings and the cache start
// afresh. Expected counts can therefore be absolute unless a test repeats a scenario within
// itself.
class CatalogSources : public ::testing::Test {
protected:
    CatalogSources() {
        settings.Set("ZuroRegion", "eu-north-9");
        settings.Set("Workgroup", "primary");
        // Every test gets an identity of its own in whatever cache it uses.
        credentials = std::make_shared<Zuro::Auth::SimpleZUROCredentialsProvider>(
            Credentials("AKID", "secret", ::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }

    // Every call returns separate sources over the same fixture state, much as separate statements
    // of one connection would. Anything shared between two calls must come from the cache, not
    // from the sources object.
    CatalogPageSources Sources(CatalogListingCache* listing_cache = nullptr) {
        CatalogConnectionView view;
        view.catalog_service = &service;
        view.settings = &settings;
        // The lambdas read the fixture when they are called, not when they are made, so a test may
        // change the failure flag, the sub-catalogs or the credentials at any time. The counter
        // goes up before the failure is raised, so failed enumerations are counted as well.
        view.list_sub_catalogs = [this] {
            ++sub_catalog_calls;
            if (sub_catalog_failure) ThrowSqlException("[VelarinLumara][LedraClientError]: boom", "HY000");
            return sub_catalogs;
        };
        view.credentials_provider = [this]() -> std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> {
            return credentials;
        };
        // The fixture's own cache stands in for a null argument, because the constructor would
        // replace null with the process-wide cache and let tests affect each other.
        view.cache = listing_cache == nullptr ? &cache : listing_cache;
        return CatalogPageSources(view);
    }

    static std::vector<std::string> Names(const std::vector<CatalogEntry>& entries) {
        std::vector<std::string> names;
        for (const auto& entry : entries) names.push_back(entry.first);
        return names;
    }

    ScriptedCatalogService service;
    ConnectionSettings settings;
    std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> credentials;
    std::vector<CatalogEntry> sub_catalogs = {{"lake", "LEDRA"}};
    bool sub_catalog_failure = false;
    // Atomic because the threaded test runs the enumeration on a worker thread.
    std::atomic<int> sub_catalog_calls{0};
    CatalogListingCache cache{kCatalogListingTimeToLiveMs};
    const CatalogParameters all_catalogs = GetCatalogParameters("%", "", "", "", "", false);
};

TEST_F(CatalogSources, CacheKeyTellsIdentitiesApartWithoutHoldingSecrets) {
    credentials = std::make_shared<Zuro::Auth::SimpleZUROCredentialsProvider>(Credentials("AKID", "s3cr3t", "t0ken"));
    settings.Set("EndpointOverride", "https://lumara.test");
    settings.Set("LedraEndpointOverride", "https://ledra.test");
    const std::string key = Sources().BuildCatalogListingCacheKey();
    // Searching backwards from position 0 can match only at the start, so 0 means that the key
    // begins with this text. The four settings and the access key id are readable; what follows is
    // checked only for the absence of the secrets.
    EXPECT_EQ(0u, key.rfind("eu-north-9\nprimary\nhttps://lumara.test\nhttps://ledra.test\nAKID\n", 0)) << key;
    EXPECT_EQ(std::string::npos, key.find("s3cr3t"));
    EXPECT_EQ(std::string::npos, key.find("t0ken"));

    // Changes one setting, builds the key and puts the old value back, so each comparison differs
    // from `key` in exactly one part.
    const auto key_with = [&](const char* setting, const char* value) {
        const std::string kept = settings.GetAsString(setting);
        settings.Set(setting, value);
        std::string changed = Sources().BuildCatalogListingCacheKey();
        settings.Set(setting, kept);
        return changed;
    };
    for (const char* setting : {"ZuroRegion", "Workgroup", "EndpointOverride", "LedraEndpointOverride"}) {
        EXPECT_NE(key, key_with(setting, "other")) << setting;
    }
    // Equal again after all the changes: the settings were restored, and the same inputs give the
    // same key.
    EXPECT_EQ(key, Sources().BuildCatalogListingCacheKey());
    // The session token changes alone here and the secret key alone below, which shows that each
    // of them affects the key although neither appears in it.
    credentials = std::make_shared<Zuro::Auth::SimpleZUROCredentialsProvider>(Credentials("AKID", "s3cr3t", "other"));
    EXPECT_NE(key, Sources().BuildCatalogListingCacheKey());
    credentials = std::make_shared<Zuro::Auth::SimpleZUROCredentialsProvider>(Credentials("AKID", "other", "t0ken"));
    EXPECT_NE(key, Sources().BuildCatalogListingCacheKey());
    credentials = nullptr;
    EXPECT_EQ("", Sources().BuildCatalogListingCacheKey());
}

TEST_F(CatalogSources, WithoutCachingEveryFirstPageAsksBothServices) {
    // The order matters: the second round drops the credentials for good, and the first is meant
    // to show that the setting alone keeps the cache out.
    for (const bool caching_on : {false, true}) {
        settings.Set("EnableConnectionCaching", caching_on ? "1" : "0");
        // With caching on, only the missing credentials provider keeps the cache out.
        if (caching_on) credentials = nullptr;
        // The counters run on through both rounds, so each round is measured from its own starting
        // point.
        const int before = service.catalog_calls;
        const int sub_before = sub_catalog_calls;
        for (int call = 0; call < 2; ++call) {
            const CatalogListingPage page = Sources().ListCatalogsPage(all_catalogs, "");
            EXPECT_EQ((std::vector<std::string>{"lumara"}), Names(page.query_catalogs));
            EXPECT_EQ((std::vector<std::string>{"lake"}), Names(page.sub_catalogs));
        }
        // Two requests, two loads: nothing was kept from the first.
        EXPECT_EQ(before + 2, service.catalog_calls);
        EXPECT_EQ(sub_before + 2, sub_catalog_calls);
    }
}

TEST_F(CatalogSources, CachedFirstPageIsSharedByIdentityUntilItExpires) {
    settings.Set("EnableConnectionCaching", "1");
    Sources().ListCatalogsPage(all_catalogs, "");
    const CatalogListingPage again = Sources().ListCatalogsPage(all_catalogs, "");
    // The second request was answered from the cache, sub-catalogs included, so both counters stay
    // at one.
    EXPECT_EQ(1, service.catalog_calls);
    EXPECT_EQ(1, sub_catalog_calls);
    EXPECT_EQ((std::vector<std::string>{"lake"}), Names(again.sub_catalogs));

    // Another session token is another identity.
    credentials = std::make_shared<Zuro::Auth::SimpleZUROCredentialsProvider>(Credentials("AKID", "secret", "x"));
    Sources().ListCatalogsPage(all_catalogs, "");
    EXPECT_EQ(2, service.catalog_calls);

    // A listing whose lifetime is over is loaded anew.
    CatalogListingCache expiring(0);
    Sources(&expiring).ListCatalogsPage(all_catalogs, "");
    Sources(&expiring).ListCatalogsPage(all_catalogs, "");
    // With a lifetime of zero neither request finds a usable entry, so the two of them add two
    // calls to the earlier two.
    EXPECT_EQ(4, service.catalog_calls);
}

// Holds the service behind a gate so that the threads pile up on one key. A thread counts itself
// as arrived just before it asks, so some may ask only after the gate opens; they find the stored
// listing, and the count is one in either case.
TEST_F(CatalogSources, ThirtyTwoThreadsAskingForOneKeyMakeOneLoad) {
    settings.Set("EnableConnectionCaching", "1");
    service.CloseGate();
    constexpr int kThreads = 32;
    std::atomic<int> arrived{0};
    // Sized before the threads start, so each writes to its own element and the vector never
    // reallocates under them.
    std::vector<CatalogListingPage> pages(kThreads);
    std::vector<std::thread> threads;
    for (int index = 0; index < kThreads; ++index) {
        threads.emplace_back([&, index] {
            const CatalogPageSources sources = Sources();
            ++arrived;
            pages[index] = sources.ListCatalogsPage(all_catalogs, "");
        });
    }
    while (arrived < kThreads) std::this_thread::yield();
    // Opened before the joins, as a thread waiting on the gate could otherwise never finish.
    service.OpenGate();
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(1, service.catalog_calls);
    EXPECT_EQ(1, sub_catalog_calls);
    for (const CatalogListingPage& page : pages) {
        EXPECT_EQ((std::vector<std::string>{"lumara"}), Names(page.query_catalogs));
        EXPECT_EQ((std::vector<std::string>{"lake"}), Names(page.sub_catalogs));
    }
}

TEST_F(CatalogSources, FailedLoadIsNotStored) {
    settings.Set("EnableConnectionCaching", "1");
    service.fail_catalogs = true;
    EXPECT_THROW(Sources().ListCatalogsPage(all_catalogs, ""), SqlException);
    // The query service is asked first, so its failure ends the load before any sub-catalog is
    // enumerated.
    EXPECT_EQ(0, sub_catalog_calls);
    service.fail_catalogs = false;
    Sources().ListCatalogsPage(all_catalogs, "");
    Sources().ListCatalogsPage(all_catalogs, "");
    // One call failed, the next loaded the listing and the third was served from the cache. A
    // stored failure would have kept the count at one, and a listing that was not stored would
    // have raised it to three.
    EXPECT_EQ(2, service.catalog_calls);
}

// The first page carries the token "t2", so the cache must not keep it, and a second request for
// that page loads both listings again.
TEST_F(CatalogSources, ListingOfSeveralPagesIsNeverStoredAndContinuesWithoutTheCatalogService) {
    settings.Set("EnableConnectionCaching", "1");
    service.catalog_pages = {{"", {{{"a", "LUMARA"}}, "t2"}}, {"t2", {{{"b", "LUMARA"}}, ""}}};
    const CatalogListingPage first = Sources().ListCatalogsPage(all_catalogs, "");
    EXPECT_EQ("t2", first.next_token);
    Sources().ListCatalogsPage(all_catalogs, "");
    // Two first-page requests gave two enumerations. The count is checked again after the
    // continuation page to show that this one adds none.
    EXPECT_EQ(2, sub_catalog_calls);

    const CatalogListingPage second = Sources().ListCatalogsPage(all_catalogs, "t2");
    EXPECT_EQ((std::vector<std::string>{"b"}), Names(second.query_catalogs));
    EXPECT_TRUE(second.sub_catalogs.empty());
    EXPECT_EQ("", second.next_token);
    EXPECT_EQ(2, sub_catalog_calls);
    // Two loads of the first page and one of the page behind "t2".
    EXPECT_EQ(3, service.catalog_calls);
}

// Runs requests against a listing that holds "Sales" and "my_cat" while the sub-catalogs fail.
// Only a request that can mean one catalog, and whose catalog is listed, may succeed.
TEST_F(CatalogSources, SubCatalogFailureIsToleratedOnlyForOneListedCatalog) {
    settings.Set("EnableConnectionCaching", "1");
    sub_catalog_failure = true;
    service.catalog_pages = {{"", {{{"Sales", "LUMARA"}, {"my_cat", "LUMARA"}}, ""}}};
    struct Case {
        const char* catalog;
        bool metadata_id;
        bool tolerated;
    };
    // The underscore cases differ only in the escape: "my\_cat" names one catalog and is
    // tolerated, while a bare "my_cat" is a pattern that could match others and gets the error,
    // although a catalog of that very name is listed. "missing" names one catalog, but no page
    // lists it.
    const Case cases[] = {
        {"%", false, false},   {"", false, false},        {"sal%", false, false},    {"sales", false, true},
        {"SALES", true, true}, {"my\\_cat", false, true}, {"missing", false, false}, {"my_cat", false, false},
    };
    for (const Case& c : cases) {
        const CatalogParameters parameters = GetCatalogParameters(c.catalog, "", "", "", "", c.metadata_id);
        if (c.tolerated) {
            const CatalogListingPage page = Sources().ListCatalogsPage(parameters, "");
            EXPECT_TRUE(page.sub_catalogs.empty()) << c.catalog;
            // Both catalogs remain: tolerating the failure does not narrow the page to the
            // requested one.
            EXPECT_EQ(2u, page.query_catalogs.size()) << c.catalog;
        } else {
            EXPECT_THROW(Sources().ListCatalogsPage(parameters, ""), SqlException) << c.catalog;
        }
    }
    // Never stored: every request enumerated the sub-catalogs again.
    EXPECT_EQ(static_cast<int>(std::size(cases)), sub_catalog_calls);
}

// The request itself asks for "%", yet the failure can be tolerated because in single-catalog mode
// the Catalog setting names the one catalog that counts.
TEST_F(CatalogSources, SubCatalogFailureReadsFurtherPagesForTheSingleCatalog) {
    sub_catalog_failure = true;
    settings.Set("UseSingleCatalogAndSchema", "1");
    service.catalog_pages = {
        {"", {{{"a", "LUMARA"}}, "t2"}}, {"t2", {{{"b", "LUMARA"}}, "t3"}}, {"t3", {{{"Wanted", "LUMARA"}}, ""}}};
    settings.Set("Catalog", "wanted");
    const CatalogListingPage page = Sources().ListCatalogsPage(all_catalogs, "");
    // The first token is the ordinary page request. The other two come from the search, which
    // stops at "t3" because "Wanted" matches the configured "wanted".
    EXPECT_EQ((std::vector<std::string>{"", "t2", "t3"}), service.catalog_tokens);
    // The page keeps its own catalogs and token; the extra pages only decided the failure.
    EXPECT_EQ((std::vector<std::string>{"a"}), Names(page.query_catalogs));
    EXPECT_EQ("t2", page.next_token);

    // No page lists this name, so the search runs to the empty token of the last page and raises
    // the enumeration's error.
    settings.Set("Catalog", "absent");
    EXPECT_THROW(Sources().ListCatalogsPage(all_catalogs, ""), SqlException);
}

TEST_F(CatalogSources, CatalogEntriesAndNames) {
    // "Lake" here comes from the query service, while the fixture supplies a sub-catalog "lake".
    // Names that differ only in case are not merged.
    service.catalog_pages = {{"", {{{"lumara", "LUMARA"}, {"Lake", "LUMARA"}}, "t2"}}};
    const PagedResult<CatalogEntry> entries = Sources().ListCatalogEntriesPage(all_catalogs, false, "", "");
    EXPECT_EQ((std::vector<std::string>{"lumara", "Lake", "lake"}), Names(entries.items));
    EXPECT_EQ("t2", entries.next_token);
    // The filter takes both spellings, one from each list, which shows that it runs after the
    // lists are joined.
    EXPECT_EQ((std::vector<std::string>{"Lake", "lake"}),
              Names(Sources().ListCatalogEntriesPage(all_catalogs, true, "LAKE", "").items));
    EXPECT_EQ((std::vector<std::string>{"lumara", "Lake", "lake"}),
              Sources().ListCatalogNamesPage(all_catalogs, "").items);

    settings.Set("UseSingleCatalogAndSchema", "1");
    settings.Set("Catalog", "Configured");
    const int calls = service.catalog_calls;
    const PagedResult<std::string> names = Sources().ListCatalogNamesPage(all_catalogs, "");
    EXPECT_EQ((std::vector<std::string>{"Configured"}), names.items);
    EXPECT_EQ("", names.next_token);
    // The configured name was returned without any further call to the service.
    EXPECT_EQ(calls, service.catalog_calls);
}

TEST_F(CatalogSources, SchemasUnderTheSingleCatalogSettingKeepOnlyTheConfiguredSchema) {
    service.schemas["c"] = {"Default", "sales", "other"};
    EXPECT_EQ(3u, Sources().ListSchemasPage("c", "").items.size());
    settings.Set("UseSingleCatalogAndSchema", "1");
    settings.Set("Schema", "");
    // An empty setting falls back to "default", which matches "Default"; the result keeps the
    // service's spelling.
    EXPECT_EQ((std::vector<std::string>{"Default"}), Sources().ListSchemasPage("c", "").items);
    settings.Set("Schema", "SALES");
    EXPECT_EQ((std::vector<std::string>{"sales"}), Sources().ListSchemasPage("c", "").items);
    settings.Set("Schema", "none");
    // Nothing on the page matches, yet the token has to survive, or a configured schema on a later
    // page would never be reached.
    service.schema_next_token = "more";
    const PagedResult<std::string> empty = Sources().ListSchemasPage("c", "");
    EXPECT_TRUE(empty.items.empty());
    EXPECT_EQ("more", empty.next_token);
}

// The scripted "t1" has a column, but the pairs returned have room only for name and type; the
// flag shows that the service was not asked for columns in the first place.
TEST_F(CatalogSources, TablesPageListsWithoutColumns) {
    service.listed_tables = {{"t1", "TABLE", {{"a", "int"}}}, {"v1", "VIRTUAL_VIEW", {}}};
    const auto page = Sources().TablesSource()("c", "LUMARA", "s", "t%", "");
    EXPECT_FALSE(service.last_listing_with_columns);
    ASSERT_EQ(2u, page.items.size());
    EXPECT_EQ((std::pair<std::string, std::string>{"v1", "VIRTUAL_VIEW"}), page.items[1]);
}

TEST(CatalogDirectLookup, IsForThreePlainNamesInPatternMode) {
    struct Case {
        const char* catalog;
        const char* schema;
        const char* table;
        bool metadata_id;
        bool single;
        bool direct;
    };
    // The first two rows are looked up directly. Each later row breaks one condition: identifier
    // mode, single-catalog mode, an empty schema, or a wildcard in the table, the schema or the
    // catalog.
    const Case cases[] = {
        {"c", "s", "t", false, false, true},   {"c", "s", "my\\_table", false, false, true},
        {"c", "s", "t", true, false, false},   {"c", "s", "t", false, true, false},
        {"c", "", "t", false, false, false},   {"c", "s", "t%", false, false, false},
        {"c", "s_", "t", false, false, false}, {"%", "s", "t", false, false, false},
    };
    for (const Case& c : cases) {
        const CatalogParameters parameters = GetCatalogParameters(c.catalog, c.schema, c.table, "", "", c.metadata_id);
        EXPECT_EQ(c.direct, UsesDirectTableLookup(parameters, c.single))
            << c.catalog << "." << c.schema << "." << c.table;
    }
    // SQLColumns' catalog is a name: its "_" is no wildcard, and an empty one (every catalog) is no name.
    EXPECT_TRUE(UsesDirectTableLookup(GetColumnsParameters("my_cat", "s", "t", "", false), false));
    EXPECT_FALSE(UsesDirectTableLookup(GetColumnsParameters("", "s", "t", "", false), false));
    EXPECT_EQ("my_table", UnescapeSearchPattern("my\\_table"));
    // An escaped backslash becomes a single one. In the next check a backslash at the very end has
    // nothing to escape and is kept.
    EXPECT_EQ("a\\b", UnescapeSearchPattern("a\\\\b"));
    EXPECT_EQ("end\\", UnescapeSearchPattern("end\\"));
}

// The request holds the escaped pattern, while the scripted table is stored under the plain name,
// so the lookup succeeds only if the escape is removed first.
TEST_F(CatalogSources, DirectLookupAnswersOneTableAndEndsTheSchema) {
    service.tables["c.s.my_table"] = {"my_table", "TABLE", {{"id", "int"}, {"name", "string"}}};
    const CatalogParameters parameters = GetCatalogParameters("c", "s", "my\\_table", "%", "", false);
    const TablesWithColumnsFetch fetch = Sources().TablesWithColumnsSource(parameters, true);
    const PagedResult<TableWithColumns> page = fetch("c", "LUMARA", "s", parameters.table_pattern, "");
    EXPECT_EQ("my_table", service.last_looked_up_table);
    // The lookup replaced the listing altogether, and the empty token at the end tells the reader
    // not to ask for more of this schema.
    EXPECT_EQ(0, service.table_listings);
    ASSERT_EQ(1u, page.items.size());
    EXPECT_EQ(2u, page.items[0].columns.size());
    EXPECT_EQ("", page.next_token);
}

TEST_F(CatalogSources, FailedOrEmptyDirectLookupFallsBackToTheListing) {
    service.listed_tables = {{"t", "TABLE", {{"id", "int"}}}};
    service.tables["c.s.empty"] = {"empty", "TABLE", {}};
    // Each call asks for a first page with direct lookup on, so the lookup is tried before the
    // listing. The scripted listing holds one table whichever name was asked for, so a single item
    // shows that the answer came from there.
    const auto listing_for = [&](const char* table, bool fail) {
        service.fail_table_lookup = fail;
        const CatalogParameters parameters = GetCatalogParameters("c", "s", table, "", "", false);
        return Sources().TablesWithColumnsSource(parameters, true)("c", "LUMARA", "s", table, "");
    };
    EXPECT_EQ(1u, listing_for("missing", true).items.size());
    // This lookup itself succeeds, but the table has no columns, and that sends the request to the
    // listing as well.
    EXPECT_EQ(1u, listing_for("empty", false).items.size());
    EXPECT_EQ(2, service.table_lookups);
    EXPECT_EQ(2, service.table_listings);
    EXPECT_TRUE(service.last_listing_with_columns);

    // A continuation page, or a request that is not a direct one, only lists.
    const CatalogParameters parameters = GetCatalogParameters("c", "s", "t", "", "", false);
    // The token alone rules out a lookup here, and the flag alone does so in the next call. Both
    // go straight to the listing, which raises its count from two to four and leaves the lookups
    // at two.
    Sources().TablesWithColumnsSource(parameters, true)("c", "LUMARA", "s", "t", "next");
    Sources().TablesWithColumnsSource(parameters, false)("c", "LUMARA", "s", "t", "");
    EXPECT_EQ(2, service.table_lookups);
    EXPECT_EQ(4, service.table_listings);
}

}  // namespace
