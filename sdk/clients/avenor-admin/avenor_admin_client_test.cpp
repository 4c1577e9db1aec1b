// The portal-administration client: its endpoint rules, its JSON 1.1 framing and error names, the reading
// of its results, and against the local service's portal-administration module the paged tag listing of
// the OIDC sign-in and every operation, whose members only the service checks.
#include "sdk/clients/avenor-admin/avenor_admin_client.h"
#include "sdk/clients/avenor-admin/avenor_admin_endpoint_provider.h"
#include "sdk/clients/avenor-admin/avenor_admin_endpoint_rules.h"
#include "sdk/clients/avenor-admin/avenor_admin_requests.h"
#include "sdk/clients/avenor-admin/avenor_admin_results.h"
#include "sdk/clients/testing/lumara_stand_in.h"
#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/client/testing/scoped_environment.h"
#include "sdk/core/client/testing/stand_in_client.h"
#include "sdk/core/endpoint/testing/endpoint_decision.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "sdk/core/zuro_init.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>

namespace Zuro::AvenorAdmin {
namespace {

using Client::CoreErrors;
using Utils::Json::JsonValue;
using Utils::Json::JsonView;

// Builds a service answer by hand so a result type can be read without a client or a connection.
// The text is parsed into a JSON document, the code is fixed to OK, and headers stay empty unless
// the caller passes some. The results test relies on that default: with no header given, a
// result's own request id must read as not set.
VelarinWebServiceResult<JsonValue> Reply(const std::string& json, Http::HeaderValueCollection headers = {}) {
    return VelarinWebServiceResult<JsonValue>(JsonValue(json), std::move(headers), Http::HttpResponseCode::OK);
}

// Reduces the differently typed outcomes of the operations to one type: nothing on success, or the
// error on failure. That shared return type is what lets each lambda of the operation table fit
// one function pointer type. The returned optional holds its own error object, so it stays valid
// after the outcome, a temporary in those lambdas, is gone.
template <typename OutcomeT>
std::optional<AvenorAdminError> FailureOf(const OutcomeT& outcome) {
    if (outcome.IsSuccess()) return std::nullopt;
    return outcome.GetError();
}

// Brackets each test with InitAPI and ShutdownAPI, for the tests that need the SDK initialized but
// no service. The request and result tests use plain TEST instead, because they only build and
// read model objects.
class AvenorAdminSdkTest : public ::testing::Test {
protected:
    // The same options object goes to InitAPI here and to ShutdownAPI in TearDown, so it has to be
    // a member and not a local of SetUp.
    void SetUp() override { InitAPI(m_options); }
    void TearDown() override { ShutdownAPI(m_options); }

