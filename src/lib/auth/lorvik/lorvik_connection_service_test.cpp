/*
 * Tests how the connection service turns a project's connections into credentials: it lists them,
 * picks one by workgroup, reads that one with its secret and either returns the credentials or
 * throws a "[LORVIK] " text. A scripted client answers the listing and the read from memory and
 * records every request, so the tests check the number and contents of calls as well as the
 * result. The fixture holds that client and an id cache, and builds services over both. Each test
 * scripts the client first, then runs a service, then looks at the recorded requests and sometimes
 * at what the cache still holds.
 */
#include "src/lib/auth/lorvik/lorvik_connection_service.h"

#include "sdk/clients/meridel/meridel_client.h"
#include "sdk/clients/meridel/meridel_requests.h"
#include "sdk/clients/meridel/meridel_results.h"
#include "sdk/clients/meridel/meridel_shapes.h"
#include "sdk/core/auth/zuro_credentials.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "src/lib/service_clients/zuro_sdk_init.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using Zuro::Meridel::GetConnectionOutcome;
using Zuro::Meridel::ListConnectionsOutcome;
using Zuro::Meridel::MeridelError;
using Zuro::Meridel::Model::ConnectionSummary;
using Zuro::Meridel::Model::ConnectionType;

// A connection summary; each text of `endpoint_workgroups` is one physical endpoint, "-" one without the
// "workgroup" property.
ConnectionSummary Summary(const std::string& id, const std::vector<std::string>& endpoint_workgroups = {}) {
    // With no endpoint texts this stays empty and the document gets an empty "physicalEndpoints"
    // array, not a missing one. Ids and workgroups are pasted in without escaping, so they must
    // not hold quotes or backslashes.
    std::string endpoints;
    for (const std::string& work_group : endpoint_workgroups) {
        if (!endpoints.empty()) endpoints += ",";
        // The concatenation binds tighter than the conditional, so the workgroup and its closing
        // braces belong to the second branch alone. {"-", "primary"} gives two objects, the first
        // with just the "other" property and the second with "workgroup":"primary".
        endpoints += work_group == "-"
                         ? R"({"ledraConnection":{"lumaraProperties":{"other":"x"}}})"
                         : R"({"ledraConnection":{"lumaraProperties":{"workgroup":")" + work_group + "\"}}}";
    }
    const Zuro::Utils::Json::JsonValue document(R"({"connectionId":")" + id +
                                                R"(","type":"LUMARA","physicalEndpoints":[)" + endpoints + "]}");
    return ConnectionSummary(document.View());
}

// Type, name and message are separate because the tests tell them apart: the type or the name
// marks an error as not found, while the message is what ends up in the expected text.
MeridelError ServiceError(Zuro::Client::CoreErrors type, const std::string& name, const std::string& message) {
    return MeridelError(type, name, message, 0);
}

// Not found by both type and name; kEntityNotFound further down covers the error that says so by
// its name alone.
MeridelError NotFound() {
    return ServiceError(Zuro::Client::CoreErrors::RESOURCE_NOT_FOUND, "ResourceNotFoundException", "Connection gone");
}

// The defaults give a usable connection. An empty key id or secret, or another type, produces the
// answers that the service must refuse.
Zuro::Meridel::Model::GetConnectionResult LumaraConnection(const std::string& access_key_id = "SKIDCONN",
                                                           const std::string& secret = "connection secret",
                                                           ConnectionType type = ConnectionType::LUMARA) {
    Zuro::Meridel::Model::ConnectionCredentials issued;
    issued.SetAccessKeyId(access_key_id);
    issued.SetSecretAccessKey(secret);
    issued.SetSessionToken("connection token");
    // A fixed time, so that the expiration can be compared as exact text after it has passed
    // through the service.
    issued.SetExpiration(Zuro::Utils::DateTime("2031-05-06T07:08:09Z", Zuro::Utils::DateFormat::ISO_8601));
    Zuro::Meridel::Model::GetConnectionResult result;
    result.SetType(type);
    result.SetConnectionCredentials(issued);
    return result;
}

