// The credential sources that read an HTTP endpoint (instance metadata, container agent), against a
// scripted server on the loopback address.

#include "compat/fs/testing/sign_in_file_cases.h"
#include "sdk/core/auth/general_http_credentials_provider.h"
#include "sdk/core/auth/instance_profile_credentials_provider.h"
#include "sdk/core/client/testing/capturing_log_system.h"
#include "sdk/core/client/testing/scoped_environment.h"
#include "sdk/core/config/kalder_instance_profile_config_loader.h"
#include "sdk/core/config/kalder_metadata_client.h"
#include "sdk/core/config/testing/scripted_http_server.h"
#include "sdk/core/utils/date/date_time.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "sdk/core/zuro_init.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace {

using namespace Zuro::Auth;
using Zuro::Client::UserAgentFeature;
using Zuro::Client::Testing::ScopedEnvironment;
using Zuro::Client::Testing::ScopedLogCapture;
using Zuro::Config::Testing::ScriptedHttpServer;
using Zuro::Internal::KalderMetadataClient;

constexpr char kRoles[] = "/latest/meta-data/wardix/security-credentials";

std::string InAnHour() {
    return (Zuro::Utils::DateTime::Now() + std::chrono::hours(1)).ToGmtString(Zuro::Utils::DateFormat::ISO_8601);
}

std::string Document(const std::string& keyId, const std::string& expiration = InAnHour()) {
    return "{\"Code\":\"Success\",\"AccessKeyId\":\"" + keyId +
           "\",\"SecretAccessKey\":\"doc-secret\",\"Token\":\"doc-token\",\"Expiration\":\"" + expiration + "\"}";
}

// The text as a JSON string literal, for a script answer.
std::string JsonQuoted(const std::string& text) {
    Zuro::Utils::Json::JsonValue value;
    value.AsString(text);
    return value.View().WriteCompact(false);
}

std::string Paths(const ScriptedHttpServer& server) {
    std::string paths;
    for (const auto& request : server.Requests()) paths += request.method + " " + request.path + "\n";
    return paths;
}

class HttpCredentialSources : public ::testing::Test {
protected:
    void SetUp() override { Zuro::InitAPI(m_options); }
    void TearDown() override { Zuro::ShutdownAPI(m_options); }

private:
    Zuro::InitApiOptions m_options;
};

TEST_F(HttpCredentialSources, MetadataTokenProtocolReadsTheFirstRole) {
    ScriptedHttpServer server(std::string(R"({
        "PUT /latest/api/token": [[200, " tok-1 \n"]],
        "GET )") + kRoles + R"(": [[200, "first-role\nsecond-role\n"]],
        "GET )" + kRoles + R"(/first-role": [[200, "the document"]],
        "GET /latest/meta-data/placement/availability-zone": [[200, "us-west-2-lax-1a\n"]]
    })");
    KalderMetadataClient client(server.Url().c_str());
    EXPECT_EQ(client.GetCredentialsWithToken(), "the document");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3U) << Paths(server);
    EXPECT_EQ(requests[0].headers.at("x-zuro-kalder-metadata-token-ttl-seconds"), "21600");
    EXPECT_EQ(requests[1].headers.at("x-zuro-kalder-metadata-token"), "tok-1");
    EXPECT_EQ(requests[2].headers.at("x-zuro-kalder-metadata-token"), "tok-1");
    EXPECT_EQ(client.GetInstanceRegion(), "us-west-2");
    const std::size_t sent = server.Requests().size();
    EXPECT_EQ(client.GetInstanceRegion(), "us-west-2");
    EXPECT_EQ(server.Requests().size(), sent) << "the region is kept once found";
}

