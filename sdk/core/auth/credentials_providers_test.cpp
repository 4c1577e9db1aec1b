// The credential sources that read the process environment, the shared files and outside programs, the
// bridge to the runtime's sources, and the chain over them.

#include "compat/fs/testing/sign_in_file_cases.h"
#include "runtime/wrapper/auth_credentials.h"
#include "sdk/core/auth/crt_credentials_provider.h"
#include "sdk/core/auth/environment_credentials_provider.h"
#include "sdk/core/auth/process_credentials_provider.h"
#include "sdk/core/auth/profile_config_file_credentials_provider.h"
#include "sdk/core/auth/zuro_credentials_provider_chain.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/client/testing/capturing_log_system.h"
#include "sdk/core/client/testing/scoped_environment.h"
#include "sdk/core/utils/date/date_time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

using namespace Zuro::Auth;
using Zuro::Client::UserAgentFeature;
using Zuro::Client::Testing::ScopedEnvironment;
using Zuro::Client::Testing::ScopedLogCapture;
using Zuro::Utils::DateTime;

bool HasFeature(const ZUROCredentials& credentials, UserAgentFeature feature) {
    return credentials.GetUserAgentFeatures().count(feature) != 0;
}

// A rate of -1 is already exceeded when no time at all has passed, so the due case is shown
// without sleeping. Before the first load even a rate of one second is due.
TEST(ZUROCredentialsProvider, RefreshIsDueOnlyAfterTheRate) {
    AnonymousZUROCredentialsProvider provider;
    EXPECT_TRUE(provider.IsTimeToRefresh(1000)) << "never loaded";
    provider.Reload();
    EXPECT_FALSE(provider.IsTimeToRefresh(60000));
    EXPECT_TRUE(provider.IsTimeToRefresh(-1));
}

TEST(EnvironmentProvider, ReadsTheVariablesOnEveryCall) {
    ScopedEnvironment environment;
    ScopedLogCapture log;
    EnvironmentZUROCredentialsProvider provider;
    environment.Set("ZURO_SECRET_ACCESS_KEY", "env-secret");
    // The secret is set but the key id is not, so the result must hold no key at all rather than a
    // secret alone.
    EXPECT_FALSE(provider.GetZUROCredentials().HasAnyKey()) << "no key id: nothing else is read";

    environment.Set("ZURO_ACCESS_KEY_ID", "AKIDENV");
    environment.Set("ZURO_SESSION_TOKEN", "env-token");
    environment.Set("ZURO_ACCOUNT_ID", "123456789012");
    const ZUROCredentials credentials = provider.GetZUROCredentials();
    EXPECT_EQ(credentials.GetZUROAccessKeyId(), "AKIDENV");
    EXPECT_EQ(credentials.GetZUROSecretKey(), "env-secret");
    EXPECT_EQ(credentials.GetSessionToken(), "env-token");
    EXPECT_EQ(credentials.GetAccountId(), "123456789012");
    EXPECT_TRUE(HasFeature(credentials, UserAgentFeature::CREDENTIALS_ENV_VARS));
    // Environment keys have no end date, so they keep the expiration of default-constructed
    // credentials.
    EXPECT_EQ(credentials.GetExpiration(), ZUROCredentials().GetExpiration()) << "never expires";
    EXPECT_FALSE(log.Contains("env-secret"));
    EXPECT_FALSE(log.Contains("env-token"));

    // The same provider has to see the changed variable, which shows that it does not hold on to
    // its first answer.
    environment.Set("ZURO_ACCESS_KEY_ID", "AKIDNEXT");
    EXPECT_EQ(provider.GetZUROCredentials().GetZUROAccessKeyId(), "AKIDNEXT");
}

