#pragma once

#include "src/lib/auth/lorvik/lorvik_credentials_provider.h"
#include "src/lib/auth/lorvik/lorvik_redeem_token_client.h"

#include <functional>
#include <memory>
#include <string>

class AvenorOidcAuthCodeFlow;

// The "LorvikBrowserHubra" sign-in: the studio user signs in to the portal in the browser (scope
// "meridel:domain:access"); the portal's access token is redeemed for the credentials of the domain's
// execution role, which find the project's Lumara connection, whose credentials sign the connection's calls.
// The portal token outlives a renewal (in memory, or with avenor_oidc_cache in its own cache file); with
// LorvikCredentialsCache the connection credentials are kept in a file that only the same token reopens.
class LorvikBrowserHubraCredentialsProvider final : public LorvikCredentialsProviderBase {
public:
    using RedeemClientFactory = std::function<std::unique_ptr<AvenorRedeemTokenClient>()>;
    using AccessTokenSource = std::function<std::string()>;

    // Throws SqlException (HY000) naming the first missing key (avenor_oidc_start_url, avenor_oidc_region,
    // LorvikDomainId, LorvikDomainRegion, LorvikProjectId), for an endpoint override that is not an https URL,
    // and the portal workflow's errors for its own settings.
    explicit LorvikBrowserHubraCredentialsProvider(const ConnectionSettings& settings);
    ~LorvikBrowserHubraCredentialsProvider() override;

    Zuro::Auth::ZUROCredentials GetZUROCredentials() override;
    void ValidateConnectionParameters() override;

    // Redeems the token, then looks the connection up with the domain credentials.
    Zuro::Auth::ZUROCredentials FetchConnectionCredentials(const std::string& access_token);

    // Substitution points; the constructor installs the portal sign-in and the redeem call.
    void SetRedeemClientFactory(RedeemClientFactory factory) { redeem_client_factory_ = std::move(factory); }
    void SetAccessTokenSource(AccessTokenSource source) { access_token_source_ = std::move(source); }

private:
    // The connection credentials for this portal token, through the credentials cache file when it is on.
    Zuro::Auth::ZUROCredentials RenewWithToken(const std::string& access_token);

    std::unique_ptr<AvenorOidcAuthCodeFlow> flow_;
    RedeemClientFactory redeem_client_factory_;
    AccessTokenSource access_token_source_;
    // Whom the lookup under way is for: the portal token, hashed. The domain keys a redeem hands out are new
    // at every sign-in, so keyed by them a cached connection id would never serve the next connection.
    std::string lookup_caller_key_;
};
