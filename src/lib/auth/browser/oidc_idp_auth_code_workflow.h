#pragma once

#include "src/lib/auth/base/sign_in_secrets.h"
#include "src/lib/auth/browser/oidc_configuration_service.h"

#include <map>
#include <memory>
#include <string>
#include <utility>

class ConnectionSettings;
struct TokenCacheEntry;

// The OAuth 2.0 authorization-code grant with PKCE (S256) at a customer's OpenID Connect identity provider,
// through the system browser: the loopback callback server listens first, the browser opens the provider's
// authorization endpoint, and the code that comes back to http://localhost:<listen_port>/lumara is redeemed
// at the token endpoint for the ID token and its refresh token. Endpoints come from the provider's discovery
// document. One workflow serves one sign-in at a time.
class OidcIdpAuthCodeWorkflow {
public:
    OidcIdpAuthCodeWorkflow(const ConnectionSettings& settings, const std::string& well_known_url);

    // The browser sign-in.
    std::shared_ptr<TokenCacheEntry> FetchToken();
    // A new ID token by the refresh grant, checked for this client; throws "Invalid IdP id token received from
    // refresh" when it does not hold.
    std::shared_ptr<TokenCacheEntry> RefreshToken(const std::string& refresh_token);

private:
    std::pair<std::string, std::string> GetAuthCodeFromIdP(const std::string& client_id, const std::string& port);
    // The browser's round trip to the authorization endpoint: (code, verifier).
    std::pair<std::string, std::string> AuthorizeInBrowser(const std::string& endpoint, const std::string& client_id,
                                                           const std::string& port);
    // (ID token, refresh token) for the form fields, sent in the order of their names.
    std::pair<std::string, std::string> SendTokenRequest(const std::string& token_endpoint,
                                                         const std::map<std::string, std::string>& fields);

    const ConnectionSettings& settings_;
    OidcConfigurationService configuration_;
    // The code, verifier and tokens of the last FetchToken or RefreshToken.
    SignInSecrets held_;
};