// A program the process provider runs: prints the given stdout and stderr texts and counts its runs.
class CredentialProgram {
public:
    explicit CredentialProgram(const ScopedEnvironment& environment, const std::string& name = "creds.sh")
        : m_path(environment.Directory() + "/" + name), m_runs(environment.Directory() + "/runs") {}
    // Both texts are put between single quotes in the script, so they must not contain one.
    // Passing them to printf as the argument of '%s' keeps percent signs and backslashes as they
    // are. `extra` is shell code that runs after the run is counted and before anything is
    // printed, so it can delay the output or replace it with an early exit.
    void Write(const std::string& stdoutText, const std::string& stderrText = "", const std::string& extra = "") {
        std::ofstream script(m_path);
        script << "#!/bin/sh\necho run >> '" << m_runs << "'\n" << extra << "printf '%s' '" << stderrText
               << "' >&2\nprintf '%s' '" << stdoutText << "'\n";
        // Closing writes out the buffered text; a file still open for writing can also be refused
        // by the system when it is started.
        script.close();
        // Makes the script executable, and for its owner alone, so that it is not turned down as a
        // program another user could change.
        chmod(m_path.c_str(), 0700);
    }
    const std::string& Path() const { return m_path; }
    // Each run appends one line, so the lines are the runs. A program that never ran has no file
    // and counts as 0.
    int Runs() const {
        std::ifstream runs(m_runs);
        int count = 0;
        for (std::string line; std::getline(runs, line);) ++count;
        return count;
    }

private:
    std::string m_path;
    std::string m_runs;
};

// The notice on the error stream would spoil the JSON if the two streams were read together.
TEST(ProcessCredentials, ReadsTheProgramsJsonWithItsErrorStreamApart) {
    ScopedEnvironment environment;
    ScopedLogCapture log;
    CredentialProgram program(environment);
    program.Write(R"({"Version": 1, "AccessKeyId": "AKIDPROC", "SecretAccessKey": "proc-secret",
                      "SessionToken": "proc-token", "AccountId": "42"})",
                  "a notice on the error stream");
    const ZUROCredentials credentials = GetCredentialsFromProcess(program.Path());
    EXPECT_EQ(credentials.GetZUROAccessKeyId(), "AKIDPROC");
    EXPECT_EQ(credentials.GetZUROSecretKey(), "proc-secret");
    EXPECT_EQ(credentials.GetSessionToken(), "proc-token");
    EXPECT_EQ(credentials.GetAccountId(), "42");
    EXPECT_EQ(credentials.GetExpiration(), ZUROCredentials().GetExpiration());
    EXPECT_FALSE(log.Contains("proc-secret"));
}

TEST(ProcessCredentials, FailuresGiveEmptyCredentialsAndNeverLogTheOutput) {
    // A version of 2, no version at all, and text in front of the JSON. Each logged text gives the
    // reason without quoting the output, which contains a secret in all three cases.
    const struct {
        const char* output;
        const char* logged;
    } cases[] = {
        {R"({"Version": 2, "AccessKeyId": "A", "SecretAccessKey": "leaked-secret"})",
         "Encountered an unsupported process credentials payload version:2"},
        {R"({"AccessKeyId": "A", "SecretAccessKey": "leaked-secret"})",
         "Encountered an unsupported process credentials payload version: none"},
        {R"(notice {"Version": 1, "SecretAccessKey": "leaked-secret"})", "Error: the output is not JSON"},
    };
    for (const auto& c : cases) {
        ScopedEnvironment environment;
        ScopedLogCapture log;
        CredentialProgram program(environment);
        program.Write(c.output);
        EXPECT_FALSE(GetCredentialsFromProcess(program.Path()).HasAnyKey()) << c.output;
        EXPECT_TRUE(log.Contains(c.logged)) << log.All();
        EXPECT_FALSE(log.Contains("leaked-secret"));
    }
}

TEST(ProcessCredentials, ArgumentsReachTheProgramUnchangedAndNoShellRuns) {
    ScopedEnvironment environment;
    const std::string marker = environment.Directory() + "/injected";
    CredentialProgram program(environment);
    // The program echoes its first argument as the access key id.
    program.Write("", "", "printf '{\"Version\":1,\"AccessKeyId\":\"%s\",\"SecretAccessKey\":\"s\"}' \"$1\"; exit 0\n");
    // The single quotes make "a b; touch <marker>" one argument, which comes back as the key id.
    // The bare ";" and the words after it have to be passed as plain arguments too; had a shell
    // read the line, the marker file would exist.
    const ZUROCredentials credentials =
        GetCredentialsFromProcess(program.Path() + " 'a b; touch " + marker + "' ; touch " + marker);
    EXPECT_EQ(credentials.GetZUROAccessKeyId(), "a b; touch " + marker);
    std::ifstream injected(marker);
    EXPECT_FALSE(injected.is_open()) << "a shell ran the command line";

    // A quote that is never closed gives empty credentials, as does a program that does not exist.
    EXPECT_FALSE(GetCredentialsFromProcess(program.Path() + " 'open").HasAnyKey());
    EXPECT_FALSE(GetCredentialsFromProcess(environment.Directory() + "/missing-program").HasAnyKey());
}

