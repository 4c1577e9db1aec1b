#pragma once

#include "sdk/core/client/client_configuration.h"
#include "sdk/core/client/core_outcomes.h"
#include "sdk/core/endpoint/endpoint_parameter.h"
#include "sdk/core/endpoint/resolve_endpoint_outcome.h"
#include "sdk/core/forgel/auth/auth_scheme_selection.h"
#include "sdk/core/forgel/auth/zuro_signer_base.h"
#include "sdk/core/forgel/client/zuro_forgel_client_async_request_context.h"
#include "sdk/core/forgel/interceptor/interceptor.h"
#include "sdk/core/forgel/tracing/telemetry_provider.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Zuro {
class VelarinWebServiceRequest;
namespace Client {
class ZUROErrorMarshaller;
}  // namespace Client
namespace Http {
class HttpClient;
class HttpRequest;
class HttpResponse;
class URI;
}  // namespace Http
}  // namespace Zuro

namespace forgel::client {

class UserAgentInterceptor;

// What ProcessReply decides about a finished attempt.
struct ReplyDecision {
    bool retry = false;
    int64_t delayMillis = 0;
};

using forgel::ChooseAuthSchemeOptionOutcome;
using forgel::ResolveIdentityOutcome;
using EndpointParametersOutcome = Zuro::Utils::Outcome<Zuro::Endpoint::EndpointParameters, ForgelError>;

// The request engine of the client template: one context per operation, then attempts (build, intercept,
// sign, send, classify) with retries, clock-skew correction and region redirect. What depends on the
// service (endpoint rules, auth schemes, identities, signing) is left to the template. One client serves
// concurrent operations; only the clock skew is shared between them.
class ZuroForgelClientBase {
public:
    // Without a configuration the client is logged as unusable and every operation fails.
    ZuroForgelClientBase(std::unique_ptr<Zuro::Client::ClientConfiguration> configuration, std::string serviceName,
                         std::string userAgentServiceName, std::shared_ptr<Zuro::Http::HttpClient> httpClient,
                         std::shared_ptr<Zuro::Client::ZUROErrorMarshaller> errorMarshaller);
    virtual ~ZuroForgelClientBase();
    ZuroForgelClientBase(const ZuroForgelClientBase&) = delete;
    ZuroForgelClientBase& operator=(const ZuroForgelClientBase&) = delete;

    virtual void DisableRequestProcessing();
    virtual void EnableRequestProcessing();
    virtual const char* GetServiceClientName() const { return m_serviceName.c_str(); }
    virtual const std::shared_ptr<Zuro::Http::HttpClient>& GetHttpClient() const { return m_httpClient; }

    // Builds, intercepts and signs one attempt. Empty after storing the failure in the context's outcome.
    virtual std::shared_ptr<Zuro::Http::HttpRequest> SendAttempt(
        const std::shared_ptr<ZuroForgelClientAsyncRequestContext>& context) const;
    // Classifies the reply of an attempt. Without a retry the context's outcome is final.
    virtual ReplyDecision ProcessReply(const std::shared_ptr<ZuroForgelClientAsyncRequestContext>& context,
                                       const std::shared_ptr<Zuro::Http::HttpResponse>& response) const;

    virtual Zuro::Endpoint::ResolveEndpointOutcome ResolveEndpoint(
        const Zuro::Endpoint::EndpointParameters& parameters, const EndpointUpdateCallback& endpointCallback) const = 0;
    virtual ChooseAuthSchemeOptionOutcome ChooseAuthSchemeOption(
        const ZuroForgelClientAsyncRequestContext& context) const = 0;
    virtual SigningOutcome SignOutgoingRequest(const std::shared_ptr<Zuro::Http::HttpRequest>& httpRequest,
                                               const ZuroForgelClientAsyncRequestContext& context) const = 0;
    virtual ResolveIdentityOutcome ResolveIdentity(const ZuroForgelClientAsyncRequestContext& context) const = 0;
    virtual EndpointParametersOutcome GetIdentityEndpointParameters(
        const ZuroForgelClientAsyncRequestContext& context) const = 0;

    // Runs one operation on the calling thread; its outcome reaches the response handler through the
    // executor (the caller's, else the configuration's). The request may be absent; an absent request name
    // takes the request's own.
    void SubmitRequest(const Zuro::VelarinWebServiceRequest* request, const std::optional<std::string>& requestName,
                       Zuro::Http::HttpMethod method, EndpointUpdateCallback endpointCallback,
                       ResponseHandler responseHandler, RequestHook requestHook = {},
                       std::shared_ptr<Zuro::Utils::Threading::Executor> executor = {}) const;

