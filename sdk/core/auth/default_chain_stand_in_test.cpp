// The default chain against the local service (HTTPS with the test CA, trusted through SSL_CERT_FILE):
// each source in its place of the order, a role assumed through the token service with a source profile's
// keys, a source_profile loop skipped, and cached credentials kept until they near their expiry. The portal
// has no endpoint setting, so its host alone is sent to the service.
#include "sdk/core/auth/zuro_credentials_provider_chain.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/client/testing/capturing_log_system.h"
#include "sdk/core/client/testing/scoped_environment.h"
#include "sdk/core/config/kalder_metadata_client.h"
#include "sdk/core/http/http_client.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/testing/service_stand_in.h"
#include "sdk/core/http/testing/test_server.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/utils/date/date_time.h"
#include "sdk/core/utils/hashing_utils.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "sdk/core/zuro_init.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <utility>
#include <vector>

namespace {

using namespace Zuro;
using Client::Testing::ScopedEnvironment;
using Http::Testing::ServiceStandIn;

// Sends the portal's requests to the local service; everything else goes where it was addressed.
class PortalToStandIn : public Http::HttpClient {
public:
    PortalToStandIn(std::shared_ptr<Http::HttpClient> inner, Http::URI standIn)
        : m_inner(std::move(inner)), m_standIn(std::move(standIn)) {}
    std::shared_ptr<Http::HttpResponse> MakeRequest(const std::shared_ptr<Http::HttpRequest>& request,
                                                    Utils::RateLimits::RateLimiterInterface* read,
                                                    Utils::RateLimits::RateLimiterInterface* write) const override {
        if (request->GetUri().GetAuthority().rfind("portal.avenor.", 0) == 0) {
            request->GetUri().SetScheme(Http::Scheme::HTTPS);
            request->GetUri().SetAuthority(m_standIn.GetAuthority());
            request->GetUri().SetPort(m_standIn.GetPort());
        }
        return m_inner->MakeRequest(request, read, write);
    }

private:
    std::shared_ptr<Http::HttpClient> m_inner;
    Http::URI m_standIn;
};

// Also notes the proxy each client was made with, and makes it without one, so that its requests still reach the
// local service.
class PortalToStandInFactory : public Http::DefaultHttpClientFactory {
public:
    explicit PortalToStandInFactory(Http::URI standIn) : m_standIn(std::move(standIn)) {}
    std::shared_ptr<Http::HttpClient> CreateHttpClient(const Client::ClientConfiguration& configuration) const override {
        {
            std::lock_guard<std::mutex> lock(proxiesMutex);
            proxies.push_back(configuration.proxyHost + ":" + std::to_string(configuration.proxyPort));
        }
        Client::ClientConfiguration direct(configuration);
        direct.proxyHost.clear();
        direct.proxyPort = 0;
        return std::make_shared<PortalToStandIn>(DefaultHttpClientFactory::CreateHttpClient(direct), m_standIn);
    }

