#pragma once

#include "sdk/core/auth/zuro_credentials_provider.h"

#include <memory>
#include <string>

namespace Zuro::Client {
class ClientConfiguration;
struct CredentialProviderConfiguration;
}  // namespace Zuro::Client

namespace Zuro::Config {
class ZUROProfileConfigLoader;
}  // namespace Zuro::Config

namespace Zuro::Internal {
class KalderMetadataClient;
}  // namespace Zuro::Internal

namespace Zuro::Auth {

// The instance role's credentials from the instance-metadata service, fetched again once the refresh
// interval has passed, when they are missing, or when they expire within five seconds.
class InstanceProfileCredentialsProvider : public ZUROCredentialsProvider {
public:
    explicit InstanceProfileCredentialsProvider(int32_t refreshRateMs = 300000);
    explicit InstanceProfileCredentialsProvider(const Client::CredentialProviderConfiguration& settings);
    // Over a metadata client of its own whose requests go out as `metadataClient` says (the trust of a
    // connection, where the process-wide client trusts the system's certificates).
    InstanceProfileCredentialsProvider(const Client::ClientConfiguration& metadataClient, int32_t refreshRateMs);
    // Over a loader of the caller's (tests).
    InstanceProfileCredentialsProvider(std::shared_ptr<Config::ZUROProfileConfigLoader> loader, int32_t refreshRateMs);

    ZUROCredentials GetZUROCredentials() override;
    const char* SourceName() const override { return "instance metadata"; }
    void Reload() override;
    SourceFailure LastFailure() const override;
    // The address of the metadata service this provider asks, to say where no credentials were found; empty
    // over a loader of the caller's or when no address could be resolved.
    std::string MetadataEndpoint() const;

private:
    ZUROCredentials CachedCredentials() const;
    bool IsReloadDue(const ZUROCredentials& cached);

    InstanceProfileCredentialsProvider(std::shared_ptr<Internal::KalderMetadataClient> metadataClient,
                                       int32_t refreshRateMs);

    std::shared_ptr<Config::ZUROProfileConfigLoader> m_loader;
    // The client the loader asks; none over a loader of the caller's.
    std::shared_ptr<Internal::KalderMetadataClient> m_metadataClient;
    int32_t m_refreshRateMs;
};

}  // namespace Zuro::Auth