// The program a config file names runs as this user: one that another user could change, or a folder on its
// way, would run their code. It is not started (nothing runs), and the log names it and why.
TEST(ProcessCredentials, AProgramAnotherUserCouldChangeIsNotRun) {
    for (const compat::fs::SignInFileCase& c : compat::fs::kSignInProgramCases) {
        SCOPED_TRACE(c.name);
        // Cases that cannot be set up where the test runs are skipped, not failed.
        if (!compat::fs::CanPlant(c)) continue;
        compat::fs::ScratchFolder scratch;
        // An empty `why` marks a case in which the program should run. The marker file tells
        // whether it did, so a refused program is shown not to have started at all, beyond merely
        // having its output ignored.
        const auto [path, why, marker] = compat::fs::PlantProgram(
            c, scratch, R"({"Version":1,"AccessKeyId":"AKIDPROC","SecretAccessKey":"s"})");
        ScopedLogCapture log;
        EXPECT_EQ(GetCredentialsFromProcess(path).GetZUROAccessKeyId(), why.empty() ? "AKIDPROC" : "");
        EXPECT_EQ(std::filesystem::exists(marker), why.empty());
        if (!why.empty()) {
            EXPECT_TRUE(log.Contains("The program " + path + " is not run: " + why)) << log.All();
        }
    }
}

// The program would print valid credentials after its 30-second sleep, so an empty result means
// the deadline cut it off. The limit is 200 ms; the five seconds allowed below leave room for a
// slow machine and are still far from 30.
TEST(ProcessCredentials, AProgramThatDoesNotFinishIsKilledAtTheDeadline) {
    ScopedEnvironment environment;
    ScopedLogCapture log;
    CredentialProgram program(environment);
    program.Write(R"({"Version":1,"AccessKeyId":"A","SecretAccessKey":"s"})", "", "sleep 30\n");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(GetCredentialsFromProcess(program.Path(), std::chrono::milliseconds(200)).HasAnyKey());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_TRUE(log.Contains("the program did not finish in time"));
}

TEST(ProcessCredentials, TheProviderRunsTheProfilesCommandAgainOnlyWhenExpired) {
    ScopedEnvironment environment;
    ScopedLogCapture log;
    CredentialProgram program(environment);
    environment.WriteConfigFile("[profile proc]\ncredential_process = " + program.Path() + "\n");
    // Without an expiration, or with one an hour ahead, the second call is served from the first
    // answer. A past date makes it run the program again, and so does one that cannot be parsed,
    // which counts as expired.
    const struct {
        std::string expiration;  // "" leaves the key out
        int runsAfterTwoCalls;
    } cases[] = {
        {"", 1},
        {DateTime::Now().operator+(std::chrono::hours(1)).ToGmtString(Zuro::Utils::DateFormat::ISO_8601), 1},
        {"2001-01-01T00:00:00Z", 2},
        {"not a date", 2},
    };
    // The run count goes on over all cases, because they share one file: the totals are 1, 2, 4
    // and 6, so each case is judged by the difference from the one before.
    int runsBefore = 0;
    for (const auto& c : cases) {
        program.Write(std::string(R"({"Version":1,"AccessKeyId":"AKIDPROC","SecretAccessKey":"s")") +
                      (c.expiration.empty() ? "" : ",\"Expiration\":\"" + c.expiration + "\"") + "}");
        ProcessCredentialsProvider provider("proc");
        const ZUROCredentials first = provider.GetZUROCredentials();
        EXPECT_EQ(first.GetZUROAccessKeyId(), "AKIDPROC") << c.expiration;
        EXPECT_TRUE(HasFeature(first, UserAgentFeature::CREDENTIALS_PROCESS));
        provider.GetZUROCredentials();
        EXPECT_EQ(program.Runs() - runsBefore, c.runsAfterTwoCalls) << c.expiration;
        runsBefore = program.Runs();
    }
    // A profile that does not exist gives empty credentials and a log line naming it.
    ProcessCredentialsProvider without("absent");
    EXPECT_FALSE(without.GetZUROCredentials().HasAnyKey());
    EXPECT_TRUE(log.Contains("Failed to find credential process's profile: absent"));
}

