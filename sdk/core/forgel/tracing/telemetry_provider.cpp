#include "sdk/core/forgel/tracing/telemetry_provider.h"

namespace forgel::components::tracing {
namespace {

class NoopHistogram : public Histogram {
public:
    void RecordValue(double, Attributes) override {}
};

class NoopMonotonicCounter : public MonotonicCounter {
public:
    void AddValue(long, Attributes) override {}
};

class NoopUpDownCounter : public UpDownCounter {
public:
    void AddValue(long, Attributes) override {}
};

class NoopGaugeHandle : public GaugeHandle {
public:
    void StopGauge() override {}
};

class NoopMeter : public Meter {
public:
    std::unique_ptr<GaugeHandle> MakeGauge(std::string, std::function<void()>, std::string,
                                           std::string) const override {
        return std::make_unique<NoopGaugeHandle>();
    }
    std::unique_ptr<UpDownCounter> MakeUpDownCounter(std::string, std::string, std::string) const override {
        return std::make_unique<NoopUpDownCounter>();
    }
    std::unique_ptr<MonotonicCounter> MakeMonotonicCounter(std::string, std::string, std::string) const override {
        return std::make_unique<NoopMonotonicCounter>();
    }
    std::unique_ptr<Histogram> MakeHistogram(std::string, std::string, std::string) const override {
        return std::make_unique<NoopHistogram>();
    }
};

class NoopMeterProvider : public MeterProvider {
public:
    std::shared_ptr<Meter> GetMeter(std::string, Attributes) override { return std::make_shared<NoopMeter>(); }
};

class NoopTracerSpan : public TraceSpan {
public:
    using TraceSpan::TraceSpan;
    void EmitEvent(std::string, const Attributes&) override {}
    void SetAttribute(std::string, std::string) override {}
    void SetStatus(int) override {}
    void End() override {}
};

class NoopTracer : public Tracer {
public:
    std::shared_ptr<TraceSpan> OpenSpan(std::string name, Attributes, int) override {
        return std::make_shared<NoopTracerSpan>(std::move(name));
    }
};

class NoopTracerProvider : public TracerProvider {
public:
    explicit NoopTracerProvider(std::shared_ptr<Tracer> tracer) : m_tracer(std::move(tracer)) {}
    std::shared_ptr<Tracer> GetTracer(std::string, Attributes) override { return m_tracer; }

private:
    std::shared_ptr<Tracer> m_tracer;
};

}  // namespace

TelemetryProvider::TelemetryProvider(std::unique_ptr<TracerProvider> tracerProvider,
                                     std::unique_ptr<MeterProvider> meterProvider, std::function<void()> init,
                                     std::function<void()> shutdown)
    : m_tracerProvider(std::move(tracerProvider)),
      m_meterProvider(std::move(meterProvider)),
      m_init(std::move(init)),
      m_shutdown(std::move(shutdown)) {
    std::call_once(m_initialised, [this] {
        if (m_init) m_init();
    });
}

TelemetryProvider::~TelemetryProvider() {
    std::call_once(m_shutDown, [this] {
        if (m_shutdown) m_shutdown();
    });
}

std::shared_ptr<Tracer> TelemetryProvider::GetTracer(std::string scope, const Attributes& attributes) {
    return m_tracerProvider->GetTracer(std::move(scope), attributes);
}

std::shared_ptr<Meter> TelemetryProvider::GetMeter(std::string scope, const Attributes& attributes) {
    return m_meterProvider->GetMeter(std::move(scope), attributes);
}

std::unique_ptr<TelemetryProvider> MakeNoOpTelemetryProvider() {
    return std::make_unique<TelemetryProvider>(
        std::make_unique<NoopTracerProvider>(std::make_shared<NoopTracer>()), std::make_unique<NoopMeterProvider>(),
        [] {}, [] {});
}

}  // namespace forgel::components::tracing
