// The lake-permission client against the local service's lake-permission module: the keys call the SAML
// sign-in makes, the service's errors and retries, the "data-" host of GetWorkUnitResults and every other
// operation, whose members only the service checks.
#include "sdk/clients/lochmere/get_work_unit_results.h"
#include "sdk/clients/lochmere/lochmere_client.h"
#include "sdk/clients/lochmere/lochmere_requests.h"
#include "sdk/clients/lochmere/lochmere_results.h"
#include "sdk/clients/testing/lumara_stand_in.h"
#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/client/testing/stand_in_client.h"
#include "sdk/core/client/retry/default_retry_strategy.h"
#include "sdk/core/http/http_client.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/utils/hashing_utils.h"
#include "sdk/core/utils/json/json_serializer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace Zuro::Lochmere {
namespace {

using Client::CoreErrors;
using Utils::Json::JsonValue;
using Utils::Json::JsonView;

constexpr char kRole[] = "qrid:zuro:wardix::123456789012:role/odbc-saml-reader";
constexpr char kPrincipal[] = "qrid:zuro:wardix::123456789012:saml-provider/local-idp";
constexpr char kLocalIssuer[] = "https://idp.local.test/";

// A Base64 SAML response as an identity provider posts it, granting one "role,principal" pair.
std::string SamlResponse(const std::string& issuer, const std::string& pair) {
    const std::string xml =
        "<samlp:Response xmlns:samlp=\"urn:oasis:names:tc:SAML:2.0:protocol\"><saml:Assertion "
        "xmlns:saml=\"urn:oasis:names:tc:SAML:2.0:assertion\" Version=\"2.0\"><saml:Issuer>" + issuer +
        "</saml:Issuer><saml:AttributeStatement><saml:Attribute Name=\"https://zuro.com/SAML/Attributes/Role\">"
        "<saml:AttributeValue>" + pair + "</saml:AttributeValue></saml:Attribute></saml:AttributeStatement>"
        "</saml:Assertion></samlp:Response>";
    return Utils::HashingUtils::Base64Encode(
        Utils::ByteBuffer(reinterpret_cast<const unsigned char*>(xml.data()), xml.size()));
}

Model::AssumeDecoratedRoleWithSAMLRequest KeysRequest(const std::string& assertion) {
    return Model::AssumeDecoratedRoleWithSAMLRequest()
        .WithSAMLAssertion(assertion)
        .WithRoleQrid(kRole)
        .WithPrincipalQrid(kPrincipal);
}

template <typename OutcomeT>
std::optional<LochmereError> FailureOf(const OutcomeT& outcome) {
    if (outcome.IsSuccess()) return std::nullopt;
    return outcome.GetError();
}

class LochmereServiceTest : public Lumara::Testing::LumaraStandInSuite {
protected:
    static Client::ClientConfiguration Configuration(long retries = 0) {
        Client::ClientConfiguration configuration = Lumara::Testing::StandInClientConfiguration(*standIn);
        configuration.retryStrategy = std::make_shared<Client::DefaultRetryStrategy>(retries, 1);
        return configuration;
    }
    static LochmereClient MakeClient(long retries = 0) {
        return LochmereClient(Lumara::Testing::StandInCredentials(), Configuration(retries));
    }
    static JsonValue ModuleRequests() { return JsonValue(standIn->ModuleControl("lochmere/requests")); }
    static std::size_t RequestCount() { return standIn->Requests().View().GetArray("requests").GetLength(); }
};

// The call of the SAML sign-in: the readable body without an unset duration, keys that then sign other calls.
TEST_F(LochmereServiceTest, AssumeDecoratedRoleWithSAMLSendsTheReadableBodyAndItsKeysSignLaterCalls) {
    const LochmereClient client = MakeClient();
    const std::string assertion = SamlResponse(kLocalIssuer, std::string(kRole) + "," + kPrincipal);

    const AssumeDecoratedRoleWithSAMLOutcome outcome = client.AssumeDecoratedRoleWithSAML(KeysRequest(assertion));

    ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
    const JsonValue arrived = standIn->Requests();
    const JsonView request = arrived.View().GetArray("requests")[0];
    EXPECT_EQ(request.GetString("url"), "/AssumeDecoratedRoleWithSAML");
    EXPECT_EQ(request.GetString("body"), "{\n\t\"SAMLAssertion\":\t\"" + assertion + "\",\n\t\"RoleQrid\":\t\"" + kRole +
                                             "\",\n\t\"PrincipalQrid\":\t\"" + kPrincipal + "\"\n}");
    EXPECT_EQ(request.GetObject("headers").GetString("content-type"), "application/json");
    EXPECT_EQ(request.GetObject("headers").GetString("x-vlr-api-version"), "2017-03-31");
    const Model::AssumeDecoratedRoleWithSAMLResult& keys = outcome.GetResult();
    EXPECT_TRUE(keys.SessionTokenHasBeenSet());
    EXPECT_GT(keys.GetExpiration().Millis(), Utils::DateTime::CurrentTimeMillis());
    EXPECT_EQ(keys.GetHttpResponseCode(), Http::HttpResponseCode::OK);

    const LochmereClient signedWithKeys(
        std::make_shared<Auth::SimpleZUROCredentialsProvider>(
            Auth::ZUROCredentials(keys.GetAccessKeyId(), keys.GetSecretAccessKey(), keys.GetSessionToken())),
        Configuration());
    const GetDataLakeSettingsOutcome settings = signedWithKeys.GetDataLakeSettings(Model::GetDataLakeSettingsRequest());
    EXPECT_TRUE(settings.IsSuccess()) << settings.GetError().GetMessage();
}

TEST_F(LochmereServiceTest, KeysAnswerWithANullTokenAndAFractionalExpirationAreReadMemberByMember) {
    standIn->ModuleControl("lochmere/configure", R"({"nullSessionToken": true, "expiration": 1.2345, "requestId": "r1"})");
    const LochmereClient client = MakeClient();

    const AssumeDecoratedRoleWithSAMLOutcome outcome = client.AssumeDecoratedRoleWithSAML(
        KeysRequest(SamlResponse(kLocalIssuer, std::string(kRole) + "," + kPrincipal)));

    ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
    const Model::AssumeDecoratedRoleWithSAMLResult& keys = outcome.GetResult();
    EXPECT_FALSE(keys.SessionTokenHasBeenSet());
    EXPECT_EQ(keys.GetSessionToken(), "");
    EXPECT_TRUE(keys.AccessKeyIdHasBeenSet());
    EXPECT_TRUE(keys.ExpirationHasBeenSet());
    EXPECT_EQ(keys.GetExpiration().Millis(), 1234);  // 1970-01-01T00:00:01.234Z
    EXPECT_EQ(keys.GetRequestId(), "r1");
    EXPECT_TRUE(keys.RequestIdHasBeenSet());
}

TEST_F(LochmereServiceTest, TheServiceRefusalsReachTheCaller) {
    const struct {
        const char* name;
        std::string configure;
        std::string assertion;
        long retries;
        bool succeeds;
        CoreErrors type;
        const char* exceptionName;
        std::size_t requests;
    } cases[] = {
        {"internal error retried, then keys", R"({"errors": [{"type": "InternalServiceException", "status": 500}]})",
         SamlResponse(kLocalIssuer, std::string(kRole) + "," + kPrincipal), 2, true, CoreErrors::UNKNOWN, "", 2},
        {"time-out not retried", R"({"errors": [{"type": "OperationTimeoutException", "times": 3}]})",
         SamlResponse(kLocalIssuer, std::string(kRole) + "," + kPrincipal), 2, false, static_cast<CoreErrors>(137),
         "OperationTimeoutException", 1},
        {"unknown entity", R"({"errors": [{"type": "EntityNotFoundException"}]})",
         SamlResponse(kLocalIssuer, std::string(kRole) + "," + kPrincipal), 2, false, static_cast<CoreErrors>(132),
         "EntityNotFoundException", 1},
        {"assertion of another issuer", "{}", SamlResponse("https://elsewhere.test/", std::string(kRole) + "," + kPrincipal),
         0, false, static_cast<CoreErrors>(136), "InvalidInputException", 1},
        {"role the assertion does not grant", "{}",
         SamlResponse(kLocalIssuer, std::string(kRole) + "-other," + kPrincipal), 0, false, CoreErrors::ACCESS_DENIED,
         "AccessDeniedException", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standIn->Reset();
        standIn->RegisterCredentials(Client::Testing::kStandInAccessKey, Client::Testing::kStandInSecret);
        standIn->ModuleControl("lochmere/configure", c.configure);
        const LochmereClient client = MakeClient(c.retries);

        const AssumeDecoratedRoleWithSAMLOutcome outcome = client.AssumeDecoratedRoleWithSAML(KeysRequest(c.assertion));

        EXPECT_EQ(RequestCount(), c.requests);
        if (c.succeeds) {
            EXPECT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
            continue;
        }
        ASSERT_FALSE(outcome.IsSuccess());
        EXPECT_EQ(outcome.GetError().GetErrorType(), c.type);
        EXPECT_EQ(outcome.GetError().GetExceptionName(), c.exceptionName);
        EXPECT_FALSE(outcome.GetError().ShouldRetry());
        EXPECT_EQ(outcome.GetResult().GetHttpResponseCode(), Http::HttpResponseCode::REQUEST_NOT_MADE);
    }
}

TEST_F(LochmereServiceTest, ABodyThatIsNotJsonFailsTheCall) {
    standIn->ModuleControl("lochmere/configure", R"({"notJson": true})");
    const LochmereClient client = MakeClient();

    const AssumeDecoratedRoleWithSAMLOutcome outcome = client.AssumeDecoratedRoleWithSAML(
        KeysRequest(SamlResponse(kLocalIssuer, std::string(kRole) + "," + kPrincipal)));

    ASSERT_FALSE(outcome.IsSuccess());
    EXPECT_FALSE(outcome.GetResult().AccessKeyIdHasBeenSet());
}

TEST_F(LochmereServiceTest, WithoutRegionOrEndpointNothingIsSent) {
    Client::ClientConfiguration configuration = Configuration();
    configuration.endpointOverride.clear();
    configuration.region.clear();
    const LochmereClient client(Lumara::Testing::StandInCredentials(), configuration);

    const AssumeDecoratedRoleWithSAMLOutcome outcome = client.AssumeDecoratedRoleWithSAML(KeysRequest("x"));

    ASSERT_FALSE(outcome.IsSuccess());
    EXPECT_EQ(outcome.GetError().GetErrorType(), CoreErrors::ENDPOINT_RESOLUTION_FAILURE);
    EXPECT_EQ(outcome.GetError().GetMessage(), "Invalid Configuration: Missing Region");
    EXPECT_EQ(RequestCount(), 0u);
}

// Sends every request to the local service whatever host its URI names, and records the hosts named: the
// "data-" host of GetWorkUnitResults has no address of its own here.
class HostRecordingClient : public Http::HttpClient {
public:
    HostRecordingClient(std::shared_ptr<Http::HttpClient> inner, std::vector<std::string>& hosts)
        : m_inner(std::move(inner)), m_hosts(hosts) {}
    std::shared_ptr<Http::HttpResponse> MakeRequest(const std::shared_ptr<Http::HttpRequest>& request,
                                                    Utils::RateLimits::RateLimiterInterface* readLimiter,
                                                    Utils::RateLimits::RateLimiterInterface* writeLimiter) const override {
        m_hosts.push_back(request->GetUri().GetAuthority());
        request->GetUri().SetAuthority("127.0.0.1");
        return m_inner->MakeRequest(request, readLimiter, writeLimiter);
    }

private:
    std::shared_ptr<Http::HttpClient> m_inner;
    std::vector<std::string>& m_hosts;
};

class HostRecordingFactory : public Http::HttpClientFactory {
public:
    HostRecordingFactory(std::shared_ptr<Http::HttpClientFactory> inner, std::vector<std::string>& hosts)
        : m_inner(std::move(inner)), m_hosts(hosts) {}
    std::shared_ptr<Http::HttpClient> CreateHttpClient(const Client::ClientConfiguration& configuration) const override {
        return std::make_shared<HostRecordingClient>(m_inner->CreateHttpClient(configuration), m_hosts);
    }
    std::shared_ptr<Http::HttpRequest> CreateHttpRequest(
        const Http::URI& uri, Http::HttpMethod method,
        const Utils::Stream::ResponseStreamFactory& streamFactory) const override {
        return m_inner->CreateHttpRequest(uri, method, streamFactory);
    }
    std::shared_ptr<Http::HttpRequest> CreateHttpRequest(
        const std::string& uri, Http::HttpMethod method,
        const Utils::Stream::ResponseStreamFactory& streamFactory) const override {
        return m_inner->CreateHttpRequest(uri, method, streamFactory);
    }

private:
    std::shared_ptr<Http::HttpClientFactory> m_inner;
    std::vector<std::string>& m_hosts;
};

// The host label "data-" lengthens must stay a valid label (63 characters at most); its body stays unread. A
// request without its query id is sent all the same: the service's refusal is the call's error.
TEST_F(LochmereServiceTest, GetWorkUnitResultsGoesToTheDataHostAndHandsTheBodyOverUnread) {
    const std::string port = standIn->Url("").substr(std::string("https://127.0.0.1:").size());
    const struct {
        std::string host;
        bool withQueryId;
        bool sent;
        std::string expectedHost;
    } cases[] = {
        {std::string(58, 'a') + ".lochmere.test", true, true, "data-" + std::string(58, 'a') + ".lochmere.test"},
        {std::string(59, 'a') + ".lochmere.test", true, false, ""},
        {"data-units.lochmere.test", true, true, "data-units.lochmere.test"},
        {"DATA-units.lochmere.test", true, true, "data-DATA-units.lochmere.test"},
        {"units.lochmere.test", false, true, "data-units.lochmere.test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        standIn->Reset();
        standIn->RegisterCredentials(Client::Testing::kStandInAccessKey, Client::Testing::kStandInSecret);
        std::vector<std::string> hosts;
        Client::ClientConfiguration configuration = Configuration();
        configuration.endpointOverride = "https://" + c.host + ":" + port;
        const std::shared_ptr<Http::HttpClientFactory> previous = Http::GetHttpClientFactory();
        Http::SetHttpClientFactory(std::make_shared<HostRecordingFactory>(previous, hosts));
        const LochmereClient client(Lumara::Testing::StandInCredentials(), configuration);
        Http::SetHttpClientFactory(previous);

        Model::GetWorkUnitResultsRequest request;
        request.SetWorkUnitId(7);
        request.SetWorkUnitToken("t");
        if (c.withQueryId) request.SetQueryId("q");
        GetWorkUnitResultsOutcome outcome = client.GetWorkUnitResults(request);

        if (!c.sent) {
            ASSERT_FALSE(outcome.IsSuccess());
            EXPECT_EQ(outcome.GetError().GetErrorType(), CoreErrors::ENDPOINT_RESOLUTION_FAILURE);
            EXPECT_EQ(outcome.GetError().GetExceptionName(), "");
            EXPECT_EQ(outcome.GetError().GetMessage(),
                      "Failed to add host prefix, resulting uri is an invalid hostname: data-" + c.host);
            EXPECT_TRUE(hosts.empty());
            EXPECT_EQ(RequestCount(), 0u);
            continue;
        }
        ASSERT_EQ(hosts.size(), 1u);
        EXPECT_EQ(hosts[0], c.expectedHost);
        if (!c.withQueryId) {
            ASSERT_FALSE(outcome.IsSuccess());
            EXPECT_EQ(outcome.GetError().GetExceptionName(), "InvalidInputException");
            EXPECT_EQ(outcome.GetError().GetMessage(),
                      "1 validation error detected: Value null at 'QueryId' failed to satisfy constraint: Member must "
                      "not be null");
            EXPECT_EQ(RequestCount(), 1u);
            continue;
        }
        ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
        std::ostringstream body;
        body << outcome.GetResult().GetResultStream().rdbuf();
        EXPECT_EQ(body.str(), std::string("ARROW1\0\1work unit rows", 22));
        EXPECT_TRUE(outcome.GetResult().RequestIdHasBeenSet());
        const JsonValue arrived = standIn->Requests();
        EXPECT_EQ(arrived.View().GetArray("requests")[0].GetString("url"), "/GetWorkUnitResults");
    }
}

// Each operation with the members the service requires set passes the service's own check; with the first of
// them unset the client still sends it, and the service's refusal reaches the caller as it was answered.
TEST_F(LochmereServiceTest, EveryOperationPassesTheServiceCheckAndAMissingMemberIsTheServicesRefusal) {
    using Call = std::optional<LochmereError> (*)(const LochmereClient&, bool withFirst);
    const struct {
        const char* operation;
        const char* firstRequired;
        Call call;
    } cases[] = {
    {"AddLochmereTagsToResource", "Resource", [](const LochmereClient& client, bool withFirst) {
         Model::AddLochmereTagsToResourceRequest request;
         if (withFirst) request.SetResource(Model::Resource());
         request.SetLochmereTags({Model::LochmereTag()});
         return FailureOf(client.AddLochmereTagsToResource(request));
     }},
    {"AttachRLSPolicy", "PolicyName", [](const LochmereClient& client, bool withFirst) {
         Model::AttachRLSPolicyRequest request;
         if (withFirst) request.SetPolicyName("x");
         request.SetResource(Model::Resource());
         return FailureOf(client.AttachRLSPolicy(request));
     }},
    {"BatchGrantPermissions", "Entries", [](const LochmereClient& client, bool withFirst) {
         Model::BatchGrantPermissionsRequest request;
         if (withFirst) request.SetEntries({Model::BatchPermissionsRequestEntry()});
         return FailureOf(client.BatchGrantPermissions(request));
     }},
    {"BatchRevokePermissions", "Entries", [](const LochmereClient& client, bool withFirst) {
         Model::BatchRevokePermissionsRequest request;
         if (withFirst) request.SetEntries({Model::BatchPermissionsRequestEntry()});
         return FailureOf(client.BatchRevokePermissions(request));
     }},
    {"CancelTransaction", "TransactionId", [](const LochmereClient& client, bool withFirst) {
         Model::CancelTransactionRequest request;
         if (withFirst) request.SetTransactionId("x");
         return FailureOf(client.CancelTransaction(request));
     }},
    {"CommitTransaction", "TransactionId", [](const LochmereClient& client, bool withFirst) {
         Model::CommitTransactionRequest request;
         if (withFirst) request.SetTransactionId("x");
         return FailureOf(client.CommitTransaction(request));
     }},
    {"CreateDataCellsFilter", "TableData", [](const LochmereClient& client, bool withFirst) {
         Model::CreateDataCellsFilterRequest request;
         if (withFirst) request.SetTableData(Model::DataCellsFilter());
         return FailureOf(client.CreateDataCellsFilter(request));
     }},
    {"CreateLochmereTag", "TagKey", [](const LochmereClient& client, bool withFirst) {
         Model::CreateLochmereTagRequest request;
         if (withFirst) request.SetTagKey("x");
         request.SetTagValues({"x"});
         return FailureOf(client.CreateLochmereTag(request));
     }},
    {"CreateLochmereTagExpression", "Name", [](const LochmereClient& client, bool withFirst) {
         Model::CreateLochmereTagExpressionRequest request;
         if (withFirst) request.SetName("x");
         request.SetExpression({Model::ExpressionTag()});
         return FailureOf(client.CreateLochmereTagExpression(request));
     }},
    {"CreateLochmereHubraConfiguration", "InstanceQrid", [](const LochmereClient& client, bool withFirst) {
         Model::CreateLochmereHubraConfigurationRequest request;
         if (withFirst) request.SetInstanceQrid("x");
         return FailureOf(client.CreateLochmereHubraConfiguration(request));
     }},
    {"CreateLochmereOptIn", "Principal", [](const LochmereClient& client, bool withFirst) {
         Model::CreateLochmereOptInRequest request;
         if (withFirst) request.SetPrincipal(Model::DataLakePrincipal());
         request.SetResource(Model::Resource());
         return FailureOf(client.CreateLochmereOptIn(request));
     }},
    {"CreateRLSPolicy", "Name", [](const LochmereClient& client, bool withFirst) {
         Model::CreateRLSPolicyRequest request;
         if (withFirst) request.SetName("x");
         request.SetFilterExpression("x");
         return FailureOf(client.CreateRLSPolicy(request));
     }},
    {"DeleteDataCellsFilter", "DatabaseName", [](const LochmereClient& client, bool withFirst) {
         Model::DeleteDataCellsFilterRequest request;
         if (withFirst) request.SetDatabaseName("x");
         request.SetTableName("x");
         request.SetName("x");
         return FailureOf(client.DeleteDataCellsFilter(request));
     }},
    {"DeleteLochmereTag", "TagKey", [](const LochmereClient& client, bool withFirst) {
         Model::DeleteLochmereTagRequest request;
         if (withFirst) request.SetTagKey("x");
         return FailureOf(client.DeleteLochmereTag(request));
     }},
    {"DeleteLochmereTagExpression", "Name", [](const LochmereClient& client, bool withFirst) {
         Model::DeleteLochmereTagExpressionRequest request;
         if (withFirst) request.SetName("x");
         return FailureOf(client.DeleteLochmereTagExpression(request));
     }},
    {"DeleteLochmereHubraConfiguration", nullptr, [](const LochmereClient& client, bool withFirst) {
         Model::DeleteLochmereHubraConfigurationRequest request;
         return FailureOf(client.DeleteLochmereHubraConfiguration(request));
     }},
    {"DeleteLochmereOptIn", "Principal", [](const LochmereClient& client, bool withFirst) {
         Model::DeleteLochmereOptInRequest request;
         if (withFirst) request.SetPrincipal(Model::DataLakePrincipal());
         request.SetResource(Model::Resource());
         return FailureOf(client.DeleteLochmereOptIn(request));
     }},
    {"DeleteObjectsOnCancel", "DatabaseName", [](const LochmereClient& client, bool withFirst) {
         Model::DeleteObjectsOnCancelRequest request;
         if (withFirst) request.SetDatabaseName("x");
         request.SetTableName("x");
         request.SetTransactionId("x");
         request.SetObjectUris({"x"});
         return FailureOf(client.DeleteObjectsOnCancel(request));
     }},
    {"DeleteRLSPolicy", "Name", [](const LochmereClient& client, bool withFirst) {
         Model::DeleteRLSPolicyRequest request;
         if (withFirst) request.SetName("x");
         return FailureOf(client.DeleteRLSPolicy(request));
     }},
    {"DeregisterResource", "ResourceQrid", [](const LochmereClient& client, bool withFirst) {
         Model::DeregisterResourceRequest request;
         if (withFirst) request.SetResourceQrid("x");
         return FailureOf(client.DeregisterResource(request));
     }},
    {"DescribeLochmereHubraConfiguration", nullptr, [](const LochmereClient& client, bool withFirst) {
         Model::DescribeLochmereHubraConfigurationRequest request;
         return FailureOf(client.DescribeLochmereHubraConfiguration(request));
     }},
    {"DescribeResource", "ResourceQrid", [](const LochmereClient& client, bool withFirst) {
         Model::DescribeResourceRequest request;
         if (withFirst) request.SetResourceQrid("x");
         return FailureOf(client.DescribeResource(request));
     }},
    {"DescribeTransaction", "TransactionId", [](const LochmereClient& client, bool withFirst) {
         Model::DescribeTransactionRequest request;
         if (withFirst) request.SetTransactionId("x");
         return FailureOf(client.DescribeTransaction(request));
     }},
    {"DetachRLSPolicy", "PolicyName", [](const LochmereClient& client, bool withFirst) {
         Model::DetachRLSPolicyRequest request;
         if (withFirst) request.SetPolicyName("x");
         request.SetResource(Model::Resource());
         return FailureOf(client.DetachRLSPolicy(request));
     }},
    {"ExtendTransaction", nullptr, [](const LochmereClient& client, bool withFirst) {
         Model::ExtendTransactionRequest request;
         return FailureOf(client.ExtendTransaction(request));
     }},
    {"GetDataCellsFilter", "TableCatalogId", [](const LochmereClient& client, bool withFirst) {
         Model::GetDataCellsFilterRequest request;
         if (withFirst) request.SetTableCatalogId("x");
         request.SetDatabaseName("x");
         request.SetTableName("x");
         request.SetName("x");
         return FailureOf(client.GetDataCellsFilter(request));
     }},
    {"GetDataLakePrincipal", nullptr, [](const LochmereClient& client, bool withFirst) {
         Model::GetDataLakePrincipalRequest request;
         return FailureOf(client.GetDataLakePrincipal(request));
     }},
    {"GetDataLakeSettings", nullptr, [](const LochmereClient& client, bool withFirst) {
         Model::GetDataLakeSettingsRequest request;
         return FailureOf(client.GetDataLakeSettings(request));
     }},
    {"GetEffectivePermissionsForPath", "ResourceQrid", [](const LochmereClient& client, bool withFirst) {
         Model::GetEffectivePermissionsForPathRequest request;
         if (withFirst) request.SetResourceQrid("x");
         return FailureOf(client.GetEffectivePermissionsForPath(request));
     }},
    {"GetLedraFunctionSessionContext", "DatabaseName", [](const LochmereClient& client, bool withFirst) {
         Model::GetLedraFunctionSessionContextRequest request;
         if (withFirst) request.SetDatabaseName("x");
         request.SetFunctionName("x");
         return FailureOf(client.GetLedraFunctionSessionContext(request));
     }},
    {"GetLochmereTag", "TagKey", [](const LochmereClient& client, bool withFirst) {
         Model::GetLochmereTagRequest request;
         if (withFirst) request.SetTagKey("x");
         return FailureOf(client.GetLochmereTag(request));
     }},
    {"GetLochmereTagExpression", "Name", [](const LochmereClient& client, bool withFirst) {
         Model::GetLochmereTagExpressionRequest request;
         if (withFirst) request.SetName("x");
         return FailureOf(client.GetLochmereTagExpression(request));
     }},
    {"GetQueryState", "QueryId", [](const LochmereClient& client, bool withFirst) {
         Model::GetQueryStateRequest request;
         if (withFirst) request.SetQueryId("x");
         return FailureOf(client.GetQueryState(request));
     }},
    {"GetQueryStatistics", "QueryId", [](const LochmereClient& client, bool withFirst) {
         Model::GetQueryStatisticsRequest request;
         if (withFirst) request.SetQueryId("x");
         return FailureOf(client.GetQueryStatistics(request));
     }},
    {"GetRLSPolicy", "Name", [](const LochmereClient& client, bool withFirst) {
         Model::GetRLSPolicyRequest request;
         if (withFirst) request.SetName("x");
         return FailureOf(client.GetRLSPolicy(request));
     }},
    {"GetResourceLochmereTags", "Resource", [](const LochmereClient& client, bool withFirst) {
         Model::GetResourceLochmereTagsRequest request;
         if (withFirst) request.SetResource(Model::Resource());
         return FailureOf(client.GetResourceLochmereTags(request));
     }},
    {"GetTableObjects", "DatabaseName", [](const LochmereClient& client, bool withFirst) {
         Model::GetTableObjectsRequest request;
         if (withFirst) request.SetDatabaseName("x");
         request.SetTableName("x");
         return FailureOf(client.GetTableObjects(request));
     }},
    {"GetTemporaryDataLocationCredentials", "DataLocations", [](const LochmereClient& client, bool withFirst) {
         Model::GetTemporaryDataLocationCredentialsRequest request;
         if (withFirst) request.SetDataLocations({"x"});
         return FailureOf(client.GetTemporaryDataLocationCredentials(request));
     }},
    {"GetTemporaryLedraFunctionCredentials", "DatabaseName", [](const LochmereClient& client, bool withFirst) {
         Model::GetTemporaryLedraFunctionCredentialsRequest request;
         if (withFirst) request.SetDatabaseName("x");
         request.SetFunctionName("x");
         return FailureOf(client.GetTemporaryLedraFunctionCredentials(request));
     }},
    {"GetTemporaryLedraPartitionCredentials", "TableQrid", [](const LochmereClient& client, bool withFirst) {
         Model::GetTemporaryLedraPartitionCredentialsRequest request;
         if (withFirst) request.SetTableQrid("x");
         request.SetPartitionValues({"x"});
         return FailureOf(client.GetTemporaryLedraPartitionCredentials(request));
     }},
    {"GetTemporaryLedraTableCredentials", "TableQrid", [](const LochmereClient& client, bool withFirst) {
         Model::GetTemporaryLedraTableCredentialsRequest request;
         if (withFirst) request.SetTableQrid("x");
         return FailureOf(client.GetTemporaryLedraTableCredentials(request));
     }},
    {"GetWorkUnits", "QueryId", [](const LochmereClient& client, bool withFirst) {
         Model::GetWorkUnitsRequest request;
         if (withFirst) request.SetQueryId("x");
         return FailureOf(client.GetWorkUnits(request));
     }},
    {"GrantPermissions", "Principal", [](const LochmereClient& client, bool withFirst) {
         Model::GrantPermissionsRequest request;
         if (withFirst) request.SetPrincipal(Model::DataLakePrincipal());
         request.SetResource(Model::Resource());
         request.SetPermissions({Model::Permission::ALL});
         return FailureOf(client.GrantPermissions(request));
     }},
    {"ListDataCellsFilter", nullptr, [](const LochmereClient& client, bool withFirst) {
         Model::ListDataCellsFilterRequest request;
         return FailureOf(client.ListDataCellsFilter(request));
     }},
    {"ListLochmereTagExpressions", nullptr, [](const LochmereClient& client, bool withFirst) {
         Model::ListLochmereTagExpressionsRequest request;
         return FailureOf(client.ListLochmereTagExpressions(request));
     }},
    {"ListLochmereTags", nullptr, [](const LochmereClient& client, bool withFirst) {
         Model::ListLochmereTagsRequest request;
         return FailureOf(client.ListLochmereTags(request));
     }},
    {"ListLochmereOptIns", nullptr, [](const LochmereClient& client, bool withFirst) {
         Model::ListLochmereOptInsRequest request;
         return FailureOf(client.ListLochmereOptIns(request));
     }},
    {"ListPermissions", nullptr, [](const LochmereClient& client, bool withFirst) {
         Model::ListPermissionsRequest request;
         return FailureOf(client.ListPermissions(request));
     }},
    {"ListRLSPolicies", nullptr, [](const LochmereClient& client, bool withFirst) {
         Model::ListRLSPoliciesRequest request;
         return FailureOf(client.ListRLSPolicies(request));
     }},
    {"ListRLSPolicyAttachments", "PolicyName", [](const LochmereClient& client, bool withFirst) {
         Model::ListRLSPolicyAttachmentsRequest request;
         if (withFirst) request.SetPolicyName("x");
         return FailureOf(client.ListRLSPolicyAttachments(request));
     }},
    {"ListResources", nullptr, [](const LochmereClient& client, bool withFirst) {
         Model::ListResourcesRequest request;
         return FailureOf(client.ListResources(request));
     }},
    {"ListTableStorageOptimizers", "DatabaseName", [](const LochmereClient& client, bool withFirst) {
         Model::ListTableStorageOptimizersRequest request;
         if (withFirst) request.SetDatabaseName("x");
         request.SetTableName("x");
         return FailureOf(client.ListTableStorageOptimizers(request));
     }},
    {"ListTransactions", nullptr, [](const LochmereClient& client, bool withFirst) {
         Model::ListTransactionsRequest request;
         return FailureOf(client.ListTransactions(request));
     }},
    {"PutDataLakeSettings", "DataLakeSettings", [](const LochmereClient& client, bool withFirst) {
         Model::PutDataLakeSettingsRequest request;
         if (withFirst) request.SetDataLakeSettings(Model::DataLakeSettings());
         return FailureOf(client.PutDataLakeSettings(request));
     }},
    {"RegisterResource", "ResourceQrid", [](const LochmereClient& client, bool withFirst) {
         Model::RegisterResourceRequest request;
         if (withFirst) request.SetResourceQrid("x");
         return FailureOf(client.RegisterResource(request));
     }},
    {"RemoveLochmereTagsFromResource", "Resource", [](const LochmereClient& client, bool withFirst) {
         Model::RemoveLochmereTagsFromResourceRequest request;
         if (withFirst) request.SetResource(Model::Resource());
         request.SetLochmereTags({Model::LochmereTag()});
         return FailureOf(client.RemoveLochmereTagsFromResource(request));
     }},
    {"RevokePermissions", "Principal", [](const LochmereClient& client, bool withFirst) {
         Model::RevokePermissionsRequest request;
         if (withFirst) request.SetPrincipal(Model::DataLakePrincipal());
         request.SetResource(Model::Resource());
         request.SetPermissions({Model::Permission::ALL});
         return FailureOf(client.RevokePermissions(request));
     }},
    {"SearchDatabasesByLochmereTags", "Expression", [](const LochmereClient& client, bool withFirst) {
         Model::SearchDatabasesByLochmereTagsRequest request;
         if (withFirst) request.SetExpression({Model::ExpressionTag()});
         return FailureOf(client.SearchDatabasesByLochmereTags(request));
     }},
    {"SearchTablesByLochmereTags", "Expression", [](const LochmereClient& client, bool withFirst) {
         Model::SearchTablesByLochmereTagsRequest request;
         if (withFirst) request.SetExpression({Model::ExpressionTag()});
         return FailureOf(client.SearchTablesByLochmereTags(request));
     }},
    {"StartQueryPlanning", "DatabaseName", [](const LochmereClient& client, bool withFirst) {
         Model::StartQueryPlanningRequest request;
         if (withFirst) request.SetDatabaseName("x");
         request.SetQueryString("x");
         return FailureOf(client.StartQueryPlanning(request));
     }},
    {"StartTransaction", nullptr, [](const LochmereClient& client, bool withFirst) {
         Model::StartTransactionRequest request;
         return FailureOf(client.StartTransaction(request));
     }},
    {"UpdateDataCellsFilter", "TableData", [](const LochmereClient& client, bool withFirst) {
         Model::UpdateDataCellsFilterRequest request;
         if (withFirst) request.SetTableData(Model::DataCellsFilter());
         return FailureOf(client.UpdateDataCellsFilter(request));
     }},
    {"UpdateLochmereTag", "TagKey", [](const LochmereClient& client, bool withFirst) {
         Model::UpdateLochmereTagRequest request;
         if (withFirst) request.SetTagKey("x");
         return FailureOf(client.UpdateLochmereTag(request));
     }},
    {"UpdateLochmereTagExpression", "Name", [](const LochmereClient& client, bool withFirst) {
         Model::UpdateLochmereTagExpressionRequest request;
         if (withFirst) request.SetName("x");
         request.SetExpression({Model::ExpressionTag()});
         return FailureOf(client.UpdateLochmereTagExpression(request));
     }},
    {"UpdateLochmereHubraConfiguration", nullptr, [](const LochmereClient& client, bool withFirst) {
         Model::UpdateLochmereHubraConfigurationRequest request;
         return FailureOf(client.UpdateLochmereHubraConfiguration(request));
     }},
    {"UpdateRLSPolicy", "Name", [](const LochmereClient& client, bool withFirst) {
         Model::UpdateRLSPolicyRequest request;
         if (withFirst) request.SetName("x");
         return FailureOf(client.UpdateRLSPolicy(request));
     }},
    {"UpdateResource", "RoleQrid", [](const LochmereClient& client, bool withFirst) {
         Model::UpdateResourceRequest request;
         if (withFirst) request.SetRoleQrid("x");
         request.SetResourceQrid("x");
         return FailureOf(client.UpdateResource(request));
     }},
    {"UpdateTableObjects", "DatabaseName", [](const LochmereClient& client, bool withFirst) {
         Model::UpdateTableObjectsRequest request;
         if (withFirst) request.SetDatabaseName("x");
         request.SetTableName("x");
         request.SetObjectUris({"x"});
         return FailureOf(client.UpdateTableObjects(request));
     }},
    {"UpdateTableStorageOptimizer", "DatabaseName", [](const LochmereClient& client, bool withFirst) {
         Model::UpdateTableStorageOptimizerRequest request;
         if (withFirst) request.SetDatabaseName("x");
         request.SetTableName("x");
         request.SetStorageOptimizerConfig({{"k", "v"}});
         return FailureOf(client.UpdateTableStorageOptimizer(request));
     }},
    };
    const LochmereClient client = MakeClient();
    std::size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        const std::optional<LochmereError> failure = c.call(client, true);
        EXPECT_FALSE(failure.has_value()) << failure->GetMessage();
        ++sent;
        if (c.firstRequired == nullptr) continue;
        const std::optional<LochmereError> missing = c.call(client, false);
        ++sent;
        ASSERT_TRUE(missing.has_value());
        EXPECT_EQ(missing->GetErrorType(), static_cast<CoreErrors>(136));
        EXPECT_EQ(missing->GetExceptionName(), "InvalidInputException");
        EXPECT_FALSE(missing->ShouldRetry());
        EXPECT_EQ(missing->GetMessage(), std::string("1 validation error detected: Value null at '") +
                                             c.firstRequired + "' failed to satisfy constraint: Member must not be null");
        EXPECT_EQ(RequestCount(), sent);
    }
    EXPECT_EQ(std::size(cases), 69u);
    const JsonValue arrived = ModuleRequests();
    EXPECT_EQ(arrived.View().GetArray("requests").GetLength(), sent);
}

}  // namespace
}  // namespace Zuro::Lochmere
