#include "sdk/clients/tokara/tokara_client.h"

#include "sdk/clients/tokara/tokara_endpoint_provider.h"
#include "sdk/clients/tokara/tokara_requests.h"
#include "sdk/clients/tokara/tokara_results.h"
#include "sdk/core/auth/zuro_credentials.h"
#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/client/testing/capturing_log_system.h"
#include "sdk/core/client/testing/stand_in_client.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/utils/string/string_utils.h"
#include "sdk/core/utils/json/json_serializer.h"

#include "sdk/clients/testing/lumara_stand_in.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace Zuro::Tokara {
namespace {

using Client::CoreErrors;
using Client::RetryableKind;
using Utils::Json::JsonValue;
using Utils::Json::JsonView;

TEST(TokaraRequestTest, FormBodiesWriteTheSetFieldsInMemberOrder) {
    Model::PolicyQridEntry first;
    first.SetQrid("qrid:a b");
    Model::PolicyQridEntry unset;
    Model::TagEntry valueOnly;
    valueOnly.SetValue("v");
    const struct {
        const char* name;
        std::string body;
        std::string expected;
    } cases[] = {
        {"nothing set", Model::AssumeRoleRequest().SerializePayload(), "Action=AssumeRole&Version=2011-06-15"},
        {"worked example", Model::AssumeRoleRequest().WithRoleQrid("a b").WithRoleSessionName("s").SerializePayload(),
         "Action=AssumeRole&RoleQrid=a%20b&RoleSessionName=s&Version=2011-06-15"},
        {"empty text still written", Model::AssumeRoleRequest().WithExternalId("").SerializePayload(),
         "Action=AssumeRole&ExternalId=&Version=2011-06-15"},
        {"empty lists", Model::AssumeRoleRequest().WithPolicyQrids({}).WithTags({}).WithTransitiveTagKeys({})
                            .SerializePayload(),
         "Action=AssumeRole&PolicyQrids=&Tags=&TransitiveTagKeys=&Version=2011-06-15"},
        {"numbered entries, an unset one keeps its number",
         Model::AssumeRoleRequest().WithPolicyQrids({first, unset, first}).WithTags({valueOnly})
             .WithTransitiveTagKeys({"k1", "k2"}).SerializePayload(),
         "Action=AssumeRole&PolicyQrids.member.1.qrid=qrid%3Aa%20b&PolicyQrids.member.3.qrid=qrid%3Aa%20b&"
         "Tags.member.1.Value=v&TransitiveTagKeys.member.1=k1&TransitiveTagKeys.member.2=k2&Version=2011-06-15"},
        {"integers with their sign", Model::AssumeRoleRequest().WithDurationSeconds(-5).WithMinimumSessionTokenSize(0)
                                         .SerializePayload(),
         "Action=AssumeRole&DurationSeconds=-5&MinimumSessionTokenSize=0&Version=2011-06-15"},
        {"a Base64 assertion", Model::AssumeRoleWithSAMLRequest().WithSAMLAssertion("ab+/c=").SerializePayload(),
         "Action=AssumeRoleWithSAML&SAMLAssertion=ab%2B%2Fc%3D&Version=2011-06-15"},
        {"web identity", Model::AssumeRoleWithWebIdentityRequest().WithRoleQrid("r").WithRoleSessionName("n")
                             .WithWebIdentityToken("t.o.k").WithDurationSeconds(900).SerializePayload(),
         "Action=AssumeRoleWithWebIdentity&RoleQrid=r&RoleSessionName=n&WebIdentityToken=t.o.k&"
         "DurationSeconds=900&Version=2011-06-15"},
        {"bytes above 127", Model::AssumeRoleRequest().WithRoleSessionName("\xc3\xa9").SerializePayload(),
         "Action=AssumeRole&RoleSessionName=%C3%A9&Version=2011-06-15"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.body, c.expected) << c.name;
}

class WithOwnContentType : public Model::AssumeRoleRequest {
public:
    Http::HeaderValueCollection GetRequestSpecificHeaders() const override { return {{"content-type", "text/x"}}; }
};

TEST(TokaraRequestTest, HeadersAuthSchemesAndPresignedQuery) {
    const Http::HeaderValueCollection headers = Model::AssumeRoleRequest().GetHeaders();
    EXPECT_EQ(headers.at("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(headers.at("x-vlr-api-version"), "2011-06-15");
    EXPECT_EQ(WithOwnContentType().GetHeaders().at("content-type"), "text/x");

    EXPECT_FALSE(Model::AssumeRoleRequest().IsUnsigned());
    EXPECT_TRUE(Model::AssumeRoleRequest().GetAuthSchemeOptions().empty());
    EXPECT_TRUE(Model::AssumeRoleWithSAMLRequest().IsUnsigned());
    EXPECT_TRUE(Model::AssumeRoleWithWebIdentityRequest().IsUnsigned());

    Http::URI uri("https://tokara.example/");
    Model::AssumeRoleRequest().WithRoleQrid("r").DumpBodyToUrl(uri);
    EXPECT_EQ(uri.GetQueryString(), "?Action=AssumeRole&RoleQrid=r&Version=2011-06-15");
}

VelarinWebServiceResult<Utils::Xml::XmlDocument> Reply(const std::string& xml) {
    return VelarinWebServiceResult<Utils::Xml::XmlDocument>(Utils::Xml::XmlDocument::CreateFromXmlString(xml), {},
                                                            Http::HttpResponseCode::OK);
}

TEST(TokaraResultTest, ResultElementIsFoundUnderTheRootOrIsTheRoot) {
    const Model::AssumeRoleResult wrapped(Reply(
        "<AssumeRoleResponse xmlns=\"https://x/\"><AssumeRoleResult><Credentials><AccessKeyId>A&amp;K</AccessKeyId>"
        "<SecretAccessKey>s</SecretAccessKey><SessionToken>t</SessionToken>"
        "<Expiration>  2030-01-02T03:04:05Z  </Expiration></Credentials>"
        "<Credentials><AccessKeyId>second</AccessKeyId></Credentials>"
        "<SessionTokenSize>many</SessionTokenSize></AssumeRoleResult>"
        "<ResponseMetadata><RequestId>rid-1</RequestId></ResponseMetadata></AssumeRoleResponse>"));
    EXPECT_EQ(wrapped.GetCredentials().GetAccessKeyId(), "A&K");
    EXPECT_EQ(wrapped.GetCredentials().GetSessionToken(), "t");
    EXPECT_EQ(wrapped.GetCredentials().GetExpiration().ToGmtString(Utils::DateFormat::ISO_8601),
              "2030-01-02T03:04:05Z");
    EXPECT_TRUE(wrapped.SessionTokenSizeHasBeenSet());
    EXPECT_EQ(wrapped.GetSessionTokenSize(), 0);
    EXPECT_FALSE(wrapped.AssumedRoleUserHasBeenSet());
    EXPECT_EQ(wrapped.GetResponseMetadata().GetRequestId(), "rid-1");
    EXPECT_EQ(wrapped.GetHttpResponseCode(), Http::HttpResponseCode::OK);

    const Model::AssumeRoleResult bare(Reply(
        "<AssumeRoleResult><SourceIdentity>me</SourceIdentity>"
        "<ResponseMetadata><RequestId>rid-2</RequestId></ResponseMetadata></AssumeRoleResult>"));
    EXPECT_EQ(bare.GetSourceIdentity(), "me");
    EXPECT_EQ(bare.GetResponseMetadata().GetRequestId(), "rid-2");

    const Model::AssumeRoleResult other(Reply("<Other><SourceIdentity>x</SourceIdentity></Other>"));
    EXPECT_FALSE(other.SourceIdentityHasBeenSet());
    EXPECT_TRUE(other.ResponseMetadataHasBeenSet());
    EXPECT_EQ(other.GetResponseMetadata().GetRequestId(), "");

    const Model::AssumeRoleResult empty(Reply(""));
    EXPECT_FALSE(empty.ResponseMetadataHasBeenSet());
    EXPECT_EQ(empty.GetHttpResponseCode(), Http::HttpResponseCode::OK);
}

TEST(TokaraResultTest, IdentityProviderContextIsAMapOfItsEntries) {
    const Model::AssumeRoleWithWebIdentityResult result(Reply(
        "<R><AssumeRoleWithWebIdentityResult><SubjectFromWebIdentityToken>u</SubjectFromWebIdentityToken>"
        "<TrustedIdentityPropagationContext><OriginIdentity><Issuer>iss</Issuer></OriginIdentity>"
        "<TransactionContext><IdentityProvider><entry><key>a</key><value>1 &amp; 2</value></entry>"
        "<entry><key>b</key><value>3</value></entry><entry><key>a</key><value>4</value></entry>"
        "</IdentityProvider></TransactionContext></TrustedIdentityPropagationContext>"
        "</AssumeRoleWithWebIdentityResult></R>"));
    EXPECT_EQ(result.GetSubjectFromWebIdentityToken(), "u");
    const Model::TrustedIdentityPropagationContext& context = result.GetTrustedIdentityPropagationContext();
    EXPECT_EQ(context.GetOriginIdentity().GetIssuer(), "iss");
    const std::map<std::string, std::string> expected{{"a", "4"}, {"b", "3"}};
    EXPECT_EQ(context.GetTransactionContext().GetIdentityProvider(), expected);
}

struct Decision {
    const char* name;
    std::string region;
    bool useFips;
    bool useDualStack;
    std::string endpointOverride;
    bool useGlobalEndpoint;
    std::optional<std::string> url;
    std::string errorOrSigningRegion;
};

class TokaraEndpointDecisions : public ::testing::TestWithParam<Decision> {
protected:
    void SetUp() override { InitAPI(m_options); }
    void TearDown() override { ShutdownAPI(m_options); }
    InitApiOptions m_options;
};

TEST_P(TokaraEndpointDecisions, FollowTheConfiguration) {
    const Decision& decision = GetParam();
    Client::GenericClientConfiguration config;
    config.region = decision.region;
    config.useFips = decision.useFips;
    config.useDualStack = decision.useDualStack;
    config.endpointOverride = decision.endpointOverride;
    TokaraEndpointProvider provider;
    provider.InitBuiltInParameters(config, "tokara");
    Endpoint::EndpointParameters parameters;
    parameters.emplace_back("UseGlobalEndpoint", decision.useGlobalEndpoint,
                            Endpoint::EndpointParameter::kBuiltIn);

    const Endpoint::ResolveEndpointOutcome outcome = provider.ResolveEndpoint(parameters);

    if (!decision.url) {
        ASSERT_FALSE(outcome.IsSuccess());
        EXPECT_EQ(outcome.GetError().GetMessage(), decision.errorOrSigningRegion);
        return;
    }
    ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
    EXPECT_EQ(outcome.GetResult().GetURL(), *decision.url);
    const auto& attributes = outcome.GetResult().GetAttributes();
    if (decision.errorOrSigningRegion.empty()) {
        EXPECT_FALSE(attributes.has_value());
    } else {
        ASSERT_TRUE(attributes.has_value());
        EXPECT_EQ(attributes->authScheme.GetName(), "SignatureV4");
        EXPECT_EQ(attributes->authScheme.GetSigningName().value_or(""), "tokara");
        EXPECT_EQ(attributes->authScheme.GetSigningRegion().value_or(""), decision.errorOrSigningRegion);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, TokaraEndpointDecisions,
    ::testing::Values(
        Decision{"custom", "us-east-1", false, false, "https://127.0.0.1:9", false, "https://127.0.0.1:9", ""},
        Decision{"customFips", "us-east-1", true, false, "https://x/", false, std::nullopt,
                 "Invalid Configuration: FIPS and custom endpoint are not supported"},
        Decision{"customDualStack", "us-east-1", false, true, "https://x/", false, std::nullopt,
                 "Invalid Configuration: Dualstack and custom endpoint are not supported"},
        Decision{"noRegion", "", false, false, "", false, std::nullopt, "Invalid Configuration: Missing Region"},
        Decision{"regional", "eu-south-1", false, false, "", false, "https://tokara.eu-south-1.zuroapis.com", ""},
        Decision{"fips", "us-east-2", true, false, "", false, "https://tokara-fips.us-east-2.zuroapis.com", ""},
        Decision{"govFips", "us-gov-west-1", true, false, "", false, "https://tokara.us-gov-west-1.zuroapis.com", ""},
        Decision{"dualStack", "us-east-1", false, true, "", false, "https://tokara.us-east-1.api.zuro", ""},
        Decision{"global", "zuro-global", false, false, "", false, "https://tokara.zuroapis.com", "us-east-1"},
        Decision{"legacyGlobal", "us-east-1", false, false, "", true, "https://tokara.zuroapis.com", "us-east-1"},
        Decision{"legacyRegional", "eu-south-1", false, false, "", true, "https://tokara.eu-south-1.zuroapis.com",
                 "eu-south-1"}),
    [](const ::testing::TestParamInfo<Decision>& info) { return std::string(info.param.name); });

class TokaraClientTest : public Lumara::Testing::LumaraStandInSuite {
protected:
    static JsonView FirstRequest(const JsonValue& requests) { return requests.View().GetArray("requests")[0]; }
};

TEST_F(TokaraClientTest, AssumeRoleIsSignedForTheTokenServiceAndItsKeysAreRead) {
    TokaraClient client(Lumara::Testing::StandInCredentials(),
                        Lumara::Testing::StandInClientConfiguration(*standIn));
    const AssumeRoleOutcome outcome = client.AssumeRole(
        Model::AssumeRoleRequest().WithRoleQrid("qrid:zuro:wardix::123456789012:role/r").WithRoleSessionName("s-1"));

    ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
    const Model::Credentials& credentials = outcome.GetResult().GetCredentials();
    EXPECT_EQ(credentials.GetAccessKeyId().rfind("SKID", 0), 0u);
    EXPECT_FALSE(credentials.GetSecretAccessKey().empty());
    EXPECT_GT(credentials.GetExpiration().Millis(), Utils::DateTime::Now().Millis());
    EXPECT_EQ(outcome.GetResult().GetAssumedRoleUser().GetQrid(),
              "qrid:zuro:tokara::123456789012:assumed-role/r/s-1");
    EXPECT_FALSE(outcome.GetResult().GetResponseMetadata().GetRequestId().empty());

    const JsonValue requests = standIn->Requests();
    const JsonView request = FirstRequest(requests);
    EXPECT_TRUE(request.GetObject("verification").GetBool("ok"));
    EXPECT_EQ(request.GetObject("verification").GetString("service"), "tokara");
    EXPECT_EQ(request.GetObject("headers").GetString("content-type"), "application/x-www-form-urlencoded");
}

TEST_F(TokaraClientTest, WebIdentityGoesOutUnsignedEvenFromASigningClient) {
    TokaraClient client(Lumara::Testing::StandInCredentials(),
                        Lumara::Testing::StandInClientConfiguration(*standIn));
    // Header {"alg":"none"}, claims {"sub":"u-1"}.
    const AssumeRoleWithWebIdentityOutcome outcome =
        client.AssumeRoleWithWebIdentity(Model::AssumeRoleWithWebIdentityRequest()
                                             .WithRoleQrid("qrid:zuro:wardix::123456789012:role/r")
                                             .WithRoleSessionName("jwt")
                                             .WithWebIdentityToken("eyJhbGciOiJub25lIn0.eyJzdWIiOiJ1LTEifQ.c2ln"));

    ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
    EXPECT_EQ(outcome.GetResult().GetSubjectFromWebIdentityToken(), "u-1");
    const JsonValue requests = standIn->Requests();
    EXPECT_FALSE(FirstRequest(requests).GetObject("headers").ValueExists("authorization"));
}

TEST_F(TokaraClientTest, ServiceErrorsMapThroughTheTokenTableThenTheCoreTable) {
    const struct {
        const char* code;
        CoreErrors type;
        bool retryable;
    } cases[] = {
        {"IDPCommunicationError", static_cast<CoreErrors>(136), true},
        {"InvalidIdentityToken", static_cast<CoreErrors>(134), false},
        {"AccessDenied", CoreErrors::ACCESS_DENIED, false},
    };
    TokaraClient client(Lumara::Testing::StandInCredentials(),
                        Lumara::Testing::StandInClientConfiguration(*standIn));
    for (const auto& c : cases) {
        standIn->ModuleControl("token/configure", std::string(R"({"error": {"code": ")") + c.code +
                                                      R"(", "message": "refused here"}})");
        const AssumeRoleOutcome outcome = client.AssumeRole(
            Model::AssumeRoleRequest().WithRoleQrid("qrid:zuro:wardix::123456789012:role/r").WithRoleSessionName("s"));
        ASSERT_FALSE(outcome.IsSuccess()) << c.code;
        EXPECT_EQ(outcome.GetError().GetErrorType(), c.type) << c.code;
        EXPECT_EQ(outcome.GetError().GetExceptionName(), c.code);
        EXPECT_EQ(outcome.GetError().GetMessage(), "refused here") << c.code;
        EXPECT_EQ(outcome.GetError().ShouldRetry(), c.retryable) << c.code;
    }
}

TEST_F(TokaraClientTest, AfterShutDownOperationsFailWithoutTraffic) {
    TokaraClient client(Lumara::Testing::StandInCredentials(),
                        Lumara::Testing::StandInClientConfiguration(*standIn));
    TokaraClient::ShutdownSdkClient(&client, 0);

    const GetCallerIdentityOutcome outcome = client.GetCallerIdentity(Model::GetCallerIdentityRequest());

    ASSERT_FALSE(outcome.IsSuccess());
    EXPECT_EQ(outcome.GetError().GetErrorType(), CoreErrors::NOT_INITIALIZED);
    EXPECT_EQ(outcome.GetError().GetExceptionName(), "NOT_INITIALIZED");
    EXPECT_EQ(outcome.GetError().GetMessage(), "Client is not initialized or already terminated");
    EXPECT_EQ(standIn->Requests().View().GetArray("requests").GetLength(), 0u);
}

// The query members of a URL, keyed by name, their values as sent (encoded).
std::map<std::string, std::string> QueryMembers(const std::string& url) {
    std::map<std::string, std::string> members;
    const std::size_t question = url.find('?');
    if (question == std::string::npos) return members;
    std::istringstream query(url.substr(question + 1));
    for (std::string member; std::getline(query, member, '&');) {
        const std::size_t equals = member.find('=');
        members[member.substr(0, equals)] = equals == std::string::npos ? "" : member.substr(equals + 1);
    }
    return members;
}

TEST_F(TokaraClientTest, PresignedUrlsCarryTheFormBodyAndTheSignatureForTheRegionsEndpoint) {
    const std::string sessionToken = "presign/session+token=";
    standIn->RegisterCredentials(Client::Testing::kStandInAccessKey, Client::Testing::kStandInSecret, sessionToken);
    const auto credentials = std::make_shared<Auth::SimpleZUROCredentialsProvider>(Auth::ZUROCredentials(
        Client::Testing::kStandInAccessKey, Client::Testing::kStandInSecret, sessionToken));
    const struct {
        const char* name;
        bool toStandIn;  // through the configuration's endpoint override
        std::string region;
        std::string urlStart;
        std::string signingRegion;
    } cases[] = {
        {"endpoint override", true, "eu-west-1", standIn->Url("") + "?Action=AssumeRole&", "eu-west-1"},
        {"regional endpoint of the given region", false, "eu-south-1",
         "https://tokara.eu-south-1.zuroapis.com?Action=AssumeRole&", "eu-south-1"},
        {"global endpoint signs for its own region", false, "zuro-global",
         "https://tokara.zuroapis.com?Action=AssumeRole&", "us-east-1"},
        {"no region given: the configuration's", false, "", "https://tokara.us-west-2.zuroapis.com?Action=AssumeRole&",
         "us-west-2"},
    };
    for (const auto& c : cases) {
        Client::ClientConfiguration configuration = Lumara::Testing::StandInClientConfiguration(*standIn);
        configuration.region = "us-west-2";
        if (!c.toStandIn) configuration.endpointOverride.clear();
        const TokaraClient client(credentials, configuration);
        const Client::Testing::ScopedLogCapture log;

        const std::string url = client.CreatePresignedUrl(
            Model::AssumeRoleRequest().WithRoleQrid("qrid:zuro:wardix::123456789012:role/r").WithRoleSessionName("s 1"),
            c.region);

        EXPECT_EQ(url.rfind(c.urlStart, 0), 0u) << c.name << ": " << url;
        const std::map<std::string, std::string> query = QueryMembers(url);
        EXPECT_EQ(query.at("Action"), "AssumeRole") << c.name;
        EXPECT_EQ(query.at("RoleQrid"), "qrid%3Azuro%3Awardix%3A%3A123456789012%3Arole%2Fr") << c.name;
        EXPECT_EQ(query.at("RoleSessionName"), "s%201") << c.name;
        EXPECT_EQ(query.at("Version"), "2011-06-15") << c.name;
        EXPECT_EQ(query.at("X-Vlr-Algorithm"), "ZURO4-HMAC-SHA256") << c.name;
        const std::string& date = query.at("X-Vlr-Date");
        ASSERT_EQ(date.size(), 16u) << c.name << ": " << date;
        EXPECT_EQ(query.at("X-Vlr-Credential"), std::string(Client::Testing::kStandInAccessKey) + "%2F" +
                                                     date.substr(0, 8) + "%2F" + c.signingRegion +
                                                     "%2Ftokara%2Fzuro4_request")
            << c.name;
        EXPECT_EQ(query.at("X-Vlr-Expires"), "3600") << c.name;
        EXPECT_EQ(query.at("X-Vlr-SignedHeaders"), "host") << c.name;
        EXPECT_EQ(query.at("X-Vlr-Security-Token"), Utils::StringUtils::URLEncode(sessionToken)) << c.name;
        EXPECT_EQ(query.at("X-Vlr-Signature").size(), 64u) << c.name;
        EXPECT_EQ(url.rfind("&X-Vlr-Signature="), url.size() - 64 - 17) << c.name << ": the signature comes last";

        if (c.toStandIn) {
            // The stand-in checks the presigned signature itself.
            const auto response = standIn->Send(
                Http::DefaultHttpClientFactory().CreateHttpRequest(url, Http::HttpMethod::HTTP_GET, nullptr));
            ASSERT_NE(response, nullptr);
            EXPECT_EQ(response->GetResponseCode(), Http::HttpResponseCode::OK)
                << Http::Testing::ServiceStandIn::BodyOf(*response);
            const JsonValue requests = standIn->Requests();
            const JsonView verification = FirstRequest(requests).GetObject("verification");
            EXPECT_TRUE(verification.GetBool("ok")) << verification.WriteReadable();
            EXPECT_TRUE(verification.GetBool("presigned"));
            EXPECT_EQ(verification.GetString("service"), "tokara");
        }
        // No line at any level, making the URL or sending it, shows a secret it was signed with.
        for (const std::string& secret : {std::string(Client::Testing::kStandInSecret),
                                          Utils::StringUtils::URLEncode(Client::Testing::kStandInSecret),
                                          sessionToken, Utils::StringUtils::URLEncode(sessionToken)}) {
            EXPECT_FALSE(log.Contains(secret)) << c.name << ": " << secret << " in\n" << log.All();
        }
    }
}

TEST_F(TokaraClientTest, PresignedUrlIsEmptyWhenNoEndpointResolves) {
    const struct {
        const char* name;
        std::string endpointOverride;
        bool useFips;
        std::string region;
        bool shutDown;
        std::string error;
    } cases[] = {
        {"no region", "", false, "", false, "Invalid Configuration: Missing Region"},
        {"FIPS with an endpoint override", "https://127.0.0.1:9", true, "us-east-1", false,
         "Invalid Configuration: FIPS and custom endpoint are not supported"},
        {"shut-down client", "", false, "us-east-1", true, "The client has no endpoint provider"},
    };
    for (const auto& c : cases) {
        Client::ClientConfiguration configuration = Lumara::Testing::StandInClientConfiguration(*standIn);
        configuration.region = "";
        configuration.endpointOverride = c.endpointOverride;
        configuration.useFips = c.useFips;
        TokaraClient client(Lumara::Testing::StandInCredentials(), configuration);
        if (c.shutDown) TokaraClient::ShutdownSdkClient(&client, 0);
        const Client::Testing::ScopedLogCapture log(Utils::Logging::LogLevel::Error);

        EXPECT_EQ(client.CreatePresignedUrl(Model::AssumeRoleRequest().WithRoleQrid("r"), c.region), "") << c.name;

        const std::string expected = "] Presigned URL generating failed. Encountered error: " + c.error + "\n";
        const std::string all = log.All();
        const std::size_t at = all.find(expected);
        ASSERT_NE(at, std::string::npos) << c.name << ":\n" << all;
        const std::size_t lineStart = all.rfind('\n', at) == std::string::npos ? 0 : all.rfind('\n', at) + 1;
        const std::string line = all.substr(lineStart, at - lineStart);
        EXPECT_EQ(line.rfind("[ERROR] ", 0), 0u) << line;
        EXPECT_NE(line.find(" tokara ["), std::string::npos) << line;
    }
    EXPECT_EQ(standIn->Requests().View().GetArray("requests").GetLength(), 0u);
}

}  // namespace
}  // namespace Zuro::Tokara
