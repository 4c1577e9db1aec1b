/*
 * Runs the portal workflow against scripted HTTP answers and checks what the caller gets: the keys
 * or tokens of a full answer, the exact error text for an incomplete one, and the trace lines that
 * name the scopes. The two answer tests walk tables in which a null error marks a case that must
 * succeed. Each case builds its own workflow from the settings the fixture has filled in.
 */
#include "src/lib/auth/browser/avenor_auth_code_workflow.h"

#include "sdk/core/auth/zuro_credentials.h"
#include "src/lib/auth/browser/testing/scripted_http_answers.h"
#include "src/lib/auth/caches/file_cache.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/testing/log_capture.h"
#include "src/lib/service_clients/zuro_sdk_init.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Repeats the role name, account id and endpoint override that the fixture sets, so a change there
// has to be made here too.
constexpr const char* kRoleStep =
    "Avenor role credentials of role Analyst in account 123456789012 at https://portal.test";
// Names the OIDC endpoint override, since the refresh goes to that service and not to the portal's
// own address.
constexpr const char* kRefreshStep = "Avenor OIDC token refresh at https://oidc.portal.test";

// GoogleTest builds a new fixture for each test, so a setting added in one test does not reach the
// next.
class AvenorAnswers : public ::testing::Test {
protected:
    AvenorAnswers() {
        settings_.Set("avenor_oidc_start_url", "https://start.portal.test/start");
        settings_.Set("avenor_oidc_region", "us-east-1");
        settings_.Set("avenor_oidc_account_id", "123456789012");
        settings_.Set("avenor_oidc_role_name", "Analyst");
        settings_.Set("AvenorOIDCEndpointOverride", "https://oidc.portal.test");
        settings_.Set("AvenorEndpointOverride", "https://portal.test");
    }

    // Declared before the settings, so it is set up first and torn down last; the workflows are
    // locals of the test bodies and are gone by then.
    ZuroSdkInitializer sdk_;
    ConnectionSettings settings_;
};

struct AnswerCase {
    // Goes into the failure output through SCOPED_TRACE, to tell which row of the table failed.
    const char* name;
    const char* body;
    // The text of the failure the answer gives, or null for an answer the sign-in goes on with.
    const char* error;
};

// The portal's 200 answer to the role-credentials call: only one that holds both parts of a key signs in.
const AnswerCase kRoleCredentialAnswers[] = {
    {"keys", R"({"roleCredentials": {"accessKeyId": "AKID", "secretAccessKey": "SECRET", "sessionToken": "TOKEN",
                 "expiration": 4102444800000}})",
     nullptr},
    {"no roleCredentials", "{}", "carried no roleCredentials"},
    {"roleCredentials null", R"({"roleCredentials": null})", "carried no roleCredentials"},
    {"no access key id", R"({"roleCredentials": {"secretAccessKey": "SECRET", "sessionToken": "TOKEN"}})",
     "carried no accessKeyId"},
    {"empty secret", R"({"roleCredentials": {"accessKeyId": "AKID", "secretAccessKey": ""}})",
     "carried no secretAccessKey"},
};

TEST_F(AvenorAnswers, RoleCredentialsWithoutAKeyFailTheSignIn) {
    for (const AnswerCase& answer : kRoleCredentialAnswers) {
        SCOPED_TRACE(answer.name);
        // Declared ahead of the workflow, so the scripted answer outlives the object that makes
        // the request.
        ScriptedHttpAnswers portal({{200, "application/json", answer.body}});
        ZuroAvenorAuthCodeWorkflow workflow(settings_);
        if (answer.error == nullptr) {
            const Zuro::Auth::ZUROCredentials credentials = workflow.ObtainCredentials("portal-access");
            EXPECT_EQ(credentials.GetZUROAccessKeyId(), "AKID");
            EXPECT_EQ(credentials.GetZUROSecretKey(), "SECRET");
            EXPECT_EQ(credentials.GetSessionToken(), "TOKEN");
            // The successful row leaves the loop body here, so the path check at the end runs for
            // the failing rows.
            continue;
        }
        try {
            (void)workflow.ObtainCredentials("portal-access");
            // Records the failure without ending the test, so the remaining rows still run.
            ADD_FAILURE() << "signed in";
        } catch (const SqlException& error) {
            // The row's text is only the tail of the message: "no access key id" expects the step,
            // then "Failed to get ZURO temporary credentials: the answer carried no accessKeyId".
            EXPECT_EQ(error.what(), std::string(kRoleStep) + ": Failed to get ZURO temporary credentials: the answer " +
                                        answer.error);
            EXPECT_EQ(error.GetSqlState(), "HY000");
        }
        // Comparing the whole list also pins the number of requests: a second call after the bad
        // answer would fail here.
        EXPECT_EQ(portal.Paths(), std::vector<std::string>{"/federation/credentials"});
    }
}

