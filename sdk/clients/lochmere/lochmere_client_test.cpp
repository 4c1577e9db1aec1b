// The lake-permission client's parts that need no service: its endpoint rules, its error names, its request
// bodies and headers, and the reading of its results, one representative class per kind of member.
#include "sdk/clients/lochmere/lochmere_client.h"
#include "sdk/clients/lochmere/lochmere_endpoint_provider.h"
#include "sdk/clients/lochmere/lochmere_endpoint_rules.h"
#include "sdk/clients/lochmere/lochmere_requests.h"
#include "sdk/clients/lochmere/lochmere_results.h"
#include "sdk/core/client/testing/scoped_environment.h"
#include "sdk/core/endpoint/testing/endpoint_decision.h"
#include "sdk/core/utils/enum_names.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "sdk/core/zuro_init.h"

#include <gtest/gtest.h>

#include <string>

namespace Zuro::Lochmere {
namespace {

using Client::CoreErrors;
using Utils::Json::JsonValue;

VelarinWebServiceResult<JsonValue> Reply(const std::string& json, Http::HeaderValueCollection headers = {}) {
    return VelarinWebServiceResult<JsonValue>(JsonValue(json), std::move(headers), Http::HttpResponseCode::OK);
}

struct Decision {
    const char* region;
    bool useFips;
    bool useDualStack;
    const char* endpointOverride;
    const char* expected;  // the URL, or the error text of the refusal
};

Client::GenericClientConfiguration Configuration(const Decision& decision) {
    Client::GenericClientConfiguration config;
    config.region = decision.region;
    config.useFips = decision.useFips;
    config.useDualStack = decision.useDualStack;
    config.endpointOverride = decision.endpointOverride;
    return config;
}

class LochmereSdkTest : public ::testing::Test {
protected:
    void SetUp() override { InitAPI(m_options); }
    void TearDown() override { ShutdownAPI(m_options); }

    Client::Testing::ScopedEnvironment m_environment;
    InitApiOptions m_options;
};

TEST_F(LochmereSdkTest, EndpointRulesDecideInTheirOrder) {
    const Decision decisions[] = {
        {"eu-west-1", false, false, "", "https://lochmere.eu-west-1.zuroapis.com"},
        {"us-gov-west-1", true, false, "", "https://lochmere-fips.us-gov-west-1.zuroapis.com"},
        {"us-east-2", false, true, "", "https://lochmere.us-east-2.api.zuro"},
        {"us-west-2", true, true, "", "https://lochmere-fips.us-west-2.api.zuro"},
        {"us-east-1", false, false, "127.0.0.1:8443", "https://127.0.0.1:8443"},
        {"", false, false, "https://127.0.0.1:8443", "https://127.0.0.1:8443"},
        {"us-east-1", true, false, "lake.example", "Invalid Configuration: FIPS and custom endpoint are not supported"},
        {"us-east-1", false, true, "https://127.0.0.1",
         "Invalid Configuration: Dualstack and custom endpoint are not supported"},
        {"", false, false, "", "Invalid Configuration: Missing Region"},
    };
    for (const Decision& d : decisions) {
        EXPECT_EQ(Endpoint::Testing::Decide<LochmereEndpointProvider>(Configuration(d), "lochmere"), d.expected)
            << d.region << " fips " << d.useFips << " dual-stack " << d.useDualStack << " override " << d.endpointOverride;
    }
    const char partitions[] = R"({"version":"1.1","partitions":[{"id":"plain","regionRegex":"^plain\\-\\d+$",
        "regions":{},"outputs":{"name":"plain","dnsSuffix":"plain.example","dualStackDnsSuffix":"dual.plain.example",
        "implicitGlobalRegion":"plain-1","supportsFIPS":false,"supportsDualStack":false}}]})";
    const Decision plain[] = {
        {"plain-1", false, false, "", "https://lochmere.plain-1.plain.example"},
        {"plain-1", true, false, "", "FIPS is enabled but this partition does not support FIPS"},
        {"plain-1", false, true, "", "DualStack is enabled but this partition does not support DualStack"},
        {"plain-1", true, true, "", "FIPS and DualStack are enabled, but this partition does not support one or both"},
    };
    for (const Decision& d : plain) {
        EXPECT_EQ(Endpoint::Testing::DecideOverPartitions(kLochmereEndpointRules, partitions, Configuration(d), "lochmere"),
                  d.expected)
            << "fips " << d.useFips << " dual-stack " << d.useDualStack;
    }
}

