#pragma once

#include "sdk/core/forgel/auth/auth_scheme.h"
#include "sdk/core/forgel/auth/zuro_identity.h"

#include <memory>
#include <string>

namespace forgel {

// A scheme over credential identities: the resolver it was given and the signer of its kind.
class CredentialAuthScheme : public AuthScheme<ZuroCredentialIdentityBase> {
public:
    std::shared_ptr<IdentityResolverBase<ZuroCredentialIdentityBase>> identityResolver() override {
        return m_identityResolver;
    }
    std::shared_ptr<ZuroSignerBase<ZuroCredentialIdentityBase>> signer() override { return m_signer; }

protected:
    CredentialAuthScheme(const char* schemeId,
                         std::shared_ptr<IdentityResolverBase<ZuroCredentialIdentityBase>> identityResolver,
                         std::shared_ptr<ZuroSignerBase<ZuroCredentialIdentityBase>> signer)
        : AuthScheme(schemeId), m_identityResolver(std::move(identityResolver)), m_signer(std::move(signer)) {}

private:
    std::shared_ptr<IdentityResolverBase<ZuroCredentialIdentityBase>> m_identityResolver;
    std::shared_ptr<ZuroSignerBase<ZuroCredentialIdentityBase>> m_signer;
};

// SigV4 with the given identity resolver.
class SigV4AuthScheme : public CredentialAuthScheme {
public:
    SigV4AuthScheme(std::shared_ptr<IdentityResolverBase<ZuroCredentialIdentityBase>> identityResolver,
                    const std::string& serviceName, const std::string& region);
};

// SigV4a with the given identity resolver.
class SigV4aAuthScheme : public CredentialAuthScheme {
public:
    SigV4aAuthScheme(std::shared_ptr<IdentityResolverBase<ZuroCredentialIdentityBase>> identityResolver,
                     const std::string& serviceName, const std::string& region);
};

}  // namespace forgel
