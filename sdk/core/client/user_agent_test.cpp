/*
 * Checks the token cleaning and both user agent forms, mostly by comparing exact text. The
 * expected text is put together by helpers that ask the same platform and version sources as the
 * code under test, so values that vary by machine or compiler are not hard-coded. The SDK and
 * runtime versions are written out, so a version change needs edits here. Tests that look at log
 * output install their capture just before the calls they observe.
 */
#include "sdk/core/client/user_agent.h"

#include "sdk/core/client/business_metrics.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/client/retry/retry_strategy_factory.h"
#include "sdk/core/client/testing/capturing_log_system.h"
#include "sdk/core/client/testing/scoped_environment.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/platform/platform_facts.h"
#include "sdk/core/version.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Zuro::Client;
using Zuro::Client::Testing::ScopedEnvironment;
using Zuro::Client::Testing::ScopedLogCapture;

// The tokens that come from the build and the machine, in the order the service client's header has them.
std::string PlatformTokens() {
    // The language standard here and the compiler version in CompilerToken go in uncleaned, so the
    // comparisons hold only while both consist of token characters and fit the length limit.
    return "os/" + SanitizeUserAgentToken(Zuro::OSVersionInfo::ComputeOSVersionString()) + " lang/c++#" +
           Zuro::Version::GetLanguageStandardString() + " md/zuro-crt#0.44.6";
}

// Separate from PlatformTokens because the execution environment can stand between the two in the
// header, and because the one-line form puts the architecture before the language.
std::string MachineTail() {
    return "md/arch#" + SanitizeUserAgentToken(Zuro::OSVersionInfo::ComputeOSVersionArch());
}

std::string CompilerToken() {
    return std::string("md/") + Zuro::Version::GetCompilerVersionString();
}