    // As a member it is constructed before SetUp and destroyed after TearDown, so its scope
    // encloses both the initialization and the shutdown of the SDK.
    Client::Testing::ScopedEnvironment m_environment;
    InitApiOptions m_options;
};

// Each row sets region, FIPS, dual-stack and override, and compares the provider's decision as
// text. The rows pin the combinations as well as the plain cases: FIPS adds "-fips" to the host
// for us-east-2, but us-gov-west-1 keeps the plain name; cn-north-1 changes the suffix to
// zuroapis.com.cn; dual-stack moves to api.zuro, with or without FIPS.
TEST_F(AvenorAdminSdkTest, EndpointRulesDecideInTheirOrder) {
    const struct {
        const char* region;
        bool useFips;
        bool useDualStack;
        const char* endpointOverride;
        // Holds either the resolved URL or the rule's error message, since the decision helper
        // gives both back as comparable text. A changed message therefore fails the test just as a
        // changed host does.
        const char* expected;
    } decisions[] = {
        {"eu-west-1", false, false, "", "https://avenor.eu-west-1.zuroapis.com"},
        {"us-east-2", true, false, "", "https://avenor-fips.us-east-2.zuroapis.com"},
        {"us-gov-west-1", true, false, "", "https://avenor.us-gov-west-1.zuroapis.com"},
        {"cn-north-1", true, false, "", "https://avenor-fips.cn-north-1.zuroapis.com.cn"},
        {"us-east-1", false, true, "", "https://avenor.us-east-1.api.zuro"},
        {"us-west-2", true, true, "", "https://avenor-fips.us-west-2.api.zuro"},
        {"us-east-1", false, false, "admin.example", "https://admin.example"},
        {"us-east-1", false, false, "http://127.0.0.1:9", "http://127.0.0.1:9"},
        {"us-east-1", true, false, "https://x", "Invalid Configuration: FIPS and custom endpoint are not supported"},
        {"us-east-1", false, true, "https://x", "Invalid Configuration: Dualstack and custom endpoint are not supported"},
        {"", false, false, "", "Invalid Configuration: Missing Region"},
    };
    for (const auto& d : decisions) {
        // A fresh configuration for each row, so that no flag or override of an earlier row
        // carries over into the next decision.
        Client::GenericClientConfiguration config;
        config.region = d.region;
        config.useFips = d.useFips;
        config.useDualStack = d.useDualStack;
        config.endpointOverride = d.endpointOverride;
        // The inputs are streamed into the failure message because the rows have no name: region,
        // flags and override together identify the one that failed.
        EXPECT_EQ(Endpoint::Testing::Decide<AvenorAdminEndpointProvider>(config, "avenor"), d.expected)
            << d.region << " fips " << d.useFips << " dual-stack " << d.useDualStack << " override " << d.endpointOverride;
    }
}

// Checks what a request contributes before it is sent: its headers and its payload. The bodies are
// compared as exact text, so member order, tabs and line breaks are part of the expectation, and
// so is the different ending of a request with nothing set, "{\n}\n". Changing the serializer's
// layout means changing these strings.
TEST(AvenorAdminRequestsTest, RequestsCarryTheTargetTheProtocolHeadersAndTheSetMembers) {
    const struct {
        const char* name;
        // Headers and body are computed while the table is being built, each from its own
        // temporary request, and kept by value. That is why the rows spell out the same request
        // twice.
        Http::HeaderValueCollection headers;
        std::string body;
        Http::HeaderValueCollection expectedHeaders;
        // Only members that were set may appear here. The document row shows the nesting: a policy
        // given as JSON becomes an object inside Wardix, inside AuthenticationMethod, and not a
        // quoted string.
        std::string expectedBody;
    } cases[] = {
        {"tags of a resource", Model::ListTagsForResourceRequest().WithResourceQrid("qrid:app").GetHeaders(),
         Model::ListTagsForResourceRequest().WithResourceQrid("qrid:app").SerializePayload(),
         {{"X-Vlr-Target", "SarvekExternalService.ListTagsForResource"},
          {"content-type", "application/x-vlr-json-1.1"},
          {"x-vlr-api-version", "2020-07-20"}},
         "{\n\t\"ResourceQrid\":\t\"qrid:app\"\n}"},
        {"an empty token is still sent",
         Model::ListTagsForResourceRequest().WithResourceQrid("r").WithNextToken("").GetHeaders(),
         Model::ListTagsForResourceRequest().WithResourceQrid("r").WithNextToken("").SerializePayload(),
         {{"X-Vlr-Target", "SarvekExternalService.ListTagsForResource"},
          {"content-type", "application/x-vlr-json-1.1"},
          {"x-vlr-api-version", "2020-07-20"}},
         "{\n\t\"ResourceQrid\":\t\"r\",\n\t\"NextToken\":\t\"\"\n}"},
        {"nothing set", Model::ListInstancesRequest().GetHeaders(), Model::ListInstancesRequest().SerializePayload(),
         {{"X-Vlr-Target", "SarvekExternalService.ListInstances"},
          {"content-type", "application/x-vlr-json-1.1"},
          {"x-vlr-api-version", "2020-07-20"}},
         "{\n}\n"},
        {"a document member goes whole",
         Model::PutApplicationAuthenticationMethodRequest().GetHeaders(),
         Model::PutApplicationAuthenticationMethodRequest()
             .WithAuthenticationMethod(Model::AuthenticationMethod().WithWardix(
                 Model::WardixMethod().WithActorPolicy(JsonValue(R"({"Version": "1"})"))))
             .SerializePayload(),
         {{"X-Vlr-Target", "SarvekExternalService.PutApplicationAuthenticationMethod"},
          {"content-type", "application/x-vlr-json-1.1"},
          {"x-vlr-api-version", "2020-07-20"}},
         "{\n\t\"AuthenticationMethod\":\t{\n\t\t\"Wardix\":\t{\n\t\t\t\"ActorPolicy\":\t{\n\t\t\t\t\"Version\":\t\"1\"\n"
         "\t\t\t}\n\t\t}\n\t}\n}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.headers, c.expectedHeaders) << c.name;
        EXPECT_EQ(c.body, c.expectedBody) << c.name;
    }
}

// Asks the marshaller directly, without a reply, which type a given exception name gets. The
// service's own names yield 129 to 131; a name the service table does not have, such as
// AccessDeniedException, still has to be found among the core errors; a name known to neither
// becomes UNKNOWN.
TEST_F(AvenorAdminSdkTest, TheServiceNamesComeBeforeTheCoreOnes) {
    const struct {
        const char* name;
        // Kept as an int because the service's types travel in an error typed with CoreErrors,
        // which has no enumerators to write for them here; the core rows are cast to match.
        int type;
    } cases[] = {
        {"ConflictException", 129},
        {"InternalServerException", 130},
        {"ServiceQuotaExceededException", 131},
        {"AccessDeniedException", static_cast<int>(CoreErrors::ACCESS_DENIED)},
        {"ConflictExceptioO", static_cast<int>(CoreErrors::UNKNOWN)},
    };
    const Client::AvenorAdminErrorMarshaller marshaller;
    for (const auto& c : cases) {
        // "ConflictExceptioO" differs from a known name only in its last letter and must come out
        // as UNKNOWN, so the lookup may not settle for a near match.
        const Client::ZUROError<CoreErrors> error = marshaller.FindErrorByName(c.name);
        EXPECT_EQ(static_cast<int>(error.GetErrorType()), c.type) << c.name;
        // Holds for InternalServerException too: the name alone does not make it retryable. The
        // service test further down confirms the same with a real 500 answer.
        EXPECT_FALSE(error.ShouldRetry()) << c.name;
    }
}

// One representative result per kind of member, each against the reading rules' edge cases.
TEST(AvenorAdminResultsTest, ResultsReadEachKindOfMemberByItsRules) {
    // Timestamps cut to the millisecond; a date given as text is the epoch, flag set.
    const Model::PermissionSetResult set(Reply(R"({"PermissionSet": {"CreatedDate": 1700000000.1239,
        "SessionDuration": "PT1H", "Name": null}})"));
    // 1700000000.1239 seconds are 1700000000123.9 milliseconds. The expected value ends in 123,
    // where rounding to the nearest would have given 124.
    EXPECT_EQ(set.GetPermissionSet().GetCreatedDate().Millis(), 1700000000123);
    EXPECT_EQ(set.GetPermissionSet().GetSessionDuration(), "PT1H");
    // A member that is present but null counts as absent: Name is in the payload, yet its flag
    // stays clear.
    EXPECT_FALSE(set.GetPermissionSet().NameHasBeenSet());
    const Model::RegionResult region(Reply(R"({"AddedDate": "2024", "IsPrimaryRegion": "true", "Status": "ACTIVE"})"));
    EXPECT_TRUE(region.AddedDateHasBeenSet());
    EXPECT_EQ(region.GetAddedDate().Millis(), 0);
    // The payload has the text "true", not the JSON boolean. Text is not converted, so the getter
    // still gives false.
    EXPECT_FALSE(region.GetIsPrimaryRegion());
    EXPECT_EQ(region.GetStatus(), Model::RegionState::ACTIVE);

    // The same text in two enumerations; lower case is not the name.
    const Model::InstancesPageResult instances(Reply(R"({"Instances": [{"Status": "ACTIVE"}, "x"]})"));
    // The entry "x" is not an object, yet it keeps its place in the list as an element with
    // nothing set. Dropping it would shift the indexes of the entries after it. ASSERT is used
    // because the next checks index into the list.
    ASSERT_EQ(instances.GetInstances().size(), 2u);
    // InstanceState and the RegionState checked above both have an ACTIVE, so each member has to
    // be looked up in its own enumeration.
    EXPECT_EQ(instances.GetInstances()[0].GetStatus(), Model::InstanceState::ACTIVE);
    EXPECT_FALSE(instances.GetInstances()[1].StatusHasBeenSet());
    // The page carried no token, which is how a caller can tell that there is no further page to
    // ask for.
    EXPECT_FALSE(instances.NextTokenHasBeenSet());
    const Model::ApplicationResult application(Reply(R"({"Status": "enabled", "PortalOptions": {"Visibility": "",
        "SignInOptions": {"Origin": "APPLICATION"}}})"));
    // Compared with NE because the point is only that "enabled" must not be taken for ENABLED;
    // which value it becomes instead is left open.
    EXPECT_NE(application.GetStatus(), Model::ApplicationState::ENABLED);
    // The flag records that the member was in the payload, not that its value was recognized, so
    // it is set even for the unknown text above.
    EXPECT_TRUE(application.StatusHasBeenSet());
    EXPECT_EQ(application.GetPortalOptions().GetVisibility(), Model::Visibility::NOT_SET);
    // Reached through two nested shapes, PortalOptions and then SignInOptions, which shows that
    // enumerations are also read below the top level.
    EXPECT_EQ(application.GetPortalOptions().GetSignInOptions().GetOrigin(), Model::Origin::APPLICATION);

