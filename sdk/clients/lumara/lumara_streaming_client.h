#pragma once

#include "sdk/core/client/client_with_async_template_methods.h"
#include "sdk/core/client/core_errors.h"
#include "sdk/core/client/generic_client_configuration.h"
#include "sdk/core/client/zuro_error.h"
#include "sdk/core/client/zuro_error_marshaller.h"
#include "sdk/core/client/zuro_json_client.h"
#include "sdk/core/endpoint/endpoint_provider_base.h"
#include "sdk/core/utils/outcome/outcome.h"

#include <memory>
#include <string>

namespace Zuro::Auth {
class ZUROCredentialsProvider;
}  // namespace Zuro::Auth

namespace Zuro::Client {

// The streaming endpoint's own exception names ahead of the core's.
class LumaraStreamingErrorMarshaller : public JsonErrorMarshaller {
public:
    ZUROError<CoreErrors> FindErrorByName(const char* exceptionName) const override;
};

}  // namespace Zuro::Client

namespace Zuro::LumaraStreaming {

namespace Model {
class GetQueryResultsStreamRequest;
class GetQueryResultsStreamResult;
}  // namespace Model

using LumaraStreamingError = Client::ZUROError<Client::CoreErrors>;
using GetQueryResultsStreamOutcome = Utils::Outcome<Model::GetQueryResultsStreamResult, LumaraStreamingError>;
using LumaraStreamingEndpointProviderBase = Endpoint::EndpointProviderBase<>;

// The endpoint rules of the streaming endpoint, which the Arrow result-stream client shares.
std::shared_ptr<LumaraStreamingEndpointProviderBase> MakeStreamingEndpointProvider();

namespace LumaraStreamingErrorMapper {
Client::ZUROError<Client::CoreErrors> GetErrorForName(const char* errorName);
}  // namespace LumaraStreamingErrorMapper

// The client of the query service's streaming-results endpoint: one operation, whose reply body is handed
// over unread. Built and destroyed while the SDK is started; any number of threads may call it.
class LumaraStreamingClient : public Client::ZUROJsonClient,
                              public Client::ClientWithAsyncTemplateMethods<LumaraStreamingClient> {
public:
    static const char* GetServiceName() { return "lumara"; }
    static const char* GetAllocationTag() { return "LumaraStreamingClient"; }

    LumaraStreamingClient(const std::shared_ptr<Auth::ZUROCredentialsProvider>& credentialsProvider,
                          const Client::ClientConfiguration& configuration);
    ~LumaraStreamingClient() override;

    virtual GetQueryResultsStreamOutcome GetQueryResultsStream(
        const Model::GetQueryResultsStreamRequest& request) const;

    // Every later call goes to this endpoint; not to be called while operations are in flight.
    void OverrideEndpoint(const std::string& endpoint);
    std::shared_ptr<LumaraStreamingEndpointProviderBase>& accessEndpointProvider() { return m_endpointProvider; }

private:
    friend class Client::ClientWithAsyncTemplateMethods<LumaraStreamingClient>;

    bool IsSoleHolderOfHttpClient() const { return GetHttpClient().use_count() == 1; }
    long ShutdownTimeoutMs() const { return m_clientConfiguration.requestTimeoutMs; }
    void ReleaseAtShutdown();

    Client::GenericClientConfiguration m_clientConfiguration;
    std::shared_ptr<LumaraStreamingEndpointProviderBase> m_endpointProvider;
};

}  // namespace Zuro::LumaraStreaming
