#pragma once

#include "src/lib/service_clients/ledra_api_client.h"
#include "src/lib/service_clients/lumara_api_client.h"

#include <memory>

namespace Zuro::Auth {
class ZUROCredentialsProvider;
}

// What a connection's clients factory hands over: one credentials provider, shared by both clients, and
// the two service clients, which the connection takes over.
struct ConnectionClients {
    std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> credentials_provider;
    std::unique_ptr<ILumaraApiClient> query_client;
    std::unique_ptr<ILedraApiClient> catalog_client;
};
