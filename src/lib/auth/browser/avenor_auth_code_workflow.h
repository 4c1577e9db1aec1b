#pragma once

#include "src/lib/auth/base/sign_in_secrets.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class ConnectionSettings;
struct TokenCacheEntry;

namespace Zuro::Auth {
class ZUROCredentials;
}  // namespace Zuro::Auth

namespace Zuro::AvenorOIDC {
class AvenorOIDCClient;
}  // namespace Zuro::AvenorOIDC

namespace Zuro::Avenor {
class AvenorClient;
}  // namespace Zuro::Avenor

// The single-sign-on portal's authorization-code grant with PKCE through the system browser: a public OAuth
// client is registered for each sign-in, the loopback callback server (http://127.0.0.1:<listen_port>/oauth/
// callback) listens before the browser opens the portal's authorization page, and the code is redeemed with
// the verifier by CreateToken; the access token is renewed with its refresh token and traded for an
// account's role credentials by GetRoleCredentials. Settings are read and checked once, at construction.
class ZuroAvenorAuthCodeWorkflow {
public:
    // `scopes` replaces the default scope and avenor_oidc_scopes when not empty. Throws
    // SqlException (HY000) for a start URL or endpoint override that is not an https address, and when no
    // portal endpoint is known for the region.
    ZuroAvenorAuthCodeWorkflow(const ConnectionSettings& settings, std::vector<std::string> scopes = {});
    ~ZuroAvenorAuthCodeWorkflow();

    std::shared_ptr<TokenCacheEntry> FetchToken();
    std::shared_ptr<TokenCacheEntry> RefreshToken(const std::string& refresh_token, const std::string& client_id,
                                                  const std::string& client_secret);
    Zuro::Auth::ZUROCredentials ObtainCredentials(const std::string& access_token);

private:
    std::pair<std::string, std::string> RegisterClient();
    // The browser's round trip to the authorization page: the code the callback brought.
    std::string AuthorizeInBrowser(const std::string& client_id, const std::string& challenge,
                                   const std::string& state);
    std::string BuildAuthorizationUrl(const std::string& client_id, const std::string& challenge,
                                      const std::string& state) const;
    std::shared_ptr<TokenCacheEntry> ExchangeCodeForToken(const std::string& client_id, const std::string& client_secret,
                                                          const std::string& code, const std::string& verifier);
    // The name of the role-credentials step in the errors it throws.
    std::string RoleCredentialsStep() const;
    Zuro::AvenorOIDC::AvenorOIDCClient& OidcClient();
    Zuro::Avenor::AvenorClient& PortalClient();

    const ConnectionSettings& settings_;
    std::unique_ptr<Zuro::AvenorOIDC::AvenorOIDCClient> oidc_client_;
    std::unique_ptr<Zuro::Avenor::AvenorClient> portal_client_;
    std::string listen_port_;
    std::string redirect_uri_;
    std::string account_id_;
    std::string region_;
    // The portal's OIDC service, and its authorization page below it.
    std::string oidc_endpoint_;
    std::string authorization_endpoint_;
    std::string role_name_;
    std::string start_url_;
    std::string timeout_;
    std::vector<std::string> scopes_;
    // The registered client's secret, the code and verifier, and the tokens of the last FetchToken or
    // RefreshToken, with the access tokens traded since.
    SignInSecrets held_;
};