    static std::vector<std::string> TakeProxies() {
        std::lock_guard<std::mutex> lock(proxiesMutex);
        return std::exchange(proxies, {});
    }

private:
    Http::URI m_standIn;
    static inline std::mutex proxiesMutex;
    static inline std::vector<std::string> proxies;
};

std::string IsoDate(const Utils::DateTime& date) {
    return date.ToGmtString("%Y-%m-%dT%H:%M:%SZ");
}

class DefaultChainStandIn : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        standIn = new ServiceStandIn();
        setenv("SSL_CERT_FILE", Http::Testing::MakeTestCertificates().caFile.c_str(), 1);
    }
    static void TearDownTestSuite() {
        unsetenv("SSL_CERT_FILE");
        delete standIn;
        standIn = nullptr;
    }

    void SetUp() override {
        standIn->Reset();
        environment = std::make_unique<ScopedEnvironment>();
        std::filesystem::create_directories(environment->Directory() + "/avenor/cache");
    }
    void TearDown() override {
        if (started) ShutdownAPI(options);
        environment.reset();
        // Another suite may keep the SDK started: its metadata client goes back to the unreachable endpoint.
        if (Internal::GetKalderMetadataClient()) RenewMetadataClient();
    }

    static void RenewMetadataClient() {
        Internal::CleanupKalderMetadataClient();
        Internal::InitKalderMetadataClient();
    }

    // The SDK starts after the environment is set: the metadata client reads its endpoint then. The
    // portal's sign-in token is cached under the hash of its session name.
    void StartSdk() {
        options.httpClientFactoryCreator = [uri = Http::URI(standIn->Url("/"))] {
            return std::make_shared<PortalToStandInFactory>(uri);
        };
        InitAPI(options);
        started = true;
        RenewMetadataClient();
        std::ofstream(environment->Directory() + "/avenor/cache/" +
                      Utils::HashingUtils::HexEncode(Utils::HashingUtils::CalculateSHA1("corp")) + ".json")
            << "{\"accessToken\":\"portal-bearer\",\"expiresAt\":\""
            << IsoDate(Utils::DateTime::Now() + std::chrono::hours(1)) << "\"}";
    }

    void ConfigureEverySource() const {
        environment->Set("ZURO_ACCESS_KEY_ID", "AKIDENVIRONMENT");
        environment->Set("ZURO_SECRET_ACCESS_KEY", "environment-secret");
        environment->WriteCredentialsFile("[default]\nzuro_access_key_id = AKIDPROFILE\nzuro_secret_access_key = p\n");
        environment->WriteConfigFile(
            "[default]\ncredential_process = /bin/echo '{\"Version\":1,\"AccessKeyId\":\"AKIDPROCESS\","
            "\"SecretAccessKey\":\"process-secret\"}'\n"
            "avenor_session = corp\navenor_account_id = 111122223333\navenor_role_name = Reader\n"
            "[avenor-session corp]\navenor_region = eu-west-1\navenor_start_url = https://start\n");
        environment->Set("ZURO_CONTAINER_CREDENTIALS_FULL_URI", standIn->Url("/container-credentials/task"));
        environment->Set("ZURO_KALDER_METADATA_SERVICE_ENDPOINT", standIn->Url(""));
    }

    static std::size_t ModuleRequests(const std::string& module) {
        return Utils::Json::JsonValue(standIn->ModuleControl(module + "/requests")).View().AsArray().GetLength();
    }

    static InitApiOptions options;
    static ServiceStandIn* standIn;
    std::unique_ptr<ScopedEnvironment> environment;
    bool started = false;
};
InitApiOptions DefaultChainStandIn::options;
ServiceStandIn* DefaultChainStandIn::standIn = nullptr;

TEST_F(DefaultChainStandIn, EachSourceAnswersInItsPlace) {
    ConfigureEverySource();
    StartSdk();
    const auto firstKey = [] { return Auth::DefaultZUROCredentialsProviderChain().GetZUROCredentials().GetZUROAccessKeyId(); };
    EXPECT_EQ(firstKey(), "AKIDENVIRONMENT");

    environment->Unset("ZURO_ACCESS_KEY_ID");
    EXPECT_EQ(firstKey(), "AKIDPROFILE");

    environment->WriteCredentialsFile("");
    EXPECT_EQ(firstKey(), "AKIDPROCESS");

    // Without a process the profile is the portal's.
    environment->WriteConfigFile(
        "[default]\navenor_session = corp\navenor_account_id = 111122223333\navenor_role_name = Reader\n"
        "[avenor-session corp]\navenor_region = eu-west-1\navenor_start_url = https://start\n");
    const Auth::ZUROCredentials portal = Auth::DefaultZUROCredentialsProviderChain().GetZUROCredentials();
    EXPECT_EQ(portal.GetZUROAccessKeyId().rfind("SKID", 0), 0U) << portal.GetZUROAccessKeyId();
    EXPECT_EQ(portal.GetAccountId(), "111122223333");
    const Utils::Json::JsonValue portalRequests(standIn->ModuleControl("portal/requests"));
    ASSERT_EQ(portalRequests.View().AsArray().GetLength(), 1U);
    EXPECT_EQ(portalRequests.View().AsArray()[0].GetString("token"), "portal-bearer");
    EXPECT_EQ(portalRequests.View().AsArray()[0].GetString("roleName"), "Reader");

    environment->WriteConfigFile("");
    EXPECT_EQ(firstKey(), "AKIDCONTAINERAGENT");

    // The instance-metadata service is asked only when no container is configured.
    EXPECT_EQ(ModuleRequests("instance_metadata"), 0U);
    environment->Unset("ZURO_CONTAINER_CREDENTIALS_FULL_URI");
    EXPECT_EQ(firstKey(), "AKIDINSTANCEMETADATA");

    environment->Set("ZURO_KALDER_METADATA_DISABLED", "TRUE");
    EXPECT_EQ(firstKey(), "");
}

