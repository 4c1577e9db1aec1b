#pragma once

#include "src/lib/auth/base/credentials_provider.h"
#include "src/lib/auth/browser/oidc_hubra_workflow.h"
#include "src/lib/auth/browser/oidc_idp_auth_code_workflow.h"

#include <memory>
#include <string>

struct TokenCacheEntry;

// Sign-in of the "JWT_TIP" type: the application's JWT (web_identity_token) becomes credentials carrying the
// user's identity through the Hubra workflow.
class JwtTipCredentialsProvider final : public CredentialsProvider {
public:
    // Throws SqlException (HY000) naming the first missing key (web_identity_token, ApplicationRoleQrid,
    // WorkgroupQrid, role_session_name).
    explicit JwtTipCredentialsProvider(const ConnectionSettings& settings);

    Zuro::Auth::ZUROCredentials GetZUROCredentials() override;
    void ValidateConnectionParameters() override;

private:
    OidcHubraWorkflow workflow_;
    std::string web_identity_token_;
};

// Sign-in of the "BrowserOidcTip" type: the user's ID token comes from the customer's OpenID Connect
// identity provider through the browser (or its refresh token), kept in memory and, with JwtTipFileCache "1",
// in the user's cache file, and the Hubra workflow turns it into credentials carrying the user's identity.
// A refused refresh falls back to the browser.
class BrowserOidcTipCredentialsProvider final : public CredentialsProvider {
public:
    // Throws SqlException (HY000) naming the first missing key (client_id, IdpWellKnownConfigurationUrl,
    // ApplicationRoleQrid, WorkgroupQrid, role_session_name).
    explicit BrowserOidcTipCredentialsProvider(const ConnectionSettings& settings);

    Zuro::Auth::ZUROCredentials GetZUROCredentials() override;
    void ValidateConnectionParameters() override;

private:
    std::string GetJwtTokenFromBrowserFlow();
    std::shared_ptr<TokenCacheEntry> GetJwtToken(const std::shared_ptr<TokenCacheEntry>& cached);

    bool file_cache_on_;
    std::unique_ptr<OidcIdpAuthCodeWorkflow> idp_workflow_;
    std::unique_ptr<OidcHubraWorkflow> hubra_workflow_;
    std::shared_ptr<TokenCacheEntry> current_token_;
};
