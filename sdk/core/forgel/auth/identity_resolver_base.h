#pragma once

#include "sdk/core/forgel/auth/auth_error.h"
#include "sdk/core/forgel/auth/auth_property_bag.h"
#include "sdk/core/memory/zuro_memory.h"
#include "sdk/core/utils/outcome/outcome.h"

#include <memory>

namespace forgel {

// Finds the identity a scheme's signer signs with. Resolvers are shared by every request of a client and may
// be called from several threads at once.
template <typename IDENTITY_T>
class IdentityResolverBase {
public:
    using IdentityPtr = std::unique_ptr<IDENTITY_T, Zuro::Deleter<IDENTITY_T>>;
    using ResolveIdentityFutureOutcome = Zuro::Utils::Outcome<IdentityPtr, ForgelError>;

    virtual ~IdentityResolverBase() = default;
    // identityProperties: the selected option's identity bag; additionalParameters: the request's extra ones.
    virtual ResolveIdentityFutureOutcome fetchIdentity(const AuthPropertyBag& identityProperties,
                                                       const AuthPropertyBag& additionalParameters) = 0;
};

}  // namespace forgel