TEST_F(DefaultChainStandIn, AChainFromAConfigurationWithoutAProfileSignsInThroughTheCurrentProfilesPortal) {
    environment->Set("ZURO_KALDER_METADATA_DISABLED", "true");
    environment->WriteConfigFile(
        "[default]\navenor_session = corp\navenor_account_id = 111122223333\navenor_role_name = Reader\n"
        "[avenor-session corp]\navenor_region = eu-west-1\navenor_start_url = https://start\n");
    StartSdk();
    const Auth::ZUROCredentials portal =
        Auth::DefaultZUROCredentialsProviderChain(Client::CredentialProviderConfiguration{}).GetZUROCredentials();
    EXPECT_EQ(portal.GetZUROAccessKeyId().rfind("SKID", 0), 0U) << portal.GetZUROAccessKeyId();
    EXPECT_EQ(ModuleRequests("portal"), 1U);
}

TEST_F(DefaultChainStandIn, InstanceMetadataFallsBackWhenTheTokenIsRefused) {
    environment->Set("ZURO_KALDER_METADATA_SERVICE_ENDPOINT", standIn->Url(""));
    standIn->ModuleControl("instance_metadata/configure", R"({"tokenStatus": 403})");
    StartSdk();
    EXPECT_EQ(Auth::DefaultZUROCredentialsProviderChain().GetZUROCredentials().GetZUROAccessKeyId(),
              "AKIDINSTANCEMETADATA");
    const Utils::Json::JsonValue requests(standIn->ModuleControl("instance_metadata/requests"));
    const auto list = requests.View().AsArray();
    ASSERT_GE(list.GetLength(), 2U);
    EXPECT_EQ(list[0].GetString("method"), "PUT");
    for (std::size_t i = 1; i < list.GetLength(); ++i) EXPECT_TRUE(list[i].GetObject("token").IsNull());
}

TEST_F(DefaultChainStandIn, ASourceProfileAssumesItsRoleWithTheSourceKeys) {
    environment->Set("ZURO_ENDPOINT_URL_TOKARA", standIn->Url("/"));
    environment->Set("ZURO_KALDER_METADATA_DISABLED", "true");
    standIn->RegisterCredentials("AKIDBASEKEYS", "base-secret");
    environment->WriteConfigFile(
        "[default]\nrole_qrid = qrid:zuro:wardix::123456789012:role/reader\nsource_profile = base\n"
        "region = us-east-1\nrole_session_name = chain-test\n");
    environment->WriteCredentialsFile("[base]\nzuro_access_key_id = AKIDBASEKEYS\nzuro_secret_access_key = base-secret\n");
    StartSdk();
    const Auth::ZUROCredentials credentials = Auth::DefaultZUROCredentialsProviderChain().GetZUROCredentials();
    EXPECT_EQ(credentials.GetZUROAccessKeyId().rfind("SKID", 0), 0U) << credentials.GetZUROAccessKeyId();
    EXPECT_FALSE(credentials.GetSessionToken().empty());
    EXPECT_FALSE(credentials.ExpiresWithin(std::chrono::minutes(10)));

    const Utils::Json::JsonValue requests(standIn->ModuleControl("token/requests"));
    const auto list = requests.View().AsArray();
    ASSERT_EQ(list.GetLength(), 1U);
    EXPECT_EQ(list[0].GetString("action"), "AssumeRole");
    EXPECT_EQ(list[0].GetString("signedBy"), "AKIDBASEKEYS");
}

TEST_F(DefaultChainStandIn, ASourceProfileLoopIsSkipped) {
    environment->Set("ZURO_ENDPOINT_URL_TOKARA", standIn->Url("/"));
    environment->Set("ZURO_CONTAINER_CREDENTIALS_FULL_URI", standIn->Url("/container-credentials/task"));
    environment->WriteConfigFile(
        "[default]\nrole_qrid = qrid:zuro:wardix::123456789012:role/a\nsource_profile = other\nregion = us-east-1\n"
        "[profile other]\nrole_qrid = qrid:zuro:wardix::123456789012:role/b\nsource_profile = default\n");
    StartSdk();
    EXPECT_EQ(Auth::DefaultZUROCredentialsProviderChain().GetZUROCredentials().GetZUROAccessKeyId(),
              "AKIDCONTAINERAGENT");
    EXPECT_EQ(ModuleRequests("token"), 0U);
}

