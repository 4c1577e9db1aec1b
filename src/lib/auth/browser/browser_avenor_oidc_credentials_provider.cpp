/*
 * Keeps a portal access token usable and trades it for role credentials, opening the browser only
 * when a kept or refreshed token will not do. A request for credentials first resolves a token,
 * then hands it to the workflow for the trade. If the portal refuses that token, the flow decides
 * whether to drop it, and both steps run once more. That decision rests on what the last
 * GetAvenorAccessToken recorded, so ForgetRefusedToken has to come after it.
 */
#include "src/lib/auth/browser/browser_avenor_oidc_credentials_provider.h"

#include "sdk/core/auth/zuro_credentials.h"
#include "src/lib/auth/base/authentication_type.h"
#include "src/lib/auth/browser/avenor_token_refused.h"
#include "src/lib/auth/base/connection_parameter_validation.h"
#include "src/lib/auth/caches/file_cache.h"
#include "src/lib/auth/base/sign_in_constants.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"


namespace {

// A token with 200 seconds left is used as it is, while one with 100 seconds left is renewed
// first.
constexpr auto kRenewalMargin = std::chrono::seconds(180);

}  // namespace

// Holds the settings by reference, so they must outlive the flow. The workflow is built in the
// initializer list, and its errors for bad addresses leave through this constructor.
AvenorOidcAuthCodeFlow::AvenorOidcAuthCodeFlow(const ConnectionSettings& settings,
                                               std::vector<std::string> cache_key_settings, std::string cache_name,
                                               bool disk_cache, std::vector<std::string> scopes)
    : settings_(settings),
      cache_key_settings_(std::move(cache_key_settings)),
      cache_name_(std::move(cache_name)),
      disk_cache_(disk_cache),
      workflow_(settings, std::move(scopes)) {
    LOG_INFO("AvenorOidcAuthCodeFlow",
             lumara::log_part::Concat("[AVENOR_OIDC_FLOW] Initialized disk_cache=", (disk_cache_ ? "true" : "false")));
}

std::shared_ptr<TokenCacheEntry> AvenorOidcAuthCodeFlow::ResolveToken(const std::shared_ptr<TokenCacheEntry>& candidate) {
    constexpr const char* kFunction = "ResolveToken";
    if (!candidate) {
        LOG_DEBUG(kFunction, "[AVENOR_OIDC_FLOW] No token in cache, running browser flow");
        return SignInThroughBrowser();
    }
    // Exactly 180 seconds left still counts as valid. The browser flag stays false on this path,
    // which marks the token as a kept one.
    if (candidate->expiration >= std::chrono::system_clock::now() + kRenewalMargin) {
        LOG_DEBUG(kFunction, "[AVENOR_OIDC_FLOW] Valid token found in cache");
        return candidate;
    }
    // The blank entry that ForgetRefusedToken writes to the cache file also ends up here.
    if (candidate->refreshToken.empty()) {
        LOG_INFO(kFunction, "[AVENOR_OIDC_FLOW] Token expired, no refresh token, running browser flow");
        return SignInThroughBrowser();
    }
    LOG_DEBUG(kFunction, "[AVENOR_OIDC_FLOW] Token expired, attempting refresh");
    try {
        // The client id and secret come from the entry, because each browser sign-in registers its
        // own client and the refresh token belongs to that one.
        auto refreshed = workflow_.RefreshToken(candidate->refreshToken, candidate->clientId, candidate->clientSecret);
        LOG_INFO(kFunction, "[AVENOR_OIDC_FLOW] Successfully refreshed Avenor token");
        return refreshed;
    } catch (const std::exception& error) {
        // The reason for a failed refresh goes to the log only; what the caller may see is an
        // error of the browser sign-in, which nothing here catches.
        LOG_WARN(kFunction, lumara::log_part::Concat("[AVENOR_OIDC_FLOW] Refresh failed: ", error.what()));
        LOG_INFO(kFunction, "[AVENOR_OIDC_FLOW] Falling back to browser flow");
        return SignInThroughBrowser();
    }
}

// Both the missing-token and failed-refresh paths come through here, so the flag is set for each
// browser sign-in of the flow.
std::shared_ptr<TokenCacheEntry> AvenorOidcAuthCodeFlow::SignInThroughBrowser() {
    current_from_browser_ = true;
    return workflow_.FetchToken();
}

bool AvenorOidcAuthCodeFlow::ForgetRefusedToken() {
    if (!current_) return false;
    // A token refused right after its own sign-in says nothing about a stale token: it is kept, and its
    // refusal stays the error when it is used again, so that no call ever opens the browser twice.
    if (current_from_browser_ || current_->token == token_refused_after_sign_in_) {
        // Kept as text because the flag is cleared by the next GetAvenorAccessToken: if that call
        // finds the same token again, this comparison still recognises it and returns false.
        token_refused_after_sign_in_ = current_->token;
        return false;
    }
    LOG_INFO("ForgetRefusedToken", "[AVENOR_OIDC_FLOW] The kept Avenor token was refused, dropping it");
    current_.reset();
    // Clearing the memory copy is not enough with the disk cache on, since the next call takes its
    // candidate from the file.
    if (disk_cache_) {
        // An entry without token, refresh token or time left: the next call reads it as spent and signs in.
        FileCache(settings_, cache_key_settings_, cache_name_).PutTokenEntry(std::make_shared<TokenCacheEntry>());
    }
    return true;
}

