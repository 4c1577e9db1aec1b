// The role source's exchange with the token service: request form, retries by answer class, answers
// that do not hold credentials, and the endpoint an override names.
#include "runtime/auth/auth.h"
#include "runtime/auth/credential_sources.h"
#include "runtime/auth/testing/fake_http_table.h"
#include "runtime/auth/testing/profile_folder.h"
#include "runtime/common/error.h"
#include "runtime/testing/trace_capture.h"

#include <gtest/gtest.h>

namespace {

using namespace Zuro::Crt::Auth;
using Testing::HeaderValue;
using Testing::ScopedVariable;

// Holds the three required fields and no AssumedRoleUser, so the tests that succeed with it also
// show that the account id is optional.
constexpr const char* kAssumeRoleAnswer =
    "<AssumeRoleResponse><AssumeRoleResult><Credentials><AccessKeyId>AKIDROLE</AccessKeyId>"
    "<SecretAccessKey>role-secret</SecretAccessKey><SessionToken>role-token</SessionToken></Credentials>"
    "</AssumeRoleResult></AssumeRoleResponse>";

// Answers before returning, with credentials that have no session token and the largest possible
// expiry, so a failure in these tests does not come from the wrapped source.
class StaticSource : public ICredentialsProvider {
public:
    bool GetCredentials(const OnCredentialsResolved& done) const override {
        done(std::make_shared<Credentials>("AKIDSOURCE", "source-secret", "", UINT64_MAX), 0);
        return true;
    }
};

class TokaraRoleSourceTest : public ::testing::Test {
protected:
    // The configuration path names a file these tests never write, so region and endpoint come
    // from the variables alone. The default duration of 0 exercises the 900-second floor.
    std::shared_ptr<ICredentialsProvider> Make(uint16_t duration = 0, const std::string& externalId = {}) {
        TokaraRoleSourceOptions options;
        options.source = std::make_shared<StaticSource>();
        options.role = "qrid:zuro:wardix::123456789012:role/reader";
        options.sessionName = "session";
        options.externalId = externalId;
        options.durationSeconds = duration;
        options.configFileNameOverride = folder.ConfigPath();
        options.httpTable = http.Table();
        return MakeTokaraRoleSource(options);
    }

    std::pair<std::shared_ptr<Credentials>, int> Fetch() {
        const auto source = Make();
        // An EXPECT, since the ASSERT macros return without a value and cannot be used in a
        // function that returns one; the next line therefore handles a null source itself.
        EXPECT_TRUE(source);
        return source ? FetchCredentials(*source) : std::pair<std::shared_ptr<Credentials>, int>{};
    }