// A profile whose role cannot be assumed (the token service does not know its source keys) leaves the chain
// to a later source: the credentials are another identity's, and the log says so at WARN, without a secret.
TEST_F(DefaultChainStandIn, ASourceThatFailsIsNamedWithWhyAndWhichSourceAnsweredInstead) {
    environment->Set("ZURO_ENDPOINT_URL_TOKARA", standIn->Url("/"));
    environment->Set("ZURO_CONTAINER_CREDENTIALS_FULL_URI", standIn->Url("/container-credentials/task"));
    environment->WriteConfigFile(
        "[default]\nrole_qrid = qrid:zuro:wardix::123456789012:role/reader\nsource_profile = base\n"
        "region = us-east-1\nrole_session_name = chain-test\n");
    environment->WriteCredentialsFile(
        "[base]\nzuro_access_key_id = AKIDUNKNOWN\nzuro_secret_access_key = base-secret\n");
    StartSdk();
    Client::Testing::ScopedLogCapture log(Utils::Logging::LogLevel::Warn);
    Auth::DefaultZUROCredentialsProviderChain chain;
    EXPECT_EQ(chain.GetZUROCredentials().GetZUROAccessKeyId(), "AKIDCONTAINERAGENT");
    const std::string logged = log.All();
    // The same warning is handed to the caller, once, for a log of its own.
    const std::vector<std::string> passedOver = chain.TakePassedOver();
    ASSERT_EQ(passedOver.size(), 1U);
    EXPECT_NE(logged.find(passedOver[0]), std::string::npos) << passedOver[0];
    EXPECT_TRUE(chain.TakePassedOver().empty());
    EXPECT_NE(logged.find("The profile source gave no credentials (the source failed: zuro-c-auth: "),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find("); the container source answered instead."), std::string::npos) << logged;
    for (const char* secret : {"base-secret", "container-secret", "container-token"}) {
        EXPECT_EQ(logged.find(secret), std::string::npos) << secret;
    }
}

TEST_F(DefaultChainStandIn, CredentialsAreKeptUntilTheyNearTheirExpiry) {
    environment->Set("ZURO_CONTAINER_CREDENTIALS_FULL_URI", standIn->Url("/container-credentials/task"));
    StartSdk();
    Auth::DefaultZUROCredentialsProviderChain chain;
    EXPECT_EQ(chain.GetZUROCredentials().GetZUROAccessKeyId(), "AKIDCONTAINERAGENT");
    EXPECT_EQ(chain.GetZUROCredentials().GetZUROAccessKeyId(), "AKIDCONTAINERAGENT");
    EXPECT_EQ(ModuleRequests("container_credentials"), 1U) << "valid credentials are not fetched again";

    // Keys that expire within the container source's margin (5 seconds) are fetched again on the next call.
    const std::string soon = IsoDate(Utils::DateTime::Now() + std::chrono::seconds(3));
    standIn->ModuleControl("container_credentials/configure",
                           R"({"document": {"AccessKeyId": "AKIDSHORTLIVED", "SecretAccessKey": "s", "Token": "t",)"
                           R"( "Expiration": ")" + soon + R"("}})");
    Auth::DefaultZUROCredentialsProviderChain shortLived;
    EXPECT_EQ(shortLived.GetZUROCredentials().GetZUROAccessKeyId(), "AKIDSHORTLIVED");
    const std::size_t before = ModuleRequests("container_credentials");
    EXPECT_EQ(shortLived.GetZUROCredentials().GetZUROAccessKeyId(), "AKIDSHORTLIVED");
    EXPECT_EQ(ModuleRequests("container_credentials"), before + 1);
}

struct WebIdentityTrustCase {
    const char* name;
    // What the connection's TrustedCerts names: "ca" (the token service's CA), "missing", "no certificate" (a
    // file of other text) or "folder" (a folder holding the CA).
    std::string trust;
    bool exchanged;  // the token reached the token service and keys came back
};

