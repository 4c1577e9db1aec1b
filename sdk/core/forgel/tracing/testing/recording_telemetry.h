#pragma once

#include "sdk/core/forgel/tracing/telemetry_provider.h"

#include <memory>
#include <string>
#include <vector>

namespace forgel::components::tracing::testing {

// One value that reached an instrument, with the instrument's identity.
struct Recording {
    std::string kind;  // "histogram", "monotonic_counter" or "up_down_counter"
    std::string name;
    std::string unit;
    std::string description;
    double value = 0;
    Attributes attributes;
};

using Recordings = std::vector<Recording>;

// A meter that keeps every recorded value; with refuseInstruments set it gives no instruments at all, as a
// provider that failed to create one would.
class RecordingMeter : public Meter {
public:
    explicit RecordingMeter(bool refuseInstruments = false) : m_refuse(refuseInstruments) {}

    const Recordings& GetRecordings() const { return *m_recordings; }

    // The scopes a RecordingMeterProvider was asked for, in order.
    std::vector<std::string> requestedScopes;

    std::unique_ptr<GaugeHandle> MakeGauge(std::string, std::function<void()>, std::string,
                                           std::string) const override {
        return nullptr;
    }
    std::unique_ptr<UpDownCounter> MakeUpDownCounter(std::string name, std::string unit,
                                                     std::string description) const override {
        if (m_refuse) return nullptr;
        return std::make_unique<Counter<UpDownCounter>>(m_recordings,
                                                        Identity("up_down_counter", name, unit, description));
    }
    std::unique_ptr<MonotonicCounter> MakeMonotonicCounter(std::string name, std::string unit,
                                                           std::string description) const override {
        if (m_refuse) return nullptr;
        return std::make_unique<Counter<MonotonicCounter>>(m_recordings,
                                                           Identity("monotonic_counter", name, unit, description));
    }
    std::unique_ptr<Histogram> MakeHistogram(std::string name, std::string unit,
                                             std::string description) const override {
        if (m_refuse) return nullptr;
        return std::make_unique<RecordingHistogram>(m_recordings, Identity("histogram", name, unit, description));
    }

private:
    static Recording Identity(std::string kind, std::string name, std::string unit, std::string description) {
        Recording identity;
        identity.kind = std::move(kind);
        identity.name = std::move(name);
        identity.unit = std::move(unit);
        identity.description = std::move(description);
        return identity;
    }

    class RecordingHistogram : public Histogram {
    public:
        RecordingHistogram(std::shared_ptr<Recordings> sink, Recording identity)
            : m_sink(std::move(sink)), m_identity(std::move(identity)) {}
        void RecordValue(double value, Attributes attributes) override {
            Recording recording = m_identity;
            recording.value = value;
            recording.attributes = std::move(attributes);
            m_sink->push_back(std::move(recording));
        }

    private:
        std::shared_ptr<Recordings> m_sink;
        Recording m_identity;
    };

    template <typename Interface>
    class Counter : public Interface {
    public:
        Counter(std::shared_ptr<Recordings> sink, Recording identity)
            : m_sink(std::move(sink)), m_identity(std::move(identity)) {}
        void AddValue(long value, Attributes attributes) override {
            Recording recording = m_identity;
            recording.value = static_cast<double>(value);
            recording.attributes = std::move(attributes);
            m_sink->push_back(std::move(recording));
        }

    private:
        std::shared_ptr<Recordings> m_sink;
        Recording m_identity;
    };

    bool m_refuse;
    std::shared_ptr<Recordings> m_recordings = std::make_shared<Recordings>();
};

// Hands out one shared RecordingMeter, telling it the scope it was asked for.
class RecordingMeterProvider : public MeterProvider {
public:
    explicit RecordingMeterProvider(std::shared_ptr<RecordingMeter> meter) : m_meter(std::move(meter)) {}
    std::shared_ptr<Meter> GetMeter(std::string scope, Attributes) override {
        m_meter->requestedScopes.push_back(std::move(scope));
        return m_meter;
    }

private:
    std::shared_ptr<RecordingMeter> m_meter;
};

// A telemetry provider whose meters record into the given meter; tracing is the no-op kind.
inline std::shared_ptr<TelemetryProvider> MakeRecordingTelemetryProvider(std::shared_ptr<RecordingMeter> meter) {
    struct NoTracer : TracerProvider {
        std::shared_ptr<Tracer> GetTracer(std::string, Attributes) override { return nullptr; }
    };
    return std::make_shared<TelemetryProvider>(
        std::make_unique<NoTracer>(), std::make_unique<RecordingMeterProvider>(std::move(meter)), nullptr, nullptr);
}

}  // namespace forgel::components::tracing::testing
