#pragma once

#include "sdk/core/forgel/tracing/telemetry_provider.h"

#include <chrono>
#include <memory>
#include <string>

namespace forgel::components::tracing {

// Times an operation from its construction to its destruction. An operation that finishes on another thread
// (the asynchronous road) hands its timer to that thread; the duration is recorded wherever it dies.
class OperationTimer {
public:
    // An empty meter makes a timer that records nothing.
    OperationTimer(std::string metricName, std::shared_ptr<Meter> meter, Attributes attributes);
    ~OperationTimer();
    OperationTimer(const OperationTimer&) = delete;
    OperationTimer& operator=(const OperationTimer&) = delete;

private:
    // Read first, so the duration covers everything the owner does after creating the timer.
    std::chrono::steady_clock::time_point m_start;
    std::string m_metricName;
    std::shared_ptr<Meter> m_meter;
    Attributes m_attributes;
};

// The timer of an asynchronous operation together with the operation's span: the duration is recorded
// before the span is released, so the span outlives its own measurement.
class AsyncOperationTimer {
public:
    AsyncOperationTimer(std::shared_ptr<TraceSpan> span, std::string metricName, std::shared_ptr<Meter> meter,
                        Attributes attributes)
        : m_span(std::move(span)), m_timer(std::move(metricName), std::move(meter), std::move(attributes)) {}

    const std::shared_ptr<TraceSpan>& GetSpan() const { return m_span; }

private:
    // Declared first so it is destroyed last.
    std::shared_ptr<TraceSpan> m_span;
    OperationTimer m_timer;
};

}  // namespace forgel::components::tracing