TEST_F(HttpCredentialSources, MetadataTokenRefusalsAndTheTokenlessFallback) {
    const struct {
        int tokenStatus;
        bool tokenlessDisabled;
        int rolesStatus;  // the service refuses role reads without a token when tokens are required
        const char* expected;
        const char* paths;
    } cases[] = {
        {400, false, 200, "", "PUT /latest/api/token\n"},
        {403, false, 200, "old",
         "PUT /latest/api/token\nGET /latest/meta-data/wardix/security-credentials\n"
         "GET /latest/meta-data/wardix/security-credentials/r\n"},
        {403, true, 401, "", "PUT /latest/api/token\nGET /latest/meta-data/wardix/security-credentials\n"},
    };
    for (const auto& c : cases) {
        ScriptedHttpServer server("{\"PUT /latest/api/token\": [[" + std::to_string(c.tokenStatus) +
                                  ", \"\"]], \"GET " + kRoles + "\": [[" + std::to_string(c.rolesStatus) +
                                  ", \"r\"]], \"GET " + kRoles + "/r\": [[200, \"old\"]]}");
        KalderMetadataClient client(server.Url().c_str());
        client.SetTokenlessProtocolDisabled(c.tokenlessDisabled);
        EXPECT_EQ(client.GetCredentialsWithToken(), c.expected) << c.tokenStatus;
        EXPECT_EQ(Paths(server), c.paths);
        if (!c.tokenlessDisabled && c.tokenStatus == 403) {
            EXPECT_EQ(server.Requests()[1].headers.count("x-zuro-kalder-metadata-token"), 0U);
        }
    }
}

TEST_F(HttpCredentialSources, MetadataTokenlessReadAnswered401SwitchesBackToTokens) {
    ScriptedHttpServer server(std::string(R"({
        "PUT /latest/api/token": [[403, ""], [200, "tok"]],
        "GET )") + kRoles + R"(": [[401, ""], [200, "r"]],
        "GET )" + kRoles + R"(/r": [[200, "doc"]]
    })");
    KalderMetadataClient client(server.Url().c_str());
    EXPECT_EQ(client.GetCredentialsWithToken(), "") << "fell back, then the token-less read was refused";
    EXPECT_EQ(client.GetCredentialsWithToken(), "doc");
    EXPECT_EQ(server.Requests().back().headers.at("x-zuro-kalder-metadata-token"), "tok");
}

TEST_F(HttpCredentialSources, ADisabledMetadataClientSendsNothing) {
    ScriptedHttpServer server("{}");
    KalderMetadataClient client(server.Url().c_str());
    client.SetDisabled(true);
    EXPECT_EQ(client.GetCredentialsWithToken(), "");
    EXPECT_EQ(client.GetCredentialsWithoutToken(), "");
    EXPECT_EQ(client.GetInstanceRegion(), "");
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpCredentialSources, AnInvalidEndpointHostSendsNothing) {
    ScopedLogCapture log;
    KalderMetadataClient client("http://bad_host!");
    EXPECT_EQ(client.GetCredentialsWithToken(), "");
    EXPECT_TRUE(log.Contains("Invalid endpoint host constructed: "));
}

std::shared_ptr<InstanceProfileCredentialsProvider> InstanceProvider(const ScriptedHttpServer& server,
                                                                     int32_t refreshMs) {
    auto client = std::make_shared<KalderMetadataClient>(server.Url().c_str());
    return std::make_shared<InstanceProfileCredentialsProvider>(
        std::make_shared<Zuro::Config::KalderInstanceProfileConfigLoader>(client), refreshMs);
}

TEST_F(HttpCredentialSources, InstanceProfileCredentialsAreKeptUntilTheInterval) {
    ScopedLogCapture log;
    ScriptedHttpServer server(std::string(R"({
        "PUT /latest/api/token": [[200, "tok"]],
        "GET )") + kRoles + R"(": [[200, "r"]],
        "GET )" + kRoles + R"(/r": [[200, )" + JsonQuoted(Document("AKIDVM")) + R"(]],
        "GET /latest/meta-data/placement/availability-zone": [[200, "eu-north-1b"]]
    })");
    auto provider = InstanceProvider(server, 3600000);
    const ZUROCredentials credentials = provider->GetZUROCredentials();
    EXPECT_EQ(credentials.GetZUROAccessKeyId(), "AKIDVM");
    EXPECT_EQ(credentials.GetZUROSecretKey(), "doc-secret");
    EXPECT_EQ(credentials.GetSessionToken(), "doc-token");
    EXPECT_EQ(credentials.GetExpiration(), ZUROCredentials().GetExpiration());
    EXPECT_EQ(credentials.GetUserAgentFeatures().count(UserAgentFeature::CREDENTIALS_INSTANCE_METADATA), 1U);
    const std::size_t sent = server.Requests().size();
    provider->GetZUROCredentials();
    EXPECT_EQ(server.Requests().size(), sent);
    EXPECT_FALSE(log.Contains("doc-secret"));
    EXPECT_FALSE(log.Contains("doc-token"));
}

