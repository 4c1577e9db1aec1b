// The road of one operation through the client template: context, auth scheme, identity and endpoint, the
// attempt loop, and the delivery of the outcome.
#include "sdk/core/client/retry/retry_strategy.h"
#include "sdk/core/endpoint/host_validation.h"
#include "sdk/core/forgel/auth/generic_auth_scheme_resolver.h"
#include "sdk/core/forgel/auth/zuro_identity.h"
#include "sdk/core/forgel/client/zuro_forgel_client_base.h"
#include "sdk/core/forgel/interceptor/interceptor_context.h"
#include "sdk/core/forgel/metrics/client_metrics.h"
#include "sdk/core/forgel/tracing/tracing_utils.h"
#include "sdk/core/http/http_client.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/threading/executor.h"
#include "sdk/core/velarin_web_service_request.h"

#include <new>
#include <utility>

namespace forgel::client {

namespace {

constexpr char kLogTag[] = "ZuroForgelClient";

using Zuro::Client::CoreErrors;
using Zuro::Client::ZUROError;

// Takes the message before the exception name, the reverse of the error's constructor.
ZUROError<CoreErrors> MakeError(CoreErrors type, const std::string& message, const std::string& exceptionName = {}) {
    return ZUROError<CoreErrors>(type, exceptionName, message, 0);
}

// The handler runs on the executor; when there is none, or it refuses the task, on this thread, so that it is
// never left without its answer.
void Deliver(const std::shared_ptr<Zuro::Utils::Threading::Executor>& executor, std::function<void()> task) {
    if (executor) {
        // The task is shared because a refused Submit must leave it usable: the submitted closure
        // and the fallback call reach the same function.
        auto shared = std::make_shared<std::function<void()>>(std::move(task));
        if (executor->Submit([shared] { (*shared)(); })) return;
        (*shared)();
        return;
    }
    task();
}

}  // namespace

// The steps and attempts run one after another on the calling thread; here the executor only
// serves to hand over an answer. The request may be null, is kept as a raw pointer and must stay
// alive while the attempts run.
void ZuroForgelClientBase::SubmitRequest(const Zuro::VelarinWebServiceRequest* request,
                                         const std::optional<std::string>& requestName, Zuro::Http::HttpMethod method,
                                         EndpointUpdateCallback endpointCallback, ResponseHandler responseHandler,
                                         RequestHook requestHook,
                                         std::shared_ptr<Zuro::Utils::Threading::Executor> executor) const {
    if (!responseHandler) {
        ZURO_LOGSTREAM_FATAL(kLogTag, "Unable to continue ZUROClient request: response handler is missing!");
        ZURO_LOGSTREAM_FLUSH();
        return;
    }
    // Checked before the executor default below, because that default is read from
    // m_clientConfiguration, which may be null here. So only the caller's executor, or this
    // thread, delivers this failure.
    if (!m_clientConfiguration || !m_httpClient || !m_errorMarshaller) {
        Deliver(executor, [handler = std::move(responseHandler)] {
            handler(Zuro::HttpResponseOutcome(
                MakeError(CoreErrors::INTERNAL_FAILURE,
                          "The client was built without its configuration, HTTP client or error marshaller")));
        });
        return;
    }
    if (!executor) executor = m_clientConfiguration->executor;

    std::shared_ptr<ZuroForgelClientAsyncRequestContext> context;
    try {
        // Stays null unless the request brings its own auth scheme options, which are then wrapped
        // into a resolver for this call alone.
        std::shared_ptr<AuthSchemeResolverBase<>> requestResolver;
        if (request != nullptr) {
            std::vector<AuthSchemeOption> ownOptions = request->GetAuthSchemeOptions();
            if (!ownOptions.empty())
                requestResolver = std::make_shared<GenericAuthSchemeResolver>(std::move(ownOptions));
        }
        // The executor is copied, not moved, since the catch block needs it to report a failed
        // allocation; responseHandler is likewise still unmoved at that point.
        context = std::make_shared<ZuroForgelClientAsyncRequestContext>(request, requestName, executor,
                                                                        std::move(requestResolver));
    } catch (const std::bad_alloc&) {
        if (executor) {
            DeliverRequestContextFailure(responseHandler, *executor);
        } else {
            // Runs the delivery when it goes out of scope, on this thread.
            Zuro::Utils::Threading::SameThreadExecutor onThisThread;
            DeliverRequestContextFailure(responseHandler, onThisThread);
        }
        return;
    }
    context->method = method;
    // The handler goes in by reference and is moved into the context only after this succeeds. On
    // false it has already been called, so this returns without a second answer.
    if (!ResolveRequestContext(context, responseHandler, endpointCallback)) return;

    context->requestInfo.attempt = 1;
    context->clockSkewMillis = m_clockSkew->load();
    const auto& retryStrategy = m_clientConfiguration->retryStrategy;
    // Filled in only for a strategy that is not flagged as the default: one that allows 5 attempts
    // gives 5, while the default or a missing strategy gives 0.
    context->requestInfo.maxAttempts =
        (m_isDefaultRetryStrategy || !retryStrategy) ? 0 : static_cast<int32_t>(retryStrategy->GetMaxAttempts());
    if (request != nullptr) context->interceptorContext = std::make_shared<interceptor::InterceptorContext>(*request);
    context->responseHandler = std::move(responseHandler);
    context->requestHook = std::move(requestHook);
    RunAttempts(context);
}

// Fills the context in the order option, identity, endpoint. The option is stored before
// ResolveIdentity runs, and the identity before its endpoint parameters are asked for, since those
// calls are given only the context. The first failure ends the chain.
bool ZuroForgelClientBase::ResolveRequestContext(const std::shared_ptr<ZuroForgelClientAsyncRequestContext>& context,
                                                 const ResponseHandler& responseHandler,
                                                 const EndpointUpdateCallback& endpointCallback) const {
    // Answers directly on the calling thread, not through the executor, and returns false so that
    // a step can fail in one statement.
    const auto fail = [&](ZUROError<CoreErrors> error) {
        responseHandler(Zuro::HttpResponseOutcome(std::move(error)));
        return false;
    };

    ChooseAuthSchemeOptionOutcome option = ChooseAuthSchemeOption(*context);
    if (!option.IsSuccess()) return fail(option.GetError());
    context->authSchemeOption = option.GetResult();

    ResolveIdentityOutcome identity = ResolveIdentity(*context);
    if (!identity.IsSuccess()) return fail(identity.GetError());
    context->identity = identity.GetResult();
    if (context->identity && context->request != nullptr) {
        for (int32_t metric : context->identity->businessMetrics()) {
            context->request->AddUserAgentFeature(static_cast<Zuro::Client::UserAgentFeature>(metric));
        }
    }

    EndpointParametersOutcome identityParameters = GetIdentityEndpointParameters(*context);
    if (!identityParameters.IsSuccess()) return fail(identityParameters.GetError());

    Zuro::Endpoint::EndpointParameters parameters;
    if (context->request != nullptr) parameters = context->request->GetEndpointContextParameters();
    // The order is request, auth option, identity. Nothing here removes duplicates, so a name
    // given by two sources reaches ResolveEndpoint twice.
    for (auto& parameter : context->authSchemeOption.endpointParams()) parameters.push_back(std::move(parameter));
    for (auto& parameter : identityParameters.GetResult()) parameters.push_back(std::move(parameter));

    Zuro::Endpoint::ResolveEndpointOutcome endpoint = ResolveEndpoint(parameters, endpointCallback);
    if (!endpoint.IsSuccess()) {
        return fail(MakeError(CoreErrors::ENDPOINT_RESOLUTION_FAILURE, endpoint.GetError().GetMessage(),
                              endpoint.GetError().GetExceptionName()));
    }
    context->endpoint = std::move(endpoint.GetResult());
    // Tests the resolved endpoint, after parameters and callback were handed over, and before an
    // HTTP request is built for it. An IPv6 literal is tested without its URI brackets.
    if (!Zuro::Endpoint::IsValidHost(context->endpoint.AccessURI().GetHostWithoutBrackets())) {
        ZURO_LOGSTREAM_ERROR(kLogTag, "Invalid DNS Label found in URI host");
        return fail(MakeError(CoreErrors::VALIDATION, "Invalid DNS Label found in URI host"));
    }
    return true;
}

// Loops until SendAttempt gives no request or ProcessReply decides against a retry; the result is
// then taken from the context's outcome. With two retry decisions and a final one, MakeRequest
// runs three times and the handler once.
void ZuroForgelClientBase::RunAttempts(const std::shared_ptr<ZuroForgelClientAsyncRequestContext>& context) const {
    const std::shared_ptr<components::tracing::Meter> meter = GetMeter();
    const components::tracing::Attributes attributes = MetricAttributes(*context);
    std::shared_ptr<Zuro::Http::HttpRequest> httpRequest = SendAttempt(context);
    while (httpRequest) {
        // Only the HTTP call is timed, attempt by attempt; building the request, processing the
        // reply and waiting stay out. Without a meter the call runs untimed.
        const auto send = [&] {
            return m_httpClient->MakeRequest(httpRequest, m_clientConfiguration->readRateLimiter.get(),
                                             m_clientConfiguration->writeRateLimiter.get());
        };
        const std::shared_ptr<Zuro::Http::HttpResponse> response =
            meter ? components::tracing::TracingUtils::MakeCallWithTiming(send, metrics::kServiceCallDuration, *meter,
                                                                          attributes)
                  : send();
        const ReplyDecision decision = ProcessReply(context, response);
        // The wait comes before the retry check, so a decision with a delay but no retry still
        // pauses before the outcome is delivered.
        if (decision.delayMillis > 0) m_httpClient->RetryRequestSleep(std::chrono::milliseconds(decision.delayMillis));
        if (!decision.retry) break;
        httpRequest = SendAttempt(context);
    }
    // The closure shares ownership of the context, which keeps handler and outcome alive until the
    // executor runs it. The outcome is moved out, so it can be delivered only once.
    Deliver(context->executor, [context] { context->responseHandler(std::move(context->outcome)); });
}

void ZuroForgelClientBase::SubmitRequest(SubmitRequestCall call) const {
    SubmitRequest(call.request, call.requestName, call.method, std::move(call.endpointCallback),
                  std::move(call.responseHandler), std::move(call.requestHook), std::move(call.executor));
}

// Blocking form of SubmitRequest: the same-thread executor takes the place of the configured one
// for the delivery, so the handler runs before this returns.
Zuro::HttpResponseOutcome ZuroForgelClientBase::MakeRequest(const Zuro::VelarinWebServiceRequest* request,
                                                            const std::optional<std::string>& requestName,
                                                            Zuro::Http::HttpMethod method,
                                                            EndpointUpdateCallback endpointCallback,
                                                            RequestHook requestHook) const {
    return RunSynchronously([&](ResponseHandler handler, std::shared_ptr<Zuro::Utils::Threading::Executor> executor) {
        SubmitRequest(request, requestName, method, endpointCallback, std::move(handler), requestHook,
                      std::move(executor));
    });
}

Zuro::HttpResponseOutcome RunSynchronously(
    const std::function<void(ResponseHandler, std::shared_ptr<Zuro::Utils::Threading::Executor>)>& asyncCall) {
    // Returned as it is when asyncCall ends without calling its handler, so the caller gets an
    // error instead of an unset outcome.
    Zuro::HttpResponseOutcome outcome(MakeError(CoreErrors::INTERNAL_FAILURE, "Response handler was not called"));
    auto executor = std::make_shared<Zuro::Utils::Threading::SameThreadExecutor>();
    // The closures refer to locals by reference, so StopAndWait must finish before the outcome is
    // read and this frame ends.
    executor->Submit([&] {
        asyncCall([&outcome](Zuro::HttpResponseOutcome&& received) { outcome = std::move(received); }, executor);
    });
    executor->StopAndWait();
    return outcome;
}

void DeliverRequestContextFailure(const ResponseHandler& responseHandler, Zuro::Utils::Threading::Executor& executor) {
    executor.Submit([handler = responseHandler] {
        handler(Zuro::HttpResponseOutcome(
            MakeError(CoreErrors::CLIENT_SIGNING_FAILURE, "Failed to allocate async request context")));
    });
}

}  // namespace forgel::client
