#include "sdk/clients/avenor/avenor_client.h"

#include "sdk/clients/avenor/avenor_endpoint_provider.h"
#include "sdk/clients/avenor/avenor_requests.h"
#include "sdk/clients/avenor/avenor_results.h"
#include "sdk/core/utils/json/json_serializer.h"

#include "sdk/clients/testing/lumara_stand_in.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace Zuro::Avenor {
namespace {

using Client::CoreErrors;
using Utils::Json::JsonValue;
using Utils::Json::JsonView;

// One row of the endpoint table: a configuration and what must come of it. Either url holds a
// value and error is empty, or url is nullopt and error is the exact message expected.
struct Decision {
    // Becomes part of the GoogleTest test name, so it must be unique in the table and made of
    // letters, digits and underscores.
    const char* name;
    std::string region;
    bool useFips;
    bool useDualStack;
    std::string endpointOverride;
    // Decides which branch the test takes; error is looked at only when this is nullopt.
    std::optional<std::string> url;
    std::string error;
};

// Starts and stops the API around each row, as GoogleTest builds a new fixture object for every
// parameter. The options are a member because start and stop must get the same object.
class AvenorEndpointDecisions : public ::testing::TestWithParam<Decision> {
protected:
    void SetUp() override { InitAPI(m_options); }
    void TearDown() override { ShutdownAPI(m_options); }
    InitApiOptions m_options;
};

TEST_P(AvenorEndpointDecisions, FollowTheConfiguration) {
    const Decision& decision = GetParam();
    Client::GenericClientConfiguration config;
    config.region = decision.region;
    config.useFips = decision.useFips;
    config.useDualStack = decision.useDualStack;
    config.endpointOverride = decision.endpointOverride;
    AvenorEndpointProvider provider;
    // Copies the settings into the rule parameters; ResolveEndpoint below is given none of its
    // own, so without this call the rules would not see the row's configuration.
    provider.InitBuiltInParameters(config, "zuroavenorportal");

    const Endpoint::ResolveEndpointOutcome outcome = provider.ResolveEndpoint({});

    // A failed outcome has no endpoint to look at, so this branch ends the test before the result
    // is read.
    if (!decision.url) {
        ASSERT_FALSE(outcome.IsSuccess());
        EXPECT_EQ(outcome.GetError().GetMessage(), decision.error);
        return;
    }
    ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
    EXPECT_EQ(outcome.GetResult().GetURL(), *decision.url);
    // Holds for each row that resolves, custom endpoints included: the rules give back an address
    // and attach no attributes to it.
    EXPECT_FALSE(outcome.GetResult().GetAttributes().has_value());
}

// A custom endpoint is decided before the region is looked at: it works with an empty region,
// while an empty region alone is an error. It comes back unchanged and cannot be joined with FIPS
// or dual stack. Without one, FIPS changes the label to "portal-fips" and dual stack changes the
// suffix to "api.zuro", each independently, so both together give
// "portal-fips.us-east-1.api.zuro". The us-gov-west-1 row is the exception that keeps the plain
// label under FIPS.
INSTANTIATE_TEST_SUITE_P(
    Rules, AvenorEndpointDecisions,
    ::testing::Values(
        Decision{"custom", "us-east-1", false, false, "https://127.0.0.1:9", "https://127.0.0.1:9", ""},
        Decision{"customWithoutRegion", "", false, false, "https://127.0.0.1:9", "https://127.0.0.1:9", ""},
        Decision{"customFips", "us-east-1", true, false, "https://x/", std::nullopt,
                 "Invalid Configuration: FIPS and custom endpoint are not supported"},
        Decision{"customDualStack", "us-east-1", false, true, "https://x/", std::nullopt,
                 "Invalid Configuration: Dualstack and custom endpoint are not supported"},
        Decision{"noRegion", "", false, false, "", std::nullopt, "Invalid Configuration: Missing Region"},
        Decision{"regular", "eu-south-1", false, false, "", "https://portal.eu-south-1.zuroapis.com", ""},
        Decision{"fips", "us-east-2", true, false, "", "https://portal-fips.us-east-2.zuroapis.com", ""},
        Decision{"govFipsUsesTheMainSuffixAndRegularLabel", "us-gov-west-1", true, false, "",
                 "https://portal.us-gov-west-1.zuroapis.com", ""},
        Decision{"dualStack", "us-east-1", false, true, "", "https://portal.us-east-1.api.zuro", ""},
        Decision{"fipsDualStack", "us-east-1", true, true, "", "https://portal-fips.us-east-1.api.zuro", ""}),
    [](const ::testing::TestParamInfo<Decision>& info) { return std::string(info.param.name); });

class AvenorClientTest : public Lumara::Testing::LumaraStandInSuite {
protected:
    AvenorClient MakeClient() const {
        return AvenorClient(Lumara::Testing::StandInCredentials(),
                            Lumara::Testing::StandInClientConfiguration(*standIn));
    }
    static JsonValue Requests() { return standIn->Requests(); }
};

// The error of a failed outcome; nothing for a successful one.
template <typename OutcomeT>
std::optional<AvenorError> FailureOf(const OutcomeT& outcome) {
    // Copies the error out, because the outcome passed in is a temporary that is gone once the
    // table row is built. The common type also lets one table hold failures of operations with
    // different outcome types.
    if (outcome.IsSuccess()) return std::nullopt;
    return outcome.GetError();
}

// When several fields are missing, the one named depends on the operation's own order: role
// credentials start with RoleName, while account roles ask for AccessToken before AccountId.
// Callers see that name in the message, so reordering the checks changes visible behaviour.
TEST_F(AvenorClientTest, MissingRequiredFieldsFailInOrderWithoutTraffic) {
    const AvenorClient client = MakeClient();
    // The operations run while this table is being built; the loop afterwards only looks at the
    // errors they left.
    const struct {
        const char* name;
        std::optional<AvenorError> error;
        const char* field;
    } cases[] = {
        {"nothing set names the role first", FailureOf(client.GetRoleCredentials(Model::GetRoleCredentialsRequest())),
         "RoleName"},
        {"role and account without token",
         FailureOf(client.GetRoleCredentials(Model::GetRoleCredentialsRequest().WithRoleName("r").WithAccountId("1"))),
         "AccessToken"},
        {"account roles name the token before the account",
         FailureOf(client.ListAccountRoles(Model::ListAccountRolesRequest())), "AccessToken"},
        {"account roles with a token only",
         FailureOf(client.ListAccountRoles(Model::ListAccountRolesRequest().WithAccessToken("t"))), "AccountId"},
        {"accounts", FailureOf(client.ListAccounts(Model::ListAccountsRequest())), "AccessToken"},
        {"logout", FailureOf(client.Logout(Model::LogoutRequest())), "AccessToken"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.error.has_value()) << c.name;
        EXPECT_EQ(c.error->GetErrorType(), CoreErrors::MISSING_PARAMETER) << c.name;
        EXPECT_EQ(c.error->GetExceptionName(), "MISSING_PARAMETER") << c.name;
        // For the first row this gives "Missing required field [RoleName]".
        EXPECT_EQ(c.error->GetMessage(), std::string("Missing required field [") + c.field + "]") << c.name;
        EXPECT_FALSE(c.error->ShouldRetry()) << c.name;
    }
    // Shows that the refusals come from the client itself and not from the server.
    EXPECT_EQ(Requests().View().GetArray("requests").GetLength(), 0u);
}

// The role name and the token hold characters with a meaning in URLs, to show that the query is
// encoded and the header is not.
TEST_F(AvenorClientTest, RoleCredentialsTravelAsAnUnsignedGetWithEncodedQueryAndTokenHeader) {
    const AvenorClient client = MakeClient();
    const GetRoleCredentialsOutcome outcome =
        client.GetRoleCredentials(Model::GetRoleCredentialsRequest()
                                      .WithRoleName("Read Only&x=1")
                                      .WithAccountId("123456789012")
                                      .WithAccessToken("tok+/= en"));

    ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
    const Model::RoleCredentials& credentials = outcome.GetResult().GetRoleCredentials();
    EXPECT_TRUE(outcome.GetResult().RoleCredentialsHasBeenSet());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // any other text gives npos.
    EXPECT_EQ(credentials.GetAccessKeyId().rfind("SKID", 0), 0u);
    EXPECT_FALSE(credentials.GetSecretAccessKey().empty());
    EXPECT_FALSE(credentials.GetSessionToken().empty());
    // Milliseconds since the epoch: beyond 32 bits today.
    EXPECT_GT(credentials.GetExpiration(), int64_t{1} << 32);
    EXPECT_TRUE(outcome.GetResult().RequestIdHasBeenSet());
    EXPECT_EQ(outcome.GetResult().GetHttpResponseCode(), Http::HttpResponseCode::OK);

    const JsonValue requests = Requests();
    const JsonView request = requests.View().GetArray("requests")[0];
    EXPECT_EQ(request.GetString("method"), "GET");
    // The space becomes %20, "&" becomes %26 and "=" becomes %3D. Left as they were, "&x=1" would
    // be read as a second query parameter and the role name would end at "Read Only".
    EXPECT_EQ(request.GetString("url"),
              "/federation/credentials?role_name=Read%20Only%26x%3D1&account_id=123456789012");
    const JsonView headers = request.GetObject("headers");
    // The token travels exactly as given, with its space, plus, slash and equals sign.
    EXPECT_EQ(headers.GetString("x-vlr-avenor_bearer_token"), "tok+/= en");
    EXPECT_EQ(headers.GetString("content-type"), "application/json");
    EXPECT_EQ(headers.GetString("x-vlr-api-version"), "2019-06-10");
    // The client does hold credentials, so the missing header means that the operation does not
    // sign, not that it had nothing to sign with.
    EXPECT_FALSE(headers.ValueExists("authorization"));
    EXPECT_EQ(request.GetString("body"), "");
}

TEST_F(AvenorClientTest, RepliesAreReadMemberByMember) {
    const AvenorClient client = MakeClient();
    // Three answers, taken by the three calls below in this order: an empty document, a partly
    // filled one, and a list reply with an empty list and a null token.
    standIn->Script("[" + Lumara::Testing::ScriptedAnswer(200, "{}") + "," +
                    Lumara::Testing::ScriptedAnswer(
                        200, R"({"roleCredentials": {"accessKeyId": "A", "expiration": 4102444800123}})") +
                    "," + Lumara::Testing::ScriptedAnswer(200, R"({"roleList": [], "nextToken": null})") + "]");
    // All required fields are set, or the client would refuse the call before it took a scripted
    // answer. Their values do not matter, as the replies are fixed.
    const Model::GetRoleCredentialsRequest request =
        Model::GetRoleCredentialsRequest().WithRoleName("r").WithAccountId("1").WithAccessToken("t");

    const GetRoleCredentialsOutcome empty = client.GetRoleCredentials(request);
    ASSERT_TRUE(empty.IsSuccess());
    EXPECT_FALSE(empty.GetResult().RoleCredentialsHasBeenSet());
    // Reading a member that is not set gives a default object and no failure, so HasBeenSet is the
    // way to tell a missing value from an empty one.
    EXPECT_FALSE(empty.GetResult().GetRoleCredentials().AccessKeyIdHasBeenSet());

    const GetRoleCredentialsOutcome wide = client.GetRoleCredentials(request);
    ASSERT_TRUE(wide.IsSuccess());
    // This number needs more than 32 bits, and its last digits, 123, would be lost if the value
    // were rounded to whole thousands.
    EXPECT_EQ(wide.GetResult().GetRoleCredentials().GetExpiration(), 4102444800123);
    EXPECT_FALSE(wide.GetResult().GetRoleCredentials().SessionTokenHasBeenSet());

    const ListAccountRolesOutcome roles =
        client.ListAccountRoles(Model::ListAccountRolesRequest().WithAccessToken("t").WithAccountId("1"));
    ASSERT_TRUE(roles.IsSuccess());
    // An empty array counts as set, while a null token counts as not set.
    EXPECT_TRUE(roles.GetResult().RoleListHasBeenSet());
    EXPECT_TRUE(roles.GetResult().GetRoleList().empty());
    EXPECT_FALSE(roles.GetResult().NextTokenHasBeenSet());
}

TEST_F(AvenorClientTest, AccountsRolesPagesAndLogoutAgainstThePortal) {
    const AvenorClient client = MakeClient();
    const ListAccountsOutcome first =
        client.ListAccounts(Model::ListAccountsRequest().WithAccessToken("t").WithMaxResults(1));
    ASSERT_TRUE(first.IsSuccess()) << first.GetError().GetMessage();
    ASSERT_EQ(first.GetResult().GetAccountList().size(), 1u);
    EXPECT_EQ(first.GetResult().GetAccountList()[0].GetAccountName(), "analytics");
    // Fatal on failure, because the next call passes this token on.
    ASSERT_TRUE(first.GetResult().NextTokenHasBeenSet());
    const ListAccountsOutcome second = client.ListAccounts(
        Model::ListAccountsRequest().WithAccessToken("t").WithNextToken(first.GetResult().GetNextToken()));
    ASSERT_TRUE(second.IsSuccess());
    ASSERT_EQ(second.GetResult().GetAccountList().size(), 1u);
    EXPECT_EQ(second.GetResult().GetAccountList()[0].GetEmailAddress(), "sandbox@example.com");
    // An unset token marks the last page; a caller that pages through the list stops on it.
    EXPECT_FALSE(second.GetResult().NextTokenHasBeenSet());

    const ListAccountRolesOutcome roles = client.ListAccountRoles(
        Model::ListAccountRolesRequest().WithAccessToken("t").WithAccountId("123456789012"));
    ASSERT_TRUE(roles.IsSuccess());
    // The size is asserted first so that the indexing below stays inside the list.
    ASSERT_EQ(roles.GetResult().GetRoleList().size(), 2u);
    EXPECT_EQ(roles.GetResult().GetRoleList()[0].GetRoleName(), "ReadOnly");
    EXPECT_EQ(roles.GetResult().GetRoleList()[1].GetRoleName(), "Analyst");
    EXPECT_EQ(roles.GetResult().GetRoleList()[1].GetAccountId(), "123456789012");

    EXPECT_TRUE(client.Logout(Model::LogoutRequest().WithAccessToken("t")).IsSuccess());
    // Repeats a call that worked before with the same token "t", so the refusal can only come from
    // the logout in between.
    const ListAccountsOutcome after = client.ListAccounts(Model::ListAccountsRequest().WithAccessToken("t"));
    ASSERT_FALSE(after.IsSuccess());
    EXPECT_EQ(after.GetError().GetErrorType(), static_cast<CoreErrors>(131));
    EXPECT_EQ(after.GetError().GetExceptionName(), "UnauthorizedException");
    EXPECT_FALSE(after.GetError().ShouldRetry());
}

// The error name is taken from the reply's x-vlrn-errortype header. Names of the portal's own get
// the numbers 129 and 130, while AccessDeniedException ends as the shared core value. Only the 429
// row is both retryable and throttling.
TEST_F(AvenorClientTest, ServiceErrorsMapThroughThePortalTableThenTheCoreTable) {
    const struct {
        const char* name;
        int status;
        CoreErrors type;
        bool retryable;
        bool throttling;
    } cases[] = {
        {"TooManyRequestsException", 429, static_cast<CoreErrors>(130), true, true},
        {"InvalidRequestException", 400, static_cast<CoreErrors>(129), false, false},
        {"AccessDeniedException", 403, CoreErrors::ACCESS_DENIED, false, false},
    };
    const AvenorClient client = MakeClient();
    for (const auto& c : cases) {
        // Scripts a single answer for the one call of this round. In the first row the header
        // document is {"x-vlrn-errortype": "TooManyRequestsException"}.
        standIn->Script("[" + Lumara::Testing::ScriptedAnswer(c.status, R"({"message": "no"})",
                                                             std::string(R"({"x-vlrn-errortype": ")") + c.name + "\"}") +
                        "]");
        const ListAccountsOutcome outcome = client.ListAccounts(Model::ListAccountsRequest().WithAccessToken("t"));
        ASSERT_FALSE(outcome.IsSuccess()) << c.name;
        EXPECT_EQ(outcome.GetError().GetErrorType(), c.type) << c.name;
        EXPECT_EQ(outcome.GetError().GetExceptionName(), c.name);
        EXPECT_EQ(outcome.GetError().GetMessage(), "no") << c.name;
        EXPECT_EQ(outcome.GetError().ShouldRetry(), c.retryable) << c.name;
        EXPECT_EQ(outcome.GetError().IsThrottling(), c.throttling) << c.name;
    }
}

// The portal's own refusals of the role-credentials call, not scripted answers: its error header must be the
// one the client reads, or the caller is left with a bare status and no exception name.
TEST_F(AvenorClientTest, PortalRefusalsReachTheCallerWithTheirTypeAndMessage) {
    // Leaves one valid token, "good", and one role, "reader" in account "1". Each row below then
    // breaks a single condition: the first has a granted role but an unknown token, the second a
    // known token but a role that was not granted.
    standIn->ModuleControl("portal/configure", R"({"accessTokens": ["good"], "roles": {"1": ["reader"]}})");
    // UnauthorizedException is mapped to 131 and keeps the portal's message as it is.
    // ForbiddenException ends as 100, and its message is wrapped in a text that repeats the name,
    // so callers who match on messages see the longer form.
    const struct {
        const char* name;
        const char* token;
        const char* role;
        CoreErrors type;
        const char* exceptionName;
        const char* message;
    } cases[] = {
        {"unknown token", "stolen", "reader", static_cast<CoreErrors>(131), "UnauthorizedException",
         "Session token not found or invalid"},
        {"role not granted", "good", "admin", static_cast<CoreErrors>(100), "ForbiddenException",
         "Unable to parse ExceptionName: ForbiddenException Message: No access"},
    };
    const AvenorClient client = MakeClient();
    for (const auto& c : cases) {
        const GetRoleCredentialsOutcome outcome = client.GetRoleCredentials(
            Model::GetRoleCredentialsRequest().WithRoleName(c.role).WithAccountId("1").WithAccessToken(c.token));
        ASSERT_FALSE(outcome.IsSuccess()) << c.name;
        EXPECT_EQ(outcome.GetError().GetErrorType(), c.type) << c.name;
        EXPECT_EQ(outcome.GetError().GetExceptionName(), c.exceptionName) << c.name;
        EXPECT_EQ(outcome.GetError().GetMessage(), c.message) << c.name;
        EXPECT_FALSE(outcome.GetError().ShouldRetry()) << c.name;
    }
}

TEST_F(AvenorClientTest, AfterShutDownOperationsFailWithoutTraffic) {
    // Not const, unlike the clients of the other tests, because the shutdown function gets its
    // address and changes its state. The object itself stays alive and can still be called
    // afterwards.
    AvenorClient client = MakeClient();
    AvenorClient::ShutdownSdkClient(&client, 0);

    // The token is set so that a missing field cannot be what makes the call fail.
    const ListAccountsOutcome outcome = client.ListAccounts(Model::ListAccountsRequest().WithAccessToken("t"));

    ASSERT_FALSE(outcome.IsSuccess());
    EXPECT_EQ(outcome.GetError().GetErrorType(), CoreErrors::NOT_INITIALIZED);
    EXPECT_EQ(outcome.GetError().GetMessage(), "Client is not initialized or already terminated");
    // The shut-down client must refuse by itself, without reaching the server.
    EXPECT_EQ(Requests().View().GetArray("requests").GetLength(), 0u);
}

}  // namespace
}  // namespace Zuro::Avenor
