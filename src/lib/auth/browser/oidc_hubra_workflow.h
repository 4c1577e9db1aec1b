#pragma once

#include "src/lib/auth/base/sign_in_secrets.h"

#include <cstdint>
#include <string>
#include <vector>

class ConnectionSettings;

namespace Zuro::Auth {
class ZUROCredentials;
}  // namespace Zuro::Auth

// Trusted identity propagation: from a JWT of the customer's identity provider to credentials that carry
// the user's identity context. It assumes the application role with the JWT, finds the customer's Hubra
// application (the CustomerHubraApplicationQrid setting, or a tag of the work group) and its access role (the
// AccessRoleQrid setting, or a tag of the application), obtains a Hubra ID token for the application (kept
// in memory and, with JwtTipFileCache "1", in the user's cache file), and assumes the access role with the
// token's identity context. Used by one provider at a time, under its credentials mutex.
class OidcHubraWorkflow {
public:
    // The workflow reads the settings it is given for the life of the workflow: a provider hands it its own
    // copy, which lives as long as the provider.
    OidcHubraWorkflow(const ConnectionSettings& settings, std::vector<std::string> cache_key_settings);

    Zuro::Auth::ZUROCredentials ObtainCredentials(const std::string& jwt);

    // Tag pages read before a listing gives up: a service that keeps sending pages (or the same page token
    // again) must not hold the connect for ever.
    static constexpr int kMaxTagPages = 100;

private:
    Zuro::Auth::ZUROCredentials AssumeApplicationRoleWithJwt(const std::string& jwt) const;
    std::string GetCustomerApplicationQrid(const Zuro::Auth::ZUROCredentials& application) const;
    std::string GetAccessRoleQrid(const Zuro::Auth::ZUROCredentials& application, const std::string& customer_app) const;
    // (ID token, refresh token) of the Hubra token service, by the refresh grant when a refresh token is given.
    std::pair<std::string, std::string> GetOrRefreshHubraToken(const Zuro::Auth::ZUROCredentials& application,
                                                               const std::string& refresh_token,
                                                               const std::string& client_id,
                                                               const std::string& jwt) const;
    Zuro::Auth::ZUROCredentials GetTokaraIdentityEnhancedCredentials(const Zuro::Auth::ZUROCredentials& application,
                                                                     const std::string& identity_context,
                                                                     const std::string& access_role) const;

    const ConnectionSettings& settings_;
    std::string region_;
    std::string application_role_;
    std::string role_session_name_;
    int32_t duration_;
    std::string customer_application_;
    std::string access_role_;
    std::string workgroup_;
    bool file_cache_on_;
    std::vector<std::string> cache_key_settings_;
    std::string id_token_;
    int64_t id_token_expiry_ = 0;
    // The JWT, the tokens and the keys of the last ObtainCredentials, the kept id token among them.
    SignInSecrets held_;
};
