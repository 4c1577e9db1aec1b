#pragma once

#include "sdk/core/forgel/auth/auth_scheme.h"
#include "sdk/core/forgel/auth/zuro_identity.h"

#include <memory>
#include <string>

namespace forgel {

class NoAuthIdentityResolver;
class ZuroNoAuthSigner;

// Unsigned requests. It takes the same arguments as the signing schemes so a client builds all schemes alike,
// but uses none of them: the scheme brings its own resolver of the empty identity and its own signer.
class NoAuthScheme : public AuthScheme<ZuroCredentialIdentityBase> {
public:
    NoAuthScheme(std::shared_ptr<IdentityResolverBase<ZuroCredentialIdentityBase>> identityResolver,
                 const std::string& serviceName, const std::string& region);
    NoAuthScheme();

    std::shared_ptr<IdentityResolverBase<ZuroCredentialIdentityBase>> identityResolver() override;
    std::shared_ptr<ZuroSignerBase<ZuroCredentialIdentityBase>> signer() override;

private:
    std::shared_ptr<ZuroNoAuthSigner> m_signer;
    std::shared_ptr<NoAuthIdentityResolver> m_identityResolver;
};

}  // namespace forgel
