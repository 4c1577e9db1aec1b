#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace forgel::components::tracing {

using Attributes = std::map<std::string, std::string>;

class Histogram {
public:
    virtual ~Histogram() = default;
    virtual void RecordValue(double value, Attributes attributes) = 0;
};

class MonotonicCounter {
public:
    virtual ~MonotonicCounter() = default;
    virtual void AddValue(long value, Attributes attributes) = 0;
};

class UpDownCounter {
public:
    virtual ~UpDownCounter() = default;
    virtual void AddValue(long value, Attributes attributes) = 0;
};

class GaugeHandle {
public:
    virtual ~GaugeHandle() = default;
    virtual void StopGauge() = 0;
};

class Meter {
public:
    virtual ~Meter() = default;
    virtual std::unique_ptr<GaugeHandle> MakeGauge(std::string name, std::function<void()> callback, std::string units,
                                                   std::string description) const = 0;
    virtual std::unique_ptr<UpDownCounter> MakeUpDownCounter(std::string name, std::string units,
                                                             std::string description) const = 0;
    virtual std::unique_ptr<MonotonicCounter> MakeMonotonicCounter(std::string name, std::string units,
                                                                   std::string description) const = 0;
    virtual std::unique_ptr<Histogram> MakeHistogram(std::string name, std::string units,
                                                     std::string description) const = 0;
};

class MeterProvider {
public:
    virtual ~MeterProvider() = default;
    virtual std::shared_ptr<Meter> GetMeter(std::string scope, Attributes attributes) = 0;
};

class TraceSpan {
public:
    explicit TraceSpan(std::string name) : m_name(std::move(name)) {}
    virtual ~TraceSpan() = default;
    virtual void EmitEvent(std::string name, const Attributes& attributes) = 0;
    virtual void SetAttribute(std::string key, std::string value) = 0;
    virtual void SetStatus(int status) = 0;
    virtual void End() = 0;
    virtual void EndSpan() {}
    const std::string& GetName() const { return m_name; }

private:
    std::string m_name;
};

class Tracer {
public:
    virtual ~Tracer() = default;
    virtual std::shared_ptr<TraceSpan> OpenSpan(std::string name, Attributes attributes, int spanKind) = 0;
};

class TracerProvider {
public:
    virtual ~TracerProvider() = default;
    virtual std::shared_ptr<Tracer> GetTracer(std::string scope, Attributes attributes) = 0;
};

// A tracer provider and a meter provider; the init function runs once at construction, the shutdown
// function once at destruction, before the providers are destroyed.
class TelemetryProvider {
public:
    TelemetryProvider(std::unique_ptr<TracerProvider> tracerProvider, std::unique_ptr<MeterProvider> meterProvider,
                      std::function<void()> init, std::function<void()> shutdown);
    virtual ~TelemetryProvider();
    TelemetryProvider(const TelemetryProvider&) = delete;
    TelemetryProvider& operator=(const TelemetryProvider&) = delete;

    std::shared_ptr<Tracer> GetTracer(std::string scope, const Attributes& attributes);
    std::shared_ptr<Meter> GetMeter(std::string scope, const Attributes& attributes);

private:
    std::once_flag m_initialised;
    std::once_flag m_shutDown;
    std::unique_ptr<TracerProvider> m_tracerProvider;
    std::unique_ptr<MeterProvider> m_meterProvider;
    std::function<void()> m_init;
    std::function<void()> m_shutdown;
};

// Providers and instruments that accept every call and record nothing.
std::unique_ptr<TelemetryProvider> MakeNoOpTelemetryProvider();

}  // namespace forgel::components::tracing
