#pragma once

#include "sdk/core/auth/zuro_credentials_provider.h"

#include <memory>
#include <string>
#include <utility>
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
    // The warnings of the last walk over the sources (a source that was set up failed, and which one answered
    // instead, or that none did), each handed over once: they go to the SDK's log, which an application may
    // not keep, so the caller says them in its own log too.
    std::vector<std::string> TakePassedOver();

protected:
    void AddProvider(std::shared_ptr<ZUROCredentialsProvider> provider) { m_providers.push_back(std::move(provider)); }

private:
    // Warns of each source that failed (under the writer's lock), with what came of the walk, and keeps the
    // warning for TakePassedOver.
    void PassOver(const std::vector<std::pair<const char*, std::string>>& failed, const std::string& outcome);

    std::vector<std::shared_ptr<ZUROCredentialsProvider>> m_providers;
    std::shared_ptr<ZUROCredentialsProvider> m_cachedProvider;
    std::vector<std::string> m_passedOver;
    Utils::Threading::ReaderWriterLock m_chainLock;
};

// The proxy of a connection's own requests: a host with its port and credentials, and the hosts reached
// without it ("*" for every host). Neither a host nor a list: the driver-wide proxy applies, as it does to
// every client that names none.
struct ChainProxy {
    std::string host;
    unsigned port = 0;
    std::string userName;
    std::string password;
    std::vector<std::string> nonProxyHosts;
};

// What an application's connection gives the standard chain besides the process environment and the shared
// files: the certificates every request of its sources trusts instead of the system's (a PEM file, or a folder
// of certificates named by subject hash), the web-identity source's region where neither the environment nor
// the profile names one, and the proxy that the requests of the container agent and the single-sign-on portal
// take, as the connection's service requests do (the instance metadata, on the machine's own link, is reached
// as before).
struct DefaultChainConnection {
    std::string caFile;
    std::string caPath;
    std::string region;
    ChainProxy proxy;
};

// The standard sources in their order: environment, profile, web identity, portal, (login,) container or
// instance metadata.
class DefaultZUROCredentialsProviderChain : public ZUROCredentialsProviderChain {
public:
    // From the process environment and the shared files.
    DefaultZUROCredentialsProviderChain();
    // The same, for a connection: its trust and region, as above.
    explicit DefaultZUROCredentialsProviderChain(const DefaultChainConnection& connection);
    // From a client's credential-provider settings, with the login source.
    explicit DefaultZUROCredentialsProviderChain(const Client::CredentialProviderConfiguration& settings);

private:
    void AddContainerOrInstanceMetadataSource(const Client::CredentialProviderConfiguration* settings,
                                              const DefaultChainConnection* connection = nullptr);
};

}  // namespace Zuro::Auth