std::string AvenorOidcAuthCodeFlow::GetAvenorAccessToken() {
    // Cleared before each resolve, so it speaks for this call alone. A refreshed token leaves it
    // false and may therefore be dropped if refused.
    current_from_browser_ = false;
    if (disk_cache_) {
        LOG_INFO("GetAvenorAccessToken", "[AVENOR_OIDC_FLOW] Fetching Avenor access token with disk caching");
        FileCache cache(settings_, cache_key_settings_, cache_name_);
        // The file's entry is the candidate here, not the one in memory, so a token renewed by
        // another process is picked up. The result still goes to current_, which
        // ForgetRefusedToken reads.
        current_ = ResolveToken(cache.GetTokenEntry());
        // A null or empty result is not written, so it cannot replace the entry on disk; the
        // checks below turn it into an error.
        if (current_ && !current_->token.empty()) {
            cache.PutTokenEntry(current_);
            LOG_DEBUG("GetAvenorAccessToken", "[AVENOR_OIDC_FLOW] Token cached to disk");
        }
    } else {
        LOG_INFO("GetAvenorAccessToken", "[AVENOR_OIDC_FLOW] Fetching Avenor access token without disk caching");
        // If the resolve throws, the assignment does not happen and the old entry stays, with its
        // refresh token, for the next call.
        current_ = ResolveToken(current_);
    }
    if (!current_) ThrowSqlException("Failed to obtain Avenor token, authentication flow returned null", "HY000");
    if (current_->token.empty()) ThrowSqlException("Avenor token is empty, authentication failed", "HY000");
    return current_->token;
}

Zuro::Auth::ZUROCredentials AvenorOidcAuthCodeFlow::ObtainCredentials(const std::string& access_token) {
    return workflow_.ObtainCredentials(access_token);
}

BrowserAvenorOIDCCredentialsProvider::BrowserAvenorOIDCCredentialsProvider(const ConnectionSettings& settings)
    : CredentialsProvider(settings) {
    LOG_INFO("BrowserAvenorOIDCCredentialsProvider",
             "[BROWSER_AVENOR_OIDC] Initializing Browser Avenor OIDC credentials provider");
    // Runs before the flow is built, so a missing key is reported by name before the workflow
    // reads the settings. The class is final, so this virtual call cannot miss an override.
    ValidateConnectionParameters();
    const auto& names = SignInConstants::kBrowserAvenorOidcCacheKeySettings;
    // No scopes are passed, which leaves the choice to the default scope and avenor_oidc_scopes.
    flow_ = std::make_unique<AvenorOidcAuthCodeFlow>(Settings(), std::vector<std::string>(names.begin(), names.end()),
                                                     std::string(SignInConstants::kBrowserAvenorOidcCacheName),
                                                     Settings().GetAsBool("avenor_oidc_cache"));
    LOG_INFO("BrowserAvenorOIDCCredentialsProvider",
             "[BROWSER_AVENOR_OIDC] Browser Avenor OIDC credentials provider initialized successfully");
}

void BrowserAvenorOIDCCredentialsProvider::ValidateConnectionParameters() {
    LOG_TRACE("ValidateConnectionParameters", "[BROWSER_AVENOR_OIDC] Validating browser Avenor OIDC connection parameters");
    if (const auto missing = FindMissingParameterOfType(Settings(), AuthenticationType::kBrowserAvenorOidc)) {
        LOG_ERROR("ValidateConnectionParameters",
                  lumara::log_part::Concat("[BROWSER_AVENOR_OIDC] Connection parameter validation failed: ", *missing));
        ThrowSqlException(*missing, "HY000");
    }
    LOG_TRACE("ValidateConnectionParameters",
              "[BROWSER_AVENOR_OIDC] Connection parameters validated successfully");
}

Zuro::Auth::ZUROCredentials BrowserAvenorOIDCCredentialsProvider::GetZUROCredentials() {
    // Captured by reference and set when the callback runs, which tells new credentials from
    // cached ones in the log below.
    bool signed_in = false;
    Zuro::Auth::ZUROCredentials credentials = CachedCredentials([this, &signed_in] {
        signed_in = true;
        LOG_DEBUG("GetZUROCredentials",
                  "[BROWSER_AVENOR_OIDC] Credentials empty or expiring soon, obtaining new credentials");
        Zuro::Auth::ZUROCredentials fresh;
        try {
            fresh = flow_->ObtainCredentials(flow_->GetAvenorAccessToken());
        } catch (const AvenorTokenRefusedError&) {
            // As for the studio sign-in: one new browser sign-in for a kept token the portal refuses.
            if (!flow_->ForgetRefusedToken()) throw;
            LOG_INFO("GetZUROCredentials", "[BROWSER_AVENOR_OIDC] Kept Avenor token refused, signing in again");
            // Stands outside the try block: a second refusal is not caught, which limits one
            // request to two trades.
            fresh = flow_->ObtainCredentials(flow_->GetAvenorAccessToken());
        }
        LOG_INFO("GetZUROCredentials", "[BROWSER_AVENOR_OIDC] Successfully obtained ZURO credentials");
        return fresh;
    });
    if (!signed_in) LOG_DEBUG("GetZUROCredentials", "[BROWSER_AVENOR_OIDC] Using cached ZURO credentials");
    return credentials;
}