// A refresh answer without an access token is a failed refresh (which the provider answers with a new browser
// sign-in), not a token.
TEST_F(AvenorAnswers, ATokenAnswerWithoutAnAccessTokenIsAFailedRefresh) {
    // An empty token must give the same text as an absent one; the last row also lacks expiresIn,
    // and the token is still what the error names.
    const AnswerCase answers[] = {
        {"token", R"({"accessToken": "ACCESS", "refreshToken": "NEXT", "expiresIn": 3600})", nullptr},
        {"no accessToken", R"({"refreshToken": "NEXT", "expiresIn": 3600})", "carried no accessToken"},
        {"empty accessToken", R"({"accessToken": "", "refreshToken": "NEXT"})", "carried no accessToken"},
    };
    for (const AnswerCase& answer : answers) {
        SCOPED_TRACE(answer.name);
        ScriptedHttpAnswers oidc({{200, "application/json", answer.body}});
        ZuroAvenorAuthCodeWorkflow workflow(settings_);
        if (answer.error == nullptr) {
            const auto entry = workflow.RefreshToken("portal-refresh", "client", "secret");
            EXPECT_EQ(entry->token, "ACCESS");
            // The entry has to carry the refresh token of the answer, not the "portal-refresh"
            // that was passed in.
            EXPECT_EQ(entry->refreshToken, "NEXT");
            continue;
        }
        try {
            (void)workflow.RefreshToken("portal-refresh", "client", "secret");
            ADD_FAILURE() << "refreshed";
        } catch (const SqlException& error) {
            EXPECT_EQ(error.what(),
                      std::string(kRefreshStep) + ": Failed to refresh access token: the answer " + answer.error);
        }
    }
}

// The trace log names each scope the sign-in asks for: the provider's own scopes when it gives any (the setting
// is then not read), else the setting's further scopes after the default one, trimmed, without a repeated default.
TEST_F(AvenorAnswers, TheTraceLogNamesEachRequestedScope) {
    // Both tags must match the workflow's log text exactly, trailing space included, because the
    // scope is read from the character right after them.
    constexpr const char* kUsing = "[AVENOR_AUTH_CODE] Using provider-requested scope: ";
    constexpr const char* kAdded = "[BrowserAvenorOidcValidatedParams] Added scope: ";
    const struct {
        const char* name;
        std::vector<std::string> provider_scopes;
        const char* logged_tag;
        std::vector<std::string> logged_scopes;
    } cases[] = {
        {"provider scopes", {"hubra:read", "", "hubra:write"}, kUsing, {"hubra:read", "hubra:write"}},
        {"setting scopes", {}, kAdded, {"lumara:query"}},
    };
    // Three pieces with one to report: the first is the default scope, the second is blank, and
    // "lumara:query " counts without its trailing space.
    settings_.Set("avenor_oidc_scopes", "avenor:account:access, ,lumara:query ");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Capture starts before the workflow is built, as the constructor is what writes the scope
        // lines.
        LogCapture log(Logger::TRACE);
        const ZuroAvenorAuthCodeWorkflow workflow(settings_, c.provider_scopes);
        const std::string text = log.Text();
        std::vector<std::string> logged;
        // Searches for both tags in each case, so that a scope logged under the wrong one is found
        // and reported.
        for (const char* tag : {kUsing, kAdded}) {
            for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
                // Compares pointers, not text; it holds because the table takes its tags from
                // these same two constants.
                EXPECT_EQ(tag, c.logged_tag);
                const size_t start = at + std::char_traits<char>::length(tag);
                // The scope ends at the next space or newline. With neither left, the count
                // becomes huge and substr stops at the end of the text.
                logged.push_back(text.substr(start, text.find_first_of(" \n", start) - start));
            }
        }
        EXPECT_EQ(logged, c.logged_scopes);
    }
}

}  // namespace
