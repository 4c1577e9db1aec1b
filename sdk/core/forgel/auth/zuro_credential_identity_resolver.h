#pragma once

#include "sdk/core/forgel/auth/identity_resolver_base.h"
#include "sdk/core/forgel/auth/zuro_credential_identity.h"

#include <optional>
#include <string>

namespace forgel {

// Base of the resolvers that answer access-key identities.
class ZuroCredentialIdentityResolver : public IdentityResolverBase<ZuroCredentialIdentityBase> {
protected:
    // The identity allocated under the resolver's tag; an exhausted heap is an error outcome, not a null identity.
    static ResolveIdentityFutureOutcome MakeIdentity(const char* allocationTag, std::string accessKeyId,
                                                     std::string secretAccessKey,
                                                     std::optional<std::string> sessionToken,
                                                     std::optional<Zuro::Utils::DateTime> expiration,
                                                     std::optional<std::string> accountId);
};

// The empty identity of operations that go unsigned.
class NoAuthIdentityResolver : public ZuroCredentialIdentityResolver {
public:
    ResolveIdentityFutureOutcome fetchIdentity(const AuthPropertyBag& identityProperties,
                                               const AuthPropertyBag& additionalParameters) override;
};

}  // namespace forgel