// Region and endpoint appear as the first two lines of the client identity, which
// ClientIdentityHoldsNoSecret compares literally. The loopback endpoint keeps a call that is not
// overridden below on this machine.
Zuro::Client::ClientConfiguration LocalConfiguration() {
    Zuro::Client::ClientConfiguration configuration(true, "legacy", true);
    configuration.region = "us-west-2";
    configuration.endpointOverride = "https://127.0.0.1:9";
    return configuration;
}

// The data-governance service as a script: listing pages by the token that asks for them, and per connection
// id the answers of GetConnection in turn (the last one repeats; an id without answers is not found).
class ScriptedMeridel : public Zuro::Meridel::MeridelClient {
public:
    ScriptedMeridel() : MeridelClient(Zuro::Auth::ZUROCredentials("AKIDBASE", "base secret"), LocalConfiguration()) {}

    // The empty token stands for the first page. SetPage("", {a}, "t2") followed by SetPage("t2",
    // {b}) scripts a listing of two pages; setting the same token again replaces its page.
    void SetPage(const std::string& token, std::vector<ConnectionSummary> items, const std::string& next = "") {
        Zuro::Meridel::Model::ListConnectionsResult page;
        page.SetItems(std::move(items));
        // The last page leaves the token unset instead of setting an empty one.
        if (!next.empty()) page.SetNextToken(next);
        pages_[token] = page;
    }
    // Replaces whatever answers the id had. An empty list behaves like an id that was never
    // scripted.
    void SetConnection(const std::string& id, std::vector<GetConnectionOutcome> answers) {
        connections_[id] = std::move(answers);
    }

    ListConnectionsOutcome ListConnections(const Zuro::Meridel::Model::ListConnectionsRequest& request) const override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before the lookup, so refused requests count too.
        list_requests.push_back(request);
        // A request without a token is looked up under the empty string, where SetPage keeps the
        // first page.
        const auto page = pages_.find(request.NextTokenHasBeenSet() ? request.GetNextToken() : "");
        if (page == pages_.end()) {
            // A token without a page is refused instead of answered with an empty page, so a wrong
            // token shows up as an error and cannot pass for the end of the listing.
            return ServiceError(Zuro::Client::CoreErrors::VALIDATION, "ValidationException", "bad token");
        }
        // The page stays in the map, so the same token can be asked for again; the test of the
        // looping listing scripts its pages that way.
        return page->second;
    }

    GetConnectionOutcome GetConnection(const Zuro::Meridel::Model::GetConnectionRequest& request) const override {
        std::lock_guard<std::mutex> lock(mutex_);
        get_requests.push_back(request);
        auto found = connections_.find(request.GetIdentifier());
        if (found == connections_.end() || found->second.empty()) return NotFound();
        // Copied before the erase below, which destroys the front element.
        GetConnectionOutcome answer = found->second.front();
        // Answers are used up only while more than one is left: {A, B} gives A, then B for every
        // later call, and a single answer repeats from the start.
        if (found->second.size() > 1) found->second.erase(found->second.begin());
        return answer;
    }

    // Mutable because the overrides that append to them are const. Tests read them directly,
    // without the lock, once the service call has returned.
    mutable std::vector<Zuro::Meridel::Model::ListConnectionsRequest> list_requests;
    mutable std::vector<Zuro::Meridel::Model::GetConnectionRequest> get_requests;

private:
    // Taken by the two overrides only. Pages and connections are therefore scripted before a
    // service starts to use the client.
    mutable std::mutex mutex_;
    std::map<std::string, Zuro::Meridel::Model::ListConnectionsResult> pages_;
    // Mutable because GetConnection uses up answers; a listing changes no page, so pages_ needs no
    // such mark.
    mutable std::map<std::string, std::vector<GetConnectionOutcome>> connections_;
};

