#include "src/lib/auth/browser/oidc_hubra_workflow.h"

#include "sdk/core/auth/zuro_credentials.h"
#include "src/lib/auth/base/testing/credentials_answers.h"
#include "src/lib/auth/base/testing/unsigned_jwt.h"
#include "src/lib/auth/browser/testing/scripted_http_answers.h"
#include "src/lib/auth/caches/file_cache.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/testing/temp_directory.h"
#include "src/lib/service_clients/zuro_sdk_init.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

// A token service's whole keys.
const std::string kKeys = CredentialsAnswers().front().credentials;

// A token service's answer to `action` whose result holds `result`.
ScriptedHttpAnswers::Answer TokaraAnswer(const std::string& action, const std::string& result) {
    return {200, "text/xml",
            "<" + action + "Response><" + action + "Result>" + result + "</" + action + "Result></" + action +
                "Response>"};
}

// A Hubra token answer whose ID token's "exp" claim is the JSON text given.
ScriptedHttpAnswers::Answer HubraAnswer(const std::string& exp) {
    const std::string id_token = UnsignedJwt(R"({"exp": )" + exp + R"(, "tokara:identity_context": "CONTEXT"})");
    return {200, "application/json", R"({"idToken": ")" + id_token + R"(", "refreshToken": "REFRESH"})"};
}

// Trusted identity propagation with both resources named, so that a sign-in makes three calls: the
// application role, the Hubra token, the access role.
class HubraAnswers : public ::testing::Test {
protected:
    HubraAnswers() {
        settings_.Set("ZuroRegion", "us-east-1");
        settings_.Set("ApplicationRoleQrid", "qrid:zuro:wardix::123456789012:role/Application");
        settings_.Set("role_session_name", "lumara");
        settings_.Set("CustomerHubraApplicationQrid", "qrid:zuro:hubra::123456789012:application/app");
        settings_.Set("AccessRoleQrid", "qrid:zuro:wardix::123456789012:role/Access");
    }

    // The failure of one sign-in against the answers, or "signed in".
    std::string SignIn(std::vector<ScriptedHttpAnswers::Answer> answers) {
        ScriptedHttpAnswers services(std::move(answers));
        OidcHubraWorkflow workflow(settings_, {"ApplicationRoleQrid"});
        return SignInOutcome([&workflow] { return workflow.ObtainCredentials("customer-jwt"); });
    }

    ZuroSdkInitializer sdk_;
    ConnectionSettings settings_;
};

// A 200 answer of the token service without a usable key, or of the Hubra service without an ID token, is a
// failed sign-in, named by the call it answered.
TEST_F(HubraAnswers, AnswersWithoutKeysOrTokenFailTheSignIn) {
    for (const CredentialsAnswer& answer : CredentialsAnswers()) {
        EXPECT_EQ(SignIn({TokaraAnswer("AssumeRoleWithWebIdentity", answer.credentials), HubraAnswer(InAnHour()),
                          TokaraAnswer("AssumeRole", kKeys)}),
                  ExpectedOutcome("Failed to assume application role", answer.lacks))
            << "application role: " << answer.name;
        EXPECT_EQ(SignIn({TokaraAnswer("AssumeRoleWithWebIdentity", kKeys), HubraAnswer(InAnHour()),
                          TokaraAnswer("AssumeRole", answer.credentials)}),
                  ExpectedOutcome("Failed to assume role with identity enhanced credentials", answer.lacks))
            << "access role: " << answer.name;
    }
    EXPECT_EQ(SignIn({TokaraAnswer("AssumeRoleWithWebIdentity", kKeys),
                      {200, "application/json", R"({"refreshToken": "REFRESH"})"}, TokaraAnswer("AssumeRole", kKeys)}),
              "Failed to create HUBRA token: the answer carried no idToken");
}

