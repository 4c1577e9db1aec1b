// The profile source's choices: static keys, a role assumed with a source profile's keys or a built-in
// source, web identity, a credential process, and the loop guard of source_profile chains. The token
// service is a scripted HTTP table.
#include "compat/fs/testing/sign_in_file_cases.h"
#include "runtime/auth/auth.h"
#include "runtime/auth/credential_sources.h"
#include "runtime/auth/testing/fake_http_table.h"
#include "runtime/auth/testing/profile_folder.h"
#include "runtime/common/error.h"
#include "runtime/testing/trace_capture.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>

namespace {

using namespace Zuro::Crt::Auth;
using Testing::HeaderValue;

// The expiration is far from what the tests expect, which shows whether it is used. The account
// number appears only inside the Qrid, so a test that checks the account id also checks that it is
// taken from there.
constexpr const char* kRoleAnswer =
    "<AssumeRoleResponse><AssumeRoleResult><Credentials><AccessKeyId>AKIDROLE</AccessKeyId>"
    "<SecretAccessKey>role-secret</SecretAccessKey><SessionToken>role-token</SessionToken>"
    "<Expiration>2030-01-01T00:00:00Z</Expiration></Credentials>"
    "<AssumedRoleUser><Qrid>qrid:zuro:tokara::123456789012:assumed-role/reader/session</Qrid></AssumedRoleUser>"
    "</AssumeRoleResult></AssumeRoleResponse>";

// GoogleTest builds a new fixture for each test, so files and recorded requests do not carry over
// from one test to another.
class ProfileSourceTest : public ::testing::Test {
protected:
    // Both file names are overridden, so the user's own configuration files are not read. The
    // result may be null, which the tests of refused profiles rely on.
    std::shared_ptr<ICredentialsProvider> Make(const std::string& profile) {
        ProfileSourceOptions options;
        options.profileNameOverride = profile;
        options.configFileNameOverride = folder.ConfigPath();
        options.credentialsFileNameOverride = folder.CredentialsPath();
        options.httpTable = http.Table();
        // The clock counts nanoseconds and stands still at second 1700000000, which lets
        // expirations be compared exactly.
        options.systemClock = [] { return uint64_t{1700000000} * 1000000000ULL; };
        return MakeProfileSource(options);
    }

    // The access key that signed a request to the token service.
    static std::string SigningKey(const HttpSystem::RequestMessage& request) {
        const std::string authorization = HeaderValue(request, "Authorization");
        const auto start = authorization.find("Credential=");
        if (start == std::string::npos) return {};
        // The label is 11 characters long and the key ends at the first slash after it.
        // "Credential=AKIDBASE/..." therefore gives the 8 characters of AKIDBASE.
        return authorization.substr(start + 11, authorization.find('/', start) - start - 11);
    }