// The web-identity source trusts the connection's TrustedCerts alone. A file it cannot use (missing, or holding
// no certificate) or a folder makes it ask nothing at all, although the system's certificates (SSL_CERT_FILE
// here) would trust the token service: the token stays home rather than travel on the system's trust.
TEST_F(DefaultChainStandIn, WebIdentityTrustsTheConnectionsCertificatesOrAsksNothing) {
    const WebIdentityTrustCase cases[] = {
        {"TrustedCerts is the token service's CA", "ca", true},
        {"TrustedCerts names a file that is not there", "missing", false},
        {"TrustedCerts names a file without a certificate", "no certificate", false},
        {"TrustedCerts names a folder", "folder", false},
    };
    environment->Set("ZURO_KALDER_METADATA_DISABLED", "true");
    environment->Set("ZURO_ENDPOINT_URL_TOKARA", standIn->Url("/"));
    environment->Set("ZURO_DEFAULT_REGION", "us-east-1");
    environment->Set("ZURO_ROLE_QRID", "qrid:zuro:wardix::123456789012:role/pods");
    environment->Set("ZURO_ROLE_SESSION_NAME", "pod-7");
    const std::string tokenFile = environment->Directory() + "/web-identity-token";
    std::ofstream(tokenFile) << "eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiJwb2QtNyIsImlzcyI6Imh0dHBzOi8vaWRwLmV4"
                                "YW1wbGUifQ.c2lnbmF0dXJl";
    environment->Set("ZURO_WEB_IDENTITY_TOKEN_FILE", tokenFile);
    const std::string otherText = environment->Directory() + "/not-a-certificate.pem";
    std::ofstream(otherText) << "not a certificate\n";
    const std::string caFile = Http::Testing::MakeTestCertificates().caFile;
    StartSdk();

    for (const WebIdentityTrustCase& row : cases) {
        SCOPED_TRACE(row.name);
        standIn->Reset();
        Auth::DefaultChainConnection connection;
        if (row.trust == "ca") connection.caFile = caFile;
        if (row.trust == "missing") connection.caFile = environment->Directory() + "/no-such-ca.pem";
        if (row.trust == "no certificate") connection.caFile = otherText;
        if (row.trust == "folder") connection.caPath = Http::Testing::MakeTestCertificates().directory;
        const Auth::ZUROCredentials credentials =
            Auth::DefaultZUROCredentialsProviderChain(connection).GetZUROCredentials();
        EXPECT_EQ(ModuleRequests("token"), row.exchanged ? 1U : 0U);
        EXPECT_EQ(credentials.GetZUROAccessKeyId().rfind("SKID", 0) == 0, row.exchanged)
            << credentials.GetZUROAccessKeyId();
    }
}

// A connection's proxy is the proxy of the clients the chain makes for the container agent and the portal, as
// it is of the connection's service requests; the instance metadata, on the machine's own link, is not sent to
// it. A connection without a proxy of its own leaves them to the driver-wide one.
TEST_F(DefaultChainStandIn, TheContainerAndPortalClientsTakeTheConnectionsProxy) {
    environment->WriteConfigFile(
        "[default]\navenor_session = corp\navenor_account_id = 111122223333\navenor_role_name = Reader\n"
        "[avenor-session corp]\navenor_region = eu-west-1\navenor_start_url = https://start\n");
    environment->Set("ZURO_CONTAINER_CREDENTIALS_FULL_URI", standIn->Url("/container-credentials/task"));
    StartSdk();
    PortalToStandInFactory::TakeProxies();

    Auth::DefaultChainConnection connection;
    connection.proxy.host = "proxy.corp";
    connection.proxy.port = 3128;
    const Auth::ZUROCredentials portal = Auth::DefaultZUROCredentialsProviderChain(connection).GetZUROCredentials();
    EXPECT_EQ(portal.GetZUROAccessKeyId().rfind("SKID", 0), 0U) << portal.GetZUROAccessKeyId();
    EXPECT_EQ(PortalToStandInFactory::TakeProxies(), (std::vector<std::string>{"proxy.corp:3128", "proxy.corp:3128"}))
        << "the container client, then the portal's";

    Auth::DefaultZUROCredentialsProviderChain(Auth::DefaultChainConnection{}).GetZUROCredentials();
    EXPECT_EQ(PortalToStandInFactory::TakeProxies(), (std::vector<std::string>{":0", ":0"}));

    environment->Unset("ZURO_CONTAINER_CREDENTIALS_FULL_URI");
    environment->WriteConfigFile("");
    Auth::DefaultZUROCredentialsProviderChain{connection};
    for (const std::string& proxy : PortalToStandInFactory::TakeProxies())
        EXPECT_EQ(proxy, ":0") << "instance metadata";
}

}  // namespace
