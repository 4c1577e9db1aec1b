// The web-identity source: where its settings come from, the token read at every attempt, the identity
// provider's passing failures tried again, and the answer's expiration.
#include "runtime/auth/auth.h"
#include "runtime/auth/credential_sources.h"
#include "runtime/auth/testing/fake_http_table.h"
#include "runtime/auth/testing/profile_folder.h"
#include "runtime/common/error.h"

#include "runtime/testing/trace_capture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using namespace Zuro::Crt::Auth;
using Testing::HeaderValue;
using Testing::ScopedVariable;

std::string Answer(const std::string& expiration) {
    return "<AssumeRoleWithWebIdentityResponse><AssumeRoleWithWebIdentityResult><Credentials>"
           "<AccessKeyId>AKIDWEB</AccessKeyId><SecretAccessKey>web-secret</SecretAccessKey>"
           "<SessionToken>web-token</SessionToken>" +
           expiration +
           "</Credentials><AssumedRoleUser><Qrid>qrid:zuro:tokara::210987654321:assumed-role/web/s</Qrid>"
           "</AssumedRoleUser></AssumeRoleWithWebIdentityResult></AssumeRoleWithWebIdentityResponse>";
}

constexpr const char* kInvalidToken =
    "<Error><Code>invalididentitytoken</Code><Message>The token is not valid yet</Message></Error>";

class TokaraWebIdentitySourceTest : public ::testing::Test {
protected:
    std::shared_ptr<ICredentialsProvider> Make(TokaraWebIdentitySourceOptions options = {}) {
        options.httpTable = http.Table();
        options.systemClock = [] { return uint64_t{1700000000} * 1000000000ULL; };
        return MakeTokaraWebIdentitySource(options);
    }

    TokaraWebIdentitySourceOptions Complete() const {
        TokaraWebIdentitySourceOptions options;
        options.region = "us-west-2";
        options.roleQrid = "qrid:zuro:wardix::210987654321:role/web";
        options.roleSessionName = "web-session";
        options.tokenFilePath = tokenFile;
        return options;
    }

    Testing::ProfileFolder folder;
    std::string tokenFile = folder.WriteFile("token", "first.token/value");
    Testing::FakeHttpTable http;
};

TEST_F(TokaraWebIdentitySourceTest, TheTokenIsReadAtEveryRequest) {
    http.Script({{200, Answer("<Expiration>2030-01-02T03:04:05Z</Expiration>")}});
    const auto source = Make(Complete());
    ASSERT_TRUE(source);
    auto [credentials, error] = FetchCredentials(*source);
    ASSERT_TRUE(credentials) << error;
    EXPECT_EQ(credentials->GetAccessKeyId(), "AKIDWEB");
    EXPECT_EQ(credentials->GetSessionToken(), "web-token");
    EXPECT_EQ(credentials->GetAccountId(), "210987654321");
    EXPECT_EQ(credentials->GetExpirationTimepointInSeconds(), 1893553445U);
    folder.WriteFile("token", "second");
    ASSERT_TRUE(FetchCredentials(*source).first);

    const auto requests = http.Requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].body,
              "Action=AssumeRoleWithWebIdentity&Version=2011-06-15&RoleQrid=qrid%3Azuro%3Awardix%3A%3A210987654321%3A"
              "role%2Fweb&RoleSessionName=web-session&WebIdentityToken=first.token%2Fvalue");
    EXPECT_NE(requests[1].body.find("&WebIdentityToken=second"), std::string::npos);
    EXPECT_EQ(HeaderValue(requests[0], "Authorization"), "");
    EXPECT_EQ(HeaderValue(requests[0], "x-vlr-api-version"), "2011-06-15");
    EXPECT_EQ(HeaderValue(requests[0], "Host"), "tokara.us-west-2.zurocloud.com");
}

TEST_F(TokaraWebIdentitySourceTest, PassingIdentityProviderFailuresAreTriedThreeTimes) {
    const struct {
        std::vector<Testing::ScriptedAnswer> script;
        std::size_t attempts;
        bool answered;
    } cases[] = {
        {{{400, kInvalidToken}}, 3, false},
        {{{400, kInvalidToken}, {200, Answer("")}}, 2, true},
        {{{400, "<ErrorResponse><Error><Code>IDPCommunicationError</Code></Error></ErrorResponse>"}}, 3, false},
        {{{400, "<Error><Code>AccessDenied</Code></Error>"}}, 1, false},
        {{{500, ""}}, 1, false},
    };
    for (const auto& c : cases) {
        Testing::FakeHttpTable table;
        table.Script(c.script);
        http = std::move(table);
        auto [credentials, error] = FetchCredentials(*Make(Complete()));
        EXPECT_EQ(http.Requests().size(), c.attempts);
        EXPECT_EQ(credentials != nullptr, c.answered);
        if (!c.answered) {
            EXPECT_EQ(error, ZURO_AUTH_CREDENTIALS_PROVIDER_TOKARA_WEB_IDENTITY_SOURCE_FAILURE);
        }
    }
}

