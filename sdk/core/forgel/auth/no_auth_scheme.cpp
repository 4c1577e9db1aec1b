#include "sdk/core/forgel/auth/no_auth_scheme.h"

#include "sdk/core/forgel/auth/auth_scheme_option.h"
#include "sdk/core/forgel/auth/zuro_credential_identity_resolver.h"
#include "sdk/core/forgel/auth/zuro_no_auth_signer.h"

namespace forgel {

NoAuthScheme::NoAuthScheme(std::shared_ptr<IdentityResolverBase<ZuroCredentialIdentityBase>> identityResolver,
                           const std::string& serviceName, const std::string& region)
    : NoAuthScheme() {
    (void)identityResolver;
    (void)serviceName;
    (void)region;
}

NoAuthScheme::NoAuthScheme()
    : AuthScheme(kNoAuthSchemeId),
      m_signer(std::make_shared<ZuroNoAuthSigner>()),
      m_identityResolver(std::make_shared<NoAuthIdentityResolver>()) {}

std::shared_ptr<IdentityResolverBase<ZuroCredentialIdentityBase>> NoAuthScheme::identityResolver() {
    return m_identityResolver;
}

std::shared_ptr<ZuroSignerBase<ZuroCredentialIdentityBase>> NoAuthScheme::signer() {
    return m_signer;
}

}  // namespace forgel
