#pragma once

#include "sdk/core/client/core_errors.h"
#include "sdk/core/client/generic_client_configuration.h"
#include "sdk/core/client/zuro_error.h"
#include "sdk/core/endpoint/endpoint_provider_base.h"
#include "sdk/core/utils/outcome/outcome.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace Zuro {
class VelarinWebServiceRequest;
template <typename PAYLOAD_TYPE>
class VelarinWebServiceResult;
namespace Endpoint {
class ZUROEndpoint;
}  // namespace Endpoint
}  // namespace Zuro

namespace forgel::components::tracing {
class TelemetryProvider;
}  // namespace forgel::components::tracing

namespace Zuro::Client {

// What the call path of a generated operation reads of its client.
struct OperationContext {
    const char* operationName;
    const std::string& serviceClientName;
    const std::atomic<bool>& initialised;
    std::atomic<int64_t>& operationsInFlight;
    std::condition_variable& shutdownSignal;
    std::mutex& shutdownLock;
    const Endpoint::EndpointProviderBase<>* endpointProvider;
    forgel::components::tracing::TelemetryProvider* telemetryProvider;
};

// The call path every operation of a generated client shares: refuses the call when the client no longer
// takes calls, counts it as in flight, checks what the operation itself requires (`validate`, may be empty),
// opens the operation's span and times the call, resolves the endpoint and hands it to `send`, which makes
// the exchange and keeps its outcome. Answers the error that ended the call before `send`, if any; such an
// error carries no HTTP status and is not retryable.
std::optional<ZUROError<CoreErrors>> RunServiceOperation(
    const OperationContext& context, const VelarinWebServiceRequest& request,
    const std::function<std::optional<ZUROError<CoreErrors>>()>& validate,
    const std::function<void(const Endpoint::ZUROEndpoint& endpoint)>& send);

// The error of the first field, in the order given, that is not set: "Missing required field [<name>]",
// logged under the operation's name. Nothing when every field is set.
std::optional<ZUROError<CoreErrors>> RequireFields(const char* operation,
                                                   std::initializer_list<std::pair<const char*, bool>> fields);

// The last step of building a generated client: an executor from the configuration's factory when it has
// none (false, logged under the allocation tag, when there is none to be had), then the endpoint provider's
// built-in parameters from the configuration.
bool InitServiceClient(GenericClientConfiguration& configuration, Endpoint::EndpointProviderBase<>* endpointProvider,
                       const char* allocationTag, const char* serviceName);

// Sends every later call of the client to the endpoint.
void OverrideServiceEndpoint(GenericClientConfiguration& configuration,
                             Endpoint::EndpointProviderBase<>* endpointProvider, const std::string& endpoint,
                             const char* serviceName);

// An operation's typed outcome from the outcome of its exchange: the result read from the reply, or the
// exchange's error unchanged. The retry count is always 0.
template <typename ResultT, typename PayloadT>
Utils::Outcome<ResultT, ZUROError<CoreErrors>> ToOperationOutcome(
    Utils::Outcome<VelarinWebServiceResult<PayloadT>, ZUROError<CoreErrors>>&& outcome) {
    if (outcome.IsSuccess()) return Utils::Outcome<ResultT, ZUROError<CoreErrors>>(ResultT(outcome.GetResult()));
    return Utils::Outcome<ResultT, ZUROError<CoreErrors>>(outcome.GetError());
}

}  // namespace Zuro::Client