// The Hubra ID token's "exp" claim dates the token the workflow keeps: one that is no number of seconds, or
// none a time can hold, fails the sign-in with a diagnostic that says so.
TEST_F(HubraAnswers, AnIdTokenWhoseExpiryIsNoNumberIsNamed) {
    const struct {
        const char* name;
        std::string exp;
        std::string outcome;
    } cases[] = {
        {"seconds", InAnHour(), "signed in"},
        {"seconds with a fraction", InAnHour() + ".5", "signed in"},
        {"text", R"("tomorrow")", "The \"exp\" claim of the HUBRA id token is not a number"},
        {"digits and text", R"("17000000000 or so")", "The \"exp\" claim of the HUBRA id token is not a number"},
        {"a boolean", "false", "The \"exp\" claim of the HUBRA id token is not a number"},
        {"beyond 64 bits", "-1e30", "The \"exp\" claim of the HUBRA id token is out of range"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SignIn({TokaraAnswer("AssumeRoleWithWebIdentity", kKeys), HubraAnswer(c.exp),
                          TokaraAnswer("AssumeRole", kKeys)}),
                  c.outcome)
            << c.name;
    }
}

// With the file cache on, a kept token that cannot be read (the file damaged since the driver wrote it)
// counts as none: a new one is fetched with the JWT and replaces it, instead of every sign-in failing until
// the file's expiration passes.
TEST_F(HubraAnswers, AKeptTokenThatCannotBeReadIsFetchedAgain) {
    const TempDirectory home;
    const char* saved_home = std::getenv("HOME");
    const std::string restored_home = saved_home != nullptr ? saved_home : "";
    setenv("HOME", home.Path().c_str(), 1);
    settings_.Set("JwtTipFileCache", "1");
    const auto kept = [this](const std::string& id_token) {
        FileCache cache(settings_, {"ApplicationRoleQrid"}, "_oidc_hubra", {"customer-jwt"});
        cache.SetValue("id_token", id_token);
        cache.SetValue("refresh_token", "KEPT-REFRESH");
        cache.SetValue("expiration", InAnHour());
        cache.Save();
    };
    const struct {
        const char* name;
        std::string id_token;
        // The service calls the sign-in makes: three when the Hubra token is fetched again.
        std::size_t calls;
    } cases[] = {
        {"a readable token", UnsignedJwt(R"({"exp": )" + InAnHour() + R"(, "tokara:identity_context": "KEPT"})"), 2},
        {"not a token", "damaged", 3},
        {"without the identity context", UnsignedJwt(R"({"exp": )" + InAnHour() + "}"), 3},
        {"an expiry that is no number", UnsignedJwt(R"({"exp": "soon", "tokara:identity_context": "KEPT"})"), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kept(c.id_token);
        std::vector<ScriptedHttpAnswers::Answer> answers{TokaraAnswer("AssumeRoleWithWebIdentity", kKeys),
                                                         HubraAnswer(InAnHour()), TokaraAnswer("AssumeRole", kKeys)};
        if (c.calls == 2) answers.erase(answers.begin() + 1);
        ScriptedHttpAnswers services(std::move(answers));
        OidcHubraWorkflow workflow(settings_, {"ApplicationRoleQrid"});
        try {
            EXPECT_EQ(workflow.ObtainCredentials("customer-jwt").GetZUROAccessKeyId(), "AKID");
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
        const std::vector<std::string> bodies = services.Bodies();
        ASSERT_EQ(bodies.size(), c.calls);
        if (c.calls == 3) {
            EXPECT_NE(bodies[1].find("jwt-bearer"), std::string::npos) << bodies[1];
        }
        FileCache cache(settings_, {"ApplicationRoleQrid"}, "_oidc_hubra", {"customer-jwt"});
        cache.Load();
        EXPECT_EQ(cache.GetValue("refresh_token"), c.calls == 2 ? "KEPT-REFRESH" : "REFRESH");
    }
    setenv("HOME", restored_home.c_str(), 1);
}

}  // namespace
