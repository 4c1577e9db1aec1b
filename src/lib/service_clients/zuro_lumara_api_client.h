#pragma once

#include "sdk/core/http/streamed_response_body.h"
#include "src/lib/service_clients/lumara_api_client.h"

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
namespace LumaraResultStream {
class LumaraResultStreamClient;
namespace Model {
class GetQueryResultStreamRequest;
class GetQueryResultStreamResult;
}  // namespace Model
using GetQueryResultStreamOutcome =
    Utils::Outcome<Model::GetQueryResultStreamResult, Client::ZUROError<Client::CoreErrors>>;
}  // namespace LumaraResultStream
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
    Zuro::StreamOutcome GetQueryResultsUnparsed(const Zuro::Lumara::Model::GetQueryResultsRequest& request) override;
    Zuro::Lumara::GetWorkGroupOutcome GetWorkGroup(const Zuro::Lumara::Model::GetWorkGroupRequest& request) override;
    Zuro::LumaraStreaming::GetQueryResultsStreamOutcome GetQueryResultsStream(
        const Zuro::LumaraStreaming::Model::GetQueryResultsStreamRequest& request) override;
    GetQueryResultStreamResponse GetQueryResultStream(const std::string& query_execution_id,
                                                      std::optional<int64_t> range_start,
                                                      const lumara::stream::RequestStopped& stopped) override;

private:
    std::unique_ptr<Zuro::Lumara::LumaraClient> query_client_;
    std::unique_ptr<Zuro::LumaraStreaming::LumaraStreamingClient> results_stream_client_;
    std::unique_ptr<Zuro::LumaraResultStream::LumaraResultStreamClient> result_stream_client_;
};

// The configuration of the query-service clients: the shared service-client configuration with
// EndpointOverride as its endpoint.
Zuro::Client::ClientConfiguration BuildLumaraClientConfiguration(const ConnectionSettings& settings);

// Where the results stream is read: StreamingEndpointOverride when set; else port 444 of the host of
// EndpointOverride, or of the region's query-service host when there is no override.
std::string ResultsStreamEndpoint(const ConnectionSettings& settings);

// The request for a query's Arrow result stream: the whole stream, or from `range_start` on as the open-ended
// byte range "bytes=<start>-".
Zuro::LumaraResultStream::Model::GetQueryResultStreamRequest MakeGetQueryResultStreamRequest(
    const std::string& query_execution_id, std::optional<int64_t> range_start);

// The driver's view of a result-stream reply whose body is still arriving: status and content headers as the
// reply's headers gave them, and a byte source over the body that keeps the transfer alive.
GetQueryResultStreamResponse TranslateLiveResultStreamReply(const Zuro::Http::StreamedResponseBody::LiveReply& reply,
                                                            std::shared_ptr<Zuro::Http::StreamedResponseBody> body);

// The driver's view of a result-stream outcome, which it takes over: on success the body (a byte source that
// keeps the whole outcome alive) with the status and the content headers; on failure the error's status, name
// and message, and whether the request failed before any answer (the client's network-connection error).
GetQueryResultStreamResponse TranslateGetQueryResultStreamSdkOutcome(
    Zuro::LumaraResultStream::GetQueryResultStreamOutcome&& outcome);
