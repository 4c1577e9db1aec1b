/*
 * Carries an operation through its attempts. SendAttempt turns the context's endpoint into a
 * built, intercepted and signed request that is ready to send; ProcessReply takes the reply and
 * either ends the operation or prepares the context for another attempt and returns the delay
 * before it. Both end an operation through Finish, which leaves the outcome in the context, so a
 * null request or a default decision means that nothing more is to be sent. The attempts of one
 * operation share its context, while the client's operations share the configuration, the
 * interceptors and the measured clock skew.
 */
#include "sdk/core/forgel/client/zuro_forgel_client_base.h"

#include "sdk/core/client/core_errors_mapper.h"
#include "sdk/core/client/retry/retry_strategy.h"
#include "sdk/core/client/zuro_error_marshaller.h"
#include "sdk/core/forgel/auth/zuro_identity.h"
#include "sdk/core/forgel/features/checksum_interceptor.h"
#include "sdk/core/forgel/features/chunking_interceptor.h"
#include "sdk/core/forgel/interceptor/interceptor_chain.h"
#include "sdk/core/forgel/interceptor/interceptor_context.h"
#include "sdk/core/forgel/interceptor/user_agent_interceptor.h"
#include "sdk/core/forgel/metrics/client_metrics.h"
#include "sdk/core/forgel/tracing/tracing_utils.h"
#include "sdk/core/http/http_client.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/monitoring/monitoring_manager.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/velarin_web_service_request.h"

#include <cstdlib>
#include <istream>
#include <utility>