TEST(ProfileConfigFileProvider, ServesTheCredentialsFileAndRereadsItAfterTheInterval) {
    ScopedEnvironment environment;
    // Three sections for three outcomes: a complete one; one with the "profile " prefix, which is
    // not found as "prefixed" in this file; and one with a key id but no secret, which has a key
    // and yet is not usable.
    environment.WriteCredentialsFile("[default]\nzuro_access_key_id = AKIDFILE\nzuro_secret_access_key = s\n"
                                     "[profile prefixed]\nzuro_access_key_id = X\nzuro_secret_access_key = s\n"
                                     "[half]\nzuro_access_key_id = AKIDHALF\n");
    ProfileConfigFileZUROCredentialsProvider provider("default", 0);
    const ZUROCredentials credentials = provider.GetZUROCredentials();
    EXPECT_EQ(credentials.GetZUROAccessKeyId(), "AKIDFILE");
    EXPECT_TRUE(HasFeature(credentials, UserAgentFeature::CREDENTIALS_PROFILE));
    EXPECT_FALSE(ProfileConfigFileZUROCredentialsProvider("prefixed").GetZUROCredentials().HasAnyKey());
    const ZUROCredentials half = ProfileConfigFileZUROCredentialsProvider("half").GetZUROCredentials();
    EXPECT_TRUE(half.HasAnyKey());
    EXPECT_FALSE(half.IsUsable());

    environment.WriteCredentialsFile("[default]\nzuro_access_key_id = AKIDNEW\nzuro_secret_access_key = s\n");
    // With an interval of 0 the file is read again once some time has passed since the last load;
    // the pause makes sure that at least a millisecond has.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(provider.GetZUROCredentials().GetZUROAccessKeyId(), "AKIDNEW");
    // An hour's interval. The first call loads AKIDNEW, and emptying the file afterwards must not
    // show yet.
    ProfileConfigFileZUROCredentialsProvider slow("default", 3600000);
    slow.GetZUROCredentials();
    environment.WriteCredentialsFile("");
    EXPECT_EQ(slow.GetZUROCredentials().GetZUROAccessKeyId(), "AKIDNEW") << "not re-read within the interval";
}

// A runtime source answering from the test: at once, never, or refusing to start.
class FakeRuntimeSource : public Zuro::Crt::Auth::ICredentialsProvider {
public:
    // Answer calls back before GetCredentials returns, Silent accepts the request and never calls
    // back, and Refuse turns it down by returning false.
    enum class Mode { Answer, Silent, Refuse };
    explicit FakeRuntimeSource(Mode mode, uint64_t expirationSeconds = 0)
        : m_mode(mode), m_expirationSeconds(expirationSeconds) {}
    bool GetCredentials(const Zuro::Crt::Auth::OnCredentialsResolved& done) const override {
        // Counted before the mode is looked at, so refused and unanswered requests count as well.
        ++calls;
        if (m_mode == Mode::Refuse) return false;
        if (m_mode == Mode::Answer) {
            done(std::make_shared<Zuro::Crt::Auth::Credentials>("AKIDCRT", "crt-secret", "crt-token",
                                                                m_expirationSeconds),
                 0);
        }
        return true;
    }
    // Mutable because GetCredentials is const and still has to count.
    mutable std::atomic<int> calls{0};

private:
    Mode m_mode;
    uint64_t m_expirationSeconds;
};

