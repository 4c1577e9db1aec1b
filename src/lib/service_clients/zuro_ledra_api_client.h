#pragma once

#include "src/lib/service_clients/ledra_api_client.h"

#include <memory>

class ConnectionSettings;

namespace Zuro::Auth {
class ZUROCredentialsProvider;
}  // namespace Zuro::Auth

namespace Zuro::Client {
class ClientConfiguration;
}  // namespace Zuro::Client

namespace Zuro::Ledra {
class LedraClient;
}  // namespace Zuro::Ledra

// The catalog-service client of a connection, over the generated client, configured from the connection's
// settings and signing with the connection's credentials provider.
class ZuroLedraApiClient : public ILedraApiClient {
public:
    // Throws the configuration's errors (a time-out or proxy port that is no number).
    ZuroLedraApiClient(const ConnectionSettings& settings,
                       std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> credentials_provider);
    ~ZuroLedraApiClient() override;

    Zuro::Ledra::GetCatalogsOutcome GetCatalogs(const Zuro::Ledra::Model::GetCatalogsRequest& request) override;
    Zuro::Ledra::GetDatabasesOutcome GetDatabases(const Zuro::Ledra::Model::GetDatabasesRequest& request) override;
    Zuro::Ledra::GetTablesOutcome GetTables(const Zuro::Ledra::Model::GetTablesRequest& request) override;
    Zuro::Ledra::GetTableOutcome GetTable(const Zuro::Ledra::Model::GetTableRequest& request) override;

private:
    std::unique_ptr<Zuro::Ledra::LedraClient> client_;
};

// The configuration of the catalog-service client: the shared service-client configuration with
// LedraEndpointOverride as its endpoint (EndpointOverride does not apply to it).
Zuro::Client::ClientConfiguration BuildLedraClientConfiguration(const ConnectionSettings& settings);