    // Documents kept whole; member-less shapes record only their presence.
    const Model::AuthenticationMethodResult method(Reply(R"({"AuthenticationMethod": {"Wardix": {"ActorPolicy": [1, "a"]}}})"));
    // The policy is an array here, while the request test sends an object: the member takes
    // whatever JSON it is given and does not insist on a shape. Writing it compactly lets the
    // whole content be compared as one string.
    EXPECT_EQ(method.GetAuthenticationMethod().GetWardix().GetActorPolicy().View().WriteCompact(), R"([1,"a"])");
    const Model::GrantResult grant(Reply(R"({"Grant": {"RefreshToken": {"x": 1}, "JwtBearer": {"AuthorizedTokenIssuers":
        [{"AuthorizedAudiences": ["a", 2]}]}}})"));
    // The content of RefreshToken, {"x": 1}, is not looked at; that the member is there is the
    // whole information. TokenExchange is missing from the payload and therefore stays unset.
    EXPECT_TRUE(grant.GetGrant().RefreshTokenHasBeenSet());
    EXPECT_FALSE(grant.GetGrant().TokenExchangeHasBeenSet());
    // The number 2 in a list of texts is not skipped: it still takes up an element, so the list
    // stays two long and "a" keeps its position.
    EXPECT_EQ(grant.GetGrant().GetJwtBearer().GetAuthorizedTokenIssuers().at(0).GetAuthorizedAudiences(),
              (std::vector<std::string>{"a", ""}));
    const Model::GrantsPageResult grants(Reply(R"({"Grants": [{"GrantType": "urn:ietf:params:oauth:grant-type:jwt-bearer"}]})"));
    // An enumerator cannot contain the colons and hyphens of the grant's name, so each of them is
    // written as an underscore. The text in the payload keeps its original form.
    EXPECT_EQ(grants.GetGrants().at(0).GetGrantType(), Model::GrantType::urn_ietf_params_oauth_grant_type_jwt_bearer);

    // Maps of shapes by name; a nested status id is the shape's own, the result's comes from the header.
    const Model::ApplicationProviderResult provider(Reply(R"({"ResourceServerConfig": {"Scopes": {"b": {"DetailedTitle": "B"},
        "a": {}}}})"));
    const auto& scopes = provider.GetResourceServerConfig().GetScopes();
    ASSERT_EQ(scopes.size(), 2u);
    // The payload names "b" before "a", but iteration starts at "a": the map is ordered by key,
    // not by arrival.
    EXPECT_EQ(scopes.begin()->first, "a");
    // An empty object still makes an entry under its name, so the size above is 2; only the
    // members inside it are unset.
    EXPECT_FALSE(scopes.at("a").DetailedTitleHasBeenSet());
    EXPECT_EQ(scopes.at("b").GetDetailedTitle(), "B");
    const Model::AccountAssignmentCreationStatusResult status(
        Reply(R"({"AccountAssignmentCreationStatus": {"RequestId": "inner", "Status": "SUCCEEDED"}})"));
    EXPECT_EQ(status.GetAccountAssignmentCreationStatus().GetRequestId(), "inner");
    // "inner" belongs to the nested status. The reply was built without headers, so the result's
    // own id must stay unset; copying the payload's id up to the result would make this fail.
    EXPECT_FALSE(status.RequestIdHasBeenSet());

    // Two layouts read from the same page give the same content; the variant reads its token first.
    const char* page = R"({"PermissionSets": ["p1", "p2"], "NextToken": "n"})";
    // Both types read the same text, each from a reply of its own, so a difference between them
    // can only come from the order in which they read their members, and that order must not show.
    const Model::PermissionSetsPageResult plain(Reply(page));
    const Model::PermissionSetsVariantPageResult variant(Reply(page));
    EXPECT_EQ(plain.GetPermissionSets(), variant.GetPermissionSets());
    EXPECT_EQ(plain.GetNextToken(), variant.GetNextToken());

    // Request-id results read no payload; a tag without its value is still listed.
    const Model::RequestIdResult noted(Reply(R"({"Anything": 1})", {{"x-vlrn-requestid", "r9"}}));
    // The id comes from the x-vlrn-requestid header. The payload member "Anything" is there to
    // show that unknown content does no harm to a result that takes nothing from the payload.
    EXPECT_EQ(noted.GetRequestId(), "r9");
    const Model::ListTagsForResourceResult tags(Reply(R"({"Tags": [{"Key": "k1", "Value": "v1"}, {"Key": "k2"}, {}]})"));
    // Even the empty object {} counts as a tag, which makes three. A caller searching for a key
    // therefore has to expect tags with neither key nor value.
    ASSERT_EQ(tags.GetTags().size(), 3u);
    EXPECT_EQ(tags.GetTags()[1].GetKey(), "k2");
    EXPECT_FALSE(tags.GetTags()[1].ValueHasBeenSet());
    EXPECT_FALSE(tags.RequestIdHasBeenSet());
    // The code handed to Reply is carried through to the result, next to the parsed members.
    EXPECT_EQ(tags.GetHttpResponseCode(), Http::HttpResponseCode::OK);
}

class AvenorAdminServiceTest : public Lumara::Testing::LumaraStandInSuite {
protected:
    static AvenorAdminClient MakeClient() {
        return AvenorAdminClient(Auth::ZUROCredentials(Client::Testing::kStandInAccessKey, Client::Testing::kStandInSecret),
                                 Lumara::Testing::StandInClientConfiguration(*standIn));
    }
    // Fetches the log anew on each call and counts whatever arrived, including requests the
    // service went on to refuse. This differs from the module's own list, "portal_admin/requests",
    // which is used at the end of the operation test.
    static std::size_t RequestCount() { return standIn->Requests().View().GetArray("requests").GetLength(); }
};

