#pragma once

#include "sdk/clients/lumara/lumara_streaming_client.h"

#include <memory>
#include <string>

namespace Zuro::Client {

// The result-stream endpoint's own exception names ahead of the core's.
class LumaraResultStreamErrorMarshaller : public JsonErrorMarshaller {
public:
    ZUROError<CoreErrors> FindErrorByName(const char* exceptionName) const override;
};

}  // namespace Zuro::Client

namespace Zuro::LumaraResultStream {

namespace Model {
class GetQueryResultStreamRequest;
class GetQueryResultStreamResult;
}  // namespace Model

using LumaraResultStreamError = Client::ZUROError<Client::CoreErrors>;
using GetQueryResultStreamOutcome = Utils::Outcome<Model::GetQueryResultStreamResult, LumaraResultStreamError>;

namespace LumaraResultStreamErrorMapper {
Client::ZUROError<Client::CoreErrors> GetErrorForName(const char* errorName);
}  // namespace LumaraResultStreamErrorMapper

// The client of the query service's Arrow result stream: GET "/query-executions/<id>/result-stream", whose
// body is handed over unread, optionally from a byte offset. Built and shut down like the streaming-results
// client, with the same endpoint rules.
class LumaraResultStreamClient : public LumaraStreaming::LumaraStreamingClientBase<LumaraResultStreamClient> {
public:
    static const char* GetServiceName() { return "lumara"; }
    static const char* GetAllocationTag() { return "LumaraResultStreamClient"; }

    LumaraResultStreamClient(const std::shared_ptr<Auth::ZUROCredentialsProvider>& credentialsProvider,
                             const Client::ClientConfiguration& configuration);
    ~LumaraResultStreamClient() override;

    virtual GetQueryResultStreamOutcome GetQueryResultStream(const Model::GetQueryResultStreamRequest& request) const;
};

}  // namespace Zuro::LumaraResultStream
