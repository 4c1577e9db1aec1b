// The synchronous road of one service call: attempts, retries, clock-skew correction and region redirect.
#include "sdk/core/auth/zuro_auth_signer.h"
#include "sdk/core/client/call_attempts.h"
#include "sdk/core/client/core_errors_mapper.h"
#include "sdk/core/client/retry/retry_strategy.h"
#include "sdk/core/client/zuro_client.h"
#include "sdk/core/client/zuro_error_marshaller.h"
#include "sdk/core/endpoint/host_validation.h"
#include "sdk/core/endpoint/zuro_endpoint.h"
#include "sdk/core/forgel/interceptor/interceptor_chain.h"
#include "sdk/core/forgel/metrics/client_metrics.h"
#include "sdk/core/forgel/interceptor/interceptor_context.h"
#include "sdk/core/forgel/tracing/telemetry_provider.h"
#include "sdk/core/forgel/tracing/tracing_utils.h"
#include "compat/thread/call_deadline.h"
#include "sdk/core/http/http_client.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/http/payload_copying_stream.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/monitoring/monitoring_manager.h"
#include "sdk/core/utils/crypto/hash.h"
#include "sdk/core/utils/crypto/hashes.h"
#include "sdk/core/utils/hashing_utils.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/uuid.h"
#include "sdk/core/velarin_web_service_request.h"

#include <algorithm>
#include <cstdlib>
#include <istream>
#include <sstream>

