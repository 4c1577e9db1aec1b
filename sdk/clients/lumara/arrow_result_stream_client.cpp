#include "sdk/clients/lumara/arrow_result_stream_client.h"

#include "sdk/clients/lumara/arrow_result_stream_model.h"
#include "sdk/core/client/service_error_table.h"

namespace Zuro::LumaraResultStream {
namespace {

constexpr Client::ServiceErrorEntry kErrors[] = {
    {"InternalServerException", 129, 0},
    {"InvalidRequestException", 130, 0},
    {"RangeNotSatisfiableException", 131, 0},
    {"TooManyRequestsException", 132, 1},
};

constexpr char kOperation[] = "GetQueryResultStream";

}  // namespace

Client::ZUROError<Client::CoreErrors> LumaraResultStreamErrorMapper::GetErrorForName(const char* errorName) {
    return Client::FindServiceError(kErrors, errorName);
}

LumaraResultStreamClient::LumaraResultStreamClient(
    const std::shared_ptr<Auth::ZUROCredentialsProvider>& credentialsProvider,
    const Client::ClientConfiguration& configuration)
    : LumaraStreamingClientBase(credentialsProvider, configuration,
                                std::make_shared<Client::LumaraResultStreamErrorMarshaller>(), "LumaraResultStream") {}

LumaraResultStreamClient::~LumaraResultStreamClient() {
    ShutdownSdkClient(this, -1);
}

GetQueryResultStreamOutcome LumaraResultStreamClient::GetQueryResultStream(
    const Model::GetQueryResultStreamRequest& request) const {
    return GetExecutionStream<Model::GetQueryResultStreamResult>(
        kOperation, request, [&request](const Endpoint::ZUROEndpoint& resolved) {
            Endpoint::ZUROEndpoint endpoint = resolved;
            // One segment at a time: the path stays the same whether or not the SDK keeps empty segments.
            endpoint.AddPathSegment("query-executions");
            endpoint.AddPathSegment(request.GetQueryExecutionId());
            endpoint.AddPathSegment("result-stream");
            return endpoint;
        });
}

}  // namespace Zuro::LumaraResultStream

namespace Zuro::Client {

ZUROError<CoreErrors> LumaraResultStreamErrorMarshaller::FindErrorByName(const char* exceptionName) const {
    ZUROError<CoreErrors> error = LumaraResultStream::LumaraResultStreamErrorMapper::GetErrorForName(exceptionName);
    if (error.GetErrorType() != CoreErrors::UNKNOWN) return error;
    return JsonErrorMarshaller::FindErrorByName(exceptionName);
}

}  // namespace Zuro::Client
