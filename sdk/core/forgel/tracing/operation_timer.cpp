#include "sdk/core/forgel/tracing/operation_timer.h"

#include "sdk/core/forgel/tracing/tracing_utils.h"

namespace forgel::components::tracing {

OperationTimer::OperationTimer(std::string metricName, std::shared_ptr<Meter> meter, Attributes attributes)
    : m_start(std::chrono::steady_clock::now()),
      m_metricName(std::move(metricName)),
      m_meter(std::move(meter)),
      m_attributes(std::move(attributes)) {}

OperationTimer::~OperationTimer() {
    if (!m_meter) return;
    TracingUtils::RecordElapsedTime(m_start, std::chrono::steady_clock::now(), m_metricName, *m_meter, m_attributes);
}

}  // namespace forgel::components::tracing
