#include "src/lib/auth/jwt_credentials_provider.h"

#include "sdk/core/auth/zuro_credentials.h"
#include "src/lib/auth/browser/testing/scripted_http_answers.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/service_clients/zuro_sdk_init.h"

#include <gtest/gtest.h>

#include <exception>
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
    try {
        const Zuro::Auth::ZUROCredentials credentials = provider.GetZUROCredentials();
        EXPECT_EQ(credentials.GetZUROAccessKeyId(), "AKID");
        EXPECT_EQ(credentials.GetZUROSecretKey(), "SECRET");
    } catch (const SqlException& error) {
        EXPECT_EQ(error.GetSqlState(), "HY000");
        return error.what();
    } catch (const std::exception& error) {
        return std::string("not a diagnostic: ") + error.what();
    }
    return "signed in";
}

// A 200 answer without a usable key signs nothing: the sign-in fails there and says what the answer lacked,
// instead of succeeding and leaving every query to be refused as unsigned.
TEST(JwtSignIn, AnAnswerWithoutAUsableKeyFailsTheSignIn) {
    const struct {
        const char* name;
        std::string result;
        std::string outcome;
    } cases[] = {
        {"keys",
         "<Credentials><AccessKeyId>AKID</AccessKeyId><SecretAccessKey>SECRET</SecretAccessKey>"
         "<SessionToken>TOKEN</SessionToken><Expiration>2099-01-01T00:00:00Z</Expiration></Credentials>",
         "signed in"},
        {"no Credentials", "", "Failed to assume role with web identity: the answer carried no Credentials"},
        {"no access key id",
         "<Credentials><SecretAccessKey>SECRET</SecretAccessKey><SessionToken>T</SessionToken></Credentials>",
         "Failed to assume role with web identity: the answer carried no AccessKeyId"},
        {"an empty secret",
         "<Credentials><AccessKeyId>AKID</AccessKeyId><SecretAccessKey></SecretAccessKey></Credentials>",
         "Failed to assume role with web identity: the answer carried no SecretAccessKey"},
    };
    for (const auto& c : cases) EXPECT_EQ(SignIn(WebIdentityAnswer(c.result)), c.outcome) << c.name;
}

}  // namespace
