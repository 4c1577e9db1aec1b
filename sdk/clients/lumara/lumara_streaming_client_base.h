#pragma once

#include "sdk/core/auth/signer_region.h"
#include "sdk/core/client/client_with_async_template_methods.h"
#include "sdk/core/client/core_errors.h"
#include "sdk/core/client/core_outcomes.h"
#include "sdk/core/client/generic_client_configuration.h"
#include "sdk/core/client/pagination_base.h"
#include "sdk/core/client/service_operation.h"
#include "sdk/core/client/zuro_error.h"
#include "sdk/core/client/zuro_error_marshaller.h"
#include "sdk/core/client/zuro_json_client.h"
#include "sdk/core/endpoint/endpoint_provider_base.h"
#include "sdk/core/endpoint/zuro_endpoint.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/outcome/outcome.h"
#include "sdk/core/utils/stream/response_stream.h"
#include "sdk/core/velarin_web_service_result.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace Zuro::Auth {
class ZUROCredentialsProvider;
}  // namespace Zuro::Auth

namespace Zuro::LumaraStreaming {

using LumaraStreamingEndpointProviderBase = Endpoint::EndpointProviderBase<>;

// The endpoint rules of the streaming endpoint, which both streaming clients share.
std::shared_ptr<LumaraStreamingEndpointProviderBase> MakeStreamingEndpointProvider();

// What the query service's two streaming clients (the results stream and the Arrow result stream) share: built
// over the streaming endpoint's rules, signed with SigV4 for the service, registered and shut down as every
// generated client is, and one road for their GET of a query execution's stream, whose reply body is handed
// over unread. ClientT supplies GetServiceName() and GetAllocationTag() (static); its destructor shuts it down.
template <typename ClientT>
class LumaraStreamingClientBase : public Client::ZUROJsonClient,
                                  public Client::ClientWithAsyncTemplateMethods<ClientT>,
                                  public Client::PaginationBase<ClientT> {
public:
    // Every later call goes to this endpoint; not to be called while operations are in flight.
    void OverrideEndpoint(const std::string& endpoint) {
        Client::OverrideServiceEndpoint(m_clientConfiguration, m_endpointProvider.get(), endpoint,
                                        ClientT::GetServiceName());
    }
    std::shared_ptr<LumaraStreamingEndpointProviderBase>& accessEndpointProvider() { return m_endpointProvider; }

protected:
    LumaraStreamingClientBase(const std::shared_ptr<Auth::ZUROCredentialsProvider>& credentialsProvider,
                              const Client::ClientConfiguration& configuration,
                              std::shared_ptr<Client::ZUROErrorMarshaller> errorMarshaller,
                              const char* serviceClientName)
        : Client::ZUROJsonClient(configuration,
                                 std::make_shared<Client::ZUROAuthV4Signer>(
                                     credentialsProvider, ClientT::GetServiceName(),
                                     Client::ComputeSignerRegion(configuration.region)),
                                 std::move(errorMarshaller)),
          m_clientConfiguration(configuration),
          m_endpointProvider(MakeStreamingEndpointProvider()) {
        SetServiceClientName(serviceClientName);
        if (!Client::InitServiceClient(m_clientConfiguration, m_endpointProvider.get(), ClientT::GetAllocationTag(),
                                       ClientT::GetServiceName())) {
            this->m_isInitialized = false;
        }
    }

    // The GET of `operation` for the request's query execution, on the resolved endpoint as `onPath` turns it.
    // A request without its execution id is refused unsent, as is every call the client no longer takes.
    template <typename ResultT, typename RequestT, typename PathT>
    Utils::Outcome<ResultT, Client::ZUROError<Client::CoreErrors>> GetExecutionStream(const char* operation,
                                                                                     const RequestT& request,
                                                                                     PathT onPath) const {
        using Error = Client::ZUROError<Client::CoreErrors>;
        using OutcomeT = Utils::Outcome<ResultT, Error>;
        const auto requireExecutionId = [&request, operation]() -> std::optional<Error> {
            if (request.QueryExecutionIdHasBeenSet()) return std::nullopt;
            ZURO_LOGSTREAM_ERROR(operation, "Required field: QueryExecutionId, is not set");
            return Error(Client::CoreErrors::MISSING_PARAMETER, "MISSING_PARAMETER",
                         "Missing required field [QueryExecutionId]", false);
        };
        StreamOutcome reply;
        const Client::OperationContext context{operation,
                                               GetServiceClientName(),
                                               this->m_isInitialized,
                                               this->m_operationsInFlight,
                                               this->m_shutdownSignal,
                                               this->m_shutdownLock,
                                               m_endpointProvider.get(),
                                               GetTelemetryProvider().get()};
        auto refusal =
            Client::RunServiceOperation(context, request, requireExecutionId, [&](const Endpoint::ZUROEndpoint& resolved) {
                reply = MakeRequestWithUnparsedResponse(onPath(resolved), request, Http::HttpMethod::HTTP_GET,
                                                        Client::SIGV4_SIGNER);
            });
        if (refusal) return OutcomeT(std::move(*refusal));
        if (!reply.IsSuccess()) return OutcomeT(reply.GetError());
        return OutcomeT(ResultT(std::move(reply.GetResult())));
    }

private:
    friend class Client::ClientWithAsyncTemplateMethods<ClientT>;

    bool IsSoleHolderOfHttpClient() const { return GetHttpClient().use_count() == 1; }
    long ShutdownTimeoutMs() const { return m_clientConfiguration.requestTimeoutMs; }
    void ReleaseAtShutdown() {
        m_clientConfiguration.executor.reset();
        m_clientConfiguration.retryStrategy.reset();
        m_endpointProvider.reset();
    }

    Client::GenericClientConfiguration m_clientConfiguration;
    std::shared_ptr<LumaraStreamingEndpointProviderBase> m_endpointProvider;
};

}  // namespace Zuro::LumaraStreaming