// googletest builds a new fixture for every test and every parameter, so recorded requests,
// scripts and cached ids never carry over from one case to the next.
class LorvikConnectionServiceTest : public ::testing::Test {
protected:
    // The default identity has the layout of BuildClientIdentity with an empty endpoint line.
    // Domain and project are fixed, so two services from here share a cache key when identity and
    // workgroup are equal. Without `cached` the service gets a null cache and has to list for
    // itself.
    LorvikConnectionServiceImpl Service(const std::string& work_group, bool cached,
                                        const std::string& identity = "us-west-2\n\nAKIDBASE\n1") {
        return LorvikConnectionServiceImpl(meridel_, identity, "dzd_1", "project-1", work_group,
                                           cached ? &cache_ : nullptr);
    }

    // The credentials' access key id, or the error's text.
    static std::string Outcome(LorvikConnectionServiceImpl& service) {
        // Success and failure are folded into one string, which lets a table of cases state either
        // outcome in a single `expected` field.
        try {
            return service.GetConnectionCredentials().GetZUROAccessKeyId();
        } catch (const std::exception& error) {
            return error.what();
        }
    }

    // Declared first, so it is constructed before the client and destroyed after it.
    ZuroSdkInitializer sdk_;
    std::shared_ptr<ScriptedMeridel> meridel_ = std::make_shared<ScriptedMeridel>();
    // The fixture's own cache stands in for the process-wide one, which would carry ids from test
    // to test.
    LorvikConnectionIdCache cache_{300000};
};

// The name becomes part of the googletest name, so it must be unique and made of letters and
// digits.
struct ChoiceCase {
    const char* name;
    std::vector<ConnectionSummary> connections;
    // Empty means that no workgroup is configured.
    std::string work_group;
    std::string expected;  // the chosen id, or the error's text
};

// The fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ChoosingTheConnection : public LorvikConnectionServiceTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ChoosingTheConnection, FollowsTheWorkgroupProperty) {
    const ChoiceCase& choice = GetParam();
    meridel_->SetPage("", choice.connections);
    // Every id gets its own access key id, so the returned credentials show which connection was
    // read. Ids that a case does not list are scripted as well, which makes a wrong choice appear
    // as another key and not as a not-found error.
    for (const char* id : {"c1", "c2", "c3"}) meridel_->SetConnection(id, {LumaraConnection(std::string("KEY-") + id)});
    LorvikConnectionServiceImpl service = Service(choice.work_group, false);
    EXPECT_EQ(Outcome(service), choice.expected);
}