TEST(SanitizeUserAgentToken, ReplacesWhatAHeaderTokenMayNotHoldAndCutsAt256Bytes) {
    struct Case {
        const char* text;
        std::string expected;
    };
    // Replacement is per byte and runs are not merged: the two bytes C3 A9 give two dashes, ");"
    // gives two, and the closing quote, carriage return and line feed give the last three.
    const Case cases[] = {
        {"plain-1.0_x/y", "plain-1.0_x/y"}, {"!#$%&'*+-.^_`|~", "!#$%&'*+-.^_`|~"}, {"two words", "two_words"},
        {"caf\xC3\xA9", "caf--"},           {"(a,b);c=\"d\"\r\n", "-a-b--c--d---"}, {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SanitizeUserAgentToken(c.text), c.expected) << c.text;
    // The cast names the const char* overload, the one that accepts a missing text.
    EXPECT_EQ(SanitizeUserAgentToken(static_cast<const char*>(nullptr)), "");
    // A std::string converts to string_view and not to const char*, so this line exercises the
    // other overload.
    EXPECT_EQ(SanitizeUserAgentToken(std::string(300, 'a')), std::string(256, 'a'));
}

class UserAgentTest : public ::testing::Test {
protected:
    // Members are constructed in declaration order, so the variables are cleared before the
    // configuration is built. Swapped, the configuration could pick up a developer's settings.
    ScopedEnvironment environment;
    ClientConfiguration config;
};

TEST_F(UserAgentTest, HeaderListsTheClientAndTheBusinessMetricsOfRetryModeRequestAndClient) {
    const UserAgent userAgent(config, "standard", "Lumara");
    const std::string prefix = "tolmex/1.11.938 ua/2.1 api/Lumara " + PlatformTokens() + " " + MachineTail() + " " +
                               CompilerToken() + " md/http#winhttp";

    // E is the code for the standard retry mode and P the one for the preferred account-id mode,
    // which the configuration has here without the test setting it.
    EXPECT_EQ(userAgent.BuildHeaderValue({}), prefix + " m/E,P") << "retry mode, then the account-id mode";
    // Of the two P codes the first comes from the request's set and the second from the client's.
    EXPECT_EQ(userAgent.BuildHeaderValue({UserAgentFeature::FLEXIBLE_CHECKSUMS_REQ_WHEN_SUPPORTED,
                                          UserAgentFeature::FLEXIBLE_CHECKSUMS_REQ_CRC32,
                                          UserAgentFeature::ACCOUNT_ID_MODE_PREFERRED}),
              prefix + " m/E,U,Z,P,P")
        << "request features ascending before the client's own, a code may repeat";

    ScopedLogCapture log;
    // The number 40 has no code, so the lookup logs a message and returns an empty text, which
    // AppendCodes drops.
    EXPECT_EQ(userAgent.BuildHeaderValue({static_cast<UserAgentFeature>(40)}), prefix + " m/E,P")
        << "an id without a code leaves no empty element";
    EXPECT_TRUE(log.Contains("business metric mapping not found for feature"));
}

TEST_F(UserAgentTest, SigningExtendsTheClientsMetricsTokenWithTheCredentialsFeatures) {
    Zuro::Http::Standard::StandardHttpRequest request(Zuro::Http::URI("https://query.example"),
                                                      Zuro::Http::HttpMethod::HTTP_POST);
    const std::string header = UserAgent(config, "standard", "Lumara").BuildHeaderValue({});
    request.SetHeaderValue(Zuro::Http::USER_AGENT_HEADER, header);
    UpdateUserAgentWithCredentialFeatures(request, {UserAgentFeature::CREDENTIALS_ENV_VARS});
    // Exactly ",g" is added: the header ends in the metrics token with no space behind it, so the
    // new code joins the existing list.
    EXPECT_EQ(request.GetHeaderValue(Zuro::Http::USER_AGENT_HEADER), header + ",g");
}

TEST_F(UserAgentTest, RetryModeAndAccountIdModeGiveTheirCodesOnlyForKnownNames) {
    struct Case {
        const char* retryName;
        const char* accountIdMode;
        const char* expectedTail;
    };
    // Matching is case-sensitive, so "Standard" and "Preferred" count as unknown. An unknown name
    // on one side does not suppress the other's code, as "custom" with "preferred" shows. With no
    // codes at all the header ends in the space after the http token.
    const Case cases[] = {
        {"default", "disabled", " md/http#winhttp m/D,Q"},
        {"adaptive", "required", " md/http#winhttp m/F,R"},
        {"custom", "preferred", " md/http#winhttp m/P"},
        {"Standard", "Preferred", " md/http#winhttp "},
        {"", "", " md/http#winhttp "},
    };
    for (const Case& c : cases) {
        // The mode is read when a UserAgent is constructed, so it has to be set before the next
        // line.
        config.accountIdEndpointMode = c.accountIdMode;
        const std::string header = UserAgent(config, c.retryName, "Lumara").BuildHeaderValue({});
        const std::string tail = c.expectedTail;
        // A header shorter than the tail would make the subtraction below wrap around and substr
        // throw, so the test stops here first.
        ASSERT_GE(header.size(), tail.size());
        EXPECT_EQ(header.substr(header.size() - tail.size()), tail) << c.retryName << " " << c.accountIdMode;
    }
}

TEST_F(UserAgentTest, ConfiguredUserAgentOverridesBothForms) {
    config.userAgent = "MyDriver/2.0 (custom; build 7)";
    // Spaces, brackets and the semicolon come through unchanged, and the profile feature adds no
    // code.
    EXPECT_EQ(UserAgent(config, "standard", "Lumara").BuildHeaderValue({UserAgentFeature::CREDENTIALS_PROFILE}),
              config.userAgent);

    ScopedLogCapture log;
    EXPECT_EQ(ComputeUserAgentString(&config), config.userAgent);
    EXPECT_TRUE(log.Contains("User agent is overridden in the config: MyDriver/2.0 (custom; build 7)"));
}

TEST_F(UserAgentTest, ExecutionEnvironmentIsCleanedInBothForms) {
    // Set before the UserAgent exists, since its constructor reads the variable. The space gives
    // one underscore and the two bytes C3 A9 two dashes.
    environment.Set("ZURO_EXECUTION_ENV", "lab run\xC3\xA9");
    EXPECT_NE(UserAgent(config, "standard", "Lumara")
                  .BuildHeaderValue({})
                  .find(" md/zuro-crt#0.44.6 exec-env/lab_run-- md/arch#"),
              std::string::npos);
    EXPECT_NE(ComputeUserAgentString(nullptr).find(" exec-env/lab_run--"), std::string::npos);
}

TEST_F(UserAgentTest, AppIdIsCleanedAndCutInBothForms) {
    config.appId = std::string(300, 'k');
    const std::string header = UserAgent(config, "standard", "Lumara").BuildHeaderValue({});
    // The " md/" right behind the 256 characters shows that the cut value is still followed by the
    // next token.
    EXPECT_NE(header.find(" app/" + std::string(256, 'k') + " md/"), std::string::npos);
    EXPECT_EQ(header.find(std::string(257, 'k')), std::string::npos);

    config.appId = "My App/" + std::string(300, 'k');
    const std::string line = ComputeUserAgentString(&config);
    // The last 261 characters are " app/" with 5 and the cut id with 256, of which "My_App/" takes
    // 7 and leaves 249 for the k's.
    EXPECT_EQ(line.substr(line.size() - 261), " app/My_App/" + std::string(249, 'k'));

    // From the environment: a line break would end the header and start another.
    environment.Set("ZURO_SDK_UA_APP_ID", "app\r\nx-injected: 1");
    // Carriage return, line feed and colon each become a dash and the space an underscore, so the
    // whole value stays one token.
    EXPECT_NE(ComputeUserAgentString(nullptr).find(" app/app--x-injected-_1"), std::string::npos);
}

TEST_F(UserAgentTest, OneLineFormWithoutConfigurationReadsTheAppIdLowerCased) {
    environment.Set("ZURO_SDK_UA_APP_ID", "Fleet-Reporter");
    EXPECT_EQ(ComputeUserAgentString(nullptr),
              "tolmex/1.11.938 ua/2.0 md/zuro-crt#0.44.6 os/" +
                  SanitizeUserAgentToken(Zuro::OSVersionInfo::ComputeOSVersionString()) + " " + MachineTail() +
                  " lang/c++#" + Zuro::Version::GetLanguageStandardString() + " " + CompilerToken() +
                  " app/fleet-reporter");

    // Cleared so that the id below can only come from the profile.
    environment.Unset("ZURO_SDK_UA_APP_ID");
    environment.WriteConfigFile("[default]\nsdk_ua_app_id = FromProfile\n");
    EXPECT_NE(ComputeUserAgentString(nullptr).find(" app/fromprofile"), std::string::npos);
}

TEST_F(UserAgentTest, OneLineFormNamesTheConfiguredRetryMode) {
    // The one-line form asks the strategy object for its name, whereas UserAgent is handed the
    // name as an argument, so a real strategy is needed here.
    config.retryStrategy = InitRetryStrategy(3, "adaptive");
    const std::string line = ComputeUserAgentString(&config);
    EXPECT_NE(line.find(CompilerToken() + " cfg/retry-mode#adaptive"), std::string::npos) << line;
}

TEST_F(UserAgentTest, SettingTheApiNameReplacesItInLaterHeaders) {
    UserAgent userAgent(config, "standard", "ZUROBaseClient");
    // The name is kept as its own field and joined in at each BuildHeaderValue call, so the change
    // shows in the next header.
    userAgent.SetApiName("Lumara");
    EXPECT_EQ(userAgent.GetApiName(), "Lumara");
    const std::string header = userAgent.BuildHeaderValue({});
    EXPECT_NE(header.find(" api/Lumara "), std::string::npos);
    EXPECT_EQ(header.find("ZUROBaseClient"), std::string::npos);
}

}  // namespace
