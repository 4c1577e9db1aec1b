#pragma once

#include "sdk/core/forgel/auth/zuro_credential_identity_resolver.h"

#include <functional>
#include <memory>

namespace Zuro::Client {
struct CredentialProviderConfiguration;
}  // namespace Zuro::Client

namespace forgel {

// Builds the default credentials chain for a client's credential-provider settings; without one installed,
// the standard DefaultZUROCredentialsProviderChain. Tests install providers of their own.
using DefaultCredentialsChainFactory = std::function<std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider>(
    const Zuro::Client::CredentialProviderConfiguration& settings)>;

// Replaces the process-wide factory; an empty one restores the built-in default.
void SetDefaultCredentialsChainFactory(DefaultCredentialsChainFactory factory);

// A new default chain from the installed factory, else the standard DefaultZUROCredentialsProviderChain.
std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> MakeDefaultCredentialsChain(
    const Zuro::Client::CredentialProviderConfiguration& settings);

// A resolver over a new default chain of its own, so each scheme that calls this resolves independently.
std::shared_ptr<IdentityResolverBase<ZuroCredentialIdentityBase>> CreateDefaultIdentityResolver(
    const Zuro::Client::CredentialProviderConfiguration& settings);

}  // namespace forgel
