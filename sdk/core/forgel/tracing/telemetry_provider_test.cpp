#include "sdk/core/forgel/tracing/telemetry_provider.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace forgel::components::tracing {
namespace {

class NotingMeterProvider : public MeterProvider {
public:
    explicit NotingMeterProvider(std::vector<std::string>& events) : m_events(events) {}
    ~NotingMeterProvider() override { m_events.push_back("meter provider destroyed"); }
    std::shared_ptr<Meter> GetMeter(std::string, Attributes) override { return nullptr; }

private:
    std::vector<std::string>& m_events;
};

class NotingTracerProvider : public TracerProvider {
public:
    explicit NotingTracerProvider(std::vector<std::string>& events) : m_events(events) {}
    ~NotingTracerProvider() override { m_events.push_back("tracer provider destroyed"); }
    std::shared_ptr<Tracer> GetTracer(std::string, Attributes) override { return nullptr; }

private:
    std::vector<std::string>& m_events;
};

TEST(TelemetryProvider, InitRunsOnceAtConstructionAndShutdownOnceBeforeTheProvidersGo) {
    std::vector<std::string> events;
    {
        TelemetryProvider provider(
            std::make_unique<NotingTracerProvider>(events), std::make_unique<NotingMeterProvider>(events),
            [&] { events.push_back("init"); }, [&] { events.push_back("shutdown"); });
        EXPECT_EQ(events, (std::vector<std::string>{"init"}));
    }
    EXPECT_EQ(events,
              (std::vector<std::string>{"init", "shutdown", "meter provider destroyed", "tracer provider destroyed"}));
}

TEST(NoOpTelemetryProvider, SharesOneTracerAndMakesAFreshMeterPerCall) {
    const auto provider = MakeNoOpTelemetryProvider();
    const auto tracer = provider->GetTracer("Lumara", {});
    ASSERT_NE(tracer, nullptr);
    EXPECT_EQ(provider->GetTracer("Ledra", {{"a", "b"}}), tracer);
    const auto meter = provider->GetMeter("Lumara", {});
    ASSERT_NE(meter, nullptr);
    EXPECT_NE(provider->GetMeter("Lumara", {}), meter);

    const auto span = tracer->OpenSpan("Lumara.StartQueryExecution", {{"rpc.system", "zuro-api"}}, 1);
    ASSERT_NE(span, nullptr);
    EXPECT_EQ(span->GetName(), "Lumara.StartQueryExecution");
    span->EndSpan();
    EXPECT_NE(meter->MakeHistogram("h", "u", "d"), nullptr);
    EXPECT_NE(meter->MakeMonotonicCounter("c", "u", "d"), nullptr);
    EXPECT_NE(meter->MakeUpDownCounter("c", "u", "d"), nullptr);
    EXPECT_NE(meter->MakeGauge("g", [] {}, "u", "d"), nullptr);
}

}  // namespace
}  // namespace forgel::components::tracing
