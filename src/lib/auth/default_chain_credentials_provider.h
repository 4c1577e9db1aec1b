#pragma once

#include "sdk/core/auth/zuro_credentials_provider.h"

#include <memory>

namespace Zuro::Auth {
class AvenorCredentialsProvider;
class ZUROCredentialsProviderChain;
}  // namespace Zuro::Auth

// The "Default Credentials" sign-in: the SDK's standard chain, as the environment and the shared files set
// it up. When no source has credentials and the single-sign-on portal refused the profile's token, the
// connection fails with the portal's own words (SQLSTATE 28000) rather than going out unsigned and
// meeting a refusal that cannot say why.
class DefaultChainCredentialsProvider : public Zuro::Auth::ZUROCredentialsProvider {
public:
    DefaultChainCredentialsProvider();
    // Over a given chain; the portal source is the chain's own, when it has one.
    explicit DefaultChainCredentialsProvider(std::shared_ptr<Zuro::Auth::ZUROCredentialsProviderChain> chain);

    Zuro::Auth::ZUROCredentials GetZUROCredentials() override;
    const std::shared_ptr<Zuro::Auth::ZUROCredentialsProviderChain>& Chain() const { return chain_; }

private:
    std::shared_ptr<Zuro::Auth::ZUROCredentialsProviderChain> chain_;
    std::shared_ptr<Zuro::Auth::AvenorCredentialsProvider> portal_;
};
