#include "sdk/clients/lumara/arrow_result_stream_client.h"

#include "sdk/clients/lumara/arrow_result_stream_model.h"
#include "sdk/core/auth/signer_region.h"
#include "sdk/core/auth/zuro_auth_v4_signer.h"
#include "sdk/core/client/service_error_table.h"
#include "sdk/core/client/service_operation.h"
#include "sdk/core/utils/logging/log_macros.h"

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
    : Client::ZUROJsonClient(
          configuration,
          std::make_shared<Client::ZUROAuthV4Signer>(credentialsProvider, GetServiceName(),
                                                     Client::ComputeSignerRegion(configuration.region)),
          std::make_shared<Client::LumaraResultStreamErrorMarshaller>()),
      m_clientConfiguration(configuration),
      m_endpointProvider(LumaraStreaming::MakeStreamingEndpointProvider()) {
    SetServiceClientName("LumaraResultStream");
    if (!Client::InitServiceClient(m_clientConfiguration, m_endpointProvider.get(), GetAllocationTag(),
                                   GetServiceName())) {
        m_isInitialized = false;
    }
}

LumaraResultStreamClient::~LumaraResultStreamClient() {
    ShutdownSdkClient(this, -1);
}

void LumaraResultStreamClient::ReleaseAtShutdown() {
    m_clientConfiguration.executor.reset();
    m_clientConfiguration.retryStrategy.reset();
    m_endpointProvider.reset();
}

void LumaraResultStreamClient::OverrideEndpoint(const std::string& endpoint) {
    Client::OverrideServiceEndpoint(m_clientConfiguration, m_endpointProvider.get(), endpoint, GetServiceName());
}

GetQueryResultStreamOutcome LumaraResultStreamClient::GetQueryResultStream(
    const Model::GetQueryResultStreamRequest& request) const {
    const auto requireExecutionId = [&request]() -> std::optional<LumaraResultStreamError> {
        if (request.QueryExecutionIdHasBeenSet()) return std::nullopt;
        ZURO_LOGSTREAM_ERROR(kOperation, "Required field: QueryExecutionId, is not set");
        return LumaraResultStreamError(Client::CoreErrors::MISSING_PARAMETER, "MISSING_PARAMETER",
                                       "Missing required field [QueryExecutionId]", false);
    };
    StreamOutcome reply;
    const Client::OperationContext context{
        kOperation,       GetServiceClientName(), m_isInitialized,          m_operationsInFlight,
        m_shutdownSignal, m_shutdownLock,         m_endpointProvider.get(), GetTelemetryProvider().get()};
    auto refusal =
        Client::RunServiceOperation(context, request, requireExecutionId, [&](const Endpoint::ZUROEndpoint& resolved) {
            Endpoint::ZUROEndpoint endpoint = resolved;
            endpoint.AddPathSegments("/query-executions/");
            endpoint.AddPathSegment(request.GetQueryExecutionId());
            endpoint.AddPathSegments("/result-stream");
            reply = MakeRequestWithUnparsedResponse(endpoint, request, Http::HttpMethod::HTTP_GET,
                                                    Client::SIGV4_SIGNER);
        });
    if (refusal) return GetQueryResultStreamOutcome(std::move(*refusal));
    if (!reply.IsSuccess()) return GetQueryResultStreamOutcome(reply.GetError());
    return GetQueryResultStreamOutcome(Model::GetQueryResultStreamResult(std::move(reply.GetResult())));
}

}  // namespace Zuro::LumaraResultStream

namespace Zuro::Client {

ZUROError<CoreErrors> LumaraResultStreamErrorMarshaller::FindErrorByName(const char* exceptionName) const {
    ZUROError<CoreErrors> error = LumaraResultStream::LumaraResultStreamErrorMapper::GetErrorForName(exceptionName);
    if (error.GetErrorType() != CoreErrors::UNKNOWN) return error;
    return JsonErrorMarshaller::FindErrorByName(exceptionName);
}

}  // namespace Zuro::Client
