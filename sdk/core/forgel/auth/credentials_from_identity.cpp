#include "sdk/core/forgel/auth/credentials_from_identity.h"

namespace forgel {

Zuro::Auth::ZUROCredentials credentialsFromIdentity(const ZuroCredentialIdentityBase& identity) {
    std::optional<std::string> sessionToken = identity.sessionToken();
    if (!sessionToken) return Zuro::Auth::ZUROCredentials(identity.accessKeyId(), identity.secretAccessKey());

    Zuro::Auth::ZUROCredentials credentials(identity.accessKeyId(), identity.secretAccessKey(), *sessionToken);
    Zuro::Auth::ScrubString(*sessionToken);
    if (const auto expiration = identity.expiration()) credentials.SetExpiration(*expiration);
    return credentials;
}

}  // namespace forgel
