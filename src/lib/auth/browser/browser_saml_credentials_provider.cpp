#include "src/lib/auth/browser/browser_saml_credentials_provider.h"

#include "sdk/core/http/uri.h"
#include "src/lib/auth/base/authentication_type.h"
#include "src/lib/auth/base/login_timeout.h"
#include "src/lib/auth/idp_http/browser_launcher.h"
#include "src/lib/auth/idp_http/identity_provider_step.h"
#include "src/lib/auth/base/connection_parameter_validation.h"
#include "src/lib/auth/idp_http/callback_web_server.h"
#include "src/lib/auth/idp_http/sign_in_utilities.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"


void EraseLineFeeds(std::string& text) {
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n")) text.erase(at, 2);
    LOG_TRACE("EraseLineFeeds", "[BROWSER_SAML] Cleaned line feeds from SAML response");
}

BrowserSamlCredentialsProvider::BrowserSamlCredentialsProvider(const ConnectionSettings& settings)
    : SamlCredentialsProvider(settings) {
    LOG_INFO("BrowserSamlCredentialsProvider", "[BROWSER_SAML] Setting up browser-based SAML authentication");
    ValidateConnectionParameters();
    timeout_ = Settings().GetAsString("timeout");
    listen_port_ = Settings().GetAsString("listen_port");
}

void BrowserSamlCredentialsProvider::ValidateConnectionParameters() {
    constexpr const char* kFunction = "ValidateConnectionParameters";
    LOG_DEBUG(kFunction, "[BROWSER_SAML] Validating browser SAML connection parameters");
    if (const auto missing = FindMissingParameterOfType(Settings(), AuthenticationType::kBrowserSaml)) {
        LOG_ERROR(kFunction,
                  lumara::log_part::Concat("[BROWSER_SAML] Connection parameter validation failed: ", *missing));
        ThrowSqlException(*missing, "HY000");
    }
    ConnectionSettings& settings = SettingsCopy();
    if (settings.IsUnset("timeout")) {
        settings.Set("timeout", "120");
        LOG_TRACE(kFunction, "[BROWSER_SAML] Default timeout set: 120");
    }
    if (settings.IsUnset("listen_port")) {
        settings.Set("listen_port", "7890");
        LOG_TRACE(kFunction, "[BROWSER_SAML] Default listen port set: 7890");
    }
    LOG_DEBUG(kFunction, "[BROWSER_SAML] Connection parameters validated successfully");
}

std::string BrowserSamlCredentialsProvider::GetSamlAssertion() {
    constexpr const char* kFunction = "BrowserSamlCredentialsProvider::GetSamlAssertion";
    LOG_INFO(kFunction, "[BROWSER_SAML] Starting browser-based SAML authentication flow");
    const std::string login_url = Settings().GetAsString("login_url");
    std::string response = RunIdentityProviderStep(StepAt("Browser SAML sign-in", login_url), [&] {
        const std::string state = GenerateState();
        LOG_DEBUG(kFunction, lumara::log_part::Concat("[BROWSER_SAML] Configuring web server - port: ", listen_port_,
                                                      ", timeout: ", timeout_, "s"));
        const SignInWait wait(std::chrono::seconds(std::stoi(timeout_)), "the browser sign-in");
        WEBServer server(state, listen_port_, std::to_string(wait.LimitSeconds()), wait.LoginTimeoutMessage());
        server.LaunchServer();
        WaitForServer(server);
        LOG_DEBUG(kFunction, "[BROWSER_SAML] Local web server started and listening for SAML response");

        Zuro::Http::URI uri(login_url);
        if (uri.GetAuthority().empty()) {
            LOG_ERROR(kFunction, lumara::log_part::Concat("[BROWSER_SAML] Invalid login URL: ", login_url));
            ThrowSqlException("Invalid login URL", "HY000");
        }
        uri.AddQueryStringParameter("RelayState", state);
        LOG_DEBUG(kFunction, "[BROWSER_SAML] Launching browser for SAML authentication");
        BrowserLauncher::LaunchBrowser(uri.GetURIString());
        server.Join();
        if (server.IsTimeout()) {
            wait.ThrowIfLoginTimeout();
            LOG_ERROR(kFunction, "[BROWSER_SAML] Browser authentication timeout exceeded");
            ThrowSqlException("Connection timeout. Please verify the connection settings. " + server.WaitSummary(),
                              "HY000");
        }
        std::string answer = server.GetSamlResponse();
        if (answer.empty()) {
            LOG_ERROR(kFunction, "[BROWSER_SAML] Failed to receive SAML assertion");
            ThrowSqlException("Failed to receive SAML assertion", "HY000");
        }
        return answer;
    });
    EraseLineFeeds(response);
    LOG_INFO(kFunction, "[BROWSER_SAML] Successfully obtained SAML assertion from browser");
    return response;
}
