// The asynchronous road of the service-client base, taken by requests that carry an asynchronous-operation
// state.
#include "sdk/core/client/async_operation_state.h"
#include "sdk/core/client/call_attempts.h"
#include "sdk/core/client/retry/retry_strategy.h"
#include "sdk/core/client/zuro_client.h"
#include "sdk/core/endpoint/host_validation.h"
#include "sdk/core/forgel/interceptor/interceptor_context.h"
#include "sdk/core/forgel/tracing/tracing_utils.h"
#include "sdk/core/forgel/tracing/telemetry_provider.h"
#include "sdk/core/http/http_client.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/velarin_web_service_request.h"

namespace Zuro::Client {

namespace {

HttpResponseOutcome Failure(CoreErrors type, const char* message) {
    return HttpResponseOutcome(ZUROError<CoreErrors>(type, "", message, false));
}

}  // namespace

std::optional<ZUROError<CoreErrors>> ZUROClient::ContinueOnAsyncRoad(const Http::URI& uri,
                                                                     const VelarinWebServiceRequest& request,
                                                                     Http::HttpMethod method, const char* signerName,
                                                                     const char* signerRegionOverride,
                                                                     const char* signerServiceNameOverride) const {
    const std::shared_ptr<AsyncOperationState> state = TryClaimAsyncOperationState(request);
    if (!state) return std::nullopt;
    state->EnsureResponseStream();
    AttemptExhaustivelyAsync(
        uri, request, method, signerName,
        [state](HttpResponseOutcome&& outcome) { state->OnRequestOutcome(std::move(outcome)); },
        state->GetOperationHandle(), signerRegionOverride, signerServiceNameOverride);
    return ZUROError<CoreErrors>(CoreErrors::INTERNAL_FAILURE, "", "Request continues on the async request path",
                                 false);
}

void ZUROClient::AttemptExhaustivelyAsync(const Http::URI& uri, const VelarinWebServiceRequest& request,
                                          Http::HttpMethod method, const char* signerName,
                                          const std::function<void(HttpResponseOutcome&&)>& completion,
                                          const std::shared_ptr<void>& operationHandle,
                                          const char* signerRegionOverride,
                                          const char* signerServiceNameOverride) const {
    if (!Endpoint::IsValidHost(uri.GetHostWithoutBrackets())) {
        if (completion) completion(Failure(CoreErrors::VALIDATION, "Invalid DNS Label found in URI host"));
        return;
    }
    auto context = std::make_shared<ZUROClientAsyncRequestContext>(uri, request, method, signerName,
                                                                   signerRegionOverride, signerServiceNameOverride);
    context->httpRequest = Http::CreateHttpRequest(uri, method, request.GetResponseStreamFactory());
    if (!context->httpRequest || !m_httpClient) {
        if (completion) completion(Failure(CoreErrors::INTERNAL_FAILURE, "Unable to create HttpRequest object"));
        return;
    }
    context->completion = completion;
    context->operationHandle = operationHandle;
    // The replacement body of a retry serves this call alone.
    request.SetBodyReplacement(nullptr);
    StartCall(*context);
    // What the completion receives when the road ends without an answer.
    context->outcome = Failure(CoreErrors::REQUEST_CANCELLED, "Request cancelled before completion");

    // The callbacks hold the context; the client outlives its calls (the operation guard of every generated
    // operation sees to it).
    const Http::AsyncRequestCallbacks callbacks{
        [this, context] { return AttemptOneRequestAsync(context); },
        [this, context](const std::shared_ptr<Http::HttpResponse>& response) {
            return HandleAsyncResponse(*context, response);
        },
        [this, context] { FinishAsync(*context); }};
    const Http::HttpAsyncResponseOutcome started = m_httpClient->MakeAsyncRequest(
        context->operationHandle, callbacks, m_readRateLimiter.get(), m_writeRateLimiter.get());
    if (!started.IsSuccess()) {
        context->outcome = HttpResponseOutcome(started.GetError());
        FinishAsync(*context);
    }
}

std::shared_ptr<Http::HttpRequest> ZUROClient::AttemptOneRequestAsync(
    const std::shared_ptr<ZUROClientAsyncRequestContext>& context) const {
    for (;;) {
        if (!m_retryStrategy->HasSendToken()) {
            context->outcome = SendTokenFailure();
            return nullptr;
        }
        BeginAttempt(*context);
        context->interceptorContext = std::make_shared<forgel::interceptor::InterceptorContext>(context->request);
        std::optional<ZUROError<CoreErrors>> failure = PrepareAttempt(
            context->httpRequest, context->request, CallAttempts::Text(context->signerName),
            CallAttempts::Text(context->signerRegion), CallAttempts::Text(context->signerServiceName),
            *context->interceptorContext);
        if (!failure) {
            context->exchangeStart = forgel::components::tracing::TracingUtils::Clock::now();
            return context->httpRequest;
        }
        // An attempt that could not be sent counts as one, as on the synchronous road.
        context->outcome = HttpResponseOutcome(std::move(*failure));
        if (!ConcludeAttempt(*context)) return nullptr;
    }
}

bool ZUROClient::HandleAsyncResponse(ZUROClientAsyncRequestContext& context,
                                     const std::shared_ptr<Http::HttpResponse>& response) const {
    forgel::components::tracing::TracingUtils::RecordExecutionDuration(
        context.exchangeStart, forgel::components::tracing::TracingUtils::Clock::now(),
        "forgel.client.service_call_duration", *context.meter, context.attributes);
    if (!context.interceptorContext) {
        // A response the producer never asked for.
        context.outcome = Failure(CoreErrors::INTERNAL_FAILURE, "The HTTP client answered a request it was not given");
        return false;
    }
    context.outcome = ClassifyResponse(context.request, response, *context.interceptorContext);
    return ConcludeAttempt(context);
}

void ZUROClient::FinishAsync(ZUROClientAsyncRequestContext& context) const {
    if (context.finished.exchange(true)) return;
    context.request.SetBodyReplacement(nullptr);
    HttpResponseOutcome outcome = FinishCall(context, std::move(context.outcome));
    if (context.completion) context.completion(std::move(outcome));
}

}  // namespace Zuro::Client