TEST_F(TokaraWebIdentitySourceTest, AnAnswerWithoutExpirationLasts900Seconds) {
    http.Script({{200, Answer("")}});
    const auto credentials = FetchCredentials(*Make(Complete())).first;
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->GetExpirationTimepointInSeconds(), 1700000900U);
}

TEST_F(TokaraWebIdentitySourceTest, MissingValuesComeFromTheProfileOrARandomSessionName) {
    folder.WriteConfig("[profile web]\nregion = ap-south-1\nrole_qrid = role-from-profile\nweb_identity_token_file = " +
                       tokenFile + "\n");
    ScopedVariable profile("ZURO_PROFILE", "web");
    ScopedVariable config("ZURO_CONFIG_FILE", folder.ConfigPath());
    http.Script({{200, Answer("")}});
    ASSERT_TRUE(FetchCredentials(*Make()).first);
    const std::string body = http.Requests().back().body;
    EXPECT_NE(body.find("RoleQrid=role-from-profile&"), std::string::npos);
    const auto start = body.find("RoleSessionName=") + 16;
    EXPECT_EQ(body.find('&', start) - start, 36U);
    EXPECT_EQ(http.LastManagerOptions().host, "tokara.ap-south-1.zurocloud.com");
}

TEST_F(TokaraWebIdentitySourceTest, IncompleteSettingsGiveNoSource) {
    auto noRole = Complete();
    noRole.roleQrid.clear();
    EXPECT_FALSE(Make(noRole));
    auto noToken = Complete();
    noToken.tokenFilePath.clear();
    EXPECT_FALSE(Make(noToken));
}

// A value missing from the options sends the source to the configuration file; with no path to it, the
// error names this source's initialization.
TEST_F(TokaraWebIdentitySourceTest, NoConfigurationFilePathIsReportedAsThisSourcesFailure) {
    const ScopedVariable noPath("ZURO_CONFIG_FILE", "");
    auto noRole = Complete();
    noRole.roleQrid.clear();
    runtime_testing::TraceCapture trace;
    EXPECT_FALSE(Make(noRole));
    const std::string text = trace.Text();
    EXPECT_NE(text.find("Failed to resolve config file path during tokara web identity provider initialization: "),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Failed to resolve config file path: "), std::string::npos) << text;
}

TEST_F(TokaraWebIdentitySourceTest, AnswersAreCappedLikeTheOtherSources) {
    const std::string document = Answer("<Expiration>2030-01-02T03:04:05Z</Expiration>");
    const struct {
        const char* name;
        std::size_t bytes;
        int error;
        bool logsTooLong;
    } cases[] = {
        {"exactly at the limit", 10000, 0, false},
        {"one byte beyond it", 10001, ZURO_ERROR_SHORT_BUFFER, true},
    };
    for (const auto& c : cases) {
        http.Script({{200, document + std::string(c.bytes - document.size(), ' ')}});
        const auto source = Make(Complete());
        ASSERT_TRUE(source);
        runtime_testing::TraceCapture trace;
        auto [credentials, error] = FetchCredentials(*source);
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(credentials != nullptr, c.error == 0) << c.name;
        const std::string text = trace.Text();
        EXPECT_NE(text.find("TOKARA_WEB_IDENTITY credentials provider received 5000 response bytes"), std::string::npos)
            << c.name << "\n" << text;
        const bool loggedTooLong =
            text.find("TOKARA_WEB_IDENTITY credentials provider query response exceeded maximum allowed length") !=
            std::string::npos;
        EXPECT_EQ(loggedTooLong, c.logsTooLong)
            << c.name << "\n" << text;
    }
}

// A missing token file, or a FIFO named as one (refused at once, not waited on for a writer), fails the request.
TEST_F(TokaraWebIdentitySourceTest, AnUnreadableTokenFileFailsTheRequest) {
    const std::string fifo = folder.ConfigPath() + ".fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {folder.ConfigPath() + ".absent", fifo}) {
        SCOPED_TRACE(path);
        auto options = Complete();
        options.tokenFilePath = path;
        const auto source = Make(options);
        ASSERT_TRUE(source);
        auto [credentials, error] = FetchCredentials(*source);
        EXPECT_FALSE(credentials);
        EXPECT_EQ(error, ZURO_AUTH_CREDENTIALS_PROVIDER_TOKARA_WEB_IDENTITY_SOURCE_FAILURE);
        EXPECT_TRUE(http.Requests().empty());
    }
}

}  // namespace
