#pragma once

#include "sdk/core/forgel/auth/auth_scheme_option.h"
#include "sdk/core/forgel/auth/default_auth_scheme_resolver_parameters.h"

#include <vector>

namespace Zuro::Client {
class ClientConfiguration;
}  // namespace Zuro::Client

namespace forgel {

// Proposes, per request, the auth-scheme options to try, most preferred first.
template <typename PARAMETERS_T = DefaultAuthSchemeResolverParameters,
          typename CONFIGURATION_T = Zuro::Client::ClientConfiguration>
class AuthSchemeResolverBase {
public:
    // Called once when the client is built.
    virtual void Init(const CONFIGURATION_T& configuration) { (void)configuration; }
    virtual ~AuthSchemeResolverBase() = default;
    virtual std::vector<AuthSchemeOption> listAuthOptions(const PARAMETERS_T& parameters) = 0;
};

}  // namespace forgel
