#include "sdk/core/forgel/tracing/tracing_utils.h"

#include "sdk/core/client/async_operation_state.h"
#include "sdk/core/client/testing/capturing_log_system.h"
#include "sdk/core/forgel/metrics/client_metrics.h"
#include "sdk/core/forgel/tracing/testing/recording_telemetry.h"
#include "sdk/core/utils/outcome/outcome.h"
#include "sdk/core/velarin_serializable_web_service_request.h"

#include <gtest/gtest.h>

#include <functional>

namespace forgel::components::tracing {
namespace {

using testing::RecordingMeter;
using Zuro::Client::Testing::ScopedLogCapture;
using namespace std::chrono_literals;

const Attributes kAttributes{{"rpc.method", "GetQueryExecution"}, {"rpc.service", "Lumara"}};

// Error lines of the tracing helpers that say a histogram could not be made.
int HistogramFailureLines(const std::string& log) {
    int count = 0;
    std::size_t lineStart = 0;
    while (lineStart < log.size()) {
        std::size_t lineEnd = log.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = log.size();
        const std::string line = log.substr(lineStart, lineEnd - lineStart);
        if (line.rfind("[ERROR] ", 0) == 0 && line.find(" TracingUtil [") != std::string::npos &&
            line.find("Failed to create histogram") != std::string::npos) {
            ++count;
        }
        lineStart = lineEnd + 1;
    }
    return count;
}

TEST(RecordElapsedTime, RecordsWholeMicrosecondsInAHistogramOfTheMetric) {
    struct Case {
        std::chrono::nanoseconds elapsed;
        double microseconds;
    };
    for (const Case& c : {Case{0ns, 0}, Case{999ns, 0}, Case{1000ns, 1}, Case{2999ns, 2}, Case{5s, 5000000}}) {
        RecordingMeter meter;
        const auto start = TracingUtils::Clock::now();
        TracingUtils::RecordElapsedTime(start, start + c.elapsed, "forgel.client.duration", meter, kAttributes,
                                        "whole call");
        ASSERT_EQ(meter.GetRecordings().size(), 1u);
        const auto& recorded = meter.GetRecordings()[0];
        EXPECT_EQ(recorded.kind, "histogram");
        EXPECT_EQ(recorded.name, "forgel.client.duration");
        EXPECT_EQ(recorded.unit, "Microseconds");
        EXPECT_EQ(recorded.description, "whole call");
        EXPECT_EQ(recorded.value, c.microseconds) << c.elapsed.count() << " ns";
        EXPECT_EQ(recorded.attributes, kAttributes);
    }
}

TEST(RecordElapsedTime, AMeterWithoutHistogramsIsLoggedAndNeverFailsTheCaller) {
    ScopedLogCapture log;
    RecordingMeter meter(/*refuseInstruments=*/true);
    const auto now = TracingUtils::Clock::now();
    TracingUtils::RecordElapsedTime(now, now, "m", meter, {});
    TracingUtils::RecordExecutionDuration(now, now, "m", meter, {});
    EXPECT_EQ(HistogramFailureLines(log.All()), 2) << log.All();
}

TEST(RecordElapsedTime, TheDefaultProviderAcceptsEverythingSilently) {
    ScopedLogCapture log;
    const auto provider = MakeNoOpTelemetryProvider();
    const auto meter = provider->GetMeter("Lumara", {});
    ASSERT_NE(meter, nullptr);
    const auto now = TracingUtils::Clock::now();
    TracingUtils::RecordElapsedTime(now, now + 5us, "m", *meter, kAttributes);
    TracingUtils::RecordHttpClientMetrics({{"ConnectLatency", 3}}, *meter, kAttributes);
    EXPECT_EQ(TracingUtils::MakeCallWithTiming([] { return 7; }, "m", *meter, kAttributes), 7);
    EXPECT_EQ(HistogramFailureLines(log.All()), 0) << log.All();
}

TEST(MakeCallWithTiming, ReturnsTheResultUnchangedAndRecordsOneDurationPerCall) {
    RecordingMeter meter;
    using Outcome = Zuro::Utils::Outcome<int, std::string>;
    const Outcome failed = TracingUtils::MakeCallWithTiming([] { return Outcome(std::string("denied")); },
                                                            "forgel.client.duration", meter, kAttributes);
    EXPECT_FALSE(failed.IsSuccess());
    EXPECT_EQ(failed.GetError(), "denied");
    EXPECT_TRUE(TracingUtils::MakeCallWithTiming([] { return true; }, "b", meter, kAttributes, "flag"));
    int sideEffect = 0;
    TracingUtils::MakeCallWithTiming([&] { sideEffect = 42; }, "v", meter, kAttributes);
    EXPECT_EQ(sideEffect, 42);

    const auto& recordings = meter.GetRecordings();
    ASSERT_EQ(recordings.size(), 3u);
    EXPECT_EQ(recordings[0].name, "forgel.client.duration");
    EXPECT_EQ(recordings[1].name, "b");
    EXPECT_EQ(recordings[1].description, "flag");
    EXPECT_EQ(recordings[2].name, "v");
    for (const auto& recorded : recordings) {
        EXPECT_EQ(recorded.unit, "Microseconds");
        EXPECT_EQ(recorded.attributes, kAttributes);
        EXPECT_GE(recorded.value, 0);
    }
}

TEST(MakeCallWithTiming, AnEmptyCallableThrowsBeforeAnythingIsRecorded) {
    RecordingMeter meter;
    std::function<int()> empty;
    EXPECT_THROW(TracingUtils::MakeCallWithTiming(empty, "m", meter, kAttributes), std::bad_function_call);
    EXPECT_TRUE(meter.GetRecordings().empty());
}

TEST(RecordHttpClientMetrics, ReEmitsOnlyConnectDnsTlsAndTransferSpeeds) {
    RecordingMeter meter;
    const Zuro::Http::HttpClientMetricsCollection metrics{
        {"AcquireConnectionLatency", 1},
        {"ConnectLatency", 30},
        {"ConnectionReused", 1},
        {"DestinationIp", 2130706433},
        {"DnsLatency", 50},
        {"DownloadSpeed", 8000},
        {"RequestLatency", 400},
        {"SslLatency", 70},
        {"TcpLatency", 60},
        {"Throughput", 900},
        {"TimeToConnect", 13},
        {"TimeToFirstByte", 12},
        {"Unknown", 11},
        {"UploadSpeed", 10000},
        {"connectlatency", 5},
    };
    TracingUtils::RecordHttpClientMetrics(metrics, meter, kAttributes, "http");

    struct Expected {
        const char* name;
        const char* unit;
        double value;
    };
    // In the key order of the collection.
    const Expected expected[] = {
        {"forgel.client.http.connect_duration", "Microseconds", 30},
        {"forgel.client.http.dns_duration", "Microseconds", 50},
        {"forgel.client.http.download_speed", "Bytes/Second", 8000},
        {"forgel.client.http.ssl_duration", "Microseconds", 70},
        {"forgel.client.http.upload_speed", "Bytes/Second", 10000},
    };
    const auto& recordings = meter.GetRecordings();
    ASSERT_EQ(recordings.size(), std::size(expected));
    for (std::size_t i = 0; i < recordings.size(); ++i) {
        EXPECT_EQ(recordings[i].name, expected[i].name);
        EXPECT_EQ(recordings[i].unit, expected[i].unit);
        EXPECT_EQ(recordings[i].value, expected[i].value);
        EXPECT_EQ(recordings[i].description, "http");
        EXPECT_EQ(recordings[i].attributes, kAttributes);
    }
}

TEST(RecordHttpClientMetrics, RequestLatencyAndThroughputAloneEmitNothing) {
    RecordingMeter meter;
    TracingUtils::EmitCoreHttpMetrics({{"RequestLatency", 4}, {"Throughput", 9}}, meter, kAttributes);
    EXPECT_TRUE(meter.GetRecordings().empty());
}

TEST(RecordHttpClientMetrics, AMissingHistogramSkipsOnlyThatEntry) {
    ScopedLogCapture log;
    RecordingMeter meter(/*refuseInstruments=*/true);
    TracingUtils::RecordHttpClientMetrics({{"ConnectLatency", 3}, {"SslLatency", 7}}, meter, kAttributes);
    EXPECT_EQ(HistogramFailureLines(log.All()), 2) << "each entry is tried on its own\n" << log.All();
}

TEST(RecordAttempts, AddsTheFinalAttemptNumberToTheAttemptsCounter) {
    RecordingMeter meter;
    forgel::client::metrics::RecordAttempts(meter, 3,
                                            forgel::client::metrics::MakeMetricAttributes("StartQuery", "Lumara"));
    ASSERT_EQ(meter.GetRecordings().size(), 1u);
    const auto& recorded = meter.GetRecordings()[0];
    EXPECT_EQ(recorded.kind, "monotonic_counter");
    EXPECT_EQ(recorded.name, "forgel.client.attempts");
    EXPECT_EQ(recorded.unit, "Count");
    EXPECT_EQ(recorded.description, "");
    EXPECT_EQ(recorded.value, 3);
    EXPECT_EQ(recorded.attributes, (Attributes{{"rpc.method", "StartQuery"}, {"rpc.service", "Lumara"}}));

    ScopedLogCapture log;
    RecordingMeter refusing(/*refuseInstruments=*/true);
    forgel::client::metrics::RecordAttempts(refusing, 1, {});
    EXPECT_EQ(log.All(), "") << "a missing counter is skipped silently";
}

class OperationRequest : public Zuro::VelarinSerializableWebServiceRequest {
public:
    explicit OperationRequest(std::shared_ptr<Zuro::Client::AsyncOperationState> state) : m_state(std::move(state)) {}
    std::string SerializePayload() const override { return {}; }
    Zuro::Http::HeaderValueCollection GetHeaders() const override { return {}; }
    const char* GetServiceRequestName() const override { return "GetQueryResults"; }
    std::shared_ptr<Zuro::Client::AsyncOperationState> GetAsyncOperationState() const override { return m_state; }

private:
    std::shared_ptr<Zuro::Client::AsyncOperationState> m_state;
};

class CountedSpan : public TraceSpan {
public:
    explicit CountedSpan(int& alive) : TraceSpan("Lumara.GetQueryResults"), m_alive(alive) { ++m_alive; }
    ~CountedSpan() override { --m_alive; }
    void EmitEvent(std::string, const Attributes&) override {}
    void SetAttribute(std::string, std::string) override {}
    void SetStatus(int) override {}
    void End() override {}

private:
    int& m_alive;
};

TEST(MakeCallWithTimingForAnOperation, ASynchronousCallIsTimedHereAndItsSpanReleasedOnReturn) {
    const auto meter = std::make_shared<RecordingMeter>();
    int spansAlive = 0;
    const OperationRequest request(nullptr);
    const int result = TracingUtils::MakeCallWithTiming(
        request, std::make_shared<CountedSpan>(spansAlive), [&] { return spansAlive; }, "forgel.client.duration", meter,
        kAttributes);
    EXPECT_EQ(result, 1) << "the span lives while the call runs";
    EXPECT_EQ(spansAlive, 0);
    ASSERT_EQ(meter->GetRecordings().size(), 1u);
    EXPECT_EQ(meter->GetRecordings()[0].name, "forgel.client.duration");
    EXPECT_EQ(meter->GetRecordings()[0].attributes, kAttributes);

    EXPECT_EQ(TracingUtils::MakeCallWithTiming(
                  request, nullptr, [] { return 5; }, "m", nullptr, kAttributes),
              5);
}

TEST(MakeCallWithTimingForAnOperation, AnAsynchronousCallLeavesItsTimingToTheRequestsState) {
    const auto meter = std::make_shared<RecordingMeter>();
    int spansAlive = 0;
    const auto state = std::make_shared<Zuro::Client::AsyncOperationState>(nullptr);
    const OperationRequest request(state);
    const int result = TracingUtils::MakeCallWithTiming(
        request, std::make_shared<CountedSpan>(spansAlive), [] { return 9; }, "forgel.client.duration", meter,
        kAttributes);
    EXPECT_EQ(result, 9);
    EXPECT_TRUE(meter->GetRecordings().empty()) << "the operation is still running";
    EXPECT_EQ(spansAlive, 1);
    state->Release();
    EXPECT_EQ(meter->GetRecordings().size(), 1u);
    EXPECT_EQ(spansAlive, 0);
}

}  // namespace
}  // namespace forgel::components::tracing
