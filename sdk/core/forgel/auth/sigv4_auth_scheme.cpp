#include "sdk/core/forgel/auth/sigv4_auth_scheme.h"

#include "sdk/core/forgel/auth/auth_scheme_option.h"
#include "sdk/core/forgel/auth/zuro_sigv4_signer.h"
#include "sdk/core/forgel/auth/zuro_sigv4a_signer.h"

namespace forgel {

SigV4AuthScheme::SigV4AuthScheme(std::shared_ptr<IdentityResolverBase<ZuroCredentialIdentityBase>> identityResolver,
                                 const std::string& serviceName, const std::string& region)
    : CredentialAuthScheme(kSigV4SchemeId, std::move(identityResolver),
                           std::make_shared<ZuroSigV4Signer>(serviceName, region)) {}

SigV4aAuthScheme::SigV4aAuthScheme(std::shared_ptr<IdentityResolverBase<ZuroCredentialIdentityBase>> identityResolver,
                                   const std::string& serviceName, const std::string& region)
    : CredentialAuthScheme(kSigV4aSchemeId, std::move(identityResolver),
                           std::make_shared<ZuroSigV4aSigner>(serviceName, region)) {}

}  // namespace forgel
