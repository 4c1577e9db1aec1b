// Fuzz target for the answers of identity providers as the sign-ins read them, request after request: Okta's
// JSON (its status, factors, enrolment and verification answers, then the application's page), Azure AD's token
// answer, PingFederate's and ADFS's pages, and the studio's redeemed credentials. The input holds the answers one after
// another, separated by NUL bytes (fuzz/answering_http.h): each request of the sign-in takes the next.
#include "src/lib/auth/lorvik/lorvik_redeem_token_client.h"
#include "src/lib/auth/saml/adfs_credentials_provider.h"
#include "src/lib/auth/saml/azure_credentials_provider.h"
#include "src/lib/auth/saml/okta_credentials_provider.h"
#include "src/lib/auth/saml/passcode_prompt.h"
#include "src/lib/auth/saml/ping_credentials_provider.h"
#include "src/lib/connection_settings/connection_settings.h"

#include "sdk/core/auth/zuro_credentials.h"

#include "fuzz/answering_http.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fuzz_answers::AnsweringFactory;
using fuzz_answers::CurrentAnswers;

const bool kInstalled = [] {
    Zuro::Http::SetHttpClientFactory(std::make_shared<AnsweringFactory>());
    // A factor that asks for a passcode gets one at once. The push factor is left out: it waits seconds between
    // its polls.
    InstallPasscodePrompt([] { return std::string("123456"); });
    return true;
}();

std::unique_ptr<ConnectionSettings> SignInSettings() {
    auto settings = std::make_unique<ConnectionSettings>();
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, const char*>>{
             {"UID", "user"},
             {"PWD", "password"},
             {"idp_host", "idp.example.com"},
             {"idp_port", "443"},
             {"idp_tenant", "tenant"},
             {"client_id", "client"},
             {"client_secret", "secret"},
             {"app_id", "app"},
             {"app_name", "lumara"},
             {"partner_spid", "urn:sp"},
             {"okta_mfa_wait_time", "10"},
         }) {
        settings->Set(key, value);
    }
    return settings;
}

template <typename Provider>
void SignIn(const ConnectionSettings& settings, std::string_view input) {
    CurrentAnswers().Reset(input);
    try {
        Provider provider(settings);
        (void)provider.GetSamlAssertion().size();
    } catch (const std::exception&) {
    }
}

void RedeemStudioToken(std::string_view input) {
    CurrentAnswers().Reset(input);
    try {
        AvenorRedeemTokenClientImpl client("12345", "us-east-1",
                                           Zuro::Client::ClientConfiguration(true, "legacy", true),
                                           "https://studio.example.com");
        (void)client.RedeemAccessToken("portal-token").GetZUROAccessKeyId().size();
    } catch (const std::exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Okta without a factor, then with each factor that asks for a passcode.
    static const std::vector<std::unique_ptr<ConnectionSettings>> okta = [] {
        std::vector<std::unique_ptr<ConnectionSettings>> each;
        for (const char* factor : {"", "googleauthenticator", "smsauthentication", "oktaverifywithtotp"}) {
            each.push_back(SignInSettings());
            each.back()->Set("okta_mfa_type", factor);
        }
        return each;
    }();
    static const std::unique_ptr<ConnectionSettings> settings = SignInSettings();
    for (const auto& okta_settings : okta) SignIn<OktaCredentialsProvider>(*okta_settings, input);
    SignIn<AzureCredentialsProvider>(*settings, input);
    SignIn<PingCredentialsProvider>(*settings, input);
    SignIn<AdfsCredentialsProvider>(*settings, input);
    RedeemStudioToken(input);
    return 0;
}
