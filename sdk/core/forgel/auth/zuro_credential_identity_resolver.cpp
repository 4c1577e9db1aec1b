#include "sdk/core/forgel/auth/zuro_credential_identity_resolver.h"

namespace forgel {

ZuroCredentialIdentityResolver::ResolveIdentityFutureOutcome ZuroCredentialIdentityResolver::MakeIdentity(
    const char* allocationTag, std::string accessKeyId, std::string secretAccessKey,
    std::optional<std::string> sessionToken, std::optional<Zuro::Utils::DateTime> expiration,
    std::optional<std::string> accountId) {
    ZuroCredentialIdentityBase* identity =
        Zuro::New<ZuroCredentialIdentity>(allocationTag, std::move(accessKeyId), std::move(secretAccessKey),
                                          std::move(sessionToken), std::move(expiration), std::move(accountId));
    if (identity == nullptr) {
        return MakeAuthError(Zuro::Client::CoreErrors::AUTH_SCHEME_FAILURE, "Failed to allocate the identity");
    }
    return IdentityPtr(identity);
}

NoAuthIdentityResolver::ResolveIdentityFutureOutcome NoAuthIdentityResolver::fetchIdentity(
    const AuthPropertyBag& identityProperties, const AuthPropertyBag& additionalParameters) {
    (void)identityProperties;
    (void)additionalParameters;
    return MakeIdentity("NoAuthIdentityResolver", std::string(), std::string(), std::nullopt, std::nullopt,
                        std::nullopt);
}

}  // namespace forgel
