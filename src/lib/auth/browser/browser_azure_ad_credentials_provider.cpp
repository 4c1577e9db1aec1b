#include "src/lib/auth/browser/browser_azure_ad_credentials_provider.h"

#include "sdk/core/http/http_response.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/utils/string/string_utils.h"
#include "src/lib/auth/base/authentication_type.h"
#include "src/lib/auth/base/login_timeout.h"
#include "src/lib/auth/saml/azure_sign_in.h"
#include "src/lib/auth/idp_http/browser_launcher.h"
#include "src/lib/auth/idp_http/identity_provider_step.h"
#include "src/lib/auth/base/connection_parameter_validation.h"
#include "src/lib/auth/idp_http/callback_web_server.h"
#include "src/lib/auth/idp_http/identity_provider_http.h"
#include "src/lib/auth/idp_http/identity_provider_session.h"
#include "src/lib/auth/browser/azure_token_answer.h"
#include "src/lib/auth/browser/pkce.h"
#include "src/lib/auth/saml/saml_form.h"
#include "src/lib/auth/base/sign_in_constants.h"
#include "src/lib/auth/idp_http/sign_in_utilities.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"


namespace {

constexpr const char* kSaml2TokenType = "urn:ietf:params:oauth:token-type:saml2";

std::string RedirectUri(const std::string& port) {
    return "http://localhost:" + port + "/lumara";
}

}  // namespace

BrowserAzureAdCredentialsProvider::BrowserAzureAdCredentialsProvider(const ConnectionSettings& settings)
    : SamlCredentialsProvider(settings) {
    LOG_INFO("BrowserAzureAdCredentialsProvider", "[BROWSER_AZURE] Setting up browser-based Azure AD authentication");
    ValidateConnectionParameters();
}

void BrowserAzureAdCredentialsProvider::ValidateConnectionParameters() {
    constexpr const char* kFunction = "ValidateConnectionParameters";
    LOG_DEBUG(kFunction, "[BROWSER_AZURE] Validating browser Azure AD connection parameters");
    if (const auto missing = FindMissingParameterOfType(Settings(), AuthenticationType::kBrowserAzureAd)) {
        LOG_ERROR(kFunction,
                  lumara::log_part::Concat("[BROWSER_AZURE] Connection parameter validation failed: ", *missing));
        ThrowSqlException(*missing, "HY000");
    }
    if (Settings().IsUnset("timeout")) SettingsCopy().Set("timeout", "120");
    LOG_DEBUG(kFunction, "[BROWSER_AZURE] Connection parameters validated successfully");
}

Zuro::Auth::ZUROCredentials BrowserAzureAdCredentialsProvider::GetZUROCredentials() {
    LOG_DEBUG("GetZUROCredentials", "[BROWSER_AZURE] Obtaining ZURO credentials using browser Azure AD");
    return CachedCredentials([this] {
        Zuro::Auth::ZUROCredentials fresh;
        if (Settings().GetAsBool("browser_azure_cache")) {
            const auto& names = SignInConstants::kBrowserAzureAdCacheKeySettings;
            fresh = GetZUROCredentialsWithFileCache({names.begin(), names.end()},
                                                    std::string(SignInConstants::kAzureCacheName));
        } else {
            fresh = GetZUROCredentialsWithSaml(GetSamlAssertion());
        }
        LOG_DEBUG("GetZUROCredentials", "[BROWSER_AZURE] Successfully obtained ZURO credentials using browser Azure AD");
        return fresh;
    });
}

std::string BrowserAzureAdCredentialsProvider::GetSamlAssertion() {
    constexpr const char* kFunction = "BrowserAzureAdCredentialsProvider::GetSamlAssertion";
    LOG_INFO(kFunction, "[BROWSER_AZURE] Starting browser-based Azure AD authentication flow");
    const std::string tenant = Settings().GetAsString("idp_tenant");
    const auto [code, verifier] = RunIdentityProviderStep(
        StepAt("Browser Azure AD authorization", AzureEndpoint(tenant, "authorize").GetURIString()), [&] {
            auto answer = RequestAuthorizationCode();
            if (answer.first.empty()) {
                LOG_ERROR(kFunction, "[BROWSER_AZURE] Failed to obtain authorization code from browser");
                ThrowSqlException(std::string(SignInConstants::kAuthorizationCodeFailureMessage), "HY000");
            }
            return answer;
        });
    return RunIdentityProviderStep(
        StepAt("Browser Azure AD token request", AzureEndpoint(tenant, "token").GetURIString()),
        // Named, as clang 14 (the fuzz build) captures no structured binding.
        [&, &code = code, &verifier = verifier] {
            StepSecrets().Hold(code);
            StepSecrets().Hold(verifier);
            const std::string token = RequestAccessToken(code, verifier);
            StepSecrets().Hold(token);
            if (token.empty()) {
                LOG_ERROR(kFunction, "[BROWSER_AZURE] Failed to obtain access token from Azure AD");
                ThrowSqlException(std::string(SignInConstants::kAccessTokenFailureMessage), "HY000");
            }
            LOG_INFO(kFunction, "[BROWSER_AZURE] Successfully obtained SAML assertion from browser Azure AD");
            LOG_DEBUG(kFunction, "[BROWSER_AZURE] Converting access token to SAML assertion");
            std::string response = SamlResponseFromAzureToken(token);
            LOG_DEBUG(kFunction, "[BROWSER_AZURE] SAML assertion generated successfully");
            return response;
        });
}

