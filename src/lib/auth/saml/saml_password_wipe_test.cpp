// The SAML sign-ins that post the connection's password to the identity provider leave no copy of it in
// freed memory: the texts they build it into (the form or JSON body, the request's body stream) are wiped
// before they go back to the allocator.
#include "src/lib/auth/browser/testing/scripted_http_answers.h"
#include "src/lib/auth/saml/adfs_credentials_provider.h"
#include "src/lib/auth/saml/azure_credentials_provider.h"
#include "src/lib/auth/saml/okta_credentials_provider.h"
#include "src/lib/auth/saml/ping_credentials_provider.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/service_clients/zuro_sdk_init.h"
#include "src/lib/testing/freed_heap_watch.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::FreedHeapWatch;

// Only characters that form and JSON bodies carry unchanged, so every copy holds it as typed. A short one
// is kept inside the objects that hold it (a map's node, a list's storage), a long one in a block of its own.
constexpr const char* kPasswords[] = {"pw-saml-left-in-freed-heap-9", "pw-short-91"};

// A SAML response in Base64, and Azure AD's bare assertion in URL-safe Base64 (of "<saml:Assertion/>").
constexpr char kSamlResponse[] = "PHNhbWxwOlJlc3BvbnNlLz4=";
constexpr char kAzureToken[] = "PHNhbWw6QXNzZXJ0aW9uLz4";

struct Flow {
    const char* name;
    std::vector<std::string> settings;  // key, value, key, value...
    std::vector<ScriptedHttpAnswers::Answer> answers;
    std::function<std::string(const ConnectionSettings&)> sign_in;
};

template <typename Provider>
std::function<std::string(const ConnectionSettings&)> SignInWith() {
    return [](const ConnectionSettings& settings) { return Provider(settings).GetSamlAssertion(); };
}

TEST(SamlPasswordWipe, NoFreedBlockHoldsThePasswordAfterASignIn) {
    if (!FreedHeapWatch::Available()) GTEST_SKIP() << "the allocator reports no releases without AddressSanitizer";
    ZuroSdkInitializer sdk;
    const std::string page = std::string(R"(<input type="hidden" name="SAMLResponse" value=")") + kSamlResponse +
                             R"(" />)";
    const Flow flows[] = {
        {"AzureAD",
         {"idp_tenant", "tenant", "client_id", "app", "client_secret", "app-secret", "UID", "user@example.com"},
         {{200, "application/json", std::string(R"({"access_token": ")") + kAzureToken + R"("})"}},
         SignInWith<AzureCredentialsProvider>()},
        {"Okta",
         {"idp_host", "okta.test", "idp_port", "443", "app_id", "id", "app_name", "app", "UID", "user"},
         {{200, "application/json", R"({"status": "SUCCESS", "sessionToken": "session-token-1"})"},
          {200, "text/html", page}},
         SignInWith<OktaCredentialsProvider>()},
        {"ADFS form",
         {"idp_host", "adfs.test", "idp_port", "443", "UID", "user"},
         {{200, "text/html", R"(<form method="post" action="/adfs/ls/sign-in">)"}, {200, "text/html", page}},
         SignInWith<AdfsCredentialsProvider>()},
        {"Ping form",
         {"idp_host", "ping.test", "idp_port", "9031", "partner_spid", "sp", "UID", "user"},
         {{200, "text/html", R"(<input type="text" name="pf.username"/><input type="password" name="pf.pass"/>)"},
          {200, "text/html", page}},
         SignInWith<PingCredentialsProvider>()},
    };
    for (const char* password : kPasswords) {
        for (const Flow& flow : flows) {
            SCOPED_TRACE(std::string(flow.name) + " with the password " + password);
            // Made before the watch: the connection's own settings are wiped by their owner.
            ConnectionSettings settings;
            for (std::size_t at = 0; at + 1 < flow.settings.size(); at += 2) {
                settings.Set(flow.settings[at], flow.settings[at + 1]);
            }
            settings.Set("PWD", password);
            // Outlives the watch: the scripted identity provider keeps the bodies it was sent.
            ScriptedHttpAnswers identity_provider(flow.answers);
            {
                FreedHeapWatch watch(password);
                EXPECT_FALSE(flow.sign_in(settings).empty());
                EXPECT_EQ(0, watch.Hits()) << "freed blocks that still held the password:\n"
                                           << testing_support::DescribeFreedBlocks(watch.Blocks());
            }
            bool sent = false;
            for (const std::string& body : identity_provider.Bodies()) {
                sent = sent || body.find(password) != std::string::npos;
            }
            EXPECT_TRUE(sent) << "the password was not sent";
        }
    }
}

}  // namespace
