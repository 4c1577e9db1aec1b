#pragma once

#include "sdk/core/forgel/tracing/operation_timer.h"
#include "sdk/core/forgel/tracing/telemetry_provider.h"
#include "sdk/core/http/http_types.h"

#include <chrono>
#include <string>
#include <type_traits>
#include <utility>

namespace forgel::components::tracing {

// Timing helpers shared by the request pipeline, the protocol layers and the generated operations. Every
// recording asks the meter for a fresh instrument and drops it at once, so nothing is cached between calls
// and a meter that cannot make an instrument never fails the request.
class TracingUtils {
public:
    using Clock = std::chrono::steady_clock;

    // Records (end - start) in whole microseconds into the meter's histogram of that name.
    static void RecordElapsedTime(Clock::time_point start, Clock::time_point end, const std::string& metricName,
                                  const Meter& meter, const Attributes& attributes,
                                  const std::string& description = {});

    // The client core's name for RecordElapsedTime.
    static void RecordExecutionDuration(Clock::time_point start, Clock::time_point end, const std::string& metricName,
                                        const Meter& meter, const Attributes& attributes,
                                        const std::string& description = {}) {
        RecordElapsedTime(start, end, metricName, meter, attributes, description);
    }

    // Re-emits the connect, DNS, TLS and transfer-speed measurements of the HTTP client under the client's
    // own metric names; every other measurement is left out.
    static void RecordHttpClientMetrics(const Zuro::Http::HttpClientMetricsCollection& metrics, const Meter& meter,
                                        const Attributes& attributes, const std::string& description = {});

    // The client core's name for RecordHttpClientMetrics.
    static void EmitCoreHttpMetrics(const Zuro::Http::HttpClientMetricsCollection& metrics, const Meter& meter,
                                    const Attributes& attributes) {
        RecordHttpClientMetrics(metrics, meter, attributes);
    }

    // Runs the call between two steady-clock readings and records the elapsed time whatever the call
    // returned; the result travels on unchanged. An exception from the call (an empty std::function raises
    // std::bad_function_call) leaves before anything is recorded.
    template <typename Call>
    static auto MakeCallWithTiming(Call&& call, const std::string& metricName, const Meter& meter,
                                   const Attributes& attributes, const std::string& description = {})
        -> std::invoke_result_t<Call&> {
        const Clock::time_point start = Clock::now();
        if constexpr (std::is_void_v<std::invoke_result_t<Call&>>) {
            call();
            RecordElapsedTime(start, Clock::now(), metricName, meter, attributes, description);
        } else {
            auto result = call();
            RecordElapsedTime(start, Clock::now(), metricName, meter, attributes, description);
            return result;
        }
    }

    // The form a generated operation runs its whole call through. A request on the asynchronous road carries
    // a state: the state takes over the operation's timer with its span, and the duration is recorded when
    // the state lets the timer go. Otherwise the call is timed here and the span released when it returns.
    // Any request type with GetAsyncOperationState() fits, so this header needs none of them.
    template <typename Request, typename Call>
    static auto MakeCallWithTiming(const Request& request, std::shared_ptr<TraceSpan> span, Call&& call,
                                   const std::string& metricName, const std::shared_ptr<Meter>& meter,
                                   const Attributes& attributes) -> std::invoke_result_t<Call&> {
        if (const auto state = request.GetAsyncOperationState()) {
            state->SetOperationTimer(
                std::make_shared<AsyncOperationTimer>(std::move(span), metricName, meter, attributes), 0);
            return call();
        }
        if (!meter) return call();
        return MakeCallWithTiming(call, metricName, *meter, attributes);
    }
};

}  // namespace forgel::components::tracing