// "InternalServiceExceptipO" has the hash of "InternalServiceException": only the text decides.
TEST_F(LochmereSdkTest, ExceptionNamesMapByTheirExactText) {
    const struct {
        const char* name;
        int type;
        bool retryable;
    } cases[] = {
        {"AlreadyExistsException", 129, false},
        {"InternalServiceException", 135, true},
        {"OperationTimeoutException", 137, false},
        {"WorkUnitsNotReadyYetException", 145, false},
        {"AccessDeniedException", static_cast<int>(CoreErrors::ACCESS_DENIED), false},
        {"InternalServiceExceptipO", static_cast<int>(CoreErrors::UNKNOWN), false},
        {"internalserviceexception", static_cast<int>(CoreErrors::UNKNOWN), false},
    };
    ASSERT_EQ(Utils::EnumNames::Hash("InternalServiceExceptipO"), Utils::EnumNames::Hash("InternalServiceException"));
    const Client::LochmereErrorMarshaller marshaller;
    for (const auto& c : cases) {
        const Client::ZUROError<CoreErrors> error = marshaller.FindErrorByName(c.name);
        EXPECT_EQ(static_cast<int>(error.GetErrorType()), c.type) << c.name;
        EXPECT_EQ(error.ShouldRetry(), c.retryable) << c.name;
    }
}

