/*
 * Carries an operation of a service client from the first checks to the moment its request is
 * handed to the caller's send function, and sets up or redirects the endpoint provider this relies
 * on. Each check can end the call with a non-retryable error, and the cheap ones run before any
 * telemetry is touched. The endpoint is resolved inside the timed part, and its scheme is checked
 * before send sees it. Problems are logged under the operation, service or allocation tag as well
 * as returned.
 */
#include "sdk/core/client/service_operation.h"

#include "sdk/core/client/zuro_client.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/endpoint/zuro_endpoint.h"
#include "sdk/core/forgel/metrics/client_metrics.h"
#include "sdk/core/forgel/tracing/telemetry_provider.h"
#include "sdk/core/forgel/tracing/tracing_utils.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/string/string_utils.h"
#include "sdk/core/velarin_web_service_request.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace Zuro::Client {
namespace {

using forgel::components::tracing::TracingUtils;

constexpr int kClientSpanKind = 1;

ZUROError<CoreErrors> Refusal(CoreErrors type, const char* exceptionName, const std::string& message) {
    return ZUROError<CoreErrors>(type, exceptionName, message, false);
}

// Used where a component the client cannot work without is null. The flush pushes the message out
// before the caller goes on.
ZUROError<CoreErrors> FatalRefusal(const char* operationName, CoreErrors type, const char* exceptionName,
                                   const char* message) {
    ZURO_LOGSTREAM_FATAL(operationName, message);
    ZURO_LOGSTREAM_FLUSH();
    return Refusal(type, exceptionName, message);
}

// Judges the text of the host only and looks no name up, so another name that happens to resolve
// to this machine does not count as loopback.
bool IsLoopbackHost(const std::string& host) {
    // "localhost" and its sub-domains always name this machine.
    const std::string name = Utils::StringUtils::ToLower(host);
    // ".localhost" has 10 characters, and the size must be greater, so at least one character has
    // to stand before it.
    if (name == "localhost" || (name.size() > 10 && name.compare(name.size() - 10, 10, ".localhost") == 0)) {
        return true;
    }
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    }
    return false;
}

// Signed requests carry the caller's signature and session token: in clear text they may only go to this
// machine (a local test service, say), never across a network.
std::optional<ZUROError<CoreErrors>> RefuseClearTextEndpoint(const char* operation, const Http::URI& uri) {
    // The brackets of an IPv6 host must be off, because inet_pton does not accept them.
    if (uri.GetScheme() != Http::Scheme::HTTP || IsLoopbackHost(uri.GetHostWithoutBrackets())) return std::nullopt;
    const std::string message = "Refusing to send " + std::string(operation) + " in clear text to " +
                                uri.GetAuthority() +
                                ": an http:// endpoint is allowed only on a loopback address; use https://";
    ZURO_LOGSTREAM_ERROR(operation, message);
    return Refusal(CoreErrors::ENDPOINT_RESOLUTION_FAILURE, "CoreErrors::ENDPOINT_RESOLUTION_FAILURE", message);
}

}  // namespace

