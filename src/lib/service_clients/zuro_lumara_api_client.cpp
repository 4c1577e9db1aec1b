/*
 * Serves a connection's query-service calls through three generated clients that share one
 * configuration, except that the results-stream client gets its own endpoint. Most methods forward
 * the request and return the outcome as it came. GetQueryResultStream does more: it starts the
 * call with a body that can be read while it arrives, waits for a reply, and turns either the live
 * reply or the finished outcome into a GetQueryResultStreamResponse.
 */
#include "src/lib/service_clients/zuro_lumara_api_client.h"

#include "sdk/clients/lumara/arrow_result_stream_client.h"
#include "sdk/clients/lumara/arrow_result_stream_model.h"
#include "sdk/clients/lumara/lumara_client.h"
#include "sdk/clients/lumara/lumara_requests.h"
#include "sdk/clients/lumara/lumara_results.h"
#include "sdk/clients/lumara/lumara_streaming_client.h"
#include "sdk/clients/lumara/lumara_streaming_model.h"
#include "sdk/core/http/streamed_response_body.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/utils/stream/response_stream.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/logger.h"
#include "src/lib/service_clients/sdk_response_byte_source.h"
#include "src/lib/service_clients/service_client_configuration.h"

#include <stdexcept>
#include <utility>

// The result goes to the query client and the Arrow result-stream client as it is, and serves as
// the base of the results-stream client's configuration.
Zuro::Client::ClientConfiguration BuildLumaraClientConfiguration(const ConnectionSettings& settings) {
    constexpr const char* kFunction = "BuildLumaraClientConfiguration";
    LOG_DEBUG(kFunction, "Starting client configuration setup");
    Zuro::Client::ClientConfiguration configuration = BuildServiceClientConfiguration(settings, "EndpointOverride");
    LOG_DEBUG(kFunction, "Using region:", configuration.region);
    LOG_DEBUG(kFunction, "Completed client configuration setup");
    return configuration;
}

std::string ResultsStreamEndpoint(const ConnectionSettings& settings) {
    constexpr const char* kStreamingPort = ":444";
    if (!settings.IsUnset("StreamingEndpointOverride")) return settings.GetAsString("StreamingEndpointOverride");
    if (settings.IsUnset("EndpointOverride")) {
        // Region eu-west-1 gives "lumara.eu-west-1.zuroapis.com:444".
        return "lumara." + settings.GetAsString("ZuroRegion") + ".zuroapis.com" + kStreamingPort;
    }
    const Zuro::Http::URI endpoint(settings.GetAsString("EndpointOverride"));
    return endpoint.GetAuthority() + kStreamingPort;
}

ZuroLumaraApiClient::ZuroLumaraApiClient(const ConnectionSettings& settings,
                                         std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> credentials_provider) {
    constexpr const char* kFunction = "ZuroLumaraApiClient::ZuroLumaraApiClient";
    LOG_TRACE(kFunction, "ZuroLumaraApiClient constructor starting");
    // Checked before any client is built, and required even when both endpoint overrides are set.
    if (settings.IsUnset("ZuroRegion")) {
        throw std::runtime_error("Required connection parameter is missing: ZuroRegion");
    }
    const Zuro::Client::ClientConfiguration configuration = BuildLumaraClientConfiguration(settings);
    query_client_ = std::make_unique<Zuro::Lumara::LumaraClient>(credentials_provider, configuration);
    // A copy, so that the streaming endpoint doesn't leak into `configuration`, which the Arrow
    // result-stream client still uses below.
    Zuro::Client::ClientConfiguration stream_configuration(configuration);
    stream_configuration.endpointOverride = ResultsStreamEndpoint(settings);
    results_stream_client_ =
        std::make_unique<Zuro::LumaraStreaming::LumaraStreamingClient>(credentials_provider, stream_configuration);
    result_stream_client_ =
        std::make_unique<Zuro::LumaraResultStream::LumaraResultStreamClient>(credentials_provider, configuration);
    LOG_TRACE(kFunction, "ZuroLumaraApiClient constructor completed");
}

// The streaming clients go first, the query client last.
ZuroLumaraApiClient::~ZuroLumaraApiClient() {
    // The order equals that of implicit destruction, the reverse of declaration, but written out
    // it holds even if the members are reordered in the header.
    result_stream_client_.reset();
    results_stream_client_.reset();
    query_client_.reset();
}

Zuro::Lumara::ListDataCatalogsOutcome ZuroLumaraApiClient::ListDataCatalogs(
    const Zuro::Lumara::Model::ListDataCatalogsRequest& request) {
    return query_client_->ListDataCatalogs(request);
}