    // Must be declared before region: the folder's constructor clears ZURO_REGION and the next
    // member then sets it. Destruction runs the other way round, so the caller's own value is
    // restored last.
    Testing::ProfileFolder folder;
    ScopedVariable region{"ZURO_REGION", "eu-west-1"};
    Testing::FakeHttpTable http;
};

TEST_F(TokaraRoleSourceTest, TheFormCarriesRoleSessionAndDuration) {
    http.Script({{200, kAssumeRoleAnswer}});
    // The first two durations lie below the floor and are sent as 900; 3600 goes through as it is,
    // and only the last case has an external id.
    const struct {
        uint16_t duration;
        std::string externalId;
        std::string tail;
    } cases[] = {
        {0, "", "&RoleSessionName=session&DurationSeconds=900"},
        {600, "", "&RoleSessionName=session&DurationSeconds=900"},
        {3600, "x y", "&RoleSessionName=session&ExternalId=x%20y&DurationSeconds=3600"},
    };
    for (const auto& c : cases) {
        const auto source = Make(c.duration, c.externalId);
        ASSERT_TRUE(FetchCredentials(*source).first);
        // The table keeps the requests of all the cases, so the last one is the request just made.
        const std::string body = http.Requests().back().body;
        EXPECT_EQ(body, "Version=2011-06-15&Action=AssumeRole&RoleQrid=qrid%3Azuro%3Awardix%3A%3A123456789012%3Arole%2F"
                        "reader" + c.tail);
        EXPECT_EQ(HeaderValue(http.Requests().back(), "content-length"), std::to_string(body.size()));
        EXPECT_EQ(HeaderValue(http.Requests().back(), "content-type"), "application/x-www-form-urlencoded");
    }
}

// The request is signed through the runtime's signing entry, which logs each step it built, and sent on a
// connection whose arrival the source logs.
TEST_F(TokaraRoleSourceTest, TheRequestIsSignedThroughTheSigningEntry) {
    http.Script({{200, kAssumeRoleAnswer}});
    // Has to exist before the fetch, as the lines looked for below are logged while the request is
    // signed and sent.
    runtime_testing::TraceCapture trace;
    ASSERT_TRUE(Fetch().first);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the header begins with this text.
    EXPECT_EQ(HeaderValue(http.Requests().back(), "Authorization")
                  .rfind("ZURO4-HMAC-SHA256 Credential=AKIDSOURCE/", 0),
              0U);
    for (const char* line : {") Signing successfully built canonical request for algorithm SigV4, with contents \nPOST\n/\n",
                             ") Signing successfully built string-to-sign via algorithm SigV4, with contents \n",
                             ") Http request successfully built final authorization value via algorithm SigV4, with "
                             "contents \nZURO4-HMAC-SHA256 Credential=AKIDSOURCE/",
                             "): connection returned with error code 0"}) {
        EXPECT_NE(trace.Text().find(line), std::string::npos) << line << "\n" << trace.Text();
    }
}

TEST_F(TokaraRoleSourceTest, ClientErrorsFailAtOnceAndOthersAreRetried) {
    // The lone 503 repeats, so 4 attempts are the first one and three retries. The scripts that
    // recover stop at their 200 answer: 429, 500, 200 takes 3 attempts, and a closed connection
    // followed by 200 takes 2.
    const struct {
        std::vector<Testing::ScriptedAnswer> script;
        std::size_t attempts;
        int error;
    } cases[] = {
        {{{403, "<ErrorResponse/>"}}, 1, ZURO_AUTH_CREDENTIALS_PROVIDER_HTTP_STATUS_FAILURE},
        {{{503, ""}}, 4, ZURO_AUTH_CREDENTIALS_PROVIDER_HTTP_STATUS_FAILURE},
        {{{429, ""}, {500, ""}, {200, kAssumeRoleAnswer}}, 3, 0},
        {{{0, "", HttpSystem::kErrorConnectionClosed}, {200, kAssumeRoleAnswer}}, 2, 0},
    };
    for (const auto& c : cases) {
        // A fresh table for each case makes Requests().size() count that case alone. It is moved
        // into the fixture's member because Make takes its table from there, and its lambdas go on
        // sharing the moved State.
        Testing::FakeHttpTable table;
        table.Script(c.script);
        http = std::move(table);
        runtime_testing::TraceCapture trace;
        auto [credentials, error] = Fetch();
        EXPECT_EQ(http.Requests().size(), c.attempts);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(credentials != nullptr, c.error == 0);
        // Only the server errors that used up every attempt end with the retry that could not be made.
        EXPECT_EQ(trace.Text().find("): failed to schedule retry: ") != std::string::npos, c.attempts == 4)
            << trace.Text();
    }
}

TEST_F(TokaraRoleSourceTest, AnswersWithoutCredentialsFail) {
    // In turn: well-formed XML without a SessionToken, text that is not XML, and an empty body.
    // All come with status 200, so it is the parsing that fails and not the HTTP status.
    for (const char* answer :
         {"<AssumeRoleResponse><AssumeRoleResult><Credentials><AccessKeyId>A</AccessKeyId><SecretAccessKey>S"
          "</SecretAccessKey></Credentials></AssumeRoleResult></AssumeRoleResponse>",
          "not xml at all", ""}) {
        http.Script({{200, answer}});
        auto [credentials, error] = Fetch();
        EXPECT_FALSE(credentials) << answer;
        EXPECT_EQ(error, ZURO_AUTH_CREDENTIALS_PROVIDER_TOKARA_SOURCE_FAILURE) << answer;
    }
}

TEST_F(TokaraRoleSourceTest, LongAnswersAreRefused) {
    // One byte over the limit of 10000. The fake table delivers it as 5000 and 5001 bytes, so
    // neither piece is too long by itself and the limit has to hold for the sum.
    http.Script({{200, std::string(10001, ' ')}});
    auto [credentials, error] = Fetch();
    EXPECT_FALSE(credentials);
    EXPECT_EQ(error, ZURO_ERROR_SHORT_BUFFER);
    EXPECT_GE(http.ConnectionsClosed(), 1U);
}

TEST_F(TokaraRoleSourceTest, AnEndpointOverrideIsParsedForItsHost) {
    http.Script({{200, kAssumeRoleAnswer}});
    {
        // Both variables are set, and the one for this service must win over the general one. The
        // port 8443 is not the default for https, so it appears in the Host header as well.
        ScopedVariable endpoint("ZURO_ENDPOINT_URL_TOKARA", "https://127.0.0.1:8443/");
        ScopedVariable general("ZURO_ENDPOINT_URL", "https://elsewhere.example");
        ASSERT_TRUE(Fetch().first);
        const auto manager = http.LastManagerOptions();
        EXPECT_EQ(manager.host, "127.0.0.1");
        EXPECT_EQ(manager.port, 8443U);
        EXPECT_TRUE(manager.useTls);
        EXPECT_EQ(HeaderValue(http.Requests().back(), "Host"), "127.0.0.1:8443");
    }
    {
        // Without a port in the URL the scheme decides: http gives port 80 without TLS, and the
        // Host header carries no port.
        ScopedVariable endpoint("ZURO_ENDPOINT_URL", "http://localhost");
        ASSERT_TRUE(Fetch().first);
        EXPECT_EQ(http.LastManagerOptions().port, 80U);
        EXPECT_FALSE(http.LastManagerOptions().useTls);
        EXPECT_EQ(HeaderValue(http.Requests().back(), "Host"), "localhost");
    }
    {
        // A scheme other than http or https makes the override unusable, and the factory refuses
        // it instead of falling back to the regional host.
        ScopedVariable endpoint("ZURO_ENDPOINT_URL", "ftp://host");
        EXPECT_FALSE(Make());
    }
}

TEST_F(TokaraRoleSourceTest, AnOverrideWithoutARegionIsRefused) {
    // Removes the region the fixture has set, for this test only; the fixture's value is back
    // before the fixture itself is torn down.
    ScopedVariable noRegion("ZURO_REGION", std::nullopt);
    ScopedVariable endpoint("ZURO_ENDPOINT_URL", "https://127.0.0.1:8443");
    EXPECT_FALSE(Make());
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
}

TEST_F(TokaraRoleSourceTest, WithoutRegionOrOverrideTheGlobalEndpointIsUsed) {
    ScopedVariable noRegion("ZURO_REGION", std::nullopt);
    http.Script({{200, kAssumeRoleAnswer}});
    ASSERT_TRUE(Fetch().first);
    EXPECT_EQ(http.LastManagerOptions().host, "tokara.zurocloud.com");
    // The scope inside the Authorization header shows that the fallback region was used for
    // signing too, not just the global host for connecting.
    EXPECT_NE(HeaderValue(http.Requests().back(), "Authorization").find("/us-east-1/tokara/"), std::string::npos);
}

TEST_F(TokaraRoleSourceTest, MissingOptionsAreRefused) {
    // Each call lacks exactly one of role, session name and source. No HTTP table is needed,
    // because these checks come before any endpoint or connection is set up.
    TokaraRoleSourceOptions options;
    options.source = std::make_shared<StaticSource>();
    options.sessionName = "s";
    EXPECT_FALSE(MakeTokaraRoleSource(options));
    options.role = "r";
    options.sessionName.clear();
    EXPECT_FALSE(MakeTokaraRoleSource(options));
    options.sessionName = "s";
    options.source.reset();
    EXPECT_FALSE(MakeTokaraRoleSource(options));
}

}  // namespace