namespace Zuro::Client {
namespace {

constexpr char kTag[] = "ZUROClient";

using forgel::components::tracing::TracingUtils;

constexpr char kInvocationIdHeader[] = "vlr-sdk-invocation-id";
constexpr char kRequestInfoHeader[] = "vlr-sdk-request";
constexpr int64_t kTolerableSkewChangeMs = 240000;

ZUROError<CoreErrors> CoreError(CoreErrors type, const char* message) {
    return ZUROError<CoreErrors>(type, "", message, false);
}

HttpResponseOutcome Failure(CoreErrors type, const char* message) {
    return HttpResponseOutcome(CoreError(type, message));
}

bool MayNameAnotherRegion(Http::HttpResponseCode code) {
    const int status = static_cast<int>(code);
    return status == 301 || status == 307 || status == 400 || status == 403;
}

// Once the connection of an event stream was established, its events cannot be replayed.
bool EventStreamMayRetry(const Http::HttpRequest& httpRequest, Http::HttpResponseCode code) {
    const std::shared_ptr<std::iostream>& body = httpRequest.GetContentBody();
    const int status = static_cast<int>(code);
    return body && !body->eof() && (status == -1 || status == 503 || status == 599);
}

// Before a retry. A body the failed attempt left in a failed state has its checksum carried, as a
// running digest cannot be finished a second time. A body that cannot seek back at all is replaced, for
// every later attempt, by a stream over the copy of what it sent. The body is then rewound. False when
// the body cannot be sent again whole: its copy stops short of its end.
bool PrepareBodyForRetry(const VelarinWebServiceRequest& request, const Http::HttpRequest& httpRequest) {
    const std::shared_ptr<std::iostream>& body = httpRequest.GetContentBody();
    if (!body) return true;
    if (body->tellg() == std::streampos(-1) && !request.GetRequestChecksum() && httpRequest.GetRequestHash()) {
        const Utils::Crypto::HashResult digest = httpRequest.GetRequestHash()->GetHash();
        auto carried = std::make_shared<RequestChecksum>();
        carried->algorithmName = httpRequest.GetRequestHashName();
        carried->hash =
            std::make_shared<Utils::Crypto::PrecalculatedHash>(Utils::HashingUtils::Base64Encode(digest.GetResult()));
        request.SetRequestChecksum(carried);
    }
    body->clear();
    // The copy is kept whether the body is still its one-way stream or a digest had a stream over the copy
    // take its place: either way the call's own body cannot be read again.
    if (!request.GetBodyReplacement()) {
        if (const std::shared_ptr<const Http::PayloadCopy>& copy = httpRequest.GetPayloadCopy()) {
            if (!copy->complete) return false;
            request.SetBodyReplacement(std::make_shared<std::stringstream>(copy->bytes));
        }
    }
    body->seekg(0);
    return true;
}

// Whether the call this request serves (a connect with a login time-out) has a deadline that has passed: no
// attempt fits in what is left of it.
bool CallDeadlinePassed() {
    if (!compat::thread::CallDeadlineScope::HasPassed()) return false;
    ZURO_LOGSTREAM_ERROR(kTag, "The deadline of the call passed: the request is not attempted again.");
    return true;
}

// The replacement body serves one call: the next call of the same request sends its own body.
class BodyReplacementScope {
public:
    explicit BodyReplacementScope(const VelarinWebServiceRequest& request) : m_request(request) {
        m_request.SetBodyReplacement(nullptr);
    }
    ~BodyReplacementScope() { m_request.SetBodyReplacement(nullptr); }
    BodyReplacementScope(const BodyReplacementScope&) = delete;
    BodyReplacementScope& operator=(const BodyReplacementScope&) = delete;

private:
    const VelarinWebServiceRequest& m_request;
};

}  // namespace

HttpResponseOutcome SendTokenFailure() {
    return Failure(CoreErrors::SLOW_DOWN, "Unable to acquire enough send tokens to execute request.");
}

HttpResponseOutcome ZUROClient::AttemptExhaustively(const Http::URI& uri, const VelarinWebServiceRequest& request,
                                                    Http::HttpMethod method, const char* signerName,
                                                    const char* signerRegionOverride,
                                                    const char* signerServiceNameOverride) const {
    if (!Endpoint::IsValidHost(uri.GetHostWithoutBrackets())) {
        return Failure(CoreErrors::VALIDATION, "Invalid DNS Label found in URI host");
    }
    if (!m_httpClient) {
        return Failure(CoreErrors::INTERNAL_FAILURE, "The client has no HTTP client to send the request with");
    }
    CallAttempts call(uri, request, method, signerName, signerRegionOverride, signerServiceNameOverride);
    call.httpRequest = Http::CreateHttpRequest(uri, method, request.GetResponseStreamFactory());
    if (!call.httpRequest) return Failure(CoreErrors::VALIDATION, "Unable to create HttpRequest object");

    const BodyReplacementScope bodyReplacement(request);
    StartCall(call);
    if (!m_retryStrategy->HasSendToken()) return FinishCall(call, SendTokenFailure());
    for (;;) {
        BeginAttempt(call);
        call.outcome = AttemptOneRequest(call.httpRequest, request, CallAttempts::Text(call.signerName),
                                         CallAttempts::Text(call.signerRegion),
                                         CallAttempts::Text(call.signerServiceName));
        if (!ConcludeAttempt(call)) break;
        if (!m_retryStrategy->HasSendToken()) return FinishCall(call, SendTokenFailure());
    }
    return FinishCall(call, std::move(call.outcome));
}

void ZUROClient::StartCall(CallAttempts& call) const {
    call.requestName = call.request.GetServiceRequestName();
    call.meter = GetMeter();
    call.attributes = forgel::client::metrics::MakeMetricAttributes(call.requestName, m_serviceName);
    call.monitoringContexts = Monitoring::OnRequestStarted(m_serviceName, call.requestName, call.httpRequest);
    call.invocationId = Utils::UUID::PseudoRandomUUID().ToString();
    call.requestInfo.maxAttempts = m_isLegacyRetry ? 0 : static_cast<int32_t>(m_retryStrategy->GetMaxAttempts());
    call.httpRequest->SetHeaderValue(kInvocationIdHeader, call.invocationId);
    call.httpRequest->SetHeaderValue(kRequestInfoHeader, call.requestInfo.ToString());
    AppendRecursionDetectionHeader(*call.httpRequest);
    call.skew = m_clockSkew->load();
    // A redirect retries without asking the retry strategy, so a service that keeps naming other regions
    // would be followed forever: a call follows at most as many redirects as it may make attempts.
    call.maxRedirects = std::max(1L, static_cast<long>(m_retryStrategy->GetMaxAttempts()));
}

void ZUROClient::BeginAttempt(CallAttempts& call) const {
    Http::HttpRequest& httpRequest = *call.httpRequest;
    httpRequest.SetEventStreamRequest(call.request.IsEventStreamRequest());
    httpRequest.SetHasEventStreamResponse(call.request.HasEventStreamResponse());
    call.requestStart = Utils::DateTime::Now();
    httpRequest.SetSigningTime(call.requestStart + std::chrono::milliseconds(call.skew));
    httpRequest.SetResponseReceivedTime(std::nullopt);
}

bool ZUROClient::ConcludeAttempt(CallAttempts& call) const {
    const VelarinWebServiceRequest& request = call.request;
    HttpResponseOutcome& outcome = call.outcome;
    outcome.SetRetryCount(call.retryCount);
    const Utils::DateTime responseTime =
        call.httpRequest->GetResponseReceivedTime().value_or(Utils::DateTime::Now());

    if (call.retryCount == 0) {
        m_retryStrategy->RequestBookkeeping(outcome);
    } else {
        m_retryStrategy->RequestBookkeeping(outcome, call.lastError);
    }
    const Http::HttpClientMetricsCollection metrics = call.httpRequest->GetRequestMetrics();
    TracingUtils::EmitCoreHttpMetrics(metrics, *call.meter, call.attributes);

    if (outcome.IsSuccess()) {
        if (m_enableClockSkewAdjustment && outcome.GetResult()) {
            UpdateClockSkew(*m_clockSkew, GetServerTimeFromResponse(outcome.GetResult()->GetHeaders(),
                                                                    call.requestStart, responseTime));
        }
        Monitoring::OnRequestSucceeded(m_serviceName, call.requestName, call.httpRequest, outcome, metrics,
                                       call.monitoringContexts);
        ZURO_LOGSTREAM_TRACE(kTag, "Request successful returning.");
        return false;
    }

    call.lastError = outcome.GetError();
    const Utils::DateTime serverTime = GetServerTimeFromError(outcome.GetError());
    const std::chrono::milliseconds errorSkew = serverTime - Utils::DateTime::Now();
    Monitoring::OnRequestFailed(m_serviceName, call.requestName, call.httpRequest, outcome, metrics,
                                call.monitoringContexts);

    if (!m_httpClient->IsRequestProcessingEnabled()) {
        ZURO_LOGSTREAM_TRACE(kTag, "Request was cancelled externally.");
        return false;
    }
    if (CallDeadlinePassed()) return false;

    bool redirected = false;
    if (MayNameAnotherRegion(outcome.GetError().GetResponseCode())) {
        const std::string namedRegion = m_errorMarshaller->RegionFromError(outcome.GetError());
        if (m_region == "zuro-global" && !namedRegion.empty() && call.signerRegion != namedRegion &&
            call.redirects < call.maxRedirects) {
            call.signerRegion = namedRegion;
            redirected = true;
            ++call.redirects;
        }
    }

    const long backOff = TracingUtils::MakeCallWithTiming(
        [&] { return m_retryStrategy->CalculateDelayBeforeNextRetry(outcome.GetError(), call.retryCount); },
        "forgel.client.backoff_delay", *call.meter, call.attributes);
    // No pause outlasts the call it serves.
    const long delay =
        static_cast<long>(compat::thread::CallDeadlineScope::CutToDeadline(std::chrono::milliseconds(backOff)).count());
    const bool skewCorrected = AdjustClockSkew(outcome, call.requestStart, responseTime, call.skew);
    call.skew = m_clockSkew->load();
    const bool sleepBeforeRetry = !skewCorrected && !redirected;

    if (!redirected && !m_retryStrategy->ShouldRetry(outcome.GetError(), call.retryCount)) {
        const ZUROError<CoreErrors>& error = outcome.GetError();
        if (!m_isLegacyRetry && error.IsRetryable() && call.retryCount + 1 < m_retryStrategy->GetMaxAttempts() &&
            request.ShouldBackOffOnRefusal()) {
            m_httpClient->RetryRequestSleep(std::chrono::milliseconds(delay));
        }
        return false;
    }

    if (request.IsEventStreamRequest() &&
        !EventStreamMayRetry(*call.httpRequest, outcome.GetError().GetResponseCode())) {
        ZURO_LOGSTREAM_ERROR(kTag, "SDK is not able to retry EventStream request after the connection was established");
        return false;
    }

    if (!PrepareBodyForRetry(request, *call.httpRequest)) {
        // Sending what is left of the body would hand the service a body cut short as if whole.
        ZURO_LOGSTREAM_ERROR(kTag, "The request body cannot be read again, so the request is not retried.");
        return false;
    }
    ZURO_LOGSTREAM_WARN(kTag, "Request failed, now waiting " << delay << " ms before attempting again.");
    if (const RequestRetryHandler& onRetry = request.GetRequestRetryHandler()) onRetry(request);
    if (sleepBeforeRetry) m_httpClient->RetryRequestSleep(std::chrono::milliseconds(delay));
    if (CallDeadlinePassed()) return false;

    Http::URI nextUri = call.uri;
    const std::string redirectedEndpoint = m_errorMarshaller->EndpointFromError(outcome.GetError());
    if (!redirectedEndpoint.empty()) nextUri.SetAuthority(redirectedEndpoint);
    std::shared_ptr<Http::HttpRequest> nextRequest =
        Http::CreateHttpRequest(nextUri, call.method, request.GetResponseStreamFactory());
    if (!nextRequest) return false;
    call.httpRequest = std::move(nextRequest);
    call.httpRequest->SetHeaderValue(kInvocationIdHeader, call.invocationId);

    if (serverTime.WasParseSuccessful() && serverTime != Utils::DateTime()) {
        call.requestInfo.ttl = Utils::DateTime::Now() + errorSkew + std::chrono::milliseconds(m_requestTimeoutMs);
    }
    call.requestInfo.attempt += 1;
    call.requestInfo.maxAttempts = static_cast<int32_t>(m_retryStrategy->GetMaxAttempts());
    call.httpRequest->SetHeaderValue(kRequestInfoHeader, call.requestInfo.ToString());

    Monitoring::OnRequestRetry(m_serviceName, call.requestName, call.httpRequest, call.monitoringContexts);
    call.retryCount += 1;
    return true;
}

HttpResponseOutcome ZUROClient::FinishCall(CallAttempts& call, HttpResponseOutcome&& outcome) const {
    forgel::client::metrics::RecordAttempts(*call.meter, call.requestInfo.attempt, call.attributes);
    // Every monitor gets its finish event, so what it allocated for the call is released.
    Monitoring::OnFinish(m_serviceName, call.requestName, call.httpRequest, call.monitoringContexts);
    return std::move(outcome);
}

bool ZUROClient::AdjustClockSkew(HttpResponseOutcome& outcome, const Utils::DateTime& requestStart,
                                 const Utils::DateTime& responseTime, int64_t previousSkew) const {
    if (!m_enableClockSkewAdjustment) return false;
    const ZUROError<CoreErrors>& error = outcome.GetError();
    const std::optional<std::chrono::milliseconds> newSkew = UpdateClockSkew(
        *m_clockSkew, GetServerTimeFromResponse(error.GetResponseHeaders(), requestStart, responseTime));
    if (!newSkew || std::llabs(previousSkew - newSkew->count()) <= kTolerableSkewChangeMs ||
        !IsPossibleClockSkewError(error)) {
        return false;
    }
    ZURO_LOGSTREAM_WARN(
        kTag, "Signature check likely failed due to clock skew; adjusting the signing timestamp and retrying.");
    ZUROError<CoreErrors> retryable(error.GetErrorType(), error.GetExceptionName(), error.GetMessage(), true);
    retryable.SetResponseHeaders(error.GetResponseHeaders());
    retryable.SetResponseCode(error.GetResponseCode());
    outcome = HttpResponseOutcome(std::move(retryable));
    return true;
}

HttpResponseOutcome ZUROClient::AttemptOneRequest(const std::shared_ptr<Http::HttpRequest>& httpRequest,
                                                  const VelarinWebServiceRequest& request, const char* signerName,
                                                  const char* signerRegionOverride,
                                                  const char* signerServiceNameOverride) const {
    forgel::interceptor::InterceptorContext context(request);
    if (std::optional<ZUROError<CoreErrors>> failure = PrepareAttempt(
            httpRequest, request, signerName, signerRegionOverride, signerServiceNameOverride, context)) {
        return HttpResponseOutcome(std::move(*failure));
    }
    const std::shared_ptr<forgel::components::tracing::Meter> meter = GetMeter();
    const std::shared_ptr<Http::HttpResponse> response = TracingUtils::MakeCallWithTiming(
        [&] { return m_httpClient->MakeRequest(httpRequest, m_readRateLimiter.get(), m_writeRateLimiter.get()); },
        "forgel.client.service_call_duration", *meter,
        forgel::client::metrics::MakeMetricAttributes(request.GetServiceRequestName(), m_serviceName));
    return ClassifyResponse(request, response, context);
}

std::optional<ZUROError<CoreErrors>> ZUROClient::PrepareAttempt(const std::shared_ptr<Http::HttpRequest>& httpRequest,
                                                                const VelarinWebServiceRequest& request,
                                                                const char* signerName,
                                                                const char* signerRegionOverride,
                                                                const char* signerServiceNameOverride,
                                                                forgel::interceptor::InterceptorContext& context) const {
    const std::shared_ptr<forgel::components::tracing::Meter> meter = GetMeter();
    const forgel::components::tracing::Attributes attributes =
        forgel::client::metrics::MakeMetricAttributes(request.GetServiceRequestName(), m_serviceName);
    TracingUtils::MakeCallWithTiming([&] { BuildHttpRequest(request, httpRequest); },
                                     "forgel.client.serialization_duration", *meter, attributes);
    if (request.RequiresBody() && !httpRequest->GetContentBody()) {
        ZURO_LOGSTREAM_ERROR(kTag, "The request body could not be serialised; the request is not sent.");
        return CoreError(CoreErrors::INTERNAL_FAILURE, "The request body could not be serialised");
    }

    context.SetTransmitRequest(httpRequest);
    context.SetAttribute(forgel::interceptor::SIGNER_NAME_ATTRIBUTE, signerName != nullptr ? signerName : "");
    if (auto adjusted = forgel::interceptor::RunBeforeSigning(m_interceptors, context); !adjusted.IsSuccess()) {
        return adjusted.GetError();
    }

    const ZUROAuthSigner* signer = GetSignerByName(signerName);
    const bool signedRequest = TracingUtils::MakeCallWithTiming(
        [&] {
            return signer != nullptr &&
                   signer->SignRequest(*httpRequest, signerRegionOverride, signerServiceNameOverride, true);
        },
        "forgel.client.auth.signing_duration", *meter, attributes);
    if (!signedRequest) {
        ZURO_LOGSTREAM_ERROR(kTag, "Request signing failed. Returning error.");
        return CoreError(CoreErrors::AUTH_SCHEME_FAILURE, "SDK failed to sign the request");
    }
    if (const RequestSignedHandler& onSigned = request.GetRequestSignedHandler()) onSigned(*httpRequest);
    if (auto adjusted = forgel::interceptor::RunBeforeSending(m_interceptors, context); !adjusted.IsSuccess()) {
        return adjusted.GetError();
    }
    ZURO_LOGSTREAM_DEBUG(kTag, "Request Successfully signed");
    return std::nullopt;
}

HttpResponseOutcome ZUROClient::ClassifyResponse(const VelarinWebServiceRequest& request,
                                                 const std::shared_ptr<Http::HttpResponse>& response,
                                                 forgel::interceptor::InterceptorContext& context) const {
    if (!response) {
        return Failure(CoreErrors::INTERNAL_FAILURE, "The HTTP client returned no response");
    }
    const int status = static_cast<int>(response->GetResponseCode());
    if (response->HasClientError() || status < 200 || status > 299) {
        ZURO_LOGSTREAM_DEBUG(kTag,
                             "Request returned error. Attempting to generate appropriate error codes from response");
        ZUROError<CoreErrors> error = BuildZUROError(response);
        if (static_cast<int>(error.GetResponseCode()) == 429 && error.GetErrorType() == CoreErrors::UNKNOWN) {
            error.SetRetryableKind(RetryableKind::THROTTLING);
        }
        return HttpResponseOutcome(std::move(error));
    }
    if (request.HasEmbeddedErrors(response->GetResponseBody(), response->GetHeaders())) {
        ZURO_LOGSTREAM_DEBUG(kTag, "Response has embedded errors");
        return HttpResponseOutcome(m_errorMarshaller->Marshall(*response));
    }
    context.SetTransmitResponse(response);
    if (auto adjusted = forgel::interceptor::RunBeforeParsing(m_interceptors, context); !adjusted.IsSuccess()) {
        return HttpResponseOutcome(adjusted.GetError());
    }
    ZURO_LOGSTREAM_DEBUG(kTag, "Request returned successful response.");
    return HttpResponseOutcome(response);
}

StreamOutcome ZUROClient::MakeRequestWithUnparsedResponse(const Http::URI& uri, const VelarinWebServiceRequest& request,
                                                          Http::HttpMethod method, const char* signerName,
                                                          const char* signerRegionOverride,
                                                          const char* signerServiceNameOverride) const {
    if (auto continued =
            ContinueOnAsyncRoad(uri, request, method, signerName, signerRegionOverride, signerServiceNameOverride)) {
        return StreamOutcome(std::move(*continued));
    }
    return ToStreamOutcome(
        AttemptExhaustively(uri, request, method, signerName, signerRegionOverride, signerServiceNameOverride));
}

StreamOutcome ZUROClient::MakeRequestWithUnparsedResponse(const Endpoint::ZUROEndpoint& endpoint,
                                                          const VelarinWebServiceRequest& request,
                                                          Http::HttpMethod method, const char* signerName,
                                                          const char* signerRegionOverride,
                                                          const char* signerServiceNameOverride) const {
    const SigningParameters signing =
        SigningParametersOf(endpoint, {signerName, signerRegionOverride, signerServiceNameOverride});
    return MakeRequestWithUnparsedResponse(endpoint.AccessURI(), request, method, signing.signerName, signing.region,
                                           signing.serviceName);
}

StreamOutcome ZUROClient::ToStreamOutcome(HttpResponseOutcome&& httpOutcome) const {
    if (!httpOutcome.IsSuccess()) return StreamOutcome(httpOutcome.GetError());
    const std::shared_ptr<Http::HttpResponse>& response = httpOutcome.GetResult();
    Http::HeaderValueCollection headers = response->GetHeaders();
    const Http::HttpResponseCode code = response->GetResponseCode();
    return StreamOutcome(VelarinWebServiceResult<Utils::Stream::ResponseStream>(response->TakeResponseStream(),
                                                                                std::move(headers), code));
}

}  // namespace Zuro::Client
