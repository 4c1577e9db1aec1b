/*
 * Checks who times an operation and when its duration is recorded. Without an asynchronous state
 * the duration is there as soon as the call returns; with one, the timer is handed to the state
 * and nothing is recorded until the state ends it. The request selects the path through the state
 * it returns, the meter collects the durations, and the span counts how often it was ended.
 */
#include "sdk/core/forgel/client/timed_operation.h"

#include "sdk/core/forgel/tracing/testing/recording_telemetry.h"
#include "sdk/core/velarin_serializable_web_service_request.h"

#include <gtest/gtest.h>

namespace forgel::client {
namespace {

using components::tracing::testing::RecordingMeter;

class OperationRequest : public Zuro::VelarinSerializableWebServiceRequest {
public:
    // A null state makes the operation synchronous.
    explicit OperationRequest(std::shared_ptr<Zuro::Client::AsyncOperationState> state) : m_state(std::move(state)) {}
    std::string SerializePayload() const override { return {}; }
    Zuro::Http::HeaderValueCollection GetHeaders() const override { return {}; }
    const char* GetServiceRequestName() const override { return "AssumeRole"; }
    std::shared_ptr<Zuro::Client::AsyncOperationState> GetAsyncOperationState() const override { return m_state; }

private:
    std::shared_ptr<Zuro::Client::AsyncOperationState> m_state;
};

class CountingSpan : public components::tracing::TraceSpan {
public:
    CountingSpan() : TraceSpan("Tokara.AssumeRole") {}
    void EmitEvent(std::string, const components::tracing::Attributes&) override {}
    void SetAttribute(std::string, std::string) override {}
    void SetStatus(int) override {}
    void End() override {}
    // Counting instead of setting a flag lets a test tell one end from two.
    void EndSpan() override { ++ended; }
    int ended = 0;
};

std::size_t Durations(const RecordingMeter& meter) {
    std::size_t count = 0;
    // Filters by name, so other metrics on the same meter cannot change the count.
    for (const auto& recording : meter.GetRecordings()) count += recording.name == "forgel.client.duration" ? 1 : 0;
    return count;
}

TEST(TimedOperation, ASynchronousOperationIsTimedAroundTheCallAndKeepsItsResult) {
    auto meter = std::make_shared<RecordingMeter>();
    auto span = std::make_shared<CountingSpan>();
    OperationRequest request(nullptr);
    const int result = MakeCallWithTiming(
        request, span, [] { return 42; }, "forgel.client.duration", meter, {{"rpc.method", "AssumeRole"}},
        TimerEnd::OnReply);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(Durations(*meter), 1u);
    // On the synchronous path the span is left for its owner to end.
    EXPECT_EQ(span->ended, 0);
}

TEST(TimedOperation, AnAsynchronousOperationsTimerEndsWhenItsStateSaysSo) {
    struct Case {
        TimerEnd end;
        std::size_t afterReply;
    };
    // With OnReply the reset below already records the duration; with OnRelease it records nothing
    // and the release does.
    for (const Case c : {Case{TimerEnd::OnReply, 1}, Case{TimerEnd::OnRelease, 0}}) {
        auto meter = std::make_shared<RecordingMeter>();
        auto span = std::make_shared<CountingSpan>();
        auto state = std::make_shared<Zuro::Client::AsyncOperationState>(nullptr);
        OperationRequest request(state);
        const int result = MakeCallWithTiming(
            request, span, [] { return 7; }, "forgel.client.duration", meter, {}, c.end);
        EXPECT_EQ(result, 7);
        // The span ends when the call returns, although the timer is still running.
        EXPECT_EQ(span->ended, 1);
        EXPECT_EQ(Durations(*meter), 0u);
        state->ResetPendingRequest();
        EXPECT_EQ(Durations(*meter), c.afterReply);
        // A release must not record a second time: after OnReply the count stays at 1, after
        // OnRelease it goes from 0 to 1.
        state->Release();
        EXPECT_EQ(Durations(*meter), 1u);
    }
}

}  // namespace
}  // namespace forgel::client
