#include "src/lib/auth/browser/jwt_tip_credentials_provider.h"

#include "src/lib/auth/base/authentication_type.h"
#include "src/lib/auth/base/connection_parameter_validation.h"
#include "src/lib/auth/caches/file_cache.h"
#include "src/lib/auth/base/sign_in_constants.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"


namespace {

constexpr auto kExpiryMargin = std::chrono::seconds(180);
constexpr const char* kIdpTokenCacheName = "_oidc_idp";

template <std::size_t N>
std::vector<std::string> Names(const std::array<const char*, N>& names) {
    return {names.begin(), names.end()};
}

void CheckRequired(const ConnectionSettings& settings, AuthenticationType type) {
    if (const auto missing = FindMissingParameterOfType(settings, type)) {
        LOG_ERROR("ValidateConnectionParameters", "Validation of connection parameters failed");
        ThrowSqlException(*missing, "HY000");
    }
}

}  // namespace

JwtTipCredentialsProvider::JwtTipCredentialsProvider(const ConnectionSettings& settings)
    : CredentialsProvider(settings),
      // The workflow reads the provider's copy, which lives as long as it does; the connection's settings
      // may go first.
      workflow_(Settings(), Names(SignInConstants::kJwtTipCacheKeySettings)) {
    ValidateConnectionParameters();
    web_identity_token_ = Settings().GetAsString("web_identity_token");
    LOG_DEBUG("JwtTipCredentialsProvider", "JWT TIP credentials provider initialized successfully");
}

void JwtTipCredentialsProvider::ValidateConnectionParameters() {
    CheckRequired(Settings(), AuthenticationType::kJwtTip);
}

Zuro::Auth::ZUROCredentials JwtTipCredentialsProvider::GetZUROCredentials() {
    return CachedCredentials([this] { return workflow_.ObtainCredentials(web_identity_token_); });
}

BrowserOidcTipCredentialsProvider::BrowserOidcTipCredentialsProvider(const ConnectionSettings& settings)
    : CredentialsProvider(settings) {
    LOG_INFO("BrowserOidcTipCredentialsProvider",
             "Initializing Browser OIDC Trusted Identity Propagation credentials provider");
    ValidateConnectionParameters();
    file_cache_on_ = Settings().GetAsString("JwtTipFileCache") == "1";
    idp_workflow_ =
        std::make_unique<OidcIdpAuthCodeWorkflow>(Settings(), Settings().GetAsString("IdpWellKnownConfigurationUrl"));
    hubra_workflow_ =
        std::make_unique<OidcHubraWorkflow>(Settings(), Names(SignInConstants::kBrowserOidcTipCacheKeySettings));
    LOG_DEBUG("BrowserOidcTipCredentialsProvider", "Browser OIDC TIP credentials provider initialized successfully");
}

void BrowserOidcTipCredentialsProvider::ValidateConnectionParameters() {
    CheckRequired(Settings(), AuthenticationType::kBrowserOidcTip);
}

Zuro::Auth::ZUROCredentials BrowserOidcTipCredentialsProvider::GetZUROCredentials() {
    return CachedCredentials([this] { return hubra_workflow_->ObtainCredentials(GetJwtTokenFromBrowserFlow()); });
}

std::string BrowserOidcTipCredentialsProvider::GetJwtTokenFromBrowserFlow() {
    if (file_cache_on_) {
        LOG_INFO("GetJwtTokenFromBrowserFlow", "Trying to fetch web identity token from the Identity Provider with caching.");
        FileCache cache(Settings(), Names(SignInConstants::kBrowserOidcTipCacheKeySettings), kIdpTokenCacheName);
        current_token_ = GetJwtToken(cache.GetTokenEntry());
        cache.PutTokenEntry(current_token_);
    } else {
        LOG_INFO("GetJwtTokenFromBrowserFlow",
                 "Trying to fetch web identity token from the Identity Provider without caching.");
        current_token_ = GetJwtToken(current_token_);
    }
    StepSecrets().Hold(current_token_->token);
    StepSecrets().Hold(current_token_->refreshToken);
    return current_token_->token;
}

std::shared_ptr<TokenCacheEntry> BrowserOidcTipCredentialsProvider::GetJwtToken(
    const std::shared_ptr<TokenCacheEntry>& cached) {
    constexpr const char* kFunction = "GetJwtToken";
    if (!cached) {
        LOG_DEBUG(kFunction, "No web identity token found, trying to fetch a fresh web identity token.");
        return idp_workflow_->FetchToken();
    }
    if (cached->expiration >= std::chrono::system_clock::now() + kExpiryMargin) {
        LOG_DEBUG(kFunction, "web identity token found.");
        return cached;
    }
    if (cached->refreshToken.empty()) {
        LOG_INFO(kFunction,
                 "refresh token not found. Scope parameter is missing the scope for refresh token or the Identity "
                 "Provider settings do not grant refresh token grant.");
        return idp_workflow_->FetchToken();
    }
    LOG_DEBUG(kFunction, "The web identity token is either expired or about to expire, refreshing it.");
    try {
        return idp_workflow_->RefreshToken(cached->refreshToken);
    } catch (const std::exception& error) {
        LOG_WARN(kFunction,
                 lumara::log_part::Concat(
                     "Failed to refresh the web identity token. Trying to fetch the token with browser flow:",
                     error.what()));
        return idp_workflow_->FetchToken();
    }
}
