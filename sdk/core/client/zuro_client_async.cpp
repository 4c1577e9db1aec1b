// The asynchronous road of the service-client base, taken by requests that carry an asynchronous-operation
// state.
#include "sdk/core/client/async_operation_state.h"
#include "sdk/core/client/retry/retry_strategy.h"
#include "sdk/core/client/zuro_client.h"
#include "sdk/core/endpoint/host_validation.h"
#include "sdk/core/forgel/metrics/client_metrics.h"
#include "sdk/core/forgel/tracing/telemetry_provider.h"
#include "sdk/core/http/http_client.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/monitoring/monitoring_manager.h"
#include "sdk/core/utils/uuid.h"
#include "sdk/core/velarin_web_service_request.h"

namespace Zuro::Client {

namespace {

HttpResponseOutcome Failure(CoreErrors type, const char* message) {
    return HttpResponseOutcome(ZUROError<CoreErrors>(type, "", message, false));
}

}  // namespace

std::optional<ZUROError<CoreErrors>> ZUROClient::ContinueOnAsyncRoad(const Http::URI& uri,
                                                                     const VelarinWebServiceRequest& request,
                                                                     Http::HttpMethod method) const {
    const std::shared_ptr<AsyncOperationState> state = TryClaimAsyncOperationState(request);
    if (!state) return std::nullopt;
    state->EnsureResponseStream();
    AttemptExhaustivelyAsync(uri, request, method,
                             [state](HttpResponseOutcome&& outcome) { state->OnRequestOutcome(std::move(outcome)); });
    return ZUROError<CoreErrors>(CoreErrors::INTERNAL_FAILURE, "", "Request continues on the async request path",
                                 false);
}

void ZUROClient::AttemptExhaustivelyAsync(const Http::URI& uri, const VelarinWebServiceRequest& request,
                                          Http::HttpMethod method,
                                          const std::function<void(HttpResponseOutcome&&)>& completion) const {
    if (!Endpoint::IsValidHost(uri.GetHostWithoutBrackets())) {
        completion(Failure(CoreErrors::VALIDATION, "Invalid DNS Label found in URI host"));
        return;
    }
    const std::shared_ptr<Http::HttpRequest> httpRequest =
        Http::CreateHttpRequest(uri, method, request.GetResponseStreamFactory());
    if (!httpRequest || !m_httpClient) {
        completion(Failure(CoreErrors::INTERNAL_FAILURE, "Unable to create HttpRequest object"));
        return;
    }
    const std::string requestName = request.GetServiceRequestName();
    const std::vector<void*> contexts = Monitoring::OnRequestStarted(m_serviceName, requestName, httpRequest);

    RequestInfo requestInfo;
    requestInfo.maxAttempts = m_isLegacyRetry ? 0 : static_cast<int32_t>(m_retryStrategy->GetMaxAttempts());
    httpRequest->SetHeaderValue("vlr-sdk-invocation-id", Utils::UUID::PseudoRandomUUID().ToString());
    httpRequest->SetHeaderValue("vlr-sdk-request", requestInfo.ToString());
    AppendRecursionDetectionHeader(*httpRequest);

    // What the completion receives when the road ends without an answer.
    HttpResponseOutcome outcome = Failure(CoreErrors::REQUEST_CANCELLED, "Request cancelled before completion");
    const Http::HttpAsyncResponseOutcome started =
        m_httpClient->MakeAsyncRequest(httpRequest, m_readRateLimiter.get(), m_writeRateLimiter.get());
    if (!started.IsSuccess()) outcome = HttpResponseOutcome(started.GetError());
    RecordAttemptsAndFinish(requestName, httpRequest, contexts, requestInfo.attempt, std::move(outcome), completion);
}

void ZUROClient::RecordAttemptsAndFinish(const std::string& requestName,
                                         const std::shared_ptr<Http::HttpRequest>& httpRequest,
                                         const std::vector<void*>& contexts, int32_t attempts,
                                         HttpResponseOutcome&& outcome,
                                         const std::function<void(HttpResponseOutcome&&)>& completion) const {
    forgel::client::metrics::RecordAttempts(*GetMeter(), attempts,
                                            forgel::client::metrics::MakeMetricAttributes(requestName, m_serviceName));
    // Every monitor gets its finish event, so what it allocated for the call is released.
    Monitoring::OnFinish(m_serviceName, requestName, httpRequest, contexts);
    if (completion) completion(std::move(outcome));
}

}  // namespace Zuro::Client
