#pragma once

#include "src/lib/ledra_api_client.h"

#include <memory>

class ConnectionSettings;

namespace Zuro::Auth {
class ZUROCredentialsProvider;
}  // namespace Zuro::Auth

namespace Zuro::Client {
class ClientConfiguration;
}  // namespace Zuro::Client

// The catalog-service client of a connection. Its configuration is checked when the connection is made;
// the generated catalog-service client it will call comes with that client's own work.
class ZuroLedraApiClient : public ILedraApiClient {
public:
    ZuroLedraApiClient(const ConnectionSettings& settings,
                       std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> credentials_provider);
    ~ZuroLedraApiClient() override;

private:
    std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> credentials_provider_;
    std::unique_ptr<Zuro::Client::ClientConfiguration> configuration_;
};

// The configuration of the catalog-service client: the shared service-client configuration with
// LedraEndpointOverride as its endpoint (EndpointOverride does not apply to it).
Zuro::Client::ClientConfiguration BuildLedraClientConfiguration(const ConnectionSettings& settings);