// The OIDC sign-in's walk: pages of tags until the access-role tag, each page a signed call for "avenor".
TEST_F(AvenorAdminServiceTest, TagsArePagedUntilTheAccessRoleTag) {
    // Six tags at two per page make three pages: a and b, then c and d, then the role tag and e.
    // The wanted tag opens the last page, so the walk has to follow two tokens to reach it. Tag d
    // has no value, which the walk must pass over without stopping.
    standIn->ModuleControl("portal_admin/configure", R"({"pageSize": 2, "tags": {"qrid:app": [
        {"Key": "a", "Value": "1"}, {"Key": "b", "Value": "2"}, {"Key": "c", "Value": "3"}, {"Key": "d"},
        {"Key": "LumaraDriverOidcAppAccessRoleQrid", "Value": "qrid:role"}, {"Key": "e", "Value": "5"}]}})");
    const AvenorAdminClient client = MakeClient();
    std::string token;
    std::string role;
    int pages = 0;
    // Ends as soon as the role is found. The limit of 10 keeps the test finite should the service
    // hand out tokens without end or the tag never turn up.
    for (; pages < 10 && role.empty(); ++pages) {
        Model::ListTagsForResourceRequest request;
        request.SetResourceQrid("qrid:app");
        // The first request must go out without a token, and the check of its recorded body below
        // depends on that. From the second page on, the token of the previous answer is passed
        // back unchanged.
        if (pages > 0) request.SetNextToken(token);
        const ListTagsForResourceOutcome outcome = client.ListTagsForResource(request);
        // ASSERT leaves the test at the first failed page, since there would be no token to go on
        // with. The message after << is evaluated only on failure, so the error is not touched on
        // success.
        ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
        for (const Model::Tag& tag : outcome.GetResult().GetTags()) {
            // The loop over the page is not cut short on a match; the remaining tag of the page,
            // e, is simply looked at and ignored.
            if (tag.GetKey() == "LumaraDriverOidcAppAccessRoleQrid") role = tag.GetValue();
        }
        token = outcome.GetResult().GetNextToken();
        // An empty token marks the last page. Leaving here skips the loop's ++pages, which is why
        // the count below is 2 although three pages were read; leaving through the loop condition
        // would have made it 3.
        if (token.empty()) break;
    }
    EXPECT_EQ(role, "qrid:role");
    EXPECT_EQ(pages, 2);  // the third page, counted from 0
    const JsonValue arrived = standIn->Requests();
    // Three requests for three pages: none was repeated, and none was sent after the tag was
    // found. It is an ASSERT because entries 0 and 2 are read below.
    ASSERT_EQ(arrived.View().GetArray("requests").GetLength(), 3u);
    const JsonView first = arrived.View().GetArray("requests")[0];
    EXPECT_EQ(first.GetString("body"), "{\n\t\"ResourceQrid\":\t\"qrid:app\"\n}");
    // The recorded headers are looked up by lower-case names, although the request itself spells
    // this one X-Vlr-Target.
    EXPECT_EQ(first.GetObject("headers").GetString("x-vlr-target"), "SarvekExternalService.ListTagsForResource");
    EXPECT_EQ(first.GetObject("headers").GetString("content-type"), "application/x-vlr-json-1.1");
    EXPECT_EQ(first.GetObject("headers").GetString("x-vlr-api-version"), "2020-07-20");
    EXPECT_EQ(first.GetObject("verification").GetString("service"), "avenor");
    // The third request repeats the resource and adds the token from the second page. Its value,
    // "4", equals the number of tags already listed: two pages of two.
    EXPECT_EQ(arrived.View().GetArray("requests")[2].GetString("body"),
              "{\n\t\"ResourceQrid\":\t\"qrid:app\",\n\t\"NextToken\":\t\"4\"\n}");
}

TEST_F(AvenorAdminServiceTest, ServiceErrorsMapToTheServiceTable) {
    const struct {
        const char* name;
        int status;
        int type;
    } cases[] = {
        {"ConflictException", 400, 129},
        {"InternalServerException", 500, 130},
        {"ServiceQuotaExceededException", 400, 131},
    };
    const AvenorAdminClient client = MakeClient();
    for (const auto& c : cases) {
        // Tells the service what to answer next. For the first row the pieces join to {"error":
        // {"type": "ConflictException", "message": "no", "status": 400}}; the status is inserted
        // as a bare number, the name inside quotes. It is set again in each round, before the call
        // it is meant for.
        standIn->ModuleControl("portal_admin/configure", std::string(R"({"error": {"type": ")") + c.name +
                                                             R"(", "message": "no", "status": )" +
                                                             std::to_string(c.status) + "}}");
        const ListTagsForResourceOutcome outcome =
            client.ListTagsForResource(Model::ListTagsForResourceRequest().WithResourceQrid("r"));
        // Must hold before the error is examined; if the call succeeds after all, the checks below
        // would have no error to speak of.
        ASSERT_FALSE(outcome.IsSuccess()) << c.name;
        EXPECT_EQ(static_cast<int>(outcome.GetError().GetErrorType()), c.type) << c.name;
        EXPECT_EQ(outcome.GetError().GetExceptionName(), c.name);
        EXPECT_EQ(outcome.GetError().GetMessage(), "no") << c.name;
        EXPECT_FALSE(outcome.GetError().ShouldRetry()) << c.name;
        // A failed outcome still has a result that can be read, and it has to be empty, so a
        // caller that looks at the tags first finds none instead of leftovers.
        EXPECT_TRUE(outcome.GetResult().GetTags().empty()) << c.name;
        // No second attempt is made, not even for the 500 of InternalServerException, in line with
        // ShouldRetry being false.
        EXPECT_EQ(outcome.GetRetryCount(), 0) << c.name;
    }
}

// After shutdown a call must fail inside the client: the error is a core one, NOT_INITIALIZED, and
// nothing reaches the service. The client is not const here because its address goes to the
// shutdown function.
TEST_F(AvenorAdminServiceTest, AShutDownClientRefusesWithoutTraffic) {
    AvenorAdminClient client = MakeClient();
    AvenorAdminClient::ShutdownSdkClient(&client, 0);
    // The second shutdown of the same client is deliberate: repeating it must be harmless and must
    // leave the client in the same refusing state.
    AvenorAdminClient::ShutdownSdkClient(&client, 0);

    const ListInstancesOutcome outcome = client.ListInstances(Model::ListInstancesRequest());

    ASSERT_FALSE(outcome.IsSuccess());
    EXPECT_EQ(outcome.GetError().GetErrorType(), CoreErrors::NOT_INITIALIZED);
    EXPECT_EQ(outcome.GetError().GetExceptionName(), "NOT_INITIALIZED");
    // Zero is the expected total and not a difference, so the check relies on the service's log
    // being empty when the test begins.
    EXPECT_EQ(RequestCount(), 0u);
}