TEST_F(HttpCredentialSources, ARefusedMetadataDocumentBacksOff) {
    ScopedLogCapture log;
    ScriptedHttpServer server(std::string(R"({
        "PUT /latest/api/token": [[200, "tok"]],
        "GET )") + kRoles + R"(": [[200, "r"]],
        "GET )" + kRoles + R"(/r": [[200, "{\"Code\": \"InternalServiceException\"}"]]
    })");
    auto provider = InstanceProvider(server, 3600000);
    EXPECT_FALSE(provider->GetZUROCredentials().HasAnyKey());
    const std::size_t sent = server.Requests().size();
    EXPECT_FALSE(provider->GetZUROCredentials().HasAnyKey());
    EXPECT_EQ(server.Requests().size(), sent) << "no call during the back-off";
    EXPECT_TRUE(log.Contains("VIMRA call failed, refusing to update credentials"));
    EXPECT_TRUE(log.Contains("Skipping VIMRA call until "));
}

TEST(ContainerSettings, WhichEndpointsAndTokensAreAccepted) {
    const struct {
        const char* relative;
        const char* full;
        const char* token;
        bool accepted;
        const char* logged;
    } cases[] = {
        {"/v2/creds", "", "", true, ""},
        {"v2/creds", "http://127.0.0.1/", "", false, "ZURO_CONTAINER_CREDENTIALS_RELATIVE_URI does not begin with /"},
        {"", "HTTPS://creds.example", "", true, ""},
        {"", "http://127.0.0.1:8080/creds", "", true, ""},
        {"", "http://[::1]/creds", "", true, ""},
        {"", "http://127.0.0.256/", "", false, "ip address is malformed: 127.0.0.256"},
        {"", "http://10.1.2.3/creds", "", false, "is not HTTPS and is not within loop back CIDR: 10.1.2.3"},
        {"", "http://localhost:9/creds", "", true, ""},
        {"", "", "", false, ""},
        {"/v2/creds", "", "a\r\nb", false, "contains invalid characters (\\r\\n)"},
        {"/v2/creds", "", "token\n", false, "contains invalid characters (control characters)"},
    };
    // A host name is resolved by the runtime's resolver, which lives while the SDK runs.
    Zuro::InitApiOptions options;
    Zuro::InitAPI(options);
    for (const auto& c : cases) {
        ScopedLogCapture log;
        EXPECT_EQ(CheckGeneralHTTPProviderSettings(c.relative, c.full, c.token), c.accepted) << c.relative << c.full;
        if (*c.logged) {
            EXPECT_TRUE(log.Contains(c.logged)) << log.All();
        }
    }
    Zuro::ShutdownAPI(options);
}

