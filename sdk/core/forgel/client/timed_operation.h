#pragma once

#include "sdk/core/client/async_operation_state.h"
#include "sdk/core/forgel/tracing/operation_timer.h"
#include "sdk/core/forgel/tracing/telemetry_provider.h"
#include "sdk/core/forgel/tracing/tracing_utils.h"
#include "sdk/core/velarin_web_service_request.h"

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace forgel::client {

// When an operation's timer ends: with the protocol-level reply, or when the operation's state is released.
enum class TimerEnd : int { OnRelease = 0, OnReply = 1 };

// Times one operation of a client from the call to its outcome. A request that runs asynchronously carries
// a state that outlives this call; the timer (with the operation's span) is handed to it, so the duration
// covers the whole operation and is recorded when the state ends it. Any other request is timed here.
template <typename Call>
auto MakeCallWithTiming(const Zuro::VelarinWebServiceRequest& request,
                        const std::shared_ptr<components::tracing::TraceSpan>& span, Call&& call,
                        const std::string& metricName, const std::shared_ptr<components::tracing::Meter>& meter,
                        const components::tracing::Attributes& attributes, TimerEnd timerEnd)
    -> std::invoke_result_t<Call&> {
    const std::shared_ptr<Zuro::Client::AsyncOperationState> state = request.GetAsyncOperationState();
    if (!state) {
        if (!meter) return call();
        return components::tracing::TracingUtils::MakeCallWithTiming(call, metricName, *meter, attributes);
    }
    state->SetOperationTimer(
        std::make_shared<components::tracing::AsyncOperationTimer>(span, metricName, meter, attributes),
        static_cast<int>(timerEnd));
    auto result = call();
    if (span) span->EndSpan();
    return result;
}

}  // namespace forgel::client
