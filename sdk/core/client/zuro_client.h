#pragma once

#include "sdk/core/client/client_configuration.h"
#include "sdk/core/client/core_outcomes.h"
#include "sdk/core/forgel/client/request_utils.h"
#include "sdk/core/http/http_types.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Zuro {
class VelarinWebServiceRequest;
namespace Endpoint {
class ZUROEndpoint;
}  // namespace Endpoint
namespace Http {
class HttpClient;
class HttpRequest;
class HttpResponse;
class URI;
}  // namespace Http
namespace Utils::RateLimits {
class RateLimiterInterface;
}  // namespace Utils::RateLimits
}  // namespace Zuro

namespace forgel::interceptor {
class Interceptor;
class InterceptorContext;
}  // namespace forgel::interceptor
namespace forgel::client {
class UserAgentInterceptor;
}  // namespace forgel::client
namespace forgel::components::tracing {
class Meter;
class TelemetryProvider;
}  // namespace forgel::components::tracing

namespace Zuro::Client {

class ZUROAuthSigner;
class ZUROAuthSignerProvider;
struct CallAttempts;
struct ZUROClientAsyncRequestContext;
class ZUROErrorMarshaller;
class RetryStrategy;

// The base of every generated service client that is not built on the Forgel template: it owns what a
// client needs to send a request (HTTP client, signers, error marshaller, retry strategy, rate limiters,
// interceptors, clock skew) and runs the synchronous request loop. One client serves every thread of the
// connection that owns it; after construction only the service name (set once, before the client is
// shared) and the clock skew change.
class ZUROClient {
public:
    // The signer provider holds the null signer first, then the given signer when there is one.
    ZUROClient(const ClientConfiguration& configuration, const std::shared_ptr<ZUROAuthSigner>& signer,
               const std::shared_ptr<ZUROErrorMarshaller>& errorMarshaller);
    ZUROClient(const ClientConfiguration& configuration, const std::shared_ptr<ZUROAuthSignerProvider>& signerProvider,
               const std::shared_ptr<ZUROErrorMarshaller>& errorMarshaller);
    virtual ~ZUROClient();
    ZUROClient(const ZUROClient&) = delete;
    ZUROClient& operator=(const ZUROClient&) = delete;

    virtual const std::string& GetServiceClientName() const { return m_serviceName; }
    // Also renames the client in its user-agent header and telemetry.
    virtual void SetServiceClientName(const std::string& name);

    // Stops new attempts and cuts every back-off sleep short; there is no way back.
    void DisableRequestProcessing();
    // The provider keeps the signer alive; null (logged by the provider) when no signer has the name.
    ZUROAuthSigner* GetSignerByName(const char* name) const;

    // A presigned URL for the endpoint, signed as its auth scheme asks (signer, region, service) where the
    // endpoint names them; empty when the signer is unknown or refuses.
    std::string GeneratePresignedUrl(
        const Endpoint::ZUROEndpoint& endpoint, Http::HttpMethod method,
        const std::map<std::string, std::string>& customizedHeaders, uint64_t expirationInSeconds,
        const char* signerName, const char* signerRegionOverride, const char* serviceNameOverride,
        const std::shared_ptr<Http::ServiceSpecificParameters>& serviceSpecificParameters = nullptr) const;

    // Adds "X-Vlrn-Trace-Id" from the trace id of the function runtime the process runs in, once.
    static void AppendRecursionDetectionHeader(Http::HttpRequest& httpRequest);
    // Puts the prefix in front of the endpoint's host unless it is there already; an error (the endpoint
    // unchanged) when the result is not a valid host name.
    static std::optional<ZUROError<CoreErrors>> AppendHostPrefix(Endpoint::ZUROEndpoint& endpoint,
                                                                 const std::string& prefix);

    // Sends the request as often as the retry strategy allows; the outcome's retry count is the number of
    // retries made before the attempt that produced it.
    HttpResponseOutcome AttemptExhaustively(const Http::URI& uri, const VelarinWebServiceRequest& request,
                                            Http::HttpMethod method, const char* signerName,
                                            const char* signerRegionOverride = nullptr,
                                            const char* signerServiceNameOverride = nullptr) const;
    // One build, sign and send.
    HttpResponseOutcome AttemptOneRequest(const std::shared_ptr<Http::HttpRequest>& httpRequest,
                                          const VelarinWebServiceRequest& request, const char* signerName,
                                          const char* signerRegionOverride = nullptr,
                                          const char* signerServiceNameOverride = nullptr) const;

