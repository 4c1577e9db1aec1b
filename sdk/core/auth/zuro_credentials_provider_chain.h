#pragma once

#include "sdk/core/auth/zuro_credentials_provider.h"

#include <memory>
#include <vector>

namespace Zuro::Client {
struct CredentialProviderConfiguration;
}  // namespace Zuro::Client

namespace Zuro::Auth {

// Asks its providers in order and keeps asking the last one that gave a usable key pair first.
class ZUROCredentialsProviderChain : public ZUROCredentialsProvider {
public:
    ZUROCredentialsProviderChain() = default;
    ZUROCredentialsProviderChain(std::vector<std::shared_ptr<ZUROCredentialsProvider>> providers)
        : m_providers(std::move(providers)) {}
    // The first usable credentials, or empty credentials when no provider has any.
    ZUROCredentials GetZUROCredentials() override;
    const std::vector<std::shared_ptr<ZUROCredentialsProvider>>& GetProviders() const { return m_providers; }

protected:
    void AddProvider(std::shared_ptr<ZUROCredentialsProvider> provider) { m_providers.push_back(std::move(provider)); }

private:
    std::vector<std::shared_ptr<ZUROCredentialsProvider>> m_providers;
    std::shared_ptr<ZUROCredentialsProvider> m_cachedProvider;
    Utils::Threading::ReaderWriterLock m_chainLock;
};

// The standard sources in their order: environment, profile, web identity, portal, (login,) container or
// instance metadata.
class DefaultZUROCredentialsProviderChain : public ZUROCredentialsProviderChain {
public:
    // From the process environment and the shared files.
    DefaultZUROCredentialsProviderChain();
    // From a client's credential-provider settings, with the login source.
    explicit DefaultZUROCredentialsProviderChain(const Client::CredentialProviderConfiguration& settings);

private:
    void AddContainerOrInstanceMetadataSource(const Client::CredentialProviderConfiguration* settings);
};

}  // namespace Zuro::Auth
