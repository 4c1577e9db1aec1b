#pragma once

#include "src/lib/auth/browser/avenor_auth_code_workflow.h"
#include "src/lib/auth/base/credentials_provider.h"

#include <memory>
#include <string>
#include <vector>

struct TokenCacheEntry;

// The portal access token of a browser sign-in, kept between renewals: in memory, or with the disk cache
// on in the user's credential-cache file (so that later connections and processes reuse it). A token with
// less than 180 seconds left is renewed with its refresh token; a refused refresh, or none, runs the browser
// sign-in.
class AvenorOidcAuthCodeFlow {
public:
    AvenorOidcAuthCodeFlow(const ConnectionSettings& settings, std::vector<std::string> cache_key_settings,
                           std::string cache_name, bool disk_cache, std::vector<std::string> scopes = {});

    std::string GetAvenorAccessToken();
    Zuro::Auth::ZUROCredentials ObtainCredentials(const std::string& access_token);
    // After a service refused the token of the last GetAvenorAccessToken: drops it, in memory and in the
    // cache file, so that the next call signs in through the browser. Returns whether that sign-in is worth
    // one more try, which it is not when the refused token had itself come from a browser sign-in of this
    // flow (then the token is kept and nothing is dropped).
    bool ForgetRefusedToken();

private:
    std::shared_ptr<TokenCacheEntry> ResolveToken(const std::shared_ptr<TokenCacheEntry>& candidate);
    std::shared_ptr<TokenCacheEntry> SignInThroughBrowser();

    const ConnectionSettings& settings_;
    std::vector<std::string> cache_key_settings_;
    std::string cache_name_;
    bool disk_cache_;
    ZuroAvenorAuthCodeWorkflow workflow_;
    std::shared_ptr<TokenCacheEntry> current_;
    bool current_from_browser_ = false;
    std::string token_refused_after_sign_in_;
};

// Sign-in of the "BrowserAvenorOIDC" type: the portal's browser sign-in gives an access token, which the
// portal trades for the role credentials of avenor_oidc_account_id and avenor_oidc_role_name.
class BrowserAvenorOIDCCredentialsProvider final : public CredentialsProvider {
public:
    // Throws SqlException (HY000) naming the first missing key (avenor_oidc_region, avenor_oidc_start_url,
    // avenor_oidc_account_id, avenor_oidc_role_name), and the workflow's errors for bad addresses.
    explicit BrowserAvenorOIDCCredentialsProvider(const ConnectionSettings& settings);

    Zuro::Auth::ZUROCredentials GetZUROCredentials() override;
    void ValidateConnectionParameters() override;

private:
    std::unique_ptr<AvenorOidcAuthCodeFlow> flow_;
};
