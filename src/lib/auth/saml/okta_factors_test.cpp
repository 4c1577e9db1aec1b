#include "src/lib/auth/saml/okta_credentials_provider.h"

#include "sdk/core/utils/secrets/live_secrets.h"
#include "src/lib/auth/browser/testing/scripted_http_answers.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/service_clients/zuro_sdk_init.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each answer to an Okta Verify push poll may carry a state token of its own. It is held while that poll can
// quote it, and let go when the next answer comes: a provider that answers every poll with a new token would
// otherwise have them all masked in every line until the next sign-in, at a cost that grows with each. The
// session token the push ends with goes on to the rest of the sign-in, and stays held.
TEST(OktaPush, APollsStateTokenIsHeldOnlyWhileThatPollRuns) {
    ZuroSdkInitializer sdk;
    ConnectionSettings settings;
    for (const auto& [key, value] : {std::pair{"idp_host", "okta.test"},
                                     {"idp_port", "443"},
                                     {"app_id", "id"},
                                     {"app_name", "app"},
                                     {"UID", "user"},
                                     {"PWD", "pw-okta-7"},
                                     {"okta_mfa_type", "OktaVerifyWithPush"}}) {
        settings.Set(key, value);
    }
    const std::string poll_token = "state-of-the-first-poll-7Qx";
    const std::string session_token = "session-after-the-push-5Rt";
    ScriptedHttpAnswers identity_provider({
        {200, "application/json",
         R"({"status": "MFA_REQUIRED", "stateToken": "state-of-the-sign-in-3Kp", "_embedded": {"factors": [)"
         R"({"factorType": "push", "provider": "OKTA", "_links": {"verify": )"
         R"({"href": "https://okta.test/api/v1/authn/factors/f1/verify"}}}]}})"},
        {200, "application/json",
         R"({"status": "MFA_CHALLENGE", "factorResult": "WAITING", "stateToken": ")" + poll_token + R"("})"},
        {200, "application/json", R"({"status": "SUCCESS", "sessionToken": ")" + session_token + R"("})"},
        {200, "text/html", R"(<input type="hidden" name="SAMLResponse" value="PHNhbWxwOlJlc3BvbnNlLz4=" />)"},
    });
    OktaCredentialsProvider provider(settings);

    EXPECT_FALSE(provider.GetSamlAssertion().empty());

    EXPECT_EQ(Zuro::Utils::Secrets::Masked("quoted " + poll_token), "quoted " + poll_token)
        << "the poll's state token is still held";
    EXPECT_EQ(Zuro::Utils::Secrets::Masked("quoted " + session_token), "quoted *****");
}

}  // namespace