    Testing::ProfileFolder folder;
    Testing::FakeHttpTable http;
};

TEST_F(ProfileSourceTest, StaticKeysAreReadAgainOnEveryRequest) {
    folder.WriteCredentials("[keys]\nzuro_access_key_id = AKIDONE\nzuro_secret_access_key = one\n");
    const auto source = Make("keys");
    ASSERT_TRUE(source);
    // Started after the source is made, because creation reads the files too and its messages
    // would mix with those of the request.
    runtime_testing::TraceCapture trace;
    auto [first, error] = FetchCredentials(*source);
    ASSERT_TRUE(first);
    // Each request reads both files again and says which it could read.
    const std::string text = trace.Text();
    // No configuration file was written in this test. Its failure is logged, yet the credentials
    // file alone is enough for an answer.
    EXPECT_NE(text.find("Profile credentials provider failed to build config profile collection from file at (" +
                        folder.ConfigPath() + ")"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Profile credentials provider successfully built credentials profile collection from file at (" +
                        folder.CredentialsPath() + ")"),
              std::string::npos)
        << text;
    EXPECT_EQ(first->GetAccessKeyId(), "AKIDONE");
    EXPECT_EQ(first->GetExpirationTimepointInSeconds(), UINT64_MAX);
    // The same source object is asked again, with no new creation in between, so the new key can
    // only come from a fresh reading.
    folder.WriteCredentials("[keys]\nzuro_access_key_id = AKIDTWO\nzuro_secret_access_key = two\n");
    EXPECT_EQ(FetchCredentials(*source).first->GetAccessKeyId(), "AKIDTWO");
    // With the secret gone, the remaining key must not be handed out by itself.
    folder.WriteCredentials("[keys]\nzuro_access_key_id = AKIDTWO\n");
    auto [none, failure] = FetchCredentials(*source);
    EXPECT_FALSE(none);
    EXPECT_EQ(failure, ZURO_AUTH_CREDENTIALS_PROVIDER_PROFILE_SOURCE_FAILURE);
}

// Follows one role from profile to request: the base profile's key signs, while the region and
// external id come from the profile that has the role.
TEST_F(ProfileSourceTest, SourceProfileKeysSignTheRoleRequest) {
    folder.WriteConfig(
        "[profile reader]\nrole_qrid = qrid:zuro:wardix::123456789012:role/reader\nsource_profile = base\n"
        "region = us-west-2\nexternal_id = ext/1\n");
    folder.WriteCredentials("[base]\nzuro_access_key_id = AKIDBASE\nzuro_secret_access_key = base-secret\n");
    http.Script({{200, kRoleAnswer}});
    const auto source = Make("reader");
    ASSERT_TRUE(source);
    auto [credentials, error] = FetchCredentials(*source);
    ASSERT_TRUE(credentials) << error;
    EXPECT_EQ(credentials->GetAccessKeyId(), "AKIDROLE");
    EXPECT_EQ(credentials->GetSessionToken(), "role-token");
    EXPECT_EQ(credentials->GetAccountId(), "123456789012");
    // The answer's own expiration is not read: the requested duration counts from now.
    EXPECT_EQ(credentials->GetExpirationTimepointInSeconds(), 1700000000U + 900U);

    const auto requests = http.Requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(SigningKey(requests[0]), "AKIDBASE");
    EXPECT_NE(HeaderValue(requests[0], "Authorization").find("/us-west-2/tokara/zuro4_request"), std::string::npos);
    EXPECT_EQ(HeaderValue(requests[0], "Host"), "tokara.us-west-2.zurocloud.com");
    EXPECT_EQ(http.LastManagerOptions().host, "tokara.us-west-2.zurocloud.com");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The text stops before the process id, which differs from run to run.
    EXPECT_EQ(requests[0].body.rfind("Version=2011-06-15&Action=AssumeRole&RoleQrid=qrid%3Azuro%3Awardix%3A%3A123456789012%3A"
                                     "role%2Freader&RoleSessionName=zuro-common-runtime-profile-config-",
                                     0),
              0U);
    // The slash in ext/1 has to arrive as %2F.
    EXPECT_NE(requests[0].body.find("&ExternalId=ext%2F1&DurationSeconds=900"), std::string::npos);
}

TEST_F(ProfileSourceTest, ChainsOfRolesAssumeEachRoleInTurn) {
    folder.WriteConfig(
        "[profile top]\nrole_qrid = role-top\nsource_profile = middle\nregion = us-east-2\n"
        "[profile middle]\nrole_qrid = role-middle\nsource_profile = base\nregion = us-east-2\n");
    folder.WriteCredentials("[base]\nzuro_access_key_id = AKIDBASE\nzuro_secret_access_key = s\n");
    // One scripted answer serves both requests, so the second must be signed with the key from the
    // first one's answer.
    http.Script({{200, kRoleAnswer}});
    const auto source = Make("top");
    ASSERT_TRUE(source);
    ASSERT_TRUE(FetchCredentials(*source).first);
    const auto requests = http.Requests();
    ASSERT_EQ(requests.size(), 2U);
    // The inner role comes first: the top role cannot be requested until middle has produced the
    // key that signs for it.
    EXPECT_NE(requests[0].body.find("RoleQrid=role-middle"), std::string::npos);
    EXPECT_EQ(SigningKey(requests[0]), "AKIDBASE");
    EXPECT_NE(requests[1].body.find("RoleQrid=role-top"), std::string::npos);
    EXPECT_EQ(SigningKey(requests[1]), "AKIDROLE");
}

// Covers a loop over two profiles and a profile that names itself without having keys. In the
// first the set holds a and b when a is met again; in the second it holds one name, but the
// exception for static keys does not apply.
TEST_F(ProfileSourceTest, LoopsOfSourceProfilesAreRefused) {
    folder.WriteConfig(
        "[profile a]\nrole_qrid = role-a\nsource_profile = b\nregion = us-east-1\n"
        "[profile b]\nrole_qrid = role-b\nsource_profile = a\nregion = us-east-1\n"
        "[profile itself]\nrole_qrid = role-self\nsource_profile = itself\nregion = us-east-1\n");
    for (const char* profile : {"a", "itself"}) {
        // Without this, the second round could pass on the error left behind by the first.
        zuro_reset_error();
        EXPECT_FALSE(Make(profile)) << profile;
        EXPECT_EQ(zuro_last_error(), ZURO_AUTH_PROFILE_TOKARA_CREDENTIALS_PROVIDER_CYCLE_FAILURE) << profile;
        EXPECT_STREQ(zuro_error_str(zuro_last_error()),
                     "Failed to resolve credentials because the profile contains a cycle in the assumeRole chain.");
    }
    // The loop is found while the source is being created, so the token service is not contacted.
    EXPECT_TRUE(http.Requests().empty());
}

// The one permitted repeat. The first visit takes the role because it is outermost; the second
// finds the keys and returns them, so the profile's own key signs its role request.
TEST_F(ProfileSourceTest, AProfileWithKeysMayNameItselfAsItsSource) {
    folder.WriteConfig("[profile self]\nrole_qrid = role-self\nsource_profile = self\nregion = us-east-1\n");
    folder.WriteCredentials("[self]\nzuro_access_key_id = AKIDSELF\nzuro_secret_access_key = s\n");
    http.Script({{200, kRoleAnswer}});
    const auto source = Make("self");
    ASSERT_TRUE(source);
    EXPECT_EQ(FetchCredentials(*source).first->GetAccessKeyId(), "AKIDROLE");
    ASSERT_EQ(http.Requests().size(), 1U);
    EXPECT_EQ(SigningKey(http.Requests()[0]), "AKIDSELF");
}

// A single request proves the point: had the inner role been assumed as well, there would be two,
// and the outer one would be signed with AKIDROLE.
TEST_F(ProfileSourceTest, ARoleWithKeysReachedAsASourceGivesItsKeys) {
    folder.WriteConfig(
        "[profile outer]\nrole_qrid = role-outer\nsource_profile = inner\nregion = us-east-1\n"
        "[profile inner]\nrole_qrid = role-inner-ignored\nregion = us-east-1\n");
    folder.WriteCredentials("[inner]\nzuro_access_key_id = AKIDINNER\nzuro_secret_access_key = s\n");
    http.Script({{200, kRoleAnswer}});
    ASSERT_TRUE(FetchCredentials(*Make("outer")).first);
    ASSERT_EQ(http.Requests().size(), 1U);
    EXPECT_NE(http.Requests()[0].body.find("RoleQrid=role-outer"), std::string::npos);
    EXPECT_EQ(SigningKey(http.Requests()[0]), "AKIDINNER");
}

TEST_F(ProfileSourceTest, SessionNamesAreCutTo64Bytes) {
    const std::string longName(70, 'n');
    folder.WriteConfig("[profile r]\nrole_qrid = role\nsource_profile = base\nregion = us-east-1\nrole_session_name = " +
                       longName + "\n");
    folder.WriteCredentials("[base]\nzuro_access_key_id = AKIDBASE\nzuro_secret_access_key = s\n");
    http.Script({{200, kRoleAnswer}});
    ASSERT_TRUE(FetchCredentials(*Make("r")).first);
    // The closing ampersand matters, since without it a name of 65 or more bytes would match as
    // well.
    EXPECT_NE(http.Requests()[0].body.find("&RoleSessionName=" + std::string(64, 'n') + "&"), std::string::npos);
}

TEST_F(ProfileSourceTest, BuiltInSourcesAssumeTheRole) {
    // The value is written in lower case on purpose to cover the comparison that ignores case.
    folder.WriteConfig(
        "[profile env]\nrole_qrid = role\ncredential_source = environment\nregion = us-east-1\n"
        "[profile unknown]\nrole_qrid = role\ncredential_source = Nowhere\nregion = us-east-1\n");
    Testing::ScopedVariable accessKey("ZURO_ACCESS_KEY_ID", "AKIDENVIRONMENT");
    Testing::ScopedVariable secret("ZURO_SECRET_ACCESS_KEY", "environment-secret");
    http.Script({{200, kRoleAnswer}});
    ASSERT_TRUE(FetchCredentials(*Make("env")).first);
    EXPECT_EQ(SigningKey(http.Requests()[0]), "AKIDENVIRONMENT");
    zuro_reset_error();
    // An unknown name fails at creation and not at the first request.
    EXPECT_FALSE(Make("unknown"));
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
}

TEST_F(ProfileSourceTest, ACredentialProcessIsRunUnlessTheProfileHasKeys) {
    // The first profile prints its answer through echo. The second names a program that prints
    // nothing and fails, so getting credentials from it shows that the keys were used instead.
    folder.WriteConfig(
        "[profile process]\ncredential_process = /bin/echo '{\"Version\":1,\"AccessKeyId\":\"AKIDPROCESS\","
        "\"SecretAccessKey\":\"p\"}'\n"
        "[profile both]\ncredential_process = /bin/false\nzuro_access_key_id = AKIDKEYS\nzuro_secret_access_key = k\n");
    for (const auto& [profile, accessKeyId] : {std::pair{"process", "AKIDPROCESS"}, std::pair{"both", "AKIDKEYS"}}) {
        const auto source = Make(profile);
        ASSERT_TRUE(source) << profile;
        const auto credentials = FetchCredentials(*source).first;
        ASSERT_TRUE(credentials) << profile;
        EXPECT_EQ(credentials->GetAccessKeyId(), accessKeyId);
    }
}

// The program the config file names runs as this user: one that another user could change, or a folder on
// its way, would run their code. It is not started (nothing runs), the source fails as for a program that
// cannot start, and the log names the program and why.
TEST_F(ProfileSourceTest, ACredentialProcessAnotherUserCouldChangeIsNotRun) {
    for (const compat::fs::SignInFileCase& c : compat::fs::kSignInProgramCases) {
        SCOPED_TRACE(c.name);
        // Some cases cannot be set up in every environment; those are passed over and do not fail
        // the test.
        if (!compat::fs::CanPlant(c)) continue;
        compat::fs::ScratchFolder scratch;
        // An empty why means that the program is expected to run, otherwise it holds the reason
        // expected in the log. The marker is a file that exists only once the program has run.
        const auto [path, why, marker] = compat::fs::PlantProgram(
            c, scratch, R"({"Version":1,"AccessKeyId":"AKIDPROCESS","SecretAccessKey":"p"})");
        folder.WriteConfig("[profile process]\ncredential_process = " + path + "\n");
        const auto source = Make("process");
        // Creation succeeds even for a program that will be refused, because the refusal comes
        // with the request.
        ASSERT_TRUE(source);
        runtime_testing::TraceCapture trace;
        auto [credentials, error] = FetchCredentials(*source);
        // Checks both directions at once: a refused program must leave no marker, and an accepted
        // one must.
        EXPECT_EQ(std::filesystem::exists(marker), why.empty());
        if (why.empty()) {
            ASSERT_TRUE(credentials) << error;
            EXPECT_EQ(credentials->GetAccessKeyId(), "AKIDPROCESS");
            continue;
        }
        EXPECT_FALSE(credentials);
        EXPECT_EQ(error, ZURO_AUTH_CREDENTIALS_PROVIDER_PROCESS_SOURCE_FAILURE);
        const std::string text = trace.Text();
        EXPECT_NE(text.find("The program " + path + " is not run: " + why), std::string::npos) << text;
    }
}

// An application that ignores SIGCHLD has the kernel reap the process, and its exit status with it.
TEST_F(ProfileSourceTest, ACredentialProcessAnswersWhenTheApplicationIgnoresSigchld) {
    folder.WriteConfig(
        "[profile process]\ncredential_process = /bin/echo '{\"Version\":1,\"AccessKeyId\":\"AKIDPROCESS\","
        "\"SecretAccessKey\":\"p\"}'\n");
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    struct sigaction saved {};
    sigaction(SIGCHLD, &ignored, &saved);
    const auto source = Make("process");
    // A null source is handled here without an assertion, so that the line restoring the signal
    // handling is reached.
    const auto credentials = source ? FetchCredentials(*source).first : nullptr;
    // Restored before the assertion, which leaves the function when it fails and would otherwise
    // keep SIGCHLD ignored for later tests.
    sigaction(SIGCHLD, &saved, nullptr);
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->GetAccessKeyId(), "AKIDPROCESS");
}

TEST_F(ProfileSourceTest, MissingProfilesAndFilesGiveNoSource) {
    // Three ways to get no source: no files at all, a file without the profile, and a role with
    // nothing to assume it with.
    EXPECT_FALSE(Make("default"));
    folder.WriteConfig("[profile other]\nregion = us-east-1\n");
    EXPECT_FALSE(Make("absent"));
    folder.WriteConfig("[profile lonely]\nrole_qrid = role\nregion = us-east-1\n");
    EXPECT_FALSE(Make("lonely"));
}

}  // namespace
