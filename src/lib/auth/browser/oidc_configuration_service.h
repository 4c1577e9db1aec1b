#pragma once

#include <string>
#include <utility>

class ConnectionSettings;

// The authorization and token endpoints of an OpenID Connect identity provider, read from its discovery
// document (the URL as given) and kept in a credential-cache file for a day, so later connections with the
// same IdpWellKnownConfigurationUrl need no fetch. A cache entry that cannot be read is fetched again.
class OidcConfigurationService {
public:
    // Throws SqlException (HY000) "Invalid IdP configuration URL: <url>" unless the URL is https.
    OidcConfigurationService(std::string discovery_url, const ConnectionSettings& settings);

    // Each fetches once (both endpoints) when not yet known; throws an SqlException (HY000) when the fetch fails,
    // its text after "OIDC discovery at " and the discovery URL.
    std::string GetAuthorizationEndpoint();
    std::string GetTokenEndpoint();

private:
    void FetchEndpoints();
    std::pair<std::string, std::string> FetchEndpointsFromIdPConfig();

    std::string discovery_url_;
    const ConnectionSettings& settings_;
    std::string authorization_endpoint_;
    std::string token_endpoint_;
};
