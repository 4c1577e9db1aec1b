#pragma once

#include "src/lib/auth/saml/saml_credentials_provider.h"

#include <string>
#include <utility>

// Sign-in of the "BrowserAzureAD" type: the user signs in to Azure AD in the system browser; the
// authorization code (with PKCE) comes back by a form post to the loopback callback server on a port the
// system chooses and is redeemed at the tenant's token endpoint for a SAML 2 token. With browser_azure_cache
// on (the default) the credentials are kept in the user's credential-cache file, so later connections skip
// the browser while they last.
class BrowserAzureAdCredentialsProvider final : public SamlCredentialsProvider {
public:
    // Throws SqlException (HY000) naming idp_tenant or client_id when missing; sets the time-out (120 s) in
    // the provider's settings when it is unset.
    explicit BrowserAzureAdCredentialsProvider(const ConnectionSettings& settings);

    Zuro::Auth::ZUROCredentials GetZUROCredentials() override;
    void ValidateConnectionParameters() override;
    std::string GetSamlAssertion() override;

private:
    // (authorization code, code verifier).
    std::pair<std::string, std::string> RequestAuthorizationCode();
    std::string RequestAccessToken(const std::string& code, const std::string& verifier);
};
