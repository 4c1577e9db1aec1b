#pragma once

#include "sdk/clients/lumara/lumara_streaming_client_base.h"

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

namespace LumaraStreamingErrorMapper {
Client::ZUROError<Client::CoreErrors> GetErrorForName(const char* errorName);
}  // namespace LumaraStreamingErrorMapper

// The client of the query service's streaming-results endpoint: one operation, whose reply body is handed
// over unread. Built and destroyed while the SDK is started; any number of threads may call it.
class LumaraStreamingClient : public LumaraStreamingClientBase<LumaraStreamingClient> {
public:
    static const char* GetServiceName() { return "lumara"; }
    static const char* GetAllocationTag() { return "LumaraStreamingClient"; }

    LumaraStreamingClient(const std::shared_ptr<Auth::ZUROCredentialsProvider>& credentialsProvider,
                          const Client::ClientConfiguration& configuration);
    ~LumaraStreamingClient() override;

    virtual GetQueryResultsStreamOutcome GetQueryResultsStream(
        const Model::GetQueryResultsStreamRequest& request) const;
};

}  // namespace Zuro::LumaraStreaming