// An empty answer means that send was called, not that the exchange succeeded: send keeps its own
// outcome. The guard is declared before the other locals and so is destroyed after them.
std::optional<ZUROError<CoreErrors>> RunServiceOperation(
    const OperationContext& context, const VelarinWebServiceRequest& request,
    const std::function<std::optional<ZUROError<CoreErrors>>()>& validate,
    const std::function<void(const Endpoint::ZUROEndpoint& endpoint)>& send) {
    const char* operation = context.operationName;
    // Counted before the flag is read: a shut-down that cleared the flag after this read waits for the call.
    OperationGuard guard(&context.operationsInFlight, &context.shutdownSignal, &context.shutdownLock);
    if (!context.initialised.load()) {
        ZURO_LOGSTREAM_ERROR(operation,
                             "Unable to call " << operation << ": client is not initialized (or already terminated)");
        return Refusal(CoreErrors::NOT_INITIALIZED, "NOT_INITIALIZED",
                       "Client is not initialized or already terminated");
    }
    if (context.endpointProvider == nullptr) {
        return FatalRefusal(operation, CoreErrors::ENDPOINT_RESOLUTION_FAILURE,
                            "CoreErrors::ENDPOINT_RESOLUTION_FAILURE", "Unexpected nullptr: m_endpointProvider");
    }
    // Runs before the tracer and meter are fetched, so an invalid request opens no span and
    // records no duration.
    if (validate) {
        if (auto invalid = validate()) return invalid;
    }
    if (context.telemetryProvider == nullptr) {
        return FatalRefusal(operation, CoreErrors::NOT_INITIALIZED, "CoreErrors::NOT_INITIALIZED",
                            "Unexpected nullptr: m_telemetryProvider");
    }
    const std::shared_ptr<forgel::components::tracing::Tracer> tracer =
        context.telemetryProvider->GetTracer(context.serviceClientName, {});
    const std::shared_ptr<forgel::components::tracing::Meter> meter =
        context.telemetryProvider->GetMeter(context.serviceClientName, {});
    // Unlike the tracer, the meter is required, because both timed calls below dereference it.
    if (!meter) {
        return FatalRefusal(operation, CoreErrors::NOT_INITIALIZED, "CoreErrors::NOT_INITIALIZED",
                            "Unexpected nullptr: meter");
    }
    // A provider may hand out no tracer; the call then simply goes untraced.
    std::shared_ptr<forgel::components::tracing::TraceSpan> span;
    if (tracer) {
        // The span is held until this function returns, so endpoint resolution and send both
        // happen while it is held.
        span = tracer->OpenSpan(
            context.serviceClientName + "." + operation,
            {{"rpc.method", operation}, {"rpc.service", context.serviceClientName}, {"rpc.system", "zuro-api"}},
            kClientSpanKind);
    }
    const forgel::components::tracing::Attributes attributes =
        forgel::client::metrics::MakeMetricAttributes(operation, context.serviceClientName);

    // Filled in from inside the timed lambda, which returns nothing itself.
    std::optional<ZUROError<CoreErrors>> refusal;
    // The outer timing covers resolution, the clear-text check and send together; the inner one
    // measures resolution alone.
    TracingUtils::MakeCallWithTiming(
        [&] {
            Endpoint::ResolveEndpointOutcome endpoint = TracingUtils::MakeCallWithTiming(
                [&] { return context.endpointProvider->ResolveEndpoint(request.GetEndpointContextParameters()); },
                "forgel.client.resolve_endpoint_duration", *meter, attributes);
            if (!endpoint.IsSuccess()) {
                ZURO_LOGSTREAM_ERROR(operation, endpoint.GetError().GetMessage());
                refusal = Refusal(CoreErrors::ENDPOINT_RESOLUTION_FAILURE, "CoreErrors::ENDPOINT_RESOLUTION_FAILURE",
                                  endpoint.GetError().GetMessage());
                // Leaves only the lambda; the error reaches the caller through refusal.
                return;
            }
            // Has to come before send, since afterwards the request could already be on its way.
            refusal = RefuseClearTextEndpoint(operation, endpoint.GetResult().AccessURI());
            if (refusal) return;
            send(endpoint.GetResult());
        },
        "forgel.client.duration", *meter, attributes);
    return refusal;
}

std::optional<ZUROError<CoreErrors>> RequireFields(const char* operation,
                                                   std::initializer_list<std::pair<const char*, bool>> fields) {
    // Stops at the first gap: with A set and B and C unset, only B is logged and reported.
    for (const auto& [name, set] : fields) {
        if (set) continue;
        ZURO_LOGSTREAM_ERROR(operation, "Required field: " << name << ", is not set");
        return Refusal(CoreErrors::MISSING_PARAMETER, "MISSING_PARAMETER",
                       std::string("Missing required field [") + name + "]");
    }
    return std::nullopt;
}

bool InitServiceClient(GenericClientConfiguration& configuration, Endpoint::EndpointProviderBase<>* endpointProvider,
                       const char* allocationTag, const char* serviceName) {
    // An executor already in the configuration is kept and the factory is not called. The check
    // that follows also catches a factory that returns null.
    if (!configuration.executor && configuration.configFactories.executorFactory) {
        configuration.executor = configuration.configFactories.executorFactory();
    }
    if (!configuration.executor) {
        ZURO_LOGSTREAM_FATAL(allocationTag,
                             "Failed to initialize client: config is missing Executor or executorCreateFn");
        ZURO_LOGSTREAM_FLUSH();
        return false;
    }
    // A missing provider is logged but does not fail the set-up; RunServiceOperation checks its
    // provider on every call and refuses when it is null.
    if (endpointProvider == nullptr) {
        ZURO_LOGSTREAM_FATAL(serviceName, "Unexpected nullptr: m_endpointProvider");
        ZURO_LOGSTREAM_FLUSH();
        return true;
    }
    endpointProvider->InitBuiltInParameters(configuration, serviceName);
    return true;
}

void OverrideServiceEndpoint(GenericClientConfiguration& configuration,
                             Endpoint::EndpointProviderBase<>* endpointProvider, const std::string& endpoint,
                             const char* serviceName) {
    // Returns before anything is written, so the configuration and the provider change together or
    // not at all.
    if (endpointProvider == nullptr) {
        ZURO_LOGSTREAM_FATAL(serviceName, "Unexpected nullptr: m_endpointProvider");
        ZURO_LOGSTREAM_FLUSH();
        return;
    }
    configuration.endpointOverride = endpoint;
    endpointProvider->OverrideEndpoint(endpoint);
}

}  // namespace Zuro::Client