TEST(LochmereRequestsTest, BodiesWriteTheSetMembersReadablyAndHeadersKeepTheRequestsOwn) {
    class TypedKeysRequest : public Model::AssumeDecoratedRoleWithSAMLRequest {
    public:
        Http::HeaderValueCollection GetRequestSpecificHeaders() const override {
            return {{"content-type", "application/x-typed"}, {"x-vlr-api-version", "1999-01-01"}};
        }
    };
    const struct {
        const char* name;
        std::string body;
        std::string expected;
    } cases[] = {
        {"nothing set", Model::AssumeDecoratedRoleWithSAMLRequest().SerializePayload(), "{\n}\n"},
        {"no duration unless set",
         Model::AssumeDecoratedRoleWithSAMLRequest().WithSAMLAssertion("PHNhbWw+").WithRoleQrid("r").WithPrincipalQrid("p")
             .SerializePayload(),
         "{\n\t\"SAMLAssertion\":\t\"PHNhbWw+\",\n\t\"RoleQrid\":\t\"r\",\n\t\"PrincipalQrid\":\t\"p\"\n}"},
        {"a duration of 0 set is sent", Model::AssumeDecoratedRoleWithSAMLRequest().WithDurationSeconds(0).SerializePayload(),
         "{\n\t\"DurationSeconds\":\t0\n}"},
        {"nested shapes and enumeration lists",
         Model::GrantPermissionsRequest()
             .WithResource(Model::Resource().WithTable(Model::TableResource().WithName("t").WithTableWildcard({})))
             .WithPermissions({Model::Permission::SELECT, Model::Permission::EXECUTE})
             .SerializePayload(),
         "{\n\t\"Resource\":\t{\n\t\t\"Table\":\t{\n\t\t\t\"Name\":\t\"t\",\n\t\t\t\"TableWildcard\":\t{\n\t\t\t}\n\t\t}\n\t},"
         "\n\t\"Permissions\":\t[\"SELECT\", \"EXECUTE\"]\n}"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.body, c.expected) << c.name;

    const Http::HeaderValueCollection plain = Model::AssumeDecoratedRoleWithSAMLRequest().GetHeaders();
    EXPECT_EQ(plain, (Http::HeaderValueCollection{{"content-type", "application/json"},
                                                  {"x-vlr-api-version", "2017-03-31"}}));
    const Http::HeaderValueCollection own = TypedKeysRequest().GetHeaders();
    EXPECT_EQ(own.at("content-type"), "application/x-typed");
    EXPECT_EQ(own.at("x-vlr-api-version"), "1999-01-01");
}

// One representative result per kind of member, each against the reading rules' edge cases.
TEST_F(LochmereSdkTest, ResultsReadEachKindOfMemberByItsRules) {
    // Text and epoch-seconds timestamps; a null member stays unset; beyond what a time point holds is invalid.
    const struct {
        const char* json;
        bool tokenSet;
        int64_t millis;
        bool valid;
    } keys[] = {
        {R"({"AccessKeyId": "A", "SessionToken": null, "Expiration": 1.2345})", false, 1234, true},
        {R"({"SessionToken": "t", "Expiration": -1.2345})", true, -1234, true},
        {R"({"Expiration": 1e300})", false, 0, false},
        {R"({"Expiration": -1e300})", false, 0, false},
        {R"({"Expiration": 1e999})", false, 0, false},
    };
    for (const auto& k : keys) {
        const Model::AssumeDecoratedRoleWithSAMLResult result(Reply(k.json));
        EXPECT_EQ(result.SessionTokenHasBeenSet(), k.tokenSet) << k.json;
        EXPECT_TRUE(result.ExpirationHasBeenSet()) << k.json;
        EXPECT_EQ(result.GetExpiration().Millis(), k.millis) << k.json;
        EXPECT_EQ(result.GetExpiration().WasParseSuccessful(), k.valid) << k.json;
    }
    // The two credential operations read the same keys.
    const Model::GetTemporaryLedraPartitionCredentialsResult partition(
        Reply(R"({"AccessKeyId": "A", "SecretAccessKey": "S", "SessionToken": "T", "Expiration": 2})"));
    EXPECT_EQ(partition.GetSecretAccessKey(), "S");
    EXPECT_EQ(partition.GetExpiration().Millis(), 2000);

    // Booleans only from the literal, maps in name order, lists of texts with non-texts empty.
    const Model::GetDataLakeSettingsResult settings(Reply(
        R"({"DataLakeSettings": {"AllowExternalDataFiltering": "true", "AllowFullTableExternalDataAccess": true,
            "Parameters": {"b": "2", "a": 7}, "TrustedResourceOwners": ["x", 3, null], "DataLakeAdmins": []}})"));
    const Model::DataLakeSettings& s = settings.GetDataLakeSettings();
    EXPECT_TRUE(s.AllowExternalDataFilteringHasBeenSet());
    EXPECT_FALSE(s.GetAllowExternalDataFiltering());
    EXPECT_TRUE(s.GetAllowFullTableExternalDataAccess());
    EXPECT_EQ(s.GetParameters(), (std::map<std::string, std::string>{{"a", ""}, {"b", "2"}}));
    EXPECT_EQ(s.GetTrustedResourceOwners(), (std::vector<std::string>{"x", "", ""}));
    EXPECT_TRUE(s.DataLakeAdminsHasBeenSet());
    EXPECT_TRUE(s.GetDataLakeAdmins().empty());
    const Model::GetDataLakeSettingsResult notAnObject(Reply(R"({"DataLakeSettings": "x"})"));
    EXPECT_TRUE(notAnObject.DataLakeSettingsHasBeenSet());
    EXPECT_FALSE(notAnObject.GetDataLakeSettings().ParametersHasBeenSet());

    // 64-bit integers keep every digit.
    const Model::GetTableObjectsResult objects(
        Reply(R"({"Objects": [{"Objects": [{"Size": 9007199254740993, "ETag": "e"}]}]})"));
    EXPECT_EQ(objects.GetObjects().at(0).GetObjects().at(0).GetSize(), 9007199254740993);

    // A list given as an object has its members' values; a scalar gives an empty list, flag set.
    const Model::ListRLSPoliciesResult keyed(Reply(R"({"RLSPolicies": {"a": {"Name": "p", "Status": "INVALID",
        "StatusReason": "REFERENCED_UDF_DELETED"}, "b": {"Status": "valid"}}})"));
    ASSERT_EQ(keyed.GetRLSPolicies().size(), 2u);
    EXPECT_EQ(keyed.GetRLSPolicies()[0].GetStatus(), Model::RLSPolicyStatus::INVALID);
    EXPECT_EQ(keyed.GetRLSPolicies()[0].GetStatusReason(), Model::RLSPolicyStatusReason::REFERENCED_UDF_DELETED);
    EXPECT_NE(keyed.GetRLSPolicies()[1].GetStatus(), Model::RLSPolicyStatus::VALID);
    EXPECT_TRUE(keyed.GetRLSPolicies()[1].StatusHasBeenSet());
    const Model::ListRLSPoliciesResult scalar(Reply(R"({"RLSPolicies": 5})"));
    EXPECT_TRUE(scalar.RLSPoliciesHasBeenSet());
    EXPECT_TRUE(scalar.GetRLSPolicies().empty());
    const Model::ListTransactionsResult numbers(Reply(R"({"Transactions": [4]})"));
    ASSERT_EQ(numbers.GetTransactions().size(), 1u);
    EXPECT_FALSE(numbers.GetTransactions()[0].TransactionIdHasBeenSet());

    // Empty shapes: any non-null value sets only the holder's flag.
    const Model::ListDataCellsFilterResult wildcards(Reply(R"({"DataCellsFilters": [
        {"RowFilter": {"AllRowsWildcard": {}}}, {"RowFilter": {"AllRowsWildcard": "x"}},
        {"RowFilter": {"AllRowsWildcard": null}}]})"));
    ASSERT_EQ(wildcards.GetDataCellsFilters().size(), 3u);
    EXPECT_TRUE(wildcards.GetDataCellsFilters()[0].GetRowFilter().AllRowsWildcardHasBeenSet());
    EXPECT_TRUE(wildcards.GetDataCellsFilters()[1].GetRowFilter().AllRowsWildcardHasBeenSet());
    EXPECT_FALSE(wildcards.GetDataCellsFilters()[2].GetRowFilter().AllRowsWildcardHasBeenSet());

    // Three levels of nesting, and the two enumerations that share names keep their own values.
    const Model::DescribeLochmereHubraConfigurationResult hubra(Reply(
        R"({"ServiceIntegrations": [{"Brasq": [{"BrasqConnect": {"Authorization": "DISABLED"}}]}],
            "ExternalFiltering": {"Status": "ENABLED"}})"));
    EXPECT_EQ(hubra.GetServiceIntegrations().at(0).GetBrasq().at(0).GetBrasqConnect().GetAuthorization(),
              Model::Authorization::DISABLED);
    EXPECT_EQ(hubra.GetExternalFiltering().GetStatus(), Model::ExternalFilteringStatus::ENABLED);
    const Model::ListPermissionsResult permissions(Reply(R"({"PrincipalResourcePermissions": [{"Resource": {
        "AnyResource": {"ResourceType": "TABLE"}, "LochmereTagPolicy": {"ResourceType": "TABLE"}},
        "Permissions": ["SELECT", "NOT_A_PERMISSION", 7]}]})"));
    const Model::PrincipalResourcePermissions& granted = permissions.GetPrincipalResourcePermissions().at(0);
    EXPECT_EQ(static_cast<int>(granted.GetResource().GetAnyResource().GetResourceType()), 1);
    EXPECT_EQ(static_cast<int>(granted.GetResource().GetLochmereTagPolicy().GetResourceType()), 2);
    ASSERT_EQ(granted.GetPermissions().size(), 3u);
    EXPECT_EQ(granted.GetPermissions()[0], Model::Permission::SELECT);
    EXPECT_EQ(Model::PermissionMapper::GetNameForPermission(granted.GetPermissions()[1]), "NOT_A_PERMISSION");
    EXPECT_EQ(granted.GetPermissions()[2], Model::Permission::NOT_SET);

    // Dates given as text in any of their forms.
    const Model::GetQueryStatisticsResult rfc(Reply(R"({"QuerySubmissionTime": "Tue, 01 Oct 2024 12:00:00 GMT"})"));
    const Model::GetQueryStatisticsResult iso(Reply(R"({"QuerySubmissionTime": "2024-10-01T12:00:00Z"})"));
    const Model::GetQueryStatisticsResult bad(Reply(R"({"QuerySubmissionTime": "soon"})"));
    EXPECT_EQ(rfc.GetQuerySubmissionTime().Millis(), iso.GetQuerySubmissionTime().Millis());
    EXPECT_TRUE(bad.QuerySubmissionTimeHasBeenSet());
    EXPECT_FALSE(bad.GetQuerySubmissionTime().WasParseSuccessful());

    // Keys match by exact case; the request id comes from the header only.
    const Model::GetResourceLochmereTagsResult tags(
        Reply(R"({"LochmereTagsOnDatabase": [{}], "lochmeretagsontable": [{}], "LochmereTagsOnColumns": [{}]})",
              {{"x-vlrn-requestid", "r2"}}));
    EXPECT_FALSE(tags.LochmereTagOnDatabaseHasBeenSet());
    EXPECT_FALSE(tags.LochmereTagsOnTableHasBeenSet());
    EXPECT_TRUE(tags.LochmereTagsOnColumnsHasBeenSet());
    EXPECT_EQ(tags.GetRequestId(), "r2");

    // A result without payload members reads no payload, only the status and request id.
    const Model::CancelTransactionResult cancelled(Reply(R"({"TransactionId": "t"})"));
    EXPECT_FALSE(cancelled.RequestIdHasBeenSet());
    EXPECT_EQ(cancelled.GetHttpResponseCode(), Http::HttpResponseCode::OK);
    const Model::CreateLochmereHubraConfigurationResult created(Reply("[1]"));
    EXPECT_FALSE(created.ApplicationQridHasBeenSet());
}

// Without the SDK's overflow container an unknown text has no value of its own.
TEST(LochmereEnumerationsTest, UnknownTextsAreNotSetWithoutTheSdk) {
    const Model::GetQueryStateResult state(Reply(R"({"State": "CANCELLED"})"));
    EXPECT_TRUE(state.StateHasBeenSet());
    EXPECT_EQ(state.GetState(), Model::QueryState::NOT_SET);
    const Model::GetQueryStateResult finished(Reply(R"({"State": "FINISHED"})"));
    EXPECT_EQ(finished.GetState(), Model::QueryState::FINISHED);
}

}  // namespace
}  // namespace Zuro::Lochmere
