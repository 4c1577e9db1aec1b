#include "src/lib/auth/jwt_credentials_provider.h"

#include "src/lib/auth/base/testing/credentials_answers.h"
#include "src/lib/auth/browser/testing/scripted_http_answers.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/service_clients/zuro_sdk_init.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A token service's AssumeRoleWithWebIdentity answer whose result holds `result`.
ScriptedHttpAnswers::Answer WebIdentityAnswer(const std::string& result) {
    return {200, "text/xml",
            "<AssumeRoleWithWebIdentityResponse><AssumeRoleWithWebIdentityResult>" + result +
                "</AssumeRoleWithWebIdentityResult></AssumeRoleWithWebIdentityResponse>"};
}

// The failure of one JWT sign-in against the answer, or "signed in".
std::string SignIn(const ScriptedHttpAnswers::Answer& answer) {
    const ZuroSdkInitializer sdk;
    const ScriptedHttpAnswers token_service({answer});
    ConnectionSettings settings;
    settings.Set("ZuroRegion", "us-east-1");
    settings.Set("web_identity_token", "customer-jwt");
    settings.Set("preferred_role", "qrid:zuro:wardix::123456789012:role/Analyst");
    settings.Set("role_session_name", "lumara");
    JwtBasicCredentialsProvider provider(settings);
    return SignInOutcome([&provider] { return provider.GetZUROCredentials(); });
}

// A 200 answer without a usable key signs nothing: the sign-in fails there and says what the answer lacked,
// instead of succeeding and leaving every query to be refused as unsigned.
TEST(JwtSignIn, AnAnswerWithoutAUsableKeyFailsTheSignIn) {
    for (const CredentialsAnswer& answer : CredentialsAnswers()) {
        EXPECT_EQ(SignIn(WebIdentityAnswer(answer.credentials)),
                  ExpectedOutcome("Failed to assume role with web identity", answer.lacks))
            << answer.name;
    }
}

}  // namespace
