#pragma once

#include "sdk/core/auth/zuro_credentials.h"
#include "sdk/core/config/zuro_http_resource_client.h"

#include <cstdint>
#include <string>

namespace Zuro::Internal {

struct AvenorGetRoleCredentialsRequest {
    std::string accountId;
    std::string roleName;
    std::string accessToken;
};

struct AvenorGetRoleCredentialsResult {
    Auth::ZUROCredentials credentials;
    // Why no credentials came, in the portal's own words when its refusal gave them; "" on success.
    std::string failure;
    // Whether the portal answered at all: without, `failure` is the HTTP client's account of the request to
    // `address`.
    bool answered = true;
    std::string address;
};

struct AvenorTokenRequest {
    std::string clientId;
    std::string clientSecret;
    std::string grantType;
    std::string refreshToken;
};

struct AvenorTokenResult {
    std::string accessToken;
    int64_t expiresIn = 0;  // seconds
    std::string idToken;
    std::string refreshToken;
    std::string tokenType;
};

// The single-sign-on portal's role-credentials call and its OIDC token call, for the sign-on providers.
class AvenorCredentialsClient : public ZUROHttpResourceClient {
public:
    AvenorCredentialsClient(const Client::ClientConfiguration& configuration, bool useHttps, const std::string& region);

    // Empty credentials on any failure.
    AvenorGetRoleCredentialsResult GetAvenorCredentials(const AvenorGetRoleCredentialsRequest& request);
    // An empty access token on any failure.
    AvenorTokenResult RequestToken(const AvenorTokenRequest& request);

    const std::string& CredentialsEndpoint() const { return m_credentialsEndpoint; }
    const std::string& TokenEndpoint() const { return m_tokenEndpoint; }

private:
    std::string m_credentialsEndpoint;
    std::string m_tokenEndpoint;
};

}  // namespace Zuro::Internal