    // The road of a request that carries an asynchronous-operation state: the HTTP client drives the attempts
    // through callbacks and the outcome goes to the completion instead of being returned. The HTTP clients of
    // this SDK run every request synchronously and refuse this road, so the completion receives that refusal.
    void AttemptExhaustivelyAsync(const Http::URI& uri, const VelarinWebServiceRequest& request,
                                  Http::HttpMethod method, const char* signerName,
                                  const std::function<void(HttpResponseOutcome&&)>& completion,
                                  const std::shared_ptr<void>& operationHandle,
                                  const char* signerRegionOverride = nullptr,
                                  const char* signerServiceNameOverride = nullptr) const;
    // The request producer of the asynchronous road: builds and signs the HTTP request of the next attempt;
    // null, with the reason in the context's outcome, when no attempt is to be made.
    std::shared_ptr<Http::HttpRequest> AttemptOneRequestAsync(
        const std::shared_ptr<ZUROClientAsyncRequestContext>& context) const;
    // When the request carries an unclaimed asynchronous-operation state, claims it, starts the asynchronous
    // road and answers the error that tells the synchronous caller so; nothing otherwise.
    std::optional<ZUROError<CoreErrors>> ContinueOnAsyncRoad(const Http::URI& uri,
                                                             const VelarinWebServiceRequest& request,
                                                             Http::HttpMethod method, const char* signerName,
                                                             const char* signerRegionOverride,
                                                             const char* signerServiceNameOverride) const;

    // The body stays unread in the stream the request's response-stream factory made.
    StreamOutcome MakeRequestWithUnparsedResponse(const Http::URI& uri, const VelarinWebServiceRequest& request,
                                                  Http::HttpMethod method, const char* signerName,
                                                  const char* signerRegionOverride = nullptr,
                                                  const char* signerServiceNameOverride = nullptr) const;
    // Signed as the endpoint's auth scheme asks, where it names signer, region or service.
    StreamOutcome MakeRequestWithUnparsedResponse(const Endpoint::ZUROEndpoint& endpoint,
                                                  const VelarinWebServiceRequest& request, Http::HttpMethod method,
                                                  const char* signerName, const char* signerRegionOverride = nullptr,
                                                  const char* signerServiceNameOverride = nullptr) const;

    // Moves the response body out of a successful outcome.
    StreamOutcome ToStreamOutcome(HttpResponseOutcome&& httpOutcome) const;

    int64_t GetClockSkewMillis() const { return m_clockSkew->load(); }

protected:
    virtual ZUROError<CoreErrors> BuildZUROError(const std::shared_ptr<Http::HttpResponse>& response) const = 0;
    // Headers, body and transfer handlers of the service request onto the fresh HTTP request of an attempt.
    virtual void BuildHttpRequest(const VelarinWebServiceRequest& request,
                                  const std::shared_ptr<Http::HttpRequest>& httpRequest) const;
    // Frames the body: chunked, or its measured length.
    virtual void AddContentBodyToRequest(const std::shared_ptr<Http::HttpRequest>& httpRequest,
                                         const std::shared_ptr<std::iostream>& body, bool isChunked) const;
    void AddContentBodyToRequest(const std::shared_ptr<Http::HttpRequest>& httpRequest,
                                 const std::shared_ptr<std::iostream>& body, bool needsContentMd5,
                                 bool isChunked) const;

    // When a failed reply shows the local clock off by more than 4 minutes from what the client believed
    // and the error can come from a skewed signature, the error is made retryable and the answer is true.
    bool AdjustClockSkew(HttpResponseOutcome& outcome, const Utils::DateTime& requestStart,
                         const Utils::DateTime& responseTime, int64_t previousSkew) const;

    // What an endpoint's auth scheme asks to sign with, over what the caller passed; the texts point into
    // the endpoint or the caller's arguments.
    struct SigningParameters {
        const char* signerName;
        const char* region;
        const char* serviceName;
    };
    static SigningParameters SigningParametersOf(const Endpoint::ZUROEndpoint& endpoint,
                                                 const SigningParameters& passed);

