#include "sdk/core/forgel/metrics/client_metrics.h"

namespace forgel::client::metrics {

forgel::components::tracing::Attributes MakeMetricAttributes(const std::string& requestName,
                                                             const std::string& serviceName) {
    return {{kRpcMethod, requestName}, {kRpcService, serviceName}};
}

void RecordAttempts(const forgel::components::tracing::Meter& meter, long attemptNumber,
                    const forgel::components::tracing::Attributes& attributes) {
    const auto counter = meter.MakeMonotonicCounter(kAttempts, kUnitCount, "");
    if (counter) counter->AddValue(attemptNumber, attributes);
}

}  // namespace forgel::client::metrics
