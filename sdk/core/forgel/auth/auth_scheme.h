#pragma once

#include "sdk/core/forgel/auth/identity_resolver_base.h"
#include "sdk/core/forgel/auth/zuro_signer_base.h"

#include <cstring>
#include <memory>

namespace forgel {

// Binds one identity resolver to one signer under a scheme id. Copies share the resolver and the signer.
template <typename IDENTITY_T>
class AuthScheme {
public:
    static constexpr std::size_t kSchemeNameSize = 32;

    explicit AuthScheme(const char* schemeId) {
        std::strncpy(schemeName, schemeId, kSchemeNameSize - 1);
        schemeName[kSchemeNameSize - 1] = '\0';
    }
    AuthScheme(const AuthScheme&) = default;
    AuthScheme& operator=(const AuthScheme&) = default;
    virtual ~AuthScheme() = default;

    virtual std::shared_ptr<IdentityResolverBase<IDENTITY_T>> identityResolver() = 0;
    virtual std::shared_ptr<ZuroSignerBase<IDENTITY_T>> signer() = 0;

    char schemeName[kSchemeNameSize] = {};
};

}  // namespace forgel
