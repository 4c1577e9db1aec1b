#include "sdk/core/forgel/tracing/tracing_utils.h"

#include "sdk/core/forgel/metrics/client_metrics.h"
#include "sdk/core/utils/logging/log_macros.h"

namespace forgel::components::tracing {
namespace {

constexpr char kLogTag[] = "TracingUtil";

struct MetricNameAndUnit {
    const char* name;
    const char* unit;
};

MetricNameAndUnit ClientMetricFor(const std::string& httpMetricName) {
    namespace m = forgel::client::metrics;
    using Zuro::Http::HttpClientMetricsType;
    switch (Zuro::Http::GetHttpClientMetricTypeByName(httpMetricName)) {
        case HttpClientMetricsType::ConnectLatency: return {m::kHttpConnectDuration, m::kUnitMicroseconds};
        case HttpClientMetricsType::DnsLatency: return {m::kHttpDnsDuration, m::kUnitMicroseconds};
        case HttpClientMetricsType::SslLatency: return {m::kHttpSslDuration, m::kUnitMicroseconds};
        case HttpClientMetricsType::DownloadSpeed: return {m::kHttpDownloadSpeed, m::kUnitBytesPerSecond};
        case HttpClientMetricsType::UploadSpeed: return {m::kHttpUploadSpeed, m::kUnitBytesPerSecond};
        default: return {m::kHttpUnknownMetric, m::kUnitUnknown};
    }
}

void RecordInHistogram(double value, const std::string& metricName, const std::string& unit, const Meter& meter,
                       const Attributes& attributes, const std::string& description) {
    const std::unique_ptr<Histogram> histogram = meter.MakeHistogram(metricName, unit, description);
    if (!histogram) {
        ZURO_LOG_ERROR(kLogTag, "Failed to create histogram");
        return;
    }
    histogram->RecordValue(value, attributes);
}

}  // namespace

void TracingUtils::RecordElapsedTime(Clock::time_point start, Clock::time_point end, const std::string& metricName,
                                     const Meter& meter, const Attributes& attributes, const std::string& description) {
    const auto microseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count() / 1000;
    RecordInHistogram(static_cast<double>(microseconds), metricName, forgel::client::metrics::kUnitMicroseconds, meter,
                      attributes, description);
}

void TracingUtils::RecordHttpClientMetrics(const Zuro::Http::HttpClientMetricsCollection& metrics, const Meter& meter,
                                           const Attributes& attributes, const std::string& description) {
    for (const auto& [httpMetricName, value] : metrics) {
        const MetricNameAndUnit metric = ClientMetricFor(httpMetricName);
        if (std::string_view(metric.name) == forgel::client::metrics::kHttpUnknownMetric) continue;
        RecordInHistogram(static_cast<double>(value), metric.name, metric.unit, meter, attributes, description);
    }
}

}  // namespace forgel::components::tracing