TEST_F(HttpCredentialSources, ContainerCredentialsWithTheTokenFromItsFile) {
    ScopedEnvironment environment;
    ScopedLogCapture log;
    const std::string body = "{\"AccessKeyId\":\"AKIDBOX\",\"SecretAccessKey\":\"box-secret\",\"Token\":\"box-token\","
                             "\"AccountId\":\"7\",\"Expiration\":\"" + InAnHour() + "\"}";
    ScriptedHttpServer server("{\"GET /creds\": [[200, " +
                              JsonQuoted(body) + "]]}");
    const std::string tokenFile = environment.Directory() + "/token";
    std::ofstream(tokenFile) << "file-token";
    GeneralHTTPCredentialsProvider provider("", server.Url("/creds"), "env-token", tokenFile, 300000,
                                            CheckGeneralHTTPProviderSettings);
    ASSERT_TRUE(provider.IsValid());
    const ZUROCredentials credentials = provider.GetZUROCredentials();
    EXPECT_EQ(credentials.GetZUROAccessKeyId(), "AKIDBOX");
    EXPECT_EQ(credentials.GetAccountId(), "7");
    EXPECT_EQ(credentials.GetUserAgentFeatures().count(UserAgentFeature::CREDENTIALS_HTTP), 1U);
    provider.GetZUROCredentials();
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1U) << "fresh credentials are not fetched again";
    EXPECT_EQ(requests[0].headers.at("authorization"), "file-token");
    EXPECT_FALSE(log.Contains("box-secret"));

    std::ofstream(tokenFile) << "file-token\n";
    EXPECT_FALSE(provider.IsValid()) << "a token file ending in a line feed would end the header early";
    std::ofstream(tokenFile, std::ios::trunc).close();
    EXPECT_FALSE(provider.IsValid());

    const std::string fifo = environment.Directory() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(GeneralHTTPCredentialsProvider("", server.Url("/creds"), "env-token", fifo, 300000,
                                                CheckGeneralHTTPProviderSettings)
                     .IsValid())
        << "a FIFO named as the token file is refused, not waited on for a writer";
}

// The file's token goes out as this process's Authorization: one that another user could have written is
// refused, naming the file and why, and no request is sent; the user's own private file is used.
TEST_F(HttpCredentialSources, ContainerTokenFileAnotherUserCouldChangeIsRefused) {
    const std::string body = "{\"AccessKeyId\":\"AKIDBOX\",\"SecretAccessKey\":\"box-secret\",\"Expiration\":\"" +
                             InAnHour() + "\"}";
    for (const compat::fs::SignInFileCase& c : compat::fs::kSignInFileCases) {
        SCOPED_TRACE(c.name);
        if (!compat::fs::CanPlant(c)) continue;
        ScopedEnvironment environment;
        ScopedLogCapture log;
        ScriptedHttpServer server("{\"GET /creds\": [[200, " + JsonQuoted(body) + "]]}");
        compat::fs::ScratchFolder scratch;
        const auto [tokenFile, why] = compat::fs::Plant(c, scratch, "file-token");

        GeneralHTTPCredentialsProvider provider("", server.Url("/creds"), "", tokenFile, 300000,
                                                CheckGeneralHTTPProviderSettings);
        EXPECT_EQ(provider.IsValid(), why.empty());
        const ZUROCredentials credentials = provider.GetZUROCredentials();
        if (why.empty()) {
            EXPECT_EQ(credentials.GetZUROAccessKeyId(), "AKIDBOX");
            ASSERT_EQ(server.Requests().size(), 1U);
            EXPECT_EQ(server.Requests()[0].headers.at("authorization"), "file-token");
            EXPECT_EQ(provider.GetUnreadTokenFile(), "");
            continue;
        }
        EXPECT_FALSE(credentials.HasAnyKey());
        EXPECT_TRUE(server.Requests().empty()) << "nothing is sent, with the planted token or without one";
        const std::string said = "token file " + tokenFile + " is not read: " + why;
        EXPECT_EQ(provider.GetUnreadTokenFile(), said);
        EXPECT_EQ(provider.LastFailure().reason, said);
        EXPECT_TRUE(log.Contains(said)) << log.All();
    }
}

TEST_F(HttpCredentialSources, ContainerCredentialsExpiringWithinFiveSecondsAreFetchedEachTime) {
    const std::string soon =
        (Zuro::Utils::DateTime::Now() + std::chrono::seconds(3)).ToGmtString(Zuro::Utils::DateFormat::ISO_8601);
    const std::string body = "{\"AccessKeyId\":\"A\",\"SecretAccessKey\":\"s\",\"Expiration\":\"" + soon + "\"}";
    ScriptedHttpServer server("{\"GET /creds\": [[200, " +
                              JsonQuoted(body) + "]]}");
    GeneralHTTPCredentialsProvider provider("", server.Url("/creds"));
    provider.GetZUROCredentials();
    provider.GetZUROCredentials();
    EXPECT_EQ(server.Requests().size(), 2U);
}

}  // namespace
