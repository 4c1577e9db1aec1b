#pragma once

#include "sdk/core/forgel/auth/auth_scheme.h"
#include "sdk/core/forgel/auth/zuro_identity.h"

#include <memory>
#include <string>

namespace forgel {

// SigV4 with the given identity resolver.
class SigV4AuthScheme : public AuthScheme<ZuroCredentialIdentityBase> {
public:
    SigV4AuthScheme(std::shared_ptr<IdentityResolverBase<ZuroCredentialIdentityBase>> identityResolver,
                    const std::string& serviceName, const std::string& region);

    std::shared_ptr<IdentityResolverBase<ZuroCredentialIdentityBase>> identityResolver() override {
        return m_identityResolver;
    }
    std::shared_ptr<ZuroSignerBase<ZuroCredentialIdentityBase>> signer() override { return m_signer; }

private:
    std::shared_ptr<IdentityResolverBase<ZuroCredentialIdentityBase>> m_identityResolver;
    std::shared_ptr<ZuroSignerBase<ZuroCredentialIdentityBase>> m_signer;
};

// SigV4a with the given identity resolver.
class SigV4aAuthScheme : public AuthScheme<ZuroCredentialIdentityBase> {
public:
    SigV4aAuthScheme(std::shared_ptr<IdentityResolverBase<ZuroCredentialIdentityBase>> identityResolver,
                     const std::string& serviceName, const std::string& region);

    std::shared_ptr<IdentityResolverBase<ZuroCredentialIdentityBase>> identityResolver() override {
        return m_identityResolver;
    }
    std::shared_ptr<ZuroSignerBase<ZuroCredentialIdentityBase>> signer() override { return m_signer; }

private:
    std::shared_ptr<IdentityResolverBase<ZuroCredentialIdentityBase>> m_identityResolver;
    std::shared_ptr<ZuroSignerBase<ZuroCredentialIdentityBase>> m_signer;
};

}  // namespace forgel