Zuro::Lumara::ListDatabasesOutcome ZuroLumaraApiClient::ListDatabases(
    const Zuro::Lumara::Model::ListDatabasesRequest& request) {
    return query_client_->ListDatabases(request);
}

Zuro::Lumara::ListTableMetadataOutcome ZuroLumaraApiClient::ListTableMetadata(
    const Zuro::Lumara::Model::ListTableMetadataRequest& request) {
    return query_client_->ListTableMetadata(request);
}

Zuro::Lumara::GetTableMetadataOutcome ZuroLumaraApiClient::GetTableMetadata(
    const Zuro::Lumara::Model::GetTableMetadataRequest& request) {
    return query_client_->GetTableMetadata(request);
}

Zuro::Lumara::StartQueryExecutionOutcome ZuroLumaraApiClient::StartQueryExecution(
    const Zuro::Lumara::Model::StartQueryExecutionRequest& request) {
    return query_client_->StartQueryExecution(request);
}

Zuro::Lumara::GetQueryExecutionOutcome ZuroLumaraApiClient::GetQueryExecution(
    const Zuro::Lumara::Model::GetQueryExecutionRequest& request) {
    return query_client_->GetQueryExecution(request);
}

Zuro::Lumara::StopQueryExecutionOutcome ZuroLumaraApiClient::StopQueryExecution(
    const Zuro::Lumara::Model::StopQueryExecutionRequest& request) {
    return query_client_->StopQueryExecution(request);
}

Zuro::Lumara::GetQueryResultsOutcome ZuroLumaraApiClient::GetQueryResults(
    const Zuro::Lumara::Model::GetQueryResultsRequest& request) {
    return query_client_->GetQueryResults(request);
}

Zuro::StreamOutcome ZuroLumaraApiClient::GetQueryResultsUnparsed(
    const Zuro::Lumara::Model::GetQueryResultsRequest& request) {
    return query_client_->GetQueryResultsUnparsed(request);
}

Zuro::Lumara::GetWorkGroupOutcome ZuroLumaraApiClient::GetWorkGroup(
    const Zuro::Lumara::Model::GetWorkGroupRequest& request) {
    return query_client_->GetWorkGroup(request);
}

// Goes to the client on the endpoint from ResultsStreamEndpoint, not to the query client.
Zuro::LumaraStreaming::GetQueryResultsStreamOutcome ZuroLumaraApiClient::GetQueryResultsStream(
    const Zuro::LumaraStreaming::Model::GetQueryResultsStreamRequest& request) {
    return results_stream_client_->GetQueryResultsStream(request);
}

// Ends in one of three ways. A reply with an accepted status returns at once with a body still
// arriving; a call that finished without one is translated from its outcome; a stop before any
// answer returns a default response, whose `success` is false.
GetQueryResultStreamResponse ZuroLumaraApiClient::GetQueryResultStream(const std::string& query_execution_id,
                                                                       std::optional<int64_t> range_start,
                                                                       const lumara::stream::RequestStopped& stopped) {
    // The body reaches the reader while it arrives, so an open result holds one bounded buffer instead of the
    // whole stream, and a body that breaks off is resumed by the reader with a ranged request instead of being
    // read again from its start. Error replies stay whole and come back through the outcome.
    auto body = std::make_shared<Zuro::Http::StreamedResponseBody>([](Zuro::Http::HttpResponseCode status) {
        // 206 has to count as success, because a request with a range is answered with it. With
        // 200 alone, a stream resumed from an offset would be handled as an error reply.
        return status == Zuro::Http::HttpResponseCode::OK || status == Zuro::Http::HttpResponseCode::PARTIAL_CONTENT;
    });
    Zuro::LumaraResultStream::Model::GetQueryResultStreamRequest request =
        MakeGetQueryResultStreamRequest(query_execution_id, range_start);
    body->AttachTo(request);
    // `stopped` may be empty, and calling an empty function would throw, so the combined handler
    // is installed only when there is something to ask.
    if (stopped) {
        // The body's own check stays: a reader that leaves ends the transfer as before.
        request.SetContinueRequestHandler(
            [reader_present = body->ContinueHandler(), stopped](const Zuro::Http::HttpRequest* http_request) {
                // The transfer goes on only while the reader is present and no stop was asked for;
                // either one is enough to end it.
                return reader_present(http_request) && !stopped();
            });
    }
    // Shared with the running call, because this function can return while the call is still in
    // progress. The optional stays empty until the call has returned and its outcome is stored.
    auto outcome = std::make_shared<std::optional<Zuro::LumaraResultStream::GetQueryResultStreamOutcome>>();
    // The statement that reads the body is freed before the connection's clients.
    Zuro::LumaraResultStream::LumaraResultStreamClient* client = result_stream_client_.get();
    // The lambda owns a copy of the request and a share of the outcome, since references to these
    // locals would dangle once the function returns. The client is a bare pointer, so the call
    // must be over before result_stream_client_ is destroyed.
    body->Run([client, request, outcome] { outcome->emplace(client->GetQueryResultStream(request)); });
    // An empty result doesn't tell an error reply from a stop; the CallReturned check below does.
    if (const auto live = body->WaitForReply(stopped)) return TranslateLiveResultStreamReply(*live, std::move(body));
    // Stopped before any answer: a failed transfer, whose stop its caller answers; the transfer ends on the
    // same stop as the body goes.
    if (!body->CallReturned()) return GetQueryResultStreamResponse{};
    // Dereferencing is valid only after the check above, as an unfinished call leaves the optional
    // empty. Error replies and failed connections take this path.
    return TranslateGetQueryResultStreamSdkOutcome(std::move(**outcome));
}