std::pair<std::string, std::string> BrowserAzureAdCredentialsProvider::RequestAuthorizationCode() {
    constexpr const char* kFunction = "RequestAuthorizationCode";
    LOG_INFO(kFunction, "[BROWSER_AZURE] Starting browser-based authorization flow");
    const std::string state = GenerateState();
    std::string verifier;
    std::string challenge;
    try {
        verifier = GenerateCodeVerifier();
        challenge = GenerateCodeChallenge(verifier);
    } catch (const std::exception& error) {
        LOG_ERROR(kFunction,
                  lumara::log_part::Concat("[BROWSER_AZURE] Failed to generate PKCE parameters: ", error.what()));
        ThrowSqlException("Failed to generate PKCE parameters", "HY000");
    }
    LOG_DEBUG(kFunction, "[BROWSER_AZURE] Successfully generated PKCE parameters");
    // The system chooses the port: the redirect address tells Azure AD which one.
    const SignInWait wait(std::chrono::seconds(std::stoi(Settings().GetAsString("timeout"))), "the browser sign-in");
    WEBServer server(state, "0", std::to_string(wait.LimitSeconds()));
    server.LaunchServer();
    WaitForServer(server);
    const std::string port = std::to_string(server.GetListenPort());
    SettingsCopy().Set("listen_port", port);

    using Zuro::Utils::StringUtils;
    const std::string url = AzureEndpoint(Settings().GetAsString("idp_tenant"), "authorize").GetURIString() +
                            "?client_id=" + StringUtils::URLEncode(Settings().GetAsString("client_id")) +
                            "&response_type=code&redirect_uri=" + StringUtils::URLEncode(RedirectUri(port)) +
                            "&response_mode=form_post&scope=openid&code_challenge=" +
                            StringUtils::URLEncode(challenge) + "&code_challenge_method=S256&state=" +
                            StringUtils::URLEncode(state);
    LOG_DEBUG(kFunction, "[BROWSER_AZURE] Launching browser for Azure AD authentication");
    BrowserLauncher::LaunchBrowser(url);
    server.Join();
    if (server.IsTimeout()) {
        wait.ThrowIfLoginTimeout();
        LOG_ERROR(kFunction, "[BROWSER_AZURE] Browser authentication timeout exceeded");
        ThrowSqlException("Connection timeout. Please verify the connection settings. " + server.WaitSummary(),
                          "HY000");
    }
    LOG_DEBUG(kFunction, "[BROWSER_AZURE] Authorization code received from browser");
    return {server.GetCode(), verifier};
}

std::string BrowserAzureAdCredentialsProvider::RequestAccessToken(const std::string& code, const std::string& verifier) {
    constexpr const char* kFunction = "RequestAccessToken";
    LOG_NOTHROW(Logger::TRACE, kFunction);
    const ConnectionSettings& settings = Settings();
    const std::string client_id = settings.GetAsString("client_id");
    const std::string body = CreateRequestBody({
        {"grant_type", "authorization_code"},
        {"requested_token_type", kSaml2TokenType},
        {"scope", "openid"},
        {"client_id", client_id},
        {"code", code},
        {"code_verifier", verifier},
        {"redirect_uri", RedirectUri(settings.GetAsString("listen_port"))},
        {"resource", client_id},
    });
    IdentityProviderSession session(settings);
    LOG_DEBUG(kFunction, "[BROWSER_AZURE] Exchanging authorization code for access token");
    const auto response = session.Send(BuildHttpRequestToUri(
        Zuro::Http::HttpMethod::HTTP_POST, AzureEndpoint(settings.GetAsString("idp_tenant"), "token"),
        {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}, {"Accept", "application/json"}}, body));
    return AccessTokenOfAzureTokenAnswer(response->GetResponseCode(), response->GetResponseBody());
}