// A lone connection is taken without looking at its workgroup. Among several, exactly one must
// match, with letter case counting; no match, two matches or no configured workgroup are errors. A
// connection's workgroup comes from its first endpoint that has the property. So {"-", "primary"}
// reads as "primary", because the first endpoint is skipped, while {"other", "primary"} reads as
// "other" and does not match, which leaves c2 as the single match in that case.
INSTANTIATE_TEST_SUITE_P(
    Connections, ChoosingTheConnection,
    ::testing::Values(
        ChoiceCase{"SingleIsTakenWhateverItsWorkgroup", {Summary("c1", {"other"})}, "primary", "KEY-c1"},
        ChoiceCase{"SingleWithoutWorkgroupSetting", {Summary("c1")}, "", "KEY-c1"},
        ChoiceCase{"OneOfThreeMatches",
                   {Summary("c1", {"other"}), Summary("c2", {"primary"}), Summary("c3")},
                   "primary",
                   "KEY-c2"},
        ChoiceCase{"SecondEndpointCarriesTheWorkgroup",
                   {Summary("c1", {"-", "primary"}), Summary("c2", {"other"})},
                   "primary",
                   "KEY-c1"},
        ChoiceCase{"FirstEndpointWithThePropertyDecides",
                   {Summary("c1", {"other", "primary"}), Summary("c2", {"primary"})},
                   "primary",
                   "KEY-c2"},
        ChoiceCase{"TwoOfThreeMatch",
                   {Summary("c1", {"primary"}), Summary("c2", {"primary"}), Summary("c3", {"other"})},
                   "primary",
                   "[LORVIK] Multiple Lumara connections match workgroup 'primary' in project project-1"},
        ChoiceCase{"NoneMatches",
                   {Summary("c1", {"other"}), Summary("c2", {"-"}), Summary("c3")},
                   "primary",
                   "[LORVIK] No Lumara connection matching workgroup 'primary' in project project-1"},
        ChoiceCase{"LetterCaseCounts",
                   {Summary("c1", {"Primary"}), Summary("c2", {"PRIMARY"})},
                   "primary",
                   "[LORVIK] No Lumara connection matching workgroup 'primary' in project project-1"},
        ChoiceCase{"SeveralWithoutWorkgroupSetting",
                   {Summary("c1", {"primary"}), Summary("c2", {"other"})},
                   "",
                   "[LORVIK] Multiple Lumara connections found for project project-1. Specify Workgroup to select "
                   "which connection to use."},
        ChoiceCase{"EmptyProject", {}, "primary", "[LORVIK] No Lumara connections found for project project-1"}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST_F(LorvikConnectionServiceTest, PagesAreJoinedInOrderAndEachRequestNamesTheProjectsLumaraConnections) {
    meridel_->SetPage("", {Summary("c1", {"a"})}, "t2");
    meridel_->SetPage("t2", {Summary("c2", {"b"}), Summary("c3", {"primary"})}, "t3");
    meridel_->SetPage("t3", {Summary("c4", {"c"})});

    // No cache is involved, and the listing is called directly, so no choice by workgroup takes
    // place and all four connections come back.
    LorvikConnectionServiceImpl service = Service("primary", false);
    std::vector<std::string> ids;
    for (const auto& connection : service.ListAllLumaraConnections()) ids.push_back(connection.GetConnectionId());

    EXPECT_EQ(ids, (std::vector<std::string>{"c1", "c2", "c3", "c4"}));
    // Stops the test here if the count is off, because the lines below index into the vector.
    ASSERT_EQ(meridel_->list_requests.size(), 3u);
    // The first request must leave the token unset, not send an empty one.
    EXPECT_FALSE(meridel_->list_requests[0].NextTokenHasBeenSet());
    EXPECT_EQ(meridel_->list_requests[1].GetNextToken(), "t2");
    EXPECT_EQ(meridel_->list_requests[2].GetNextToken(), "t3");
    // Domain, project and type have to be repeated on every page request, not just on the first;
    // the page size is left to the service.
    for (const auto& request : meridel_->list_requests) {
        EXPECT_EQ(request.GetDomainIdentifier(), "dzd_1");
        EXPECT_EQ(request.GetProjectIdentifier(), "project-1");
        EXPECT_EQ(request.GetType(), ConnectionType::LUMARA);
        EXPECT_FALSE(request.MaxResultsHasBeenSet());
    }
}

TEST_F(LorvikConnectionServiceTest, ListingStopsOnARepeatedTokenAndAfterThePageLimit) {
    // t1 -> t2 -> t1: the service would hand the same two pages out for ever.
    meridel_->SetPage("", {Summary("c1")}, "t1");
    meridel_->SetPage("t1", {Summary("c2")}, "t2");
    // The requests ask for the first page, t1 and t2. The third answer names t1 again, so the
    // listing ends there with an error, and the connections gathered so far are not used.
    meridel_->SetPage("t2", {Summary("c3")}, "t1");
    LorvikConnectionServiceImpl looping = Service("", false);
    EXPECT_EQ(Outcome(looping),
              "[LORVIK] ListConnections returned a page token it had already returned for project project-1; "
              "the listing was stopped");
    // Three, not four: the repeated token is noticed before it is sent again.
    EXPECT_EQ(meridel_->list_requests.size(), 3u);

    // Always a new token: cut off after the limit.
    meridel_->list_requests.clear();
    // Replaces the first page of the loop above, so its t1 and t2 pages can no longer be reached.
    // The pages are empty because the limit counts pages, not connections.
    meridel_->SetPage("", {}, "p1");
    // Scripts five pages more than the limit, so that a listing running past it would get further
    // pages and not the "bad token" refusal.
    for (int page = 1; page <= LorvikConnectionServiceImpl::kMaxListPages + 5; ++page) {
        meridel_->SetPage("p" + std::to_string(page), {}, "p" + std::to_string(page + 1));
    }
    LorvikConnectionServiceImpl endless = Service("", false);
    EXPECT_EQ(Outcome(endless),
              "[LORVIK] ListConnections returned more than 100 pages for project project-1; the "
              "listing was stopped");
    // The first page counts too: the 100 requests are the one without a token and those for p1 to
    // p99. The answer for p99 still names p100, which is never asked for.
    EXPECT_EQ(meridel_->list_requests.size(), static_cast<size_t>(LorvikConnectionServiceImpl::kMaxListPages));
}

TEST_F(LorvikConnectionServiceTest, ListingFailureNamesTheServiceMessage) {
    LorvikConnectionServiceImpl service = Service("", false);  // no page for the first token: a refusal
    // Only the message of the service error is carried into the text; its exception name is not.
    EXPECT_EQ(Outcome(service), "[LORVIK] ListConnections failed: bad token");
}

TEST_F(LorvikConnectionServiceTest, ReadsTheConnectionWithItsSecretAndHandsBackItsCredentials) {
    meridel_->SetPage("", {Summary("c1")});
    meridel_->SetConnection("c1", {LumaraConnection()});
    LorvikConnectionServiceImpl service = Service("", false);

    const Zuro::Auth::ZUROCredentials credentials = service.GetConnectionCredentials();

    EXPECT_EQ(credentials.GetZUROAccessKeyId(), "SKIDCONN");
    EXPECT_EQ(credentials.GetZUROSecretKey(), "connection secret");
    EXPECT_EQ(credentials.GetSessionToken(), "connection token");
    EXPECT_EQ(credentials.GetExpiration().ToGmtString(Zuro::Utils::DateFormat::ISO_8601), "2031-05-06T07:08:09Z");
    // The scripted answer carries no account id, and the service must not fill one in.
    EXPECT_TRUE(credentials.GetAccountId().empty());
    ASSERT_EQ(meridel_->get_requests.size(), 1u);
    const auto& request = meridel_->get_requests[0];
    EXPECT_EQ(request.GetDomainIdentifier(), "dzd_1");
    EXPECT_EQ(request.GetIdentifier(), "c1");
    // The flag must be both set and true.
    EXPECT_TRUE(request.WithSecretHasBeenSet() && request.GetWithSecret());

    // The object keeps the id it found: a second fetch reads the connection again without listing.
    service.GetConnectionCredentials();
    EXPECT_EQ(meridel_->list_requests.size(), 1u);
    // Only the id is kept in the object, not the credentials, so each fetch asks the service for
    // them again. The single scripted answer serves both calls.
    EXPECT_EQ(meridel_->get_requests.size(), 2u);
}

// One row describes the state before the fetch, the answers for the two ids, and what must be true
// afterwards. "stale" is the id tried first, "current" the one a renewed listing would find.
struct ConnectionAnswerCase {
    const char* name;
    bool cached;       // the process-wide cache on
    bool id_in_cache;  // an earlier connection already cached "stale" for the key
    std::vector<GetConnectionOutcome> answers_for_stale;
    std::vector<GetConnectionOutcome> answers_for_current;
    std::string expected;
    // Listings made by the fetch; 0 means that the cached id was used and kept.
    size_t listings;
    // Left empty in the cases that run without the cache, which skips the final check.
    std::optional<std::string> cached_afterwards;  // what the cache holds for the key at the end
};

class ConnectionAnswers : public LorvikConnectionServiceTest,
                          public ::testing::WithParamInterface<ConnectionAnswerCase> {};

TEST_P(ConnectionAnswers, OnlyANotFoundOfACachedIdIsResolvedAgainAndOnlyOnce) {
    const ConnectionAnswerCase& answer = GetParam();
    meridel_->SetConnection("stale", answer.answers_for_stale);
    meridel_->SetConnection("current", answer.answers_for_current);
    // Comes from a separate service with the same identity, domain, project and workgroup, so it
    // equals the key that the tested service will use.
    const std::string key = Service("primary", true).BuildCacheKey();
    if (answer.id_in_cache) {
        // The cache is still empty, so the fetch function runs and its result becomes the entry.
        cache_.GetOrFetch(key, [] { return std::string("stale"); });
        // The listing no longer knows "stale", as if that connection had been deleted and replaced
        // since the id was cached.
        meridel_->SetPage("", {Summary("current", {"primary"})});
    } else {
        // Here the listing itself yields "stale", so the id is fresh when GetConnection refuses
        // it.
        meridel_->SetPage("", {Summary("stale", {"primary"})});
    }

    LorvikConnectionServiceImpl service = Service("primary", answer.cached);
    EXPECT_EQ(Outcome(service), answer.expected);
    EXPECT_EQ(meridel_->list_requests.size(), answer.listings);
    if (answer.cached_afterwards) {
        // Reads the entry by offering a fallback: if the key has none, the fallback text comes
        // back and the comparison fails. That text would then be cached itself, so this has to be
        // the last use of the cache.
        EXPECT_EQ(cache_.GetOrFetch(key, [] { return std::string("(nothing cached)"); }), *answer.cached_afterwards);
    }
}

// A refusal that says nothing about the id being outdated, so the cached id must survive it.
const MeridelError kDenied =
    ServiceError(Zuro::Client::CoreErrors::ACCESS_DENIED, "AccessDeniedException", "not yours");
// The type is UNKNOWN, so nothing but the exception name marks this error as not found.
const MeridelError kEntityNotFound =
    ServiceError(Zuro::Client::CoreErrors::UNKNOWN, "EntityNotFoundException", "no such entity");

// Resolving again needs both a cached id and a not-found answer. In
// SecondNotFoundAfterTheRetryIsReported the cache gives "stale", which is not found; one listing
// finds "current", which replaces the entry; that is not found either, and the error is reported
// with no second listing. A freshly listed id that is not found fails at once, and its cache entry
// stays. A wrong type or an empty key id or secret is reported from the answer itself, after the
// single listing.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ConnectionAnswers,
    ::testing::Values(ConnectionAnswerCase{"UncachedNotFoundFailsAtOnce",
                                           false,
                                           false,
                                           {NotFound()},
                                           {LumaraConnection()},
                                           "[LORVIK] GetConnection failed: Connection gone",
                                           1,
                                           std::nullopt},
                      ConnectionAnswerCase{"FreshlyResolvedNotFoundFailsAtOnce",
                                           true,
                                           false,
                                           {NotFound()},
                                           {LumaraConnection()},
                                           "[LORVIK] GetConnection failed: Connection gone",
                                           1,
                                           "stale"},
                      ConnectionAnswerCase{"CachedIdOfADeletedConnectionIsResolvedAgain",
                                           true,
                                           true,
                                           {NotFound()},
                                           {LumaraConnection()},
                                           "SKIDCONN",
                                           1,
                                           "current"},
                      ConnectionAnswerCase{"NotFoundByItsExceptionName",
                                           true,
                                           true,
                                           {kEntityNotFound},
                                           {LumaraConnection()},
                                           "SKIDCONN",
                                           1,
                                           "current"},
                      ConnectionAnswerCase{"SecondNotFoundAfterTheRetryIsReported",
                                           true,
                                           true,
                                           {NotFound()},
                                           {NotFound()},
                                           "[LORVIK] GetConnection failed: Connection gone",
                                           1,
                                           "current"},
                      ConnectionAnswerCase{"OtherErrorOfACachedIdKeepsTheId",
                                           true,
                                           true,
                                           {kDenied},
                                           {LumaraConnection()},
                                           "[LORVIK] GetConnection failed: not yours",
                                           0,
                                           "stale"},
                      ConnectionAnswerCase{"ConnectionOfAnotherType",
                                           false,
                                           false,
                                           {LumaraConnection("SKIDCONN", "s", ConnectionType::BRASQ)},
                                           {},
                                           "[LORVIK] Connection stale is not an Lumara connection",
                                           1,
                                           std::nullopt},
                      ConnectionAnswerCase{"ConnectionWithoutSecret",
                                           false,
                                           false,
                                           {LumaraConnection("SKIDCONN", "")},
                                           {},
                                           "[LORVIK] GetConnection returned empty credentials for stale",
                                           1,
                                           std::nullopt},
                      ConnectionAnswerCase{"ConnectionWithoutKeyId",
                                           false,
                                           false,
                                           {LumaraConnection("", "s")},
                                           {},
                                           "[LORVIK] GetConnection returned empty credentials for stale",
                                           1,
                                           std::nullopt}),
    [](const ::testing::TestParamInfo<ConnectionAnswerCase>& info) { return std::string(info.param.name); });

TEST_F(LorvikConnectionServiceTest, CachedIdIsSharedOnlyByTheSameIdentityDomainProjectAndWorkgroup) {
    meridel_->SetPage("", {Summary("c1", {"primary"})});
    meridel_->SetConnection("c1", {LumaraConnection()});
    // Builds real identities that differ in the access key id alone; region, endpoint and secret
    // are the same.
    const auto identity = [](const std::string& access_key_id) {
        return LorvikConnectionServiceImpl::BuildClientIdentity(Zuro::Auth::ZUROCredentials(access_key_id, "secret"),
                                                                LocalConfiguration());
    };

    LorvikConnectionServiceImpl first = Service("primary", true, identity("AKIDONE"));
    LorvikConnectionServiceImpl second = Service("primary", true, identity("AKIDONE"));
    EXPECT_EQ(Outcome(first), "SKIDCONN");
    EXPECT_EQ(Outcome(second), "SKIDCONN");
    // The second service takes the id from the cache. It still reads the connection itself,
    // because the cache holds ids and not credentials.
    EXPECT_EQ(meridel_->list_requests.size(), 1u);

    LorvikConnectionServiceImpl other_key = Service("primary", true, identity("AKIDTWO"));
    EXPECT_EQ(Outcome(other_key), "SKIDCONN");
    LorvikConnectionServiceImpl other_work_group = Service("", true, identity("AKIDONE"));
    EXPECT_EQ(Outcome(other_work_group), "SKIDCONN");
    // Two more listings, one for the other access key and one for the other workgroup, although
    // all of them end at c1.
    EXPECT_EQ(meridel_->list_requests.size(), 3u);
}

TEST_F(LorvikConnectionServiceTest, ClientIdentityHoldsNoSecret) {
    const std::string identity = LorvikConnectionServiceImpl::BuildClientIdentity(
        Zuro::Auth::ZUROCredentials("AKIDONE", "very secret key", "session token text"), LocalConfiguration());
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // check.
    EXPECT_EQ(identity.rfind("us-west-2\nhttps://127.0.0.1:9\nAKIDONE\n", 0), 0u) << identity;
    // The secret key and the session token contain these words, so finding either word would mean
    // that their text had leaked into the identity.
    EXPECT_EQ(identity.find("secret"), std::string::npos);
    EXPECT_EQ(identity.find("session"), std::string::npos);
    // Another session token must give another identity, even though the token's text does not
    // appear in it.
    EXPECT_NE(identity,
              LorvikConnectionServiceImpl::BuildClientIdentity(
                  Zuro::Auth::ZUROCredentials("AKIDONE", "very secret key", "other token"), LocalConfiguration()));
    // A caller key stands for whoever the keys were handed to: fresh keys of the same caller share the entry.
    EXPECT_EQ(LorvikConnectionServiceImpl::BuildClientIdentity(Zuro::Auth::ZUROCredentials("SKIDONE", "s1"),
                                                               LocalConfiguration(), "caller\n42"),
              LorvikConnectionServiceImpl::BuildClientIdentity(Zuro::Auth::ZUROCredentials("SKIDTWO", "s2"),
                                                               LocalConfiguration(), "caller\n42"));
}

}  // namespace
