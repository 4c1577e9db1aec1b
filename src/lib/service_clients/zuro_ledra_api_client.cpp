/*
 * Passes catalog requests to the generated client and returns its outcomes untouched, so a service
 * error reaches the caller as a failed outcome. The endpoint and other settings are fixed when the
 * object is built, from a configuration that takes LedraEndpointOverride as its endpoint setting.
 */
#include "src/lib/service_clients/zuro_ledra_api_client.h"

#include "sdk/clients/ledra/ledra_client.h"
#include "sdk/clients/ledra/ledra_requests.h"
#include "sdk/clients/ledra/ledra_results.h"
#include "sdk/core/client/client_configuration.h"
#include "src/lib/service_clients/service_client_configuration.h"

#include <utility>

Zuro::Client::ClientConfiguration BuildLedraClientConfiguration(const ConnectionSettings& settings) {
    return BuildServiceClientConfiguration(settings, "LedraEndpointOverride");
}

// The configuration is built before the client, so an error in the settings leaves the constructor
// with no client made.
ZuroLedraApiClient::ZuroLedraApiClient(const ConnectionSettings& settings,
                                       std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> credentials_provider)
    : client_(
          std::make_unique<Zuro::Ledra::LedraClient>(credentials_provider, BuildLedraClientConfiguration(settings))) {}

// Defined here because destroying the unique_ptr needs the complete LedraClient, which the header
// only declares.
ZuroLedraApiClient::~ZuroLedraApiClient() = default;

Zuro::Ledra::GetCatalogsOutcome ZuroLedraApiClient::GetCatalogs(const Zuro::Ledra::Model::GetCatalogsRequest& request) {
    return client_->GetCatalogs(request);
}

Zuro::Ledra::GetDatabasesOutcome ZuroLedraApiClient::GetDatabases(
    const Zuro::Ledra::Model::GetDatabasesRequest& request) {
    return client_->GetDatabases(request);
}

Zuro::Ledra::GetTablesOutcome ZuroLedraApiClient::GetTables(const Zuro::Ledra::Model::GetTablesRequest& request) {
    return client_->GetTables(request);
}

Zuro::Ledra::GetTableOutcome ZuroLedraApiClient::GetTable(const Zuro::Ledra::Model::GetTableRequest& request) {
    return client_->GetTable(request);
}
