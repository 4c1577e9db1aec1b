// Turns the operation's request object and the context into the fresh HTTP request of one attempt.
#include "sdk/core/client/zuro_client.h"
#include "sdk/core/forgel/client/zuro_forgel_client_base.h"
#include "sdk/core/forgel/client/zuro_forgel_client_utils.h"
#include "sdk/core/http/http_client.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/velarin_web_service_request.h"

#include <sstream>

namespace forgel::client {

namespace {
constexpr char kLogTag[] = "ZuroForgelClient";
}  // namespace

// Creates a new request object on each call, so headers, body and handlers set for one attempt are
// not carried over in the object of the one before. Returns null when the factory gives no object,
// and callers must check for it.
std::shared_ptr<Zuro::Http::HttpRequest> ZuroForgelClientBase::BuildHttpRequest(
    const std::shared_ptr<ZuroForgelClientAsyncRequestContext>& contextPointer, const Zuro::Http::URI& uri,
    Zuro::Http::HttpMethod method) const {
    const ZuroForgelClientAsyncRequestContext& context = *contextPointer;
    const Zuro::VelarinWebServiceRequest* request = context.request;
    const Zuro::Utils::Stream::ResponseStreamFactory factory =
        request != nullptr ? request->GetResponseStreamFactory()
                           : Zuro::Utils::Stream::ResponseStreamFactory([] { return new std::stringstream(); });
    std::shared_ptr<Zuro::Http::HttpRequest> httpRequest = Zuro::Http::CreateHttpRequest(uri, method, factory);
    if (!httpRequest) {
        ZURO_LOGSTREAM_ERROR(kLogTag, "Failed to allocate an HttpRequest under a shared ptr");
        return nullptr;
    }
    // Both values come from the context that the attempts of one call share; requestInfo carries
    // the attempt number, which SubmitRequest starts at 1.
    httpRequest->SetHeaderValue("vlr-sdk-invocation-id", context.invocationId);
    httpRequest->SetHeaderValue("vlr-sdk-request", context.requestInfo.ToString());
    Zuro::Client::ZUROClient::AppendRecursionDetectionHeader(*httpRequest);
    // Without an operation request the HTTP request is finished here, with no body, no event
    // handlers and an in-memory response stream.
    if (request == nullptr) return httpRequest;

    ZuroForgelClientUtils::AddHeaders(*httpRequest, request->GetHeaders());
    ZuroForgelClientUtils::AddHeaders(*httpRequest, request->GetAdditionalCustomHeaders());
    httpRequest->SetHasEventStreamResponse(request->HasEventStreamResponse());

    if (request->IsEventStreamRequest()) {
        // The events are framed and signed one by one as they are written; the body has no length.
        httpRequest->SetEventStreamRequest(true);
        httpRequest->AddContentBody(request->GetBody());
    } else {
        // For an algorithm other than NONE, CompressRequestBody attaches the body itself, even
        // when compression fails, so just one of the two branches below may attach it.
        const Zuro::Client::CompressionAlgorithm algorithm =
            request->GetSelectedCompressionAlgorithm(m_clientConfiguration->requestCompressionConfig);
        if (algorithm != Zuro::Client::CompressionAlgorithm::NONE) {
            ZuroForgelClientUtils::CompressRequestBody(*request, *httpRequest, algorithm, *m_httpClient);
        } else {
            ZuroForgelClientUtils::AttachRequestBody(*httpRequest, request->GetBody(), *m_httpClient,
                                                     request->ShouldComputeContentMd5(),
                                                     request->IsStreaming() && request->IsChunked());
        }
    }
    // Asks the server for an interim 100 reply before the body is sent, so that a large stream
    // need not be uploaded to a server that refuses it by its headers.
    if (request->IsStreaming() && !m_clientConfiguration->disableExpectHeader) {
        httpRequest->SetHeaderValue("expect", "100-continue");
    }

    httpRequest->SetHeadersReceivedEventHandler(request->GetHeadersReceivedEventHandler());
    httpRequest->SetDataReceivedEventHandler(request->GetDataReceivedEventHandler());
    httpRequest->SetDataSentEventHandler(request->GetDataSentEventHandler());
    httpRequest->SetResponseBytesArrivedEventHandler(request->GetResponseBytesArrivedEventHandler());
    httpRequest->SetContinueRequestHandler(request->GetContinueRequestHandler());
    httpRequest->SetServiceSpecificParameters(request->GetServiceSpecificParameters());
    // Applied to the new request's own URI, not to the const uri passed in, so parameters do not
    // pile up from one attempt to the next.
    request->AddQueryStringParameters(httpRequest->GetUri());
    return httpRequest;
}

}  // namespace forgel::client