    // The seven values of one SubmitRequest call held as one object, so a caller can queue the call or
    // hand it to another thread and start it later.
    struct SubmitRequestCall {
        const Zuro::VelarinWebServiceRequest* request = nullptr;
        std::optional<std::string> requestName;
        Zuro::Http::HttpMethod method = Zuro::Http::HttpMethod::HTTP_POST;
        EndpointUpdateCallback endpointCallback;
        ResponseHandler responseHandler;
        RequestHook requestHook;
        std::shared_ptr<Zuro::Utils::Threading::Executor> executor;
    };
    void SubmitRequest(SubmitRequestCall call) const;

    // The synchronous form of SubmitRequest: the outcome the response handler would have received.
    Zuro::HttpResponseOutcome MakeRequest(const Zuro::VelarinWebServiceRequest* request,
                                          const std::optional<std::string>& requestName, Zuro::Http::HttpMethod method,
                                          EndpointUpdateCallback endpointCallback, RequestHook requestHook = {}) const;

    // A fresh HTTP request for the current attempt: SDK headers, the operation's headers, body and callbacks.
    std::shared_ptr<Zuro::Http::HttpRequest> BuildHttpRequest(
        const std::shared_ptr<ZuroForgelClientAsyncRequestContext>& context, const Zuro::Http::URI& uri,
        Zuro::Http::HttpMethod method) const;
    // Copies the endpoint's signing region and service into the option's signer properties.
    void UpdateAuthSchemeFromEndpoint(const Zuro::Endpoint::ZUROEndpoint& endpoint, AuthSchemeOption& option) const;
    Zuro::HttpResponseOutcome BuildResponseOutcome(const ZuroForgelClientAsyncRequestContext& context,
                                                   const std::shared_ptr<Zuro::Http::HttpResponse>& response) const;
    // True when the reply shows the signing time was off and the error was made retryable.
    bool AdjustClockSkew(Zuro::HttpResponseOutcome& outcome, const ZuroForgelClientAsyncRequestContext& context) const;
    // True when the endpoint now signs for the region that the error names.
    static bool RedirectRegionFromError(const Zuro::HttpResponseOutcome& outcome, const ZuroForgelClientBase& client,
                                        ZuroForgelClientAsyncRequestContext& context);

    // Null only when the client was built without a configuration.
    const Zuro::Client::ClientConfiguration* GetClientConfiguration() const { return m_clientConfiguration.get(); }
    int64_t GetClockSkewMillis() const;
    const interceptor::InterceptorList& GetInterceptors() const { return m_interceptors; }
    std::shared_ptr<components::tracing::Meter> GetMeter() const;
    components::tracing::Attributes MetricAttributes(const ZuroForgelClientAsyncRequestContext& context) const;

protected:
    Zuro::Client::ClientConfiguration* AccessClientConfiguration() { return m_clientConfiguration.get(); }

private:
    // Fills the context's auth-scheme option, identity and endpoint; on failure the response handler has
    // the error and the answer is false.
    bool ResolveRequestContext(const std::shared_ptr<ZuroForgelClientAsyncRequestContext>& context,
                               const ResponseHandler& responseHandler,
                               const EndpointUpdateCallback& endpointCallback) const;
    // Sends attempts until ProcessReply stops, then hands the outcome to the context's executor.
    void RunAttempts(const std::shared_ptr<ZuroForgelClientAsyncRequestContext>& context) const;
    void Finish(ZuroForgelClientAsyncRequestContext& context, Zuro::HttpResponseOutcome&& outcome) const;

    std::unique_ptr<Zuro::Client::ClientConfiguration> m_clientConfiguration;
    std::string m_serviceName;
    std::string m_userAgentServiceName;
    std::shared_ptr<Zuro::Http::HttpClient> m_httpClient;
    std::shared_ptr<Zuro::Client::ZUROErrorMarshaller> m_errorMarshaller;
    interceptor::InterceptorList m_interceptors;
    std::shared_ptr<UserAgentInterceptor> m_userAgentInterceptor;
    std::shared_ptr<Zuro::Internal::ClientSkew> m_clockSkew;
    bool m_isDefaultRetryStrategy = false;
};

// Runs the asynchronous call on a queue of the calling thread and returns the outcome its handler received;
// "Response handler was not called" when the call never answered.
Zuro::HttpResponseOutcome RunSynchronously(
    const std::function<void(ResponseHandler, std::shared_ptr<Zuro::Utils::Threading::Executor>)>& asyncCall);

// When an operation cannot even get a request context, its handler still gets exactly one answer, from a
// task of the executor: a signing failure saying so.
void DeliverRequestContextFailure(const ResponseHandler& responseHandler, Zuro::Utils::Threading::Executor& executor);

}  // namespace forgel::client
