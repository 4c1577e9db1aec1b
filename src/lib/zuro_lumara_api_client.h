#pragma once

#include "src/lib/lumara_api_client.h"

#include <memory>
#include <string>

class ConnectionSettings;

namespace Zuro {
namespace Auth {
class ZUROCredentialsProvider;
}  // namespace Auth
namespace Client {
class ClientConfiguration;
}  // namespace Client
namespace Lumara {
class LumaraClient;
}  // namespace Lumara
namespace LumaraStreaming {
class LumaraStreamingClient;
}  // namespace LumaraStreaming
}  // namespace Zuro

// The query-service client of a connection, over the generated client, configured from the connection's
// settings and signing with the connection's credentials provider.
class ZuroLumaraApiClient : public ILumaraApiClient {
public:
    // Throws std::runtime_error "Required connection parameter is missing: ZuroRegion" without a region,
    // and the configuration's errors (a time-out or proxy port that is no number).
    ZuroLumaraApiClient(const ConnectionSettings& settings,
                        std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> credentials_provider);
    ~ZuroLumaraApiClient() override;

    Zuro::Lumara::ListDataCatalogsOutcome ListDataCatalogs(
        const Zuro::Lumara::Model::ListDataCatalogsRequest& request) override;
    Zuro::Lumara::ListDatabasesOutcome ListDatabases(const Zuro::Lumara::Model::ListDatabasesRequest& request) override;
    Zuro::Lumara::ListTableMetadataOutcome ListTableMetadata(
        const Zuro::Lumara::Model::ListTableMetadataRequest& request) override;
    Zuro::Lumara::GetTableMetadataOutcome GetTableMetadata(
        const Zuro::Lumara::Model::GetTableMetadataRequest& request) override;
    Zuro::Lumara::StartQueryExecutionOutcome StartQueryExecution(
        const Zuro::Lumara::Model::StartQueryExecutionRequest& request) override;
    Zuro::Lumara::GetQueryExecutionOutcome GetQueryExecution(
        const Zuro::Lumara::Model::GetQueryExecutionRequest& request) override;
    Zuro::Lumara::StopQueryExecutionOutcome StopQueryExecution(
        const Zuro::Lumara::Model::StopQueryExecutionRequest& request) override;
    Zuro::Lumara::GetQueryResultsOutcome GetQueryResults(
        const Zuro::Lumara::Model::GetQueryResultsRequest& request) override;
    Zuro::Lumara::GetWorkGroupOutcome GetWorkGroup(const Zuro::Lumara::Model::GetWorkGroupRequest& request) override;
    Zuro::LumaraStreaming::GetQueryResultsStreamOutcome GetQueryResultsStream(
        const Zuro::LumaraStreaming::Model::GetQueryResultsStreamRequest& request) override;

private:
    std::unique_ptr<Zuro::Lumara::LumaraClient> query_client_;
    std::unique_ptr<Zuro::LumaraStreaming::LumaraStreamingClient> results_stream_client_;
};

// The configuration of the query-service clients: the shared service-client configuration with
// EndpointOverride as its endpoint.
Zuro::Client::ClientConfiguration BuildLumaraClientConfiguration(const ConnectionSettings& settings);

// Where the results stream is read: StreamingEndpointOverride when set; else port 444 of the host of
// EndpointOverride, or of the region's query-service host when there is no override.
std::string ResultsStreamEndpoint(const ConnectionSettings& settings);
