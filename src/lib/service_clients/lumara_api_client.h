#pragma once

// The connection's narrow access to the Lumara query service: the operations the driver calls, each
// answering the SDK outcome of that operation unchanged (service errors come back inside it). The
// generated client's types are only declared here, so that the many units that hold a connection's
// clients do not compile the query-service model.

#include "src/lib/service_clients/result_stream_outcome.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Zuro {
namespace Client {
enum class CoreErrors;
template <typename ERROR_TYPE>
class ZUROError;
}  // namespace Client
template <typename PAYLOAD_TYPE>
class VelarinWebServiceResult;
namespace Utils {
template <typename R, typename E>
class Outcome;
namespace Stream {
class ResponseStream;
}  // namespace Stream
}  // namespace Utils
// A reply whose body is left unread (the SDK's StreamOutcome).
using StreamOutcome =
    Utils::Outcome<VelarinWebServiceResult<Utils::Stream::ResponseStream>, Client::ZUROError<Client::CoreErrors>>;
namespace Lumara {
using LumaraError = Client::ZUROError<Client::CoreErrors>;
namespace Model {
class GetQueryExecutionRequest;
class GetQueryExecutionResult;
class GetQueryResultsRequest;
class GetQueryResultsResult;
class GetTableMetadataRequest;
class GetTableMetadataResult;
class GetWorkGroupRequest;
class GetWorkGroupResult;
class ListDataCatalogsRequest;
class ListDataCatalogsResult;
class ListDatabasesRequest;
class ListDatabasesResult;
class ListTableMetadataRequest;
class ListTableMetadataResult;
class StartQueryExecutionRequest;
class StartQueryExecutionResult;
class StopQueryExecutionRequest;
class StopQueryExecutionResult;
}  // namespace Model
using GetQueryExecutionOutcome = Utils::Outcome<Model::GetQueryExecutionResult, LumaraError>;
using GetQueryResultsOutcome = Utils::Outcome<Model::GetQueryResultsResult, LumaraError>;
using GetTableMetadataOutcome = Utils::Outcome<Model::GetTableMetadataResult, LumaraError>;
using GetWorkGroupOutcome = Utils::Outcome<Model::GetWorkGroupResult, LumaraError>;
using ListDataCatalogsOutcome = Utils::Outcome<Model::ListDataCatalogsResult, LumaraError>;
using ListDatabasesOutcome = Utils::Outcome<Model::ListDatabasesResult, LumaraError>;
using ListTableMetadataOutcome = Utils::Outcome<Model::ListTableMetadataResult, LumaraError>;
using StartQueryExecutionOutcome = Utils::Outcome<Model::StartQueryExecutionResult, LumaraError>;
using StopQueryExecutionOutcome = Utils::Outcome<Model::StopQueryExecutionResult, LumaraError>;
}  // namespace Lumara
namespace LumaraStreaming {
namespace Model {
class GetQueryResultsStreamRequest;
class GetQueryResultsStreamResult;
}  // namespace Model
using GetQueryResultsStreamOutcome =
    Utils::Outcome<Model::GetQueryResultsStreamResult, Client::ZUROError<Client::CoreErrors>>;
}  // namespace LumaraStreaming
}  // namespace Zuro

// The reply of GetQueryResultStream: the Arrow result stream's body with its headers, or why there is none.
using GetQueryResultStreamResponse = lumara::stream::ResultStreamOutcome;

class ILumaraApiClient {
public:
    virtual ~ILumaraApiClient() = default;

    virtual Zuro::Lumara::ListDataCatalogsOutcome ListDataCatalogs(
        const Zuro::Lumara::Model::ListDataCatalogsRequest& request) = 0;
    virtual Zuro::Lumara::ListDatabasesOutcome ListDatabases(
        const Zuro::Lumara::Model::ListDatabasesRequest& request) = 0;
    virtual Zuro::Lumara::ListTableMetadataOutcome ListTableMetadata(
        const Zuro::Lumara::Model::ListTableMetadataRequest& request) = 0;
    virtual Zuro::Lumara::GetTableMetadataOutcome GetTableMetadata(
        const Zuro::Lumara::Model::GetTableMetadataRequest& request) = 0;
    virtual Zuro::Lumara::StartQueryExecutionOutcome StartQueryExecution(
        const Zuro::Lumara::Model::StartQueryExecutionRequest& request) = 0;
    virtual Zuro::Lumara::GetQueryExecutionOutcome GetQueryExecution(
        const Zuro::Lumara::Model::GetQueryExecutionRequest& request) = 0;
    virtual Zuro::Lumara::StopQueryExecutionOutcome StopQueryExecution(
        const Zuro::Lumara::Model::StopQueryExecutionRequest& request) = 0;
    virtual Zuro::Lumara::GetQueryResultsOutcome GetQueryResults(
        const Zuro::Lumara::Model::GetQueryResultsRequest& request) = 0;
    // GetQueryResults with the reply body left unread in the stream the request's response-stream factory made.
    virtual Zuro::StreamOutcome GetQueryResultsUnparsed(const Zuro::Lumara::Model::GetQueryResultsRequest& request) = 0;
    virtual Zuro::Lumara::GetWorkGroupOutcome GetWorkGroup(const Zuro::Lumara::Model::GetWorkGroupRequest& request) = 0;
    virtual Zuro::LumaraStreaming::GetQueryResultsStreamOutcome GetQueryResultsStream(
        const Zuro::LumaraStreaming::Model::GetQueryResultsStreamRequest& request) = 0;
    // The query's Arrow result stream, whole or from the byte offset `range_start` on; `stopped` ends the
    // request while it waits for the answer.
    virtual GetQueryResultStreamResponse GetQueryResultStream(const std::string& query_execution_id,
                                                              std::optional<int64_t> range_start,
                                                              const lumara::stream::RequestStopped& stopped) = 0;
};
