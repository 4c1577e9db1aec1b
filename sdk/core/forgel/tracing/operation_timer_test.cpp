#include "sdk/core/forgel/tracing/operation_timer.h"

#include "sdk/core/forgel/tracing/testing/recording_telemetry.h"

#include <gtest/gtest.h>

#include <optional>

namespace forgel::components::tracing {
namespace {

using testing::RecordingMeter;

TEST(OperationTimer, RecordsOneDurationWhenDestroyed) {
    const auto meter = std::make_shared<RecordingMeter>();
    std::optional<OperationTimer> timer;
    timer.emplace("forgel.client.duration", meter, Attributes{{"rpc.method", "GetObject"}});
    EXPECT_TRUE(meter->GetRecordings().empty());
    timer.reset();
    ASSERT_EQ(meter->GetRecordings().size(), 1u);
    const auto& recorded = meter->GetRecordings()[0];
    EXPECT_EQ(recorded.name, "forgel.client.duration");
    EXPECT_EQ(recorded.unit, "Microseconds");
    EXPECT_EQ(recorded.description, "");
    EXPECT_EQ(recorded.attributes, (Attributes{{"rpc.method", "GetObject"}}));
}

TEST(OperationTimer, WithoutAMeterRecordsNothing) {
    // Nothing to record into: destroying the timer must not touch the absent meter.
    { OperationTimer timer("forgel.client.duration", nullptr, {}); }
}

// A span that notes whether the duration was already recorded when the span goes away.
class WitnessSpan : public TraceSpan {
public:
    WitnessSpan(const RecordingMeter& meter, bool& recordedBeforeRelease)
        : TraceSpan("op"), m_meter(meter), m_recordedBeforeRelease(recordedBeforeRelease) {}
    ~WitnessSpan() override { m_recordedBeforeRelease = !m_meter.GetRecordings().empty(); }
    void EmitEvent(std::string, const Attributes&) override {}
    void SetAttribute(std::string, std::string) override {}
    void SetStatus(int) override {}
    void End() override {}

private:
    const RecordingMeter& m_meter;
    bool& m_recordedBeforeRelease;
};

TEST(AsyncOperationTimer, RecordsTheDurationBeforeReleasingTheSpan) {
    const auto meter = std::make_shared<RecordingMeter>();
    bool recordedBeforeRelease = false;
    {
        AsyncOperationTimer timer(std::make_shared<WitnessSpan>(*meter, recordedBeforeRelease),
                                  "forgel.client.duration", meter, {});
    }
    EXPECT_TRUE(recordedBeforeRelease);
    EXPECT_EQ(meter->GetRecordings().size(), 1u);
}

}  // namespace
}  // namespace forgel::components::tracing
