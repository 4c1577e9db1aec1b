/*
 * Runs the profile sign-in end to end against shared files that each test writes into a temporary
 * directory. The fixture points the two file variables at that directory, so a provider built
 * inside a test reads these files. Successful sign-ins are judged by the key they return. Failures
 * go through a helper that turns the outcome into a text, compared with the expected message. The
 * role test also scripts the HTTP answer to the AssumeRole request.
 */
#include "src/lib/auth/profile_credentials_provider.h"

#include "src/lib/auth/base/credentials_provider.h"
#include "src/lib/auth/base/testing/credentials_answers.h"
#include "src/lib/auth/browser/testing/scripted_http_answers.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/testing/log_capture.h"
#include "src/lib/core/testing/temp_directory.h"
#include "src/lib/service_clients/zuro_sdk_init.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

// The shared files of one test, found through the variables the provider reads.
class ProfileFiles : public ::testing::Test {
protected:
    // Both variables are set before a test writes a file or builds a provider. A test may write
    // just one of the two files, in which case the other path names a file that does not exist.
    void SetUp() override {
        setenv("ZURO_CONFIG_FILE", directory_.File("config").c_str(), 1);
        setenv("ZURO_SHARED_CREDENTIALS_FILE", directory_.File("credentials").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("ZURO_CONFIG_FILE");
        unsetenv("ZURO_SHARED_CREDENTIALS_FILE");
    }

    void WriteConfig(const std::string& text) { WriteWholeFile(directory_.File("config"), text); }
    void WriteCredentials(const std::string& text) { WriteWholeFile(directory_.File("credentials"), text); }

    // Builds a new provider on each call, so no cached credentials pass from one case to the next.
    // Only a std::runtime_error is turned into text; an exception of another type leaves the
    // helper and fails the test.
    std::string FailureOf(const std::string& profile) {
        ConnectionSettings settings;
        settings.Set("ZuroProfile", profile);
        ProfileCredentialsProvider provider(settings);
        try {
            provider.GetZUROCredentials();
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        // Returned when nothing was thrown, so an unexpected success shows up as a mismatch with
        // the expected message.
        return "signed in";
    }

    // The framework makes a new fixture for each test, so files never carry over. The directory
    // exists before SetUp and goes after TearDown, when the variables no longer name it.
    TempDirectory directory_;
};

TEST_F(ProfileFiles, StaticKeysOfTheNamedOrDefaultProfileCredentialsFileFirst) {
    WriteCredentials(
        "[default]\nzuro_access_key_id = AKIDDEFAULT\nzuro_secret_access_key = s1\n"
        "[both]\nzuro_access_key_id = AKIDCREDENTIALS\nzuro_secret_access_key = s2\n");
    // The profile "both" has a different key in each file, so the key that comes back tells which
    // file won. Section names here start with "profile ", though the setting gives the bare name.
    WriteConfig(
        "[profile both]\nzuro_access_key_id = AKIDCONFIG\nzuro_secret_access_key = s3\n"
        "[profile only-config]\nzuro_access_key_id = AKIDONLYCONFIG\nzuro_secret_access_key = s4\n"
        "zuro_session_token = t4\n");
    const struct {
        const char* profile;
        const char* key;
    } cases[] = {{"", "AKIDDEFAULT"}, {"both", "AKIDCREDENTIALS"}, {"only-config", "AKIDONLYCONFIG"}};
    for (const auto& c : cases) {
        ConnectionSettings settings;
        // An empty name leaves ZuroProfile unset instead of setting it to an empty text, which is
        // how the default profile is reached.
        if (*c.profile) settings.Set("ZuroProfile", c.profile);
        ProfileCredentialsProvider provider(settings);
        const Zuro::Auth::ZUROCredentials credentials = provider.GetZUROCredentials();
        EXPECT_EQ(credentials.GetZUROAccessKeyId(), c.key) << c.profile;
        // Static keys never expire: later calls answer from the cache, also after the files change.
        EXPECT_FALSE(CredentialsProvider::IsCredentialExpiringSoon(credentials));
    }
    ConnectionSettings settings;
    settings.Set("ZuroProfile", "only-config");
    ProfileCredentialsProvider provider(settings);
    EXPECT_EQ(provider.GetZUROCredentials().GetSessionToken(), "t4");
    // The call above has filled this provider's cache. Once the file is emptied, a second reading
    // would find no "only-config" section, so the same key can only come from the cache.
    WriteConfig("");
    EXPECT_EQ(provider.GetZUROCredentials().GetZUROAccessKeyId(), "AKIDONLYCONFIG");
}

TEST_F(ProfileFiles, RefusedProfilesAndRoutes) {
    std::string chain;
    // Writes c0 to c101, which is 102 profiles, each naming the next as its source. c100 is the
    // 101st and c101 exceeds the limit. c102 has no section, but the expected failure of c0 is the
    // limit and not a missing profile.
    for (int i = 0; i <= 101; ++i) {
        chain += "[c" + std::to_string(i) + "]\nrole_qrid = qrid:r\nsource_profile = c" + std::to_string(i + 1) + "\n";
    }
    // "self" loops at once, while "ping" loops after two steps, when pong leads back to it.
    // /bin/false exits with a failure and prints nothing, which stands for a credential process
    // that gives no keys.
    WriteCredentials(chain +
                     "[self]\nrole_qrid = qrid:r\nsource_profile = self\n"
                     "[ping]\nrole_qrid = qrid:r\nsource_profile = pong\n"
                     "[pong]\nrole_qrid = qrid:r\nsource_profile = ping\n"
                     "[lower-source]\nrole_qrid = qrid:r\ncredential_source = environment\n"
                     "[bad-plugin]\nplugin_name = Wardix Profile\n"
                     "[tip-plugin]\nplugin_name = JWT_TIP\n"
                     "[failing-process]\ncredential_process = /bin/false\n"
                     "[nothing]\nregion = r\n"
                     "[key-id-alone]\nzuro_access_key_id = AKIDALONE\n");
    // Starts before the loop because the log texts checked at the end are written while the cases
    // run.
    LogCapture log(Logger::ERROR);
    const struct {
        const char* profile;
        const char* failure;
    } cases[] = {
        {"missing", "No ZURO profile found: missing"},
        {"self", "Chained profiles loop, please update profile settings."},
        {"ping", "Chained profiles loop, please update profile settings."},
        {"c0", "Maximum chained profiles reached, please update profile settings."},
        {"lower-source", "Unsupported credential_source: environment"},
        {"bad-plugin", "Plugin name is not found."},
        {"tip-plugin", "Plugin name is not found."},
        {"failing-process",
         "The credential process of profile failing-process gave no credentials (it failed, "
         "timed out or printed no keys)."},
        // No route gives a key: refused, where the queries went out unsigned.
        {"nothing",
         "No credentials found by profile \"nothing\": it has no keys (zuro_access_key_id, zuro_secret_access_key), "
         "no credential_process and no role_qrid with a source_profile or credential_source. Source tried: profile "
         "\"nothing\" of the shared files (ZURO_CONFIG_FILE, ZURO_SHARED_CREDENTIALS_FILE)."},
        {"key-id-alone",
         "No credentials found by profile \"key-id-alone\": it has no zuro_secret_access_key. Source tried: profile "
         "\"key-id-alone\" of the shared files (ZURO_CONFIG_FILE, ZURO_SHARED_CREDENTIALS_FILE)."},
    };
    for (const auto& c : cases) EXPECT_EQ(FailureOf(c.profile), c.failure) << c.profile;
    // These log texts say something other than the exceptions do: the refused plug-in's name, for
    // one, appears here but not in the message of the "bad-plugin" case.
    EXPECT_NE(log.Text().find("[Wardix Profile] Maximum chained profiles limit exceeded"), std::string::npos);
    EXPECT_NE(log.Text().find("[Wardix Profile] Invalid plugin name: Wardix Profile"), std::string::npos);
}

// A role profile's AssumeRole answer is its credentials: one without a usable key fails the sign-in, named,
// rather than handing the connection keys that sign nothing.
TEST_F(ProfileFiles, AnAssumeRoleAnswerWithoutAUsableKeyFailsTheSignIn) {
    // The source profile has both static keys, so the role's sign-in gets as far as the AssumeRole
    // request and its outcome depends on the scripted answer.
    WriteCredentials(
        "[base]\nzuro_access_key_id = AKIDBASE\nzuro_secret_access_key = s\n"
        "[role]\nrole_qrid = qrid:zuro:wardix::123456789012:role/Analyst\nsource_profile = base\n");
    const ZuroSdkInitializer sdk;
    for (const CredentialsAnswer& answer : CredentialsAnswers()) {
        // The status is 200 each time, so a failure has to come from the content of the answer. A
        // new script for each round also starts the list of requested paths at zero.
        const ScriptedHttpAnswers token_service({{200, "text/xml",
                                                  "<AssumeRoleResponse><AssumeRoleResult>" + answer.credentials +
                                                      "</AssumeRoleResult></AssumeRoleResponse>"}});
        EXPECT_EQ(FailureOf("role"), ExpectedOutcome("Failed to assume role", answer.lacks)) << answer.name;
        // Exactly one request is expected: the static source keys need none, and an unusable
        // answer is not asked for again. A mismatch ends the test without trying the remaining
        // answers.
        ASSERT_EQ(token_service.Paths().size(), 1u) << answer.name;
    }
}

}  // namespace