namespace forgel::client {

namespace {

constexpr char kLogTag[] = "ZuroForgelClient";
constexpr int64_t kTolerableSkewChangeMs = 240000;
constexpr char kSignerRegionOverride[] = "signerRegionOverride";
constexpr char kSignerServiceNameOverride[] = "signerServiceNameOverride";

using Zuro::Client::CoreErrors;
using Zuro::Client::ZUROError;
using Zuro::Utils::DateTime;

Zuro::HttpResponseOutcome Failure(CoreErrors type, const char* message) {
    return Zuro::HttpResponseOutcome(ZUROError<CoreErrors>(type, std::string(), message, 0));
}

// An error with any other status is not searched for a region. The two redirect codes reach this
// point because BuildResponseOutcome treats everything outside 200 to 299 as an error.
bool MayNameAnotherRegion(Zuro::Http::HttpResponseCode code) {
    const int status = static_cast<int>(code);
    return status == 301 || status == 307 || status == 400 || status == 403;
}

// {"a", "b"} gives "a,b", and an empty list gives an empty string.
std::string Join(const std::vector<std::string>& items) {
    std::string joined;
    for (const std::string& item : items) {
        if (!joined.empty()) joined += ',';
        joined += item;
    }
    return joined;
}

}  // namespace

ZuroForgelClientBase::ZuroForgelClientBase(std::unique_ptr<Zuro::Client::ClientConfiguration> configuration,
                                           std::string serviceName, std::string userAgentServiceName,
                                           std::shared_ptr<Zuro::Http::HttpClient> httpClient,
                                           std::shared_ptr<Zuro::Client::ZUROErrorMarshaller> errorMarshaller)
    : m_clientConfiguration(std::move(configuration)),
      m_serviceName(std::move(serviceName)),
      m_userAgentServiceName(std::move(userAgentServiceName)),
      m_httpClient(std::move(httpClient)),
      m_errorMarshaller(std::move(errorMarshaller)) {
    // After this return the client has no interceptors and a null m_clockSkew. GetClockSkewMillis
    // and GetMeter allow for that, but SendAttempt and ProcessReply need a configuration.
    if (!m_clientConfiguration) {
        ZURO_LOGSTREAM_FATAL(kLogTag, "Unexpected nullptr: m_clientConfig");
        ZURO_LOGSTREAM_FLUSH();
        return;
    }
    Zuro::Client::ClientConfiguration& config = *m_clientConfiguration;
    m_interceptors.push_back(
        std::make_shared<ChecksumInterceptor>(config.checksumConfigRequest, config.checksumConfigResponse));
    // Chunking depends on the HTTP client, so it is left out when there is none.
    if (m_httpClient) m_interceptors.push_back(std::make_shared<features::ChunkingInterceptor>(config, *m_httpClient));
    m_clockSkew = std::make_shared<Zuro::Internal::ClientSkew>(0);
    const Zuro::Client::ConfigFactories& factories = config.configFactories;
    // Here and below, a factory fills only a member that the caller left empty. Without a factory
    // the member stays null, which is why later code tests the strategy and the telemetry provider
    // before using them.
    if (!config.retryStrategy && factories.retryStrategyFactory)
        config.retryStrategy = factories.retryStrategyFactory();
    // Must follow the factory call above: a strategy that is still null would be reported as not
    // legacy.
    m_isDefaultRetryStrategy = Zuro::Client::IsLegacyRetryStrategy(config.retryStrategy);
    if (!config.executor && factories.executorFactory) config.executor = factories.executorFactory();
    if (!config.writeRateLimiter && factories.writeRateLimiterFactory) {
        config.writeRateLimiter = factories.writeRateLimiterFactory();
    }
    if (!config.readRateLimiter && factories.readRateLimiterFactory) {
        config.readRateLimiter = factories.readRateLimiterFactory();
    }
    if (!config.telemetryProvider && factories.telemetryProviderFactory) {
        config.telemetryProvider = factories.telemetryProviderFactory();
    }
    // Waits until the strategy is settled, because the interceptor takes the strategy's name.
    if (config.retryStrategy) {
        m_userAgentInterceptor = std::make_shared<UserAgentInterceptor>(config, config.retryStrategy->GetStrategyName(),
                                                                        m_userAgentServiceName);
        m_interceptors.push_back(m_userAgentInterceptor);
    }
}

ZuroForgelClientBase::~ZuroForgelClientBase() = default;

// ProcessReply reads this switch from the same HTTP client, so turning it off also stops failed
// operations from being retried.
void ZuroForgelClientBase::DisableRequestProcessing() {
    if (m_httpClient) m_httpClient->DisableRequestProcessing();
}

void ZuroForgelClientBase::EnableRequestProcessing() {
    if (m_httpClient) m_httpClient->EnableRequestProcessing();
}

int64_t ZuroForgelClientBase::GetClockSkewMillis() const {
    return m_clockSkew ? m_clockSkew->load() : 0;
}

std::shared_ptr<components::tracing::Meter> ZuroForgelClientBase::GetMeter() const {
    // The conditional yields a temporary pointer; binding it to a const reference keeps it alive
    // until the function returns. A null result tells callers to run their steps without timing
    // them.
    const auto& provider = m_clientConfiguration ? m_clientConfiguration->telemetryProvider : nullptr;
    if (!provider) return nullptr;
    return provider->GetMeter(GetServiceClientName(), {});
}

components::tracing::Attributes ZuroForgelClientBase::MetricAttributes(
    const ZuroForgelClientAsyncRequestContext& context) const {
    return metrics::MakeMetricAttributes(context.requestName, GetServiceClientName());
}

// Returns null when there is nothing to send. The outcome is then already stored by Finish, except
// when the context itself is missing and there is nowhere to store one.
std::shared_ptr<Zuro::Http::HttpRequest> ZuroForgelClientBase::SendAttempt(
    const std::shared_ptr<ZuroForgelClientAsyncRequestContext>& contextPointer) const {
    if (!contextPointer) {
        ZURO_LOGSTREAM_FATAL(kLogTag, "Missing request context!");
        ZURO_LOGSTREAM_FLUSH();
        return nullptr;
    }
    ZuroForgelClientAsyncRequestContext& context = *contextPointer;
    const std::shared_ptr<components::tracing::Meter> meter = GetMeter();
    const components::tracing::Attributes attributes = MetricAttributes(context);

    // Repeated for each attempt, since a redirect may have put another signing region into the
    // endpoint after the previous one.
    UpdateAuthSchemeFromEndpoint(context.endpoint, context.authSchemeOption);
    const auto build = [&] { return BuildHttpRequest(contextPointer, context.endpoint.AccessURI(), context.method); };
    context.httpRequest = meter ? components::tracing::TracingUtils::MakeCallWithTiming(
                                      build, metrics::kSerializationDuration, *meter, attributes)
                                : build();
    if (!context.httpRequest) {
        ZURO_LOGSTREAM_ERROR(kLogTag, "Failed to BuildHttpRequest");
        Finish(context, Failure(CoreErrors::VALIDATION, "Unable to create HttpRequest object"));
        return nullptr;
    }

    // These interceptors run before signing so that what they change in the request is in place
    // when the signature is made.
    if (context.interceptorContext) {
        context.interceptorContext->SetOutgoingRequest(context.httpRequest);
        auto intercepted = interceptor::RunBeforeSigning(m_interceptors, *context.interceptorContext);
        if (!intercepted.IsSuccess()) {
            Finish(context, Zuro::HttpResponseOutcome(intercepted.GetError()));
            return nullptr;
        }
    }

    // Once per operation: the monitors hold one context per call and release it at the finish.
    if (context.monitoringContexts.empty()) {
        context.monitoringContexts =
            Zuro::Monitoring::OnRequestStarted(GetServiceClientName(), context.requestName, context.httpRequest);
    }

    const auto& retryStrategy = m_clientConfiguration->retryStrategy;
    // Asked on every attempt, the first included, and ahead of the hook and the signing, so a
    // refusal costs neither.
    if (retryStrategy && !retryStrategy->HasSendToken()) {
        Finish(context, Failure(CoreErrors::SLOW_DOWN, "Unable to acquire enough send tokens to execute request."));
        return nullptr;
    }

    if (context.requestHook) context.requestHook(contextPointer);

    // requestTime stays on the uncorrected local clock because the skew is measured against that
    // clock; only the signature uses the server's view. With a skew of 299000 ms, a request made
    // at 03:00:00 is signed as 03:04:59.
    context.requestTime = DateTime::Now();
    context.httpRequest->SetSigningTime(context.requestTime + std::chrono::milliseconds(context.clockSkewMillis));
    // With the old time removed, ProcessReply falls back to the current time if no arrival is
    // noted for this attempt.
    context.httpRequest->SetResponseReceivedTime(std::nullopt);

    const auto sign = [&] { return SignOutgoingRequest(context.httpRequest, context); };
    SigningOutcome signedRequest = meter ? components::tracing::TracingUtils::MakeCallWithTiming(
                                               sign, metrics::kSigningDuration, *meter, attributes)
                                         : sign();
    // Whatever the signer reports, the operation ends with AUTH_SCHEME_FAILURE.
    if (!signedRequest.IsSuccess()) {
        ZURO_LOGSTREAM_ERROR(kLogTag, "Request signing failed. Returning error.");
        Finish(context, Failure(CoreErrors::AUTH_SCHEME_FAILURE, "SDK failed to sign the request"));
        return nullptr;
    }

    // From here on, the handler and the interceptors are given the request with its signature in
    // place.
    if (context.request != nullptr) {
        if (const Zuro::RequestSignedHandler& onSigned = context.request->GetRequestSignedHandler()) {
            onSigned(*context.httpRequest);
        }
    }
    if (context.interceptorContext) {
        auto intercepted = interceptor::RunBeforeSending(m_interceptors, *context.interceptorContext);
        if (!intercepted.IsSuccess()) {
            Finish(context, Zuro::HttpResponseOutcome(intercepted.GetError()));
            return nullptr;
        }
    }
    ZURO_LOGSTREAM_DEBUG(kLogTag, "Request Successfully signed");
    return context.httpRequest;
}

void ZuroForgelClientBase::UpdateAuthSchemeFromEndpoint(const Zuro::Endpoint::ZUROEndpoint& endpoint,
                                                        AuthSchemeOption& option) const {
    // Starts from a copy of the existing bag, so entries that are not overwritten here survive.
    // Later writes win: an endpoint's region set replaces its single region, and for the SigV4a
    // scheme a configured region set replaces both. With region "a", set "*" and configured {"a",
    // "b"}, the signer gets "a,b".
    AuthPropertyBag signerProperties = option.signerBag();
    if (const auto& attributes = endpoint.GetAttributes()) {
        const auto& scheme = attributes->authScheme;
        if (scheme.GetSigningRegion()) signerProperties[kSignerRegionOverride] = *scheme.GetSigningRegion();
        if (scheme.GetSigningRegionSet()) signerProperties[kSignerRegionOverride] = *scheme.GetSigningRegionSet();
        if (scheme.GetSigningName()) signerProperties[kSignerServiceNameOverride] = *scheme.GetSigningName();
    }
    // The scheme name may be null, and a std::string must not be built from null, so that test
    // comes before the comparison.
    if (m_clientConfiguration && option.schemeName != nullptr && std::string(option.schemeName) == kSigV4aSchemeId &&
        !m_clientConfiguration->sigv4aSigningRegionSet.empty()) {
        signerProperties[kSignerRegionOverride] = Join(m_clientConfiguration->sigv4aSigningRegionSet);
    }
    option = AuthSchemeOption(option.schemeName, option.identityBag(), std::move(signerProperties));
}

Zuro::HttpResponseOutcome ZuroForgelClientBase::BuildResponseOutcome(
    const ZuroForgelClientAsyncRequestContext& context,
    const std::shared_ptr<Zuro::Http::HttpResponse>& response) const {
    // The absence of a reply becomes an ordinary failed outcome, so ProcessReply can treat it like
    // any other error.
    if (!response) {
        return Failure(CoreErrors::INTERNAL_FAILURE, "The HTTP client returned no response");
    }
    const int status = static_cast<int>(response->GetResponseCode());
    // A client-side error counts even if the response carries a 2xx code.
    if (response->HasClientError() || status < 200 || status > 299) {
        ZURO_LOGSTREAM_DEBUG(kLogTag,
                             "Request returned error. Attempting to generate appropriate error codes from response");
        return Zuro::HttpResponseOutcome(m_errorMarshaller->BuildZUROError(response));
    }
    // A 2xx reply can still hold an error in its body; the request type knows how to tell, so it
    // is asked before the reply counts as a success.
    if (context.request != nullptr &&
        context.request->HasEmbeddedErrors(response->GetResponseBody(), response->GetHeaders())) {
        ZURO_LOGSTREAM_DEBUG(kLogTag, "Response has embedded errors");
        return Zuro::HttpResponseOutcome(m_errorMarshaller->Marshall(*response));
    }
    ZURO_LOGSTREAM_DEBUG(kLogTag, "Request returned successful response.");
    return Zuro::HttpResponseOutcome(response);
}

// Expects a failed outcome. The shared skew may be updated even when this returns false; true
// means that the error was also replaced by a retryable one.
bool ZuroForgelClientBase::AdjustClockSkew(Zuro::HttpResponseOutcome& outcome,
                                           const ZuroForgelClientAsyncRequestContext& context) const {
    if (!m_clientConfiguration->enableClockSkewAdjustment) return false;
    const ZUROError<CoreErrors>& error = outcome.GetError();
    const std::optional<std::chrono::milliseconds> newSkew = Zuro::Client::UpdateClockSkew(
        *m_clockSkew,
        Zuro::Client::GetServerTimeFromResponse(error.GetResponseHeaders(), context.requestTime, context.responseTime));
    // Compares with the skew this attempt was signed with, not with the shared value, which other
    // operations may have changed meanwhile. If it was signed with 0 and the new skew is 299000,
    // the difference exceeds 240000 and counts; exactly 240000 does not.
    const bool skewIsOff = newSkew && std::llabs(context.clockSkewMillis - newSkew->count()) > kTolerableSkewChangeMs;
    if (!skewIsOff || !Zuro::Client::IsPossibleClockSkewError(error)) return false;
    ZURO_LOGSTREAM_WARN(
        kLogTag, "Signature check likely failed due to clock skew; adjusting the signing timestamp and retrying.");
    // Changes a copy and puts it back as a new outcome. ProcessReply passes that outcome to the
    // retry strategy, which then sees a retryable error but can still refuse, for instance because
    // the attempts are used up.
    ZUROError<CoreErrors> retryable(error);
    retryable.SetRetryableKind(Zuro::Client::RetryableKind::RETRYABLE);
    outcome = Zuro::HttpResponseOutcome(std::move(retryable));
    return true;
}

// On true, the endpoint in the context already carries the new signing region, and the next
// SendAttempt copies it into the signer's properties. On false, the context is unchanged apart
// from what reading the endpoint's attributes may do.
bool ZuroForgelClientBase::RedirectRegionFromError(const Zuro::HttpResponseOutcome& outcome,
                                                   const ZuroForgelClientBase& client,
                                                   ZuroForgelClientAsyncRequestContext& context) {
    const ZUROError<CoreErrors>& error = outcome.GetError();
    if (!MayNameAnotherRegion(error.GetResponseCode())) return false;
    // A redirect retries without asking the retry strategy, so a service that keeps naming other regions
    // would otherwise be asked forever: an operation follows at most as many redirects as it may make
    // attempts.
    const auto& retryStrategy = client.m_clientConfiguration->retryStrategy;
    // A limit of 3 allows three redirects and refuses the fourth. A limit of 0 or -1, like a
    // missing strategy, allows one; the lower bound also keeps the cast below from turning a
    // negative limit into a huge one.
    const long maxRedirects = retryStrategy ? std::max(1L, retryStrategy->GetMaxAttempts()) : 1L;
    if (context.regionRedirectCount >= static_cast<uint64_t>(maxRedirects)) return false;

    const std::string region = client.m_errorMarshaller->RegionFromError(error);
    auto& attributes = context.endpoint.AccessAttributes();
    const std::string current = (attributes && attributes->authScheme.GetSigningRegion())
                                    ? *attributes->authScheme.GetSigningRegion()
                                    : std::string();
    // Only a client configured for the global region follows a named region. A region equal to the
    // current one is refused because the next attempt would just repeat this one.
    if (client.m_clientConfiguration->region != "zuro-global" || region.empty() || region == current) return false;
    if (!attributes) attributes.emplace();
    attributes->authScheme.SetSigningRegion(region);
    ++context.regionRedirectCount;
    ZURO_LOGSTREAM_DEBUG(kLogTag, "Need to retry with a correct region");
    return true;
}

// Call it after SendAttempt returned a request, since the context's httpRequest is used without a
// check; the response may be null. The steps build on each other: the strategy is informed first,
// then the error is recorded, the region and skew are corrected, and only then is a retry decided.
ReplyDecision ZuroForgelClientBase::ProcessReply(
    const std::shared_ptr<ZuroForgelClientAsyncRequestContext>& contextPointer,
    const std::shared_ptr<Zuro::Http::HttpResponse>& response) const {
    ZuroForgelClientAsyncRequestContext& context = *contextPointer;
    const std::optional<DateTime>& received = context.httpRequest->GetResponseReceivedTime();
    context.responseTime = received ? *received : DateTime::Now();

    if (context.interceptorContext && response) {
        context.interceptorContext->SetIncomingResponse(response);
        auto intercepted = interceptor::RunBeforeParsing(m_interceptors, *context.interceptorContext);
        if (!intercepted.IsSuccess()) {
            // Through Finish, so that the monitors release what they hold for this operation.
            Finish(context, Zuro::HttpResponseOutcome(intercepted.GetError()));
            return {};
        }
    }

    Zuro::HttpResponseOutcome outcome = BuildResponseOutcome(context, response);
    const auto& retryStrategy = m_clientConfiguration->retryStrategy;
    // The strategy hears of successes as well as failures. On a retry it also gets the error that
    // led to it, so this must run before lastError is overwritten further down.
    if (retryStrategy) {
        if (context.retryCount == 0) {
            retryStrategy->RequestBookkeeping(outcome);
        } else {
            retryStrategy->RequestBookkeeping(outcome, context.lastError.value_or(ZUROError<CoreErrors>()));
        }
    }
    const std::shared_ptr<components::tracing::Meter> meter = GetMeter();
    const components::tracing::Attributes attributes = MetricAttributes(context);
    const Zuro::Http::HttpClientMetricsCollection httpMetrics = context.httpRequest->GetRequestMetrics();
    if (meter) components::tracing::TracingUtils::RecordHttpClientMetrics(httpMetrics, *meter, attributes);

    if (outcome.IsSuccess()) {
        // Successful replies refresh the shared skew too, so later operations can sign with the
        // right time before any of them has failed.
        if (m_clientConfiguration->enableClockSkewAdjustment && outcome.GetResult()) {
            Zuro::Client::UpdateClockSkew(
                *m_clockSkew, Zuro::Client::GetServerTimeFromResponse(outcome.GetResult()->GetHeaders(),
                                                                      context.requestTime, context.responseTime));
        }
        Zuro::Monitoring::OnRequestSucceeded(GetServiceClientName(), context.requestName, context.httpRequest, outcome,
                                             httpMetrics, context.monitoringContexts);
        ZURO_LOGSTREAM_TRACE(kLogTag, "Request successful returning.");
        Finish(context, std::move(outcome));
        return {};
    }

    context.lastError = outcome.GetError();
    const DateTime serverTime = Zuro::Client::GetServerTimeFromError(outcome.GetError());
    // Taken at once, while the reply is fresh; it serves below to express the deadline in the
    // server's time.
    const std::chrono::milliseconds serverTimeDifference = serverTime - DateTime::Now();
    Zuro::Monitoring::OnRequestFailed(GetServiceClientName(), context.requestName, context.httpRequest, outcome,
                                      httpMetrics, context.monitoringContexts);
    // A client that was switched off ends here with the failure it has, before a redirect or a
    // retry is considered.
    if (!m_httpClient->IsRequestProcessingEnabled()) {
        ZURO_LOGSTREAM_TRACE(kLogTag, "Request was cancelled externally.");
        Finish(context, std::move(outcome));
        return {};
    }

    const bool redirected = RedirectRegionFromError(outcome, *this, context);
    const auto backoff = [&]() -> long {
        return retryStrategy ? retryStrategy->CalculateDelayBeforeNextRetry(outcome.GetError(),
                                                                            static_cast<long>(context.retryCount))
                             : 0L;
    };
    // Computed from the error as received, before the skew correction may replace it.
    const long delay = meter ? components::tracing::TracingUtils::MakeCallWithTiming(backoff, metrics::kBackoffDelay,
                                                                                     *meter, attributes)
                             : backoff();
    // The order matters: the adjustment compares the new skew with the one this attempt used,
    // which the next line overwrites with the shared value for the next signing.
    const bool skewed = AdjustClockSkew(outcome, context);
    context.clockSkewMillis = m_clockSkew->load();
    // When the reply showed what was wrong, the clock or the region, the next attempt is already
    // corrected and need not wait.
    const int64_t chosenDelay = (skewed || redirected) ? 0 : delay;

    // A redirect does not ask the strategy, while a skew correction still does. The count is not
    // yet raised, so the first failure asks with 0.
    const bool retry = redirected || (retryStrategy && retryStrategy->ShouldRetry(
                                                           outcome.GetError(), static_cast<long>(context.retryCount)));
    if (!retry) {
        Finish(context, std::move(outcome));
        return {};
    }

    ZURO_LOGSTREAM_WARN(kLogTag, "Request failed, now waiting " << delay << " ms before attempting again.");
    // The body was read while sending. The flags are cleared first because seekg does not move a
    // stream whose fail flag is set; without the rewind, the next attempt could send an empty or
    // shortened body.
    if (const std::shared_ptr<std::iostream>& body = context.httpRequest->GetContentBody()) {
        body->clear();
        body->seekg(0);
    }
    if (context.request != nullptr) {
        if (const Zuro::RequestRetryHandler& onRetry = context.request->GetRequestRetryHandler()) {
            onRetry(*context.request);
        }
    }
    // If the error names no endpoint, the next attempt keeps the host and changes only the signing
    // region.
    if (redirected) {
        const std::string redirectedEndpoint = m_errorMarshaller->EndpointFromError(outcome.GetError());
        if (!redirectedEndpoint.empty()) {
            context.endpoint.AccessURI().SetAuthority(redirectedEndpoint);
            ZURO_LOGSTREAM_DEBUG(kLogTag,
                                 "Endpoint has been updated to " << context.endpoint.AccessURI().GetURIString());
        }
    }
    // An error without a date gives a default DateTime that counts as parsed, hence both tests. If
    // the server is 5000 ms ahead and the timeout is 3000 ms, the ttl lies 8000 ms after the local
    // time. Without a server time the earlier ttl stays.
    if (serverTime.WasParseSuccessful() && serverTime != DateTime()) {
        context.requestInfo.ttl =
            DateTime::Now() + serverTimeDifference + std::chrono::milliseconds(m_clientConfiguration->requestTimeoutMs);
    }
    context.requestInfo.attempt += 1;
    // Without a strategy the limit is 0, which leaves max out of the header text.
    context.requestInfo.maxAttempts = static_cast<int32_t>(retryStrategy ? retryStrategy->GetMaxAttempts() : 0);
    // Told before the next SendAttempt replaces httpRequest, so the monitors still see the request
    // that failed.
    Zuro::Monitoring::OnRequestRetry(GetServiceClientName(), context.requestName, context.httpRequest,
                                     context.monitoringContexts);
    context.retryCount += 1;
    return {true, chosenDelay};
}

// Meant to run once per operation, because each call records the attempt count and tells the
// monitors that the operation is over. It only stores the outcome and does not call the response
// handler. The request may be null here if it could not be built.
void ZuroForgelClientBase::Finish(ZuroForgelClientAsyncRequestContext& context,
                                  Zuro::HttpResponseOutcome&& outcome) const {
    if (const std::shared_ptr<components::tracing::Meter> meter = GetMeter()) {
        metrics::RecordAttempts(*meter, context.requestInfo.attempt, MetricAttributes(context));
    }
    Zuro::Monitoring::OnFinish(GetServiceClientName(), context.requestName, context.httpRequest,
                               context.monitoringContexts);
    context.outcome = std::move(outcome);
}

}  // namespace forgel::client
