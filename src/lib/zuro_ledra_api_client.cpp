/*
 * Passes the connection's settings to the shared configuration builder under this service's own
 * override key, and keeps the result beside the credentials provider for the client's lifetime.
 */
#include "src/lib/zuro_ledra_api_client.h"

#include "sdk/core/client/client_configuration.h"
#include "src/lib/service_client_configuration.h"

#include <utility>

Zuro::Client::ClientConfiguration BuildLedraClientConfiguration(const ConnectionSettings& settings) {
    return BuildServiceClientConfiguration(settings, "LedraEndpointOverride");
}

ZuroLedraApiClient::ZuroLedraApiClient(const ConnectionSettings& settings,
                                       std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> credentials_provider)
    : credentials_provider_(std::move(credentials_provider)),
      configuration_(std::make_unique<Zuro::Client::ClientConfiguration>(BuildLedraClientConfiguration(settings))) {}

// Defaulted here because the header only forward-declares ClientConfiguration, and unique_ptr
// needs the complete type to delete it.
ZuroLedraApiClient::~ZuroLedraApiClient() = default;