// Each operation with the members the service requires set passes the service's own check; with the first of
// them unset the client still sends it, and the service's refusal reaches the caller as it was answered.
TEST_F(AvenorAdminServiceTest, EveryOperationPassesTheServiceCheckAndAMissingMemberIsTheServicesRefusal) {
    using Call = std::optional<AvenorAdminError> (*)(const AvenorAdminClient&, bool withFirst);
    // One row per operation, each with a lambda that builds the smallest request the service
    // accepts and makes the call. To add an operation, add a row and raise both counts of 79 at
    // the end of the test.
    const struct {
        const char* operation;
        // The member that withFirst controls, spelled as the service reports it, because it is
        // pasted into the expected message. It is nullptr for an operation with no required
        // member, and then the refusal is not tried.
        const char* firstRequired;
        // A plain function pointer. The lambdas capture nothing and so convert to it, and they get
        // the client as an argument instead.
        Call call;
    } cases[] = {
    {"AddRegion", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::AddRegionRequest request;
         // With withFirst false this member is left unset, while RegionName is set in both calls.
         // The refusal therefore concerns exactly one member, which the expected text "1
         // validation error detected" depends on. The rows below follow the same pattern.
         if (withFirst) request.SetInstanceQrid("x");
         request.SetRegionName("x");
         return FailureOf(client.AddRegion(request));
     }},
    {"AttachCustomerManagedPolicyReferenceToPermissionSet", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::AttachCustomerManagedPolicyReferenceToPermissionSetRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         request.SetPermissionSetQrid("x");
         // A default-made reference is enough: setting it makes the member present in the request,
         // and presence is what is checked. Leaving the line out would add a second missing
         // member.
         request.SetCustomerManagedPolicyReference(Model::CustomerManagedPolicyReference());
         return FailureOf(client.AttachCustomerManagedPolicyReferenceToPermissionSet(request));
     }},
    {"AttachManagedPolicyToPermissionSet", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::AttachManagedPolicyToPermissionSetRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         request.SetPermissionSetQrid("x");
         request.SetManagedPolicyQrid("x");
         return FailureOf(client.AttachManagedPolicyToPermissionSet(request));
     }},
    {"CreateAccountAssignment", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::CreateAccountAssignmentRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         request.SetTargetId("x");
         // Enumerations need one of their real values, as they have no counterpart to the
         // placeholder "x" used for texts.
         request.SetTargetType(Model::TargetType::ZURO_ACCOUNT);
         request.SetPermissionSetQrid("x");
         request.SetPrincipalType(Model::PrincipalType::USER);
         request.SetPrincipalId("x");
         return FailureOf(client.CreateAccountAssignment(request));
     }},
    {"CreateApplication", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::CreateApplicationRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         request.SetApplicationProviderQrid("x");
         request.SetName("x");
         return FailureOf(client.CreateApplication(request));
     }},
    {"CreateApplicationAssignment", "ApplicationQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::CreateApplicationAssignmentRequest request;
         if (withFirst) request.SetApplicationQrid("x");
         request.SetPrincipalId("x");
         request.SetPrincipalType(Model::PrincipalType::USER);
         return FailureOf(client.CreateApplicationAssignment(request));
     }},
    {"CreateInstance", nullptr, [](const AvenorAdminClient& client, bool withFirst) {
         Model::CreateInstanceRequest request;
         // The request goes out with nothing set, so withFirst has no effect here; the row's
         // nullptr makes the loop call it just once.
         return FailureOf(client.CreateInstance(request));
     }},
    {"CreateInstanceAccessControlAttributeConfiguration", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::CreateInstanceAccessControlAttributeConfigurationRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         request.SetInstanceAccessControlAttributeConfiguration(Model::InstanceAccessControlAttributeConfiguration());
         return FailureOf(client.CreateInstanceAccessControlAttributeConfiguration(request));
     }},
    {"CreatePermissionSet", "Name", [](const AvenorAdminClient& client, bool withFirst) {
         Model::CreatePermissionSetRequest request;
         // Here the member left out is Name, while InstanceQrid is always set. The row's second
         // entry has to name the same member as the line guarded by withFirst.
         if (withFirst) request.SetName("x");
         request.SetInstanceQrid("x");
         return FailureOf(client.CreatePermissionSet(request));
     }},
    {"CreateTrustedTokenIssuer", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::CreateTrustedTokenIssuerRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         request.SetName("x");
         request.SetTrustedTokenIssuerType(Model::TrustedTokenIssuerType::OIDC_JWT);
         // An empty configuration passes even though the issuer type is OIDC_JWT: the call
         // succeeds without any of the configuration's own members.
         request.SetTrustedTokenIssuerConfiguration(Model::TrustedTokenIssuerConfiguration());
         return FailureOf(client.CreateTrustedTokenIssuer(request));
     }},
    {"DeleteAccountAssignment", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::DeleteAccountAssignmentRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         request.SetTargetId("x");
         request.SetTargetType(Model::TargetType::ZURO_ACCOUNT);
         request.SetPermissionSetQrid("x");
         request.SetPrincipalType(Model::PrincipalType::USER);
         request.SetPrincipalId("x");
         return FailureOf(client.DeleteAccountAssignment(request));
     }},
    {"DeleteApplication", "ApplicationQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::DeleteApplicationRequest request;
         if (withFirst) request.SetApplicationQrid("x");
         return FailureOf(client.DeleteApplication(request));
     }},
    {"DeleteApplicationAccessScope", "ApplicationQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::DeleteApplicationAccessScopeRequest request;
         if (withFirst) request.SetApplicationQrid("x");
         request.SetScope("x");
         return FailureOf(client.DeleteApplicationAccessScope(request));
     }},
    {"DeleteApplicationAssignment", "ApplicationQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::DeleteApplicationAssignmentRequest request;
         if (withFirst) request.SetApplicationQrid("x");
         request.SetPrincipalId("x");
         request.SetPrincipalType(Model::PrincipalType::USER);
         return FailureOf(client.DeleteApplicationAssignment(request));
     }},
    {"DeleteApplicationAuthenticationMethod", "ApplicationQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::DeleteApplicationAuthenticationMethodRequest request;
         if (withFirst) request.SetApplicationQrid("x");
         request.SetAuthenticationMethodType(Model::AuthenticationMethodType::WARDIX);
         return FailureOf(client.DeleteApplicationAuthenticationMethod(request));
     }},
    {"DeleteApplicationGrant", "ApplicationQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::DeleteApplicationGrantRequest request;
         if (withFirst) request.SetApplicationQrid("x");
         request.SetGrantType(Model::GrantType::authorization_code);
         return FailureOf(client.DeleteApplicationGrant(request));
     }},
    {"DeleteInlinePolicyFromPermissionSet", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::DeleteInlinePolicyFromPermissionSetRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         request.SetPermissionSetQrid("x");
         return FailureOf(client.DeleteInlinePolicyFromPermissionSet(request));
     }},
    {"DeleteInstance", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::DeleteInstanceRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         return FailureOf(client.DeleteInstance(request));
     }},
    {"DeleteInstanceAccessControlAttributeConfiguration", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::DeleteInstanceAccessControlAttributeConfigurationRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         return FailureOf(client.DeleteInstanceAccessControlAttributeConfiguration(request));
     }},
    {"DeletePermissionSet", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::DeletePermissionSetRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         request.SetPermissionSetQrid("x");
         return FailureOf(client.DeletePermissionSet(request));
     }},
    {"DeletePermissionsBoundaryFromPermissionSet", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::DeletePermissionsBoundaryFromPermissionSetRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         request.SetPermissionSetQrid("x");
         return FailureOf(client.DeletePermissionsBoundaryFromPermissionSet(request));
     }},
    {"DeleteTrustedTokenIssuer", "TrustedTokenIssuerQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::DeleteTrustedTokenIssuerRequest request;
         // Issuers are addressed by their own identifier, so no instance is given, unlike in the
         // creation above, which needs one.
         if (withFirst) request.SetTrustedTokenIssuerQrid("x");
         return FailureOf(client.DeleteTrustedTokenIssuer(request));
     }},
    {"DescribeAccountAssignmentCreationStatus", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::DescribeAccountAssignmentCreationStatusRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         // The request id of the creation is a member of its own; the deletion status that follows
         // has a separate one, so the two rows cannot share a setter.
         request.SetAccountAssignmentCreationRequestId("x");
         return FailureOf(client.DescribeAccountAssignmentCreationStatus(request));
     }},
    {"DescribeAccountAssignmentDeletionStatus", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::DescribeAccountAssignmentDeletionStatusRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         request.SetAccountAssignmentDeletionRequestId("x");
         return FailureOf(client.DescribeAccountAssignmentDeletionStatus(request));
     }},
    {"DescribeApplication", "ApplicationQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::DescribeApplicationRequest request;
         if (withFirst) request.SetApplicationQrid("x");
         return FailureOf(client.DescribeApplication(request));
     }},
    {"DescribeApplicationAssignment", "ApplicationQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::DescribeApplicationAssignmentRequest request;
         if (withFirst) request.SetApplicationQrid("x");
         request.SetPrincipalId("x");
         request.SetPrincipalType(Model::PrincipalType::USER);
         return FailureOf(client.DescribeApplicationAssignment(request));
     }},
    {"DescribeApplicationProvider", "ApplicationProviderQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::DescribeApplicationProviderRequest request;
         if (withFirst) request.SetApplicationProviderQrid("x");
         return FailureOf(client.DescribeApplicationProvider(request));
     }},
    {"DescribeInstance", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::DescribeInstanceRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         return FailureOf(client.DescribeInstance(request));
     }},
    {"DescribeInstanceAccessControlAttributeConfiguration", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::DescribeInstanceAccessControlAttributeConfigurationRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         return FailureOf(client.DescribeInstanceAccessControlAttributeConfiguration(request));
     }},
    {"DescribePermissionSet", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::DescribePermissionSetRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         request.SetPermissionSetQrid("x");
         return FailureOf(client.DescribePermissionSet(request));
     }},
    {"DescribePermissionSetProvisioningStatus", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::DescribePermissionSetProvisioningStatusRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         // The id of the provisioning request goes with the instance; the permission set itself is
         // not named.
         request.SetProvisionPermissionSetRequestId("x");
         return FailureOf(client.DescribePermissionSetProvisioningStatus(request));
     }},
    {"DescribeRegion", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::DescribeRegionRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         request.SetRegionName("x");
         return FailureOf(client.DescribeRegion(request));
     }},
    {"DescribeTrustedTokenIssuer", "TrustedTokenIssuerQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::DescribeTrustedTokenIssuerRequest request;
         if (withFirst) request.SetTrustedTokenIssuerQrid("x");
         return FailureOf(client.DescribeTrustedTokenIssuer(request));
     }},
    {"DetachCustomerManagedPolicyReferenceFromPermissionSet", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::DetachCustomerManagedPolicyReferenceFromPermissionSetRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         request.SetPermissionSetQrid("x");
         request.SetCustomerManagedPolicyReference(Model::CustomerManagedPolicyReference());
         return FailureOf(client.DetachCustomerManagedPolicyReferenceFromPermissionSet(request));
     }},
    {"DetachManagedPolicyFromPermissionSet", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::DetachManagedPolicyFromPermissionSetRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         request.SetPermissionSetQrid("x");
         request.SetManagedPolicyQrid("x");
         return FailureOf(client.DetachManagedPolicyFromPermissionSet(request));
     }},
    {"GetApplicationAccessScope", "ApplicationQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::GetApplicationAccessScopeRequest request;
         if (withFirst) request.SetApplicationQrid("x");
         request.SetScope("x");
         return FailureOf(client.GetApplicationAccessScope(request));
     }},
    {"GetApplicationAssignmentConfiguration", "ApplicationQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::GetApplicationAssignmentConfigurationRequest request;
         if (withFirst) request.SetApplicationQrid("x");
         return FailureOf(client.GetApplicationAssignmentConfiguration(request));
     }},
    {"GetApplicationAuthenticationMethod", "ApplicationQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::GetApplicationAuthenticationMethodRequest request;
         if (withFirst) request.SetApplicationQrid("x");
         request.SetAuthenticationMethodType(Model::AuthenticationMethodType::WARDIX);
         return FailureOf(client.GetApplicationAuthenticationMethod(request));
     }},
    {"GetApplicationGrant", "ApplicationQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::GetApplicationGrantRequest request;
         if (withFirst) request.SetApplicationQrid("x");
         request.SetGrantType(Model::GrantType::authorization_code);
         return FailureOf(client.GetApplicationGrant(request));
     }},
    {"GetApplicationSessionConfiguration", "ApplicationQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::GetApplicationSessionConfigurationRequest request;
         if (withFirst) request.SetApplicationQrid("x");
         return FailureOf(client.GetApplicationSessionConfiguration(request));
     }},
    {"GetInlinePolicyForPermissionSet", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::GetInlinePolicyForPermissionSetRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         request.SetPermissionSetQrid("x");
         return FailureOf(client.GetInlinePolicyForPermissionSet(request));
     }},
    {"GetPermissionsBoundaryForPermissionSet", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::GetPermissionsBoundaryForPermissionSetRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         request.SetPermissionSetQrid("x");
         return FailureOf(client.GetPermissionsBoundaryForPermissionSet(request));
     }},
    {"ListAccountAssignmentCreationStatus", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::ListAccountAssignmentCreationStatusRequest request;
         // Listing the statuses needs the instance only, whereas describing a single one, further
         // up, also needs its request id.
         if (withFirst) request.SetInstanceQrid("x");
         return FailureOf(client.ListAccountAssignmentCreationStatus(request));
     }},
    {"ListAccountAssignmentDeletionStatus", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::ListAccountAssignmentDeletionStatusRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         return FailureOf(client.ListAccountAssignmentDeletionStatus(request));
     }},
    {"ListAccountAssignments", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::ListAccountAssignmentsRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         request.SetAccountId("x");
         // Account and permission set are both given in addition to the instance; the listing by
         // principal that follows takes the principal's id and type in their place.
         request.SetPermissionSetQrid("x");
         return FailureOf(client.ListAccountAssignments(request));
     }},
    {"ListAccountAssignmentsForPrincipal", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::ListAccountAssignmentsForPrincipalRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         request.SetPrincipalId("x");
         request.SetPrincipalType(Model::PrincipalType::USER);
         return FailureOf(client.ListAccountAssignmentsForPrincipal(request));
     }},
    {"ListAccountsForProvisionedPermissionSet", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::ListAccountsForProvisionedPermissionSetRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         request.SetPermissionSetQrid("x");
         return FailureOf(client.ListAccountsForProvisionedPermissionSet(request));
     }},
    {"ListApplicationAccessScopes", "ApplicationQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::ListApplicationAccessScopesRequest request;
         if (withFirst) request.SetApplicationQrid("x");
         return FailureOf(client.ListApplicationAccessScopes(request));
     }},
    {"ListApplicationAssignments", "ApplicationQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::ListApplicationAssignmentsRequest request;
         if (withFirst) request.SetApplicationQrid("x");
         return FailureOf(client.ListApplicationAssignments(request));
     }},
    {"ListApplicationAssignmentsForPrincipal", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::ListApplicationAssignmentsForPrincipalRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         request.SetPrincipalId("x");
         request.SetPrincipalType(Model::PrincipalType::USER);
         return FailureOf(client.ListApplicationAssignmentsForPrincipal(request));
     }},
    {"ListApplicationAuthenticationMethods", "ApplicationQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::ListApplicationAuthenticationMethodsRequest request;
         if (withFirst) request.SetApplicationQrid("x");
         return FailureOf(client.ListApplicationAuthenticationMethods(request));
     }},
    {"ListApplicationGrants", "ApplicationQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::ListApplicationGrantsRequest request;
         if (withFirst) request.SetApplicationQrid("x");
         return FailureOf(client.ListApplicationGrants(request));
     }},
    {"ListApplicationProviders", nullptr, [](const AvenorAdminClient& client, bool withFirst) {
         Model::ListApplicationProvidersRequest request;
         // Another operation without a required member; it contributes one request to the count
         // instead of two.
         return FailureOf(client.ListApplicationProviders(request));
     }},
    {"ListApplications", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::ListApplicationsRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         return FailureOf(client.ListApplications(request));
     }},
    {"ListCustomerManagedPolicyReferencesInPermissionSet", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::ListCustomerManagedPolicyReferencesInPermissionSetRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         request.SetPermissionSetQrid("x");
         return FailureOf(client.ListCustomerManagedPolicyReferencesInPermissionSet(request));
     }},
    {"ListInstances", nullptr, [](const AvenorAdminClient& client, bool withFirst) {
         Model::ListInstancesRequest request;
         return FailureOf(client.ListInstances(request));
     }},
    {"ListManagedPoliciesInPermissionSet", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::ListManagedPoliciesInPermissionSetRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         request.SetPermissionSetQrid("x");
         return FailureOf(client.ListManagedPoliciesInPermissionSet(request));
     }},
    {"ListPermissionSetProvisioningStatus", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::ListPermissionSetProvisioningStatusRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         return FailureOf(client.ListPermissionSetProvisioningStatus(request));
     }},
    {"ListPermissionSets", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::ListPermissionSetsRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         return FailureOf(client.ListPermissionSets(request));
     }},
    {"ListPermissionSetsProvisionedToAccount", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::ListPermissionSetsProvisionedToAccountRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         request.SetAccountId("x");
         return FailureOf(client.ListPermissionSetsProvisionedToAccount(request));
     }},
    {"ListRegions", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::ListRegionsRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         return FailureOf(client.ListRegions(request));
     }},
    {"ListTagsForResource", "ResourceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::ListTagsForResourceRequest request;
         if (withFirst) request.SetResourceQrid("x");
         return FailureOf(client.ListTagsForResource(request));
     }},
    {"ListTrustedTokenIssuers", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::ListTrustedTokenIssuersRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         return FailureOf(client.ListTrustedTokenIssuers(request));
     }},
    {"ProvisionPermissionSet", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::ProvisionPermissionSetRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         request.SetPermissionSetQrid("x");
         // The target type is given without a target id, and the service accepts that, whereas
         // creating an assignment passes both.
         request.SetTargetType(Model::TargetType::ZURO_ACCOUNT);
         return FailureOf(client.ProvisionPermissionSet(request));
     }},
    {"PutApplicationAccessScope", "Scope", [](const AvenorAdminClient& client, bool withFirst) {
         Model::PutApplicationAccessScopeRequest request;
         // Scope is the member left out, although ApplicationQrid identifies the application here
         // too; the neighbouring Put operations leave out ApplicationQrid instead.
         if (withFirst) request.SetScope("x");
         request.SetApplicationQrid("x");
         return FailureOf(client.PutApplicationAccessScope(request));
     }},
    {"PutApplicationAssignmentConfiguration", "ApplicationQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::PutApplicationAssignmentConfigurationRequest request;
         if (withFirst) request.SetApplicationQrid("x");
         // A boolean has to be set explicitly to be present in the request, whichever value it is
         // given.
         request.SetAssignmentRequired(true);
         return FailureOf(client.PutApplicationAssignmentConfiguration(request));
     }},
    {"PutApplicationAuthenticationMethod", "ApplicationQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::PutApplicationAuthenticationMethodRequest request;
         if (withFirst) request.SetApplicationQrid("x");
         request.SetAuthenticationMethodType(Model::AuthenticationMethodType::WARDIX);
         // An empty method is enough next to the type: the service is not expected to compare the
         // two here.
         request.SetAuthenticationMethod(Model::AuthenticationMethod());
         return FailureOf(client.PutApplicationAuthenticationMethod(request));
     }},
    {"PutApplicationGrant", "ApplicationQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::PutApplicationGrantRequest request;
         if (withFirst) request.SetApplicationQrid("x");
         request.SetGrantType(Model::GrantType::authorization_code);
         request.SetGrant(Model::Grant());
         return FailureOf(client.PutApplicationGrant(request));
     }},
    {"PutApplicationSessionConfiguration", "ApplicationQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::PutApplicationSessionConfigurationRequest request;
         if (withFirst) request.SetApplicationQrid("x");
         // No session setting is given at all, and the call still passes with the application
         // alone.
         return FailureOf(client.PutApplicationSessionConfiguration(request));
     }},
    {"PutInlinePolicyToPermissionSet", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::PutInlinePolicyToPermissionSetRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         request.SetPermissionSetQrid("x");
         request.SetInlinePolicy("x");
         return FailureOf(client.PutInlinePolicyToPermissionSet(request));
     }},
    {"PutPermissionsBoundaryToPermissionSet", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::PutPermissionsBoundaryToPermissionSetRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         request.SetPermissionSetQrid("x");
         request.SetPermissionsBoundary(Model::PermissionsBoundary());
         return FailureOf(client.PutPermissionsBoundaryToPermissionSet(request));
     }},
    {"RemoveRegion", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::RemoveRegionRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         request.SetRegionName("x");
         return FailureOf(client.RemoveRegion(request));
     }},
    {"TagResource", "ResourceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::TagResourceRequest request;
         if (withFirst) request.SetResourceQrid("x");
         // The list holds one tag with neither key nor value. The call is expected to succeed, so
         // the check looks at the list member and not into its entries.
         request.SetTags({Model::Tag()});
         return FailureOf(client.TagResource(request));
     }},
    {"UntagResource", "ResourceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::UntagResourceRequest request;
         if (withFirst) request.SetResourceQrid("x");
         request.SetTagKeys({"x"});
         return FailureOf(client.UntagResource(request));
     }},
    {"UpdateApplication", "ApplicationQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::UpdateApplicationRequest request;
         if (withFirst) request.SetApplicationQrid("x");
         // An update that changes nothing is accepted: the identifier suffices, and the fields to
         // be changed are optional.
         return FailureOf(client.UpdateApplication(request));
     }},
    {"UpdateInstance", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::UpdateInstanceRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         return FailureOf(client.UpdateInstance(request));
     }},
    {"UpdateInstanceAccessControlAttributeConfiguration", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::UpdateInstanceAccessControlAttributeConfigurationRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         request.SetInstanceAccessControlAttributeConfiguration(Model::InstanceAccessControlAttributeConfiguration());
         return FailureOf(client.UpdateInstanceAccessControlAttributeConfiguration(request));
     }},
    {"UpdatePermissionSet", "InstanceQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::UpdatePermissionSetRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         // The set is named along with its instance, so this update needs two identifiers where
         // the application's needs one.
         request.SetPermissionSetQrid("x");
         return FailureOf(client.UpdatePermissionSet(request));
     }},
    {"UpdateTrustedTokenIssuer", "TrustedTokenIssuerQrid", [](const AvenorAdminClient& client, bool withFirst) {
         Model::UpdateTrustedTokenIssuerRequest request;
         if (withFirst) request.SetTrustedTokenIssuerQrid("x");
         return FailureOf(client.UpdateTrustedTokenIssuer(request));
     }},
    };
    const AvenorAdminClient client = MakeClient();
    // Counts the calls made so far, to be compared with the service's log. It grows by two per row
    // with a required member and by one otherwise: 12 after the first six rows, 13 after
    // CreateInstance, 15 after the row that follows it.
    std::size_t sent = 0;
    for (const auto& c : cases) {
        // Adds the operation's name to any failure reported in this round; the checks below do not
        // name it themselves.
        SCOPED_TRACE(c.operation);
        const std::optional<AvenorAdminError> failure = c.call(client, true);
        // The optional is dereferenced only when the check fails, and it fails precisely when
        // there is an error to read.
        EXPECT_FALSE(failure.has_value()) << failure->GetMessage();
        ++sent;
        // Skips the count check as well, but loses nothing: sent is cumulative, so the next row
        // that reaches the check covers this call too.
        if (c.firstRequired == nullptr) continue;
        const std::optional<AvenorAdminError> missing = c.call(client, false);
        ++sent;
        // Has to be an ASSERT: the lines below dereference the optional, which would be invalid if
        // the call had succeeded.
        ASSERT_TRUE(missing.has_value());
        // VALIDATION is a core type: ValidationException is not among the service's own names
        // tested above, so it is resolved by the core table.
        EXPECT_EQ(missing->GetErrorType(), CoreErrors::VALIDATION);
        EXPECT_EQ(missing->GetExceptionName(), "ValidationException");
        // For AddRegion the text reads "Value null at 'InstanceQrid' failed to satisfy constraint:
        // Member must not be null". The member's name comes from the service, which shows that the
        // refusal was made there and not by the client.
        EXPECT_EQ(missing->GetMessage(), std::string("1 validation error detected: Value null at '") +
                                             c.firstRequired + "' failed to satisfy constraint: Member must not be null");
        EXPECT_FALSE(missing->ShouldRetry());
        // Equality proves two things at once: the incomplete request did leave the client, and it
        // was sent once, without a retry. After the first row both sides are 2.
        EXPECT_EQ(RequestCount(), sent);
    }
    // Guards the table itself, so that a row dropped by mistake does not pass silently as one
    // operation fewer tested.
    EXPECT_EQ(std::size(cases), 79u);
    // The service keeps only the calls it accepted.
    const JsonValue arrived(standIn->ModuleControl("portal_admin/requests"));
    // One accepted call per operation. The log behind RequestCount is longer, because it also has
    // the refused ones: three rows have no required member, so 76 refusals join the 79 accepted
    // calls for 155 requests in all.
    EXPECT_EQ(arrived.View().GetArray("requests").GetLength(), 79u);
}

}  // namespace
}  // namespace Zuro::AvenorAdmin