TEST(CrtCredentialsProvider, RefreshesFiveMinutesBeforeTheExpiration) {
    const uint64_t now = static_cast<uint64_t>(DateTime::Now().Seconds());
    // An hour ahead is beyond the five-minute margin, so one request serves both calls. 299
    // seconds is just inside the margin of 300, so the second call asks again. UINT64_MAX has to
    // be taken as no expiry; if converting it to a date overflowed, the credentials could look
    // expired and be asked for twice.
    const struct {
        uint64_t expirationSeconds;
        int callsAfterTwoFetches;
    } cases[] = {{now + 3600, 1}, {now + 299, 2}, {UINT64_MAX, 1}};
    for (const auto& c : cases) {
        auto source = std::make_shared<FakeRuntimeSource>(FakeRuntimeSource::Mode::Answer, c.expirationSeconds);
        CrtCredentialsProvider provider([&] { return source; }, std::chrono::milliseconds(1000),
                                        UserAgentFeature::CREDENTIALS_PROFILE);
        const ZUROCredentials first = provider.GetZUROCredentials();
        EXPECT_EQ(first.GetZUROAccessKeyId(), "AKIDCRT");
        EXPECT_TRUE(HasFeature(first, UserAgentFeature::CREDENTIALS_PROFILE));
        EXPECT_EQ(provider.LastFailure().reason, "") << "a source that answered has no failure to report";
        provider.GetZUROCredentials();
        EXPECT_EQ(source->calls.load(), c.callsAfterTwoFetches) << c.expirationSeconds;
    }
}

TEST(CrtCredentialsProvider, ARefusedRequestReturnsAtOnceAndASilentSourceAfterTheWaitLimit) {
    // The refused request has to return in under 150 ms, which is less than the 200 ms wait limit,
    // so passing shows that it did not wait. The silent source has to use up the full 200 ms; its
    // upper bound only leaves room for a slow machine.
    const struct {
        FakeRuntimeSource::Mode mode;
        std::chrono::milliseconds atLeast;
        std::chrono::milliseconds below;
        const char* failure;  // what the chain is told
    } cases[] = {
        {FakeRuntimeSource::Mode::Refuse, std::chrono::milliseconds(0), std::chrono::milliseconds(150),
         "the source refused the request: "},
        {FakeRuntimeSource::Mode::Silent, std::chrono::milliseconds(200), std::chrono::milliseconds(2000),
         "no answer within 200 ms"},
    };
    for (const auto& c : cases) {
        auto source = std::make_shared<FakeRuntimeSource>(c.mode);
        CrtCredentialsProvider provider([&] { return source; }, std::chrono::milliseconds(200),
                                        UserAgentFeature::CREDENTIALS_LOGIN);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(provider.GetZUROCredentials().HasAnyKey());
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_GE(took, c.atLeast);
        EXPECT_LT(took, c.below);
        // rfind from position 0 with a result of 0 means "starts with". The refusal's text goes on
        // after the colon, so only its beginning is compared.
        EXPECT_EQ(provider.LastFailure().reason.rfind(c.failure, 0), 0U) << provider.LastFailure().reason;
        provider.GetZUROCredentials();
        // Neither outcome leaves credentials to serve, so the second fetch has to reach the source
        // as well.
        EXPECT_EQ(source->calls.load(), 2) << "an empty answer is asked for again";
    }
}