Zuro::LumaraResultStream::Model::GetQueryResultStreamRequest MakeGetQueryResultStreamRequest(
    const std::string& query_execution_id, std::optional<int64_t> range_start) {
    Zuro::LumaraResultStream::Model::GetQueryResultStreamRequest request;
    request.SetQueryExecutionId(query_execution_id);
    // Tests whether a start was given, not its value: 0 still sends "bytes=0-", 4096 sends
    // "bytes=4096-", and only nullopt leaves the range out.
    if (range_start) request.SetRange("bytes=" + std::to_string(*range_start) + "-");
    return request;
}

GetQueryResultStreamResponse TranslateLiveResultStreamReply(const Zuro::Http::StreamedResponseBody::LiveReply& reply,
                                                            std::shared_ptr<Zuro::Http::StreamedResponseBody> body) {
    // A missing header becomes an empty string, so callers can't tell it from an empty one. The
    // value is returned as a copy and doesn't depend on `reply` staying alive.
    const auto header = [&reply](const char* name) {
        const auto found = reply.headers.find(name);
        return found != reply.headers.end() ? found->second : std::string();
    };
    GetQueryResultStreamResponse response;
    response.success = true;
    response.http_status = static_cast<int32_t>(reply.status);
    response.content_type = header("content-type");
    response.accept_ranges = header("accept-ranges");
    response.content_range = header("content-range");
    // The stream reference and the raw pointer are both taken before `body` is moved from, which
    // leaves it null. The object itself stays where it is, so both remain valid for as long as the
    // source owns it.
    std::istream& stream = body->Body();
    // The source owns the body, so the body outlives every interrupt of the source.
    Zuro::Http::StreamedResponseBody* live_body = body.get();
    auto source = std::make_shared<SdkResponseByteSource>(std::move(body), stream);
    // Both callbacks hold the bare pointer, so they must not be called after the source has
    // released the body.
    source->SetInterrupt([live_body] { live_body->CloseReader(); });
    source->SetBreakReason([live_body] { return live_body->BreakReason(); });
    response.body = std::move(source);
    return response;
}

GetQueryResultStreamResponse TranslateGetQueryResultStreamSdkOutcome(
    Zuro::LumaraResultStream::GetQueryResultStreamOutcome&& outcome) {
    GetQueryResultStreamResponse response;
    // On failure `success`, `body` and the content headers keep their defaults, so a caller sees a
    // null body and empty header strings.
    if (!outcome.IsSuccess()) {
        const auto& error = outcome.GetError();
        response.http_status = static_cast<int32_t>(error.GetResponseCode());
        response.exception_name = error.GetExceptionName();
        response.exception_message = error.GetMessage();
        // Tells a request that got no answer from one the service refused: a 416 reply gives its
        // status here and leaves this flag false.
        response.network_failure = error.GetErrorType() == Zuro::Client::CoreErrors::NETWORK_CONNECTION;
        LOG_DEBUG("TranslateGetQueryResultStreamSdkOutcome", "GetQueryResultStream failed:", response.exception_name);
        return response;
    }
    // Refers into `outcome`, so everything needed from it has to be read before the move below.
    const auto& result = outcome.GetResult();
    response.success = true;
    response.http_status = static_cast<int32_t>(result.GetHttpResponseCode());
    response.content_type = result.GetContentType();
    response.accept_ranges = result.GetAcceptRanges();
    response.content_range = result.GetContentRange();
    // The source takes over the whole outcome, and the function then finds the stream inside the
    // owned object. A stream reference taken before the move would point into the outcome that was
    // moved from.
    response.body = SdkResponseByteSource::Over(
        std::move(outcome), [](auto& owned) -> std::istream& { return owned.GetResult().GetBody(); });
    return response;
}