    const std::shared_ptr<Http::HttpClient>& GetHttpClient() const { return m_httpClient; }
    const std::shared_ptr<ZUROErrorMarshaller>& GetErrorMarshaller() const { return m_errorMarshaller; }
    const std::shared_ptr<RetryStrategy>& GetRetryStrategy() const { return m_retryStrategy; }
    const std::shared_ptr<forgel::components::tracing::TelemetryProvider>& GetTelemetryProvider() const {
        return m_telemetryProvider;
    }
    std::shared_ptr<forgel::components::tracing::Meter> GetMeter() const;

private:
    // The steps both roads run over one call's attempts. StartCall sets the call's headers, telemetry and
    // monitoring up; BeginAttempt stamps the attempt's signing time; ConcludeAttempt keeps the books of an
    // attempt's outcome and answers whether to attempt again (the next HTTP request then stands ready);
    // FinishCall counts the attempts and tells the monitors the call ended.
    void StartCall(CallAttempts& call) const;
    void BeginAttempt(CallAttempts& call) const;
    bool ConcludeAttempt(CallAttempts& call) const;
    HttpResponseOutcome FinishCall(CallAttempts& call, HttpResponseOutcome&& outcome) const;
    // An attempt up to its sending (build, interceptors, signing), and the reading of its response.
    std::optional<ZUROError<CoreErrors>> PrepareAttempt(const std::shared_ptr<Http::HttpRequest>& httpRequest,
                                                        const VelarinWebServiceRequest& request, const char* signerName,
                                                        const char* signerRegionOverride,
                                                        const char* signerServiceNameOverride,
                                                        forgel::interceptor::InterceptorContext& context) const;
    HttpResponseOutcome ClassifyResponse(const VelarinWebServiceRequest& request,
                                         const std::shared_ptr<Http::HttpResponse>& response,
                                         forgel::interceptor::InterceptorContext& context) const;
    // The response handler and the finisher of the asynchronous road.
    bool HandleAsyncResponse(ZUROClientAsyncRequestContext& context,
                             const std::shared_ptr<Http::HttpResponse>& response) const;
    void FinishAsync(ZUROClientAsyncRequestContext& context) const;

    // The signer form checks checksums whenever supported; the signer-provider form as configured.
    void Construct(const ClientConfiguration& configuration, bool checksumsAsConfigured);

    std::string m_region;
    std::shared_ptr<forgel::components::tracing::TelemetryProvider> m_telemetryProvider;
    std::shared_ptr<ZUROAuthSignerProvider> m_signerProvider;
    std::shared_ptr<Http::HttpClient> m_httpClient;
    std::shared_ptr<ZUROErrorMarshaller> m_errorMarshaller;
    std::shared_ptr<RetryStrategy> m_retryStrategy;
    std::shared_ptr<Utils::RateLimits::RateLimiterInterface> m_writeRateLimiter;
    std::shared_ptr<Utils::RateLimits::RateLimiterInterface> m_readRateLimiter;
    long m_requestTimeoutMs = 0;
    bool m_enableClockSkewAdjustment = true;
    std::shared_ptr<Internal::ClientSkew> m_clockSkew;
    std::string m_serviceName = "ZUROBaseClient";
    RequestCompressionConfig m_requestCompressionConfig;
    std::shared_ptr<forgel::client::UserAgentInterceptor> m_userAgentInterceptor;
    std::vector<std::shared_ptr<forgel::interceptor::Interceptor>> m_interceptors;
    bool m_isLegacyRetry = false;
    bool m_disableExpectHeader = false;
};

// Held by every generated operation for its whole run, so that the client's shut-down can wait until no
// operation is in flight. The shut-down waits on the condition variable under its mutex; the last operation
// takes that mutex before it wakes the waiters, so the wake-up cannot fall between the waiter's check of the
// count and its wait.
class OperationGuard {
public:
    OperationGuard(std::atomic<int64_t>* operationsInFlight, std::condition_variable* shutdownSignal,
                   std::mutex* shutdownLock = nullptr);
    ~OperationGuard();
    OperationGuard(const OperationGuard&) = delete;
    OperationGuard& operator=(const OperationGuard&) = delete;

private:
    std::atomic<int64_t>* m_operationsInFlight;
    std::condition_variable* m_shutdownSignal;
    std::mutex* m_shutdownLock;
};

}  // namespace Zuro::Client