// The wait limit is 100 seconds, so finishing within one second shows that a missing source is
// noticed before any waiting begins.
TEST(CrtCredentialsProvider, WithoutASourceItNeverAsks) {
    CrtCredentialsProvider provider([] { return nullptr; }, std::chrono::milliseconds(100000),
                                    UserAgentFeature::CREDENTIALS_LOGIN);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(provider.GetZUROCredentials().HasAnyKey());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

// Answers fixed credentials and counts the calls.
class CountingProvider : public ZUROCredentialsProvider {
public:
    // Inside the initialiser's parentheses `credentials` is the parameter, which hides the member
    // of the same name.
    explicit CountingProvider(ZUROCredentials credentials) : credentials(std::move(credentials)) {}
    ZUROCredentials GetZUROCredentials() override {
        ++calls;
        return credentials;
    }
    // Public, so that a test can change the answer between two calls of the same chain.
    ZUROCredentials credentials;
    int calls = 0;
};

// The first provider has a key id without a secret and is passed over, so the second one answers
// and is remembered. The next call goes straight to it, which is why the first provider's count
// stays at 1 and the third is not asked at all.
TEST(ProviderChain, KeepsAskingTheProviderThatLastAnsweredAndFallsBackInOrder) {
    auto halfKeys = std::make_shared<CountingProvider>(ZUROCredentials("AKIDHALF", ""));
    auto second = std::make_shared<CountingProvider>(ZUROCredentials("AKID2", "s2"));
    auto third = std::make_shared<CountingProvider>(ZUROCredentials("AKID3", "s3"));
    ZUROCredentialsProviderChain chain({halfKeys, second, third});
    EXPECT_EQ(chain.GetZUROCredentials().GetZUROAccessKeyId(), "AKID2") << "a key id alone is not usable";
    EXPECT_EQ(chain.GetZUROCredentials().GetZUROAccessKeyId(), "AKID2");
    EXPECT_EQ(halfKeys->calls, 1);
    EXPECT_EQ(third->calls, 0);

    // Once the remembered provider has nothing, the chain starts again from the front, where the
    // first provider now has a full pair; that one becomes the remembered provider.
    second->credentials = ZUROCredentials();
    halfKeys->credentials = ZUROCredentials("AKID1", "s1");
    EXPECT_EQ(chain.GetZUROCredentials().GetZUROAccessKeyId(), "AKID1");

    halfKeys->credentials = ZUROCredentials();
    third->credentials = ZUROCredentials();
    EXPECT_FALSE(chain.GetZUROCredentials().HasAnyKey());
    const int asked = halfKeys->calls;
    chain.GetZUROCredentials();
    // The first provider is asked twice in one call: once as the provider that answered last and
    // once more in the walk over all of them. Finding nothing therefore does not make the chain
    // forget which provider it remembered.
    EXPECT_EQ(halfKeys->calls, asked + 2) << "with nothing found every provider is asked again";
}

TEST(DefaultChain, PicksTheSourcesByTheEnvironment) {
    // Five providers is the count with the metadata source at the end. Turning that off leaves
    // four, but only for the whole word "true" in any letter case; " true" and "1" do not count. A
    // container address puts the HTTP source in its place, so the count stays at five, and a
    // relative address wins over a full one. A relative address without its leading slash adds
    // neither source, which leaves four.
    const struct {
        std::vector<std::pair<const char*, const char*>> variables;
        std::size_t providers;
        const char* logged;
    } cases[] = {
        {{}, 5, "Added Kalder metadata service credentials provider to the provider chain."},
        {{{"ZURO_KALDER_METADATA_DISABLED", "TrUe"}}, 4, ""},
        {{{"ZURO_KALDER_METADATA_DISABLED", " true"}}, 5, "Added Kalder metadata service credentials provider"},
        {{{"ZURO_KALDER_METADATA_DISABLED", "1"}}, 5, "Added Kalder metadata service credentials provider"},
        {{{"ZURO_CONTAINER_CREDENTIALS_FULL_URI", "http://127.0.0.1:1/creds"}},
         5,
         "Added General HTTP / Corvan credentials provider with ur: [http://127.0.0.1:1/creds] to the provider "
         "chain with an empty authorization token."},
        {{{"ZURO_CONTAINER_CREDENTIALS_FULL_URI", "http://127.0.0.1:1/creds"},
          {"ZURO_CONTAINER_CREDENTIALS_RELATIVE_URI", "/v2/creds"},
          {"ZURO_CONTAINER_AUTHORIZATION_TOKEN", "t"}},
         5,
         "with ur: [/v2/creds] to the provider chain with a non-empty authorization token."},
        {{{"ZURO_CONTAINER_CREDENTIALS_RELATIVE_URI", "v2/creds"}}, 4, "Unable to create GeneralHTTPCredentialsProvider"},
    };
    for (const auto& c : cases) {
        ScopedEnvironment environment;
        ScopedLogCapture log;
        // The variables have to be set before the chain is constructed, because the constructor
        // picks the sources by them.
        for (const auto& [name, value] : c.variables) environment.Set(name, value);
        DefaultZUROCredentialsProviderChain chain;
        EXPECT_EQ(chain.GetProviders().size(), c.providers) << log.All();
        // An empty text means that the case has no log line to check.
        if (*c.logged) {
            EXPECT_TRUE(log.Contains(c.logged)) << log.All();
        }
    }
}

TEST(DefaultChain, TheEnvironmentComesBeforeTheSharedFiles) {
    ScopedEnvironment environment;
    // Without the metadata source, the empty case cannot be answered by a service the machine
    // happens to have, or wait for one.
    environment.Set("ZURO_KALDER_METADATA_DISABLED", "true");
    DefaultZUROCredentialsProviderChain empty;
    EXPECT_FALSE(empty.GetZUROCredentials().HasAnyKey());

    environment.WriteCredentialsFile("[default]\nzuro_access_key_id = AKIDFILE\nzuro_secret_access_key = s\n");
    DefaultZUROCredentialsProviderChain chain;
    const ZUROCredentials fromFile = chain.GetZUROCredentials();
    EXPECT_EQ(fromFile.GetZUROAccessKeyId(), "AKIDFILE");
    EXPECT_TRUE(HasFeature(fromFile, UserAgentFeature::CREDENTIALS_PROFILE));

    // The credentials file is still there, so AKIDENV shows that the environment wins while both
    // sources have keys.
    environment.Set("ZURO_ACCESS_KEY_ID", "AKIDENV");
    environment.Set("ZURO_SECRET_ACCESS_KEY", "s");
    EXPECT_EQ(DefaultZUROCredentialsProviderChain().GetZUROCredentials().GetZUROAccessKeyId(), "AKIDENV");
}

TEST(RuntimeProfileSource, TheNamedProfileOfEitherFileAndItsEdits) {
    ScopedEnvironment environment;
    // The keys are in the configuration file, where the section carries the "profile " prefix, and
    // not in the credentials file. ZURO_PROFILE names the profile without the prefix.
    environment.WriteConfigFile("[profile dev]\nzuro_access_key_id = AKIDCONFIG\nzuro_secret_access_key = s\n"
                                "[profile role]\nrole_qrid = qrid:role/x\nsource_profile = dev\n");
    environment.Set("ZURO_PROFILE", "dev");
    ProfileCredentialsProvider provider;
    EXPECT_EQ(provider.GetZUROCredentials().GetZUROAccessKeyId(), "AKIDCONFIG");

    Zuro::Client::CredentialProviderConfiguration settings;
    // ZURO_PROFILE still says "dev", whose keys would be found, so an empty result also shows that
    // the profile in the settings goes before the variable.
    settings.profile = "role";
    EXPECT_FALSE(ProfileCredentialsProvider(settings).GetZUROCredentials().HasAnyKey())
        << "a role profile needs the token service, which this build has not";
    settings.profile = "absent";
    EXPECT_FALSE(ProfileCredentialsProvider(settings).GetZUROCredentials().HasAnyKey());
}

// Goes through the whole chain with a command that has a quoted argument, and with noise on the
// error stream that must not mix with the JSON. The metadata source is off, so it cannot step in
// if the program's answer is lost.
TEST(DefaultChain, AProfilesCredentialProcessRunsWithoutAShell) {
    ScopedEnvironment environment;
    environment.Set("ZURO_KALDER_METADATA_DISABLED", "true");
    CredentialProgram program(environment);
    program.Write(R"({"Version":1,"AccessKeyId":"AKIDPROC","SecretAccessKey":"s","SessionToken":"t"})",
                  "noise on the error stream");
    environment.WriteConfigFile("[default]\ncredential_process = " + program.Path() + " --flag 'two words'\n");
    const ZUROCredentials credentials = DefaultZUROCredentialsProviderChain().GetZUROCredentials();
    EXPECT_EQ(credentials.GetZUROAccessKeyId(), "AKIDPROC");
    EXPECT_EQ(credentials.GetSessionToken(), "t");
    // A single run for one fetch: the chain must not start the program from more than one of its
    // sources, or ask it a second time.
    EXPECT_EQ(program.Runs(), 1);
}

}  // namespace
