#include "sdk/core/monitoring/default_monitoring.h"

#include "sdk/core/config/profile_config_cache.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/memory/zuro_memory.h"
#include "sdk/core/platform/environment.h"
#include "sdk/core/utils/date/date_time.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/string/string_utils.h"

#include <optional>

namespace Zuro::Monitoring {
namespace {

constexpr char kAllocTag[] = "DefaultMonitoringAllocTag";
constexpr uint16_t kDefaultPort = 31000;
constexpr std::size_t kSocketBufferSize = 8192;
constexpr std::size_t kClientIdLimit = 256;
constexpr std::size_t kUserAgentLimit = 256;
constexpr std::size_t kMessageLimit = 512;

// What the call record needs of the last attempt, copied when the attempt is recorded: the request loop
// replaces its outcome between attempts, so the record must not point into it.
struct AttemptSummary {
    bool succeeded = false;
    bool errorRetryable = false;
    Http::HttpResponseCode statusCode = Http::HttpResponseCode::REQUEST_NOT_MADE;
    std::string exceptionName;
    std::string message;
};

struct DefaultMonitoringContext {
    Utils::DateTime apiCallStartTime;
    Utils::DateTime attemptStartTime;
    int32_t retryCount = 0;
    // Absent until the first attempt is recorded; a call refused before its first attempt has none.
    std::optional<AttemptSummary> lastAttempt;
};

std::string Prefix(const std::string& text, std::size_t limit) {
    return text.substr(0, limit);
}

AttemptSummary Summarize(const HttpResponseOutcome& outcome) {
    AttemptSummary summary;
    summary.succeeded = outcome.IsSuccess();
    if (summary.succeeded) {
        if (outcome.GetResult()) summary.statusCode = outcome.GetResult()->GetResponseCode();
        return summary;
    }
    const auto& error = outcome.GetError();
    summary.errorRetryable = error.IsRetryable();
    summary.statusCode = error.GetResponseCode();
    summary.exceptionName = error.GetExceptionName();
    summary.message = error.GetMessage();
    return summary;
}

Utils::Json::JsonValue CommonMembers(const char* type, const std::string& serviceName, const std::string& requestName,
                                     const std::string& clientId, const Utils::DateTime& startTime,
                                     const Http::HttpRequest& request) {
    Utils::Json::JsonValue record;
    record.WithString("Type", type)
        .WithString("Service", serviceName)
        .WithString("Api", requestName)
        .WithString("ClientId", Prefix(clientId, kClientIdLimit))
        .WithInt64("Timestamp", startTime.Millis())
        .WithInteger("Version", 1);
    const std::string userAgent =
        request.HasHeader(Http::USER_AGENT_HEADER) ? request.GetHeaderValue(Http::USER_AGENT_HEADER) : "";
    record.WithString("UserAgent", Prefix(userAgent, kUserAgentLimit));
    return record;
}

void AddExceptionMembers(Utils::Json::JsonValue& record, const AttemptSummary& attempt, const char* namedKey,
                         const char* namedMessageKey, const char* unnamedMessageKey) {
    if (!attempt.exceptionName.empty()) {
        record.WithString(namedKey, attempt.exceptionName)
            .WithString(namedMessageKey, Prefix(attempt.message, kMessageLimit));
    } else {
        record.WithString(unnamedMessageKey, Prefix(attempt.message, kMessageLimit));
    }
}

Http::HeaderValueCollection ResponseHeadersOf(const HttpResponseOutcome& outcome) {
    if (!outcome.IsSuccess()) return outcome.GetError().GetResponseHeaders();
    if (outcome.GetResult()) return outcome.GetResult()->GetHeaders();
    return {};
}

void AddRequestIds(Utils::Json::JsonValue& record, const Http::HeaderValueCollection& headers) {
    static constexpr std::pair<const char*, const char*> kIds[] = {
        {"x-vlrn-requestid", "XVlrnRequestId"}, {"x-vlr-request-id", "XVlrRequestId"}, {"x-vlr-id-2", "XVlrId2"}};
    for (const auto& [headerName, member] : kIds) {
        for (const auto& [name, value] : headers) {
            if (Utils::StringUtils::ToLower(name.c_str()) == headerName) {
                record.WithString(member, value);
                break;
            }
        }
    }
}

void AddCoreMetrics(Utils::Json::JsonValue& record, const CoreMetricsCollection& metrics) {
    using Http::HttpClientMetricsType;
    static constexpr HttpClientMetricsType kReported[] = {
        HttpClientMetricsType::AcquireConnectionLatency,
        HttpClientMetricsType::ConnectionReused,
        HttpClientMetricsType::ConnectLatency,
        HttpClientMetricsType::DestinationIp,
        HttpClientMetricsType::DnsLatency,
        HttpClientMetricsType::RequestLatency,
        HttpClientMetricsType::SslLatency,
        HttpClientMetricsType::TcpLatency,
        HttpClientMetricsType::TimeToFirstByte,
        HttpClientMetricsType::TimeToConnect,
    };
    for (HttpClientMetricsType type : kReported) {
        const std::string name = Http::GetHttpClientMetricNameByType(type);
        const auto found = metrics.find(name);
        if (found != metrics.end()) record.WithInt64(name, found->second);
    }
}

// The session token of the signed request is deliberately not reported: the datagram leaves the process in
// clear, possibly to another host, and the agent has no use for a secret.
Utils::Json::JsonValue AttemptRecord(const std::string& serviceName, const std::string& requestName,
                                     const std::string& clientId, const DefaultMonitoringContext& context,
                                     const Http::HttpRequest& request, const HttpResponseOutcome& outcome,
                                     const CoreMetricsCollection& metrics) {
    const AttemptSummary& attempt = *context.lastAttempt;
    Utils::Json::JsonValue record =
        CommonMembers("ApiCallAttempt", serviceName, requestName, clientId, context.attemptStartTime, request);
    record.WithString("Fqdn", request.GetUri().GetAuthority())
        .WithInt64("AttemptLatency", (Utils::DateTime::Now() - context.attemptStartTime).count());
    if (!request.GetSigningRegion().empty()) record.WithString("Region", request.GetSigningRegion());
    if (!request.GetSigningAccessKey().empty()) record.WithString("AccessKey", request.GetSigningAccessKey());
    AddRequestIds(record, ResponseHeadersOf(outcome));
    if (!attempt.succeeded) {
        AddExceptionMembers(record, attempt, "ZuroException", "ZuroExceptionMessage", "SdkExceptionMessage");
    }
    record.WithInteger("HttpStatusCode", static_cast<int>(attempt.statusCode));
    AddCoreMetrics(record, metrics);
    return record;
}

Utils::Json::JsonValue CallRecord(const std::string& serviceName, const std::string& requestName,
                                  const std::string& clientId, const DefaultMonitoringContext& context,
                                  const Http::HttpRequest& request) {
    Utils::Json::JsonValue record =
        CommonMembers("ApiCall", serviceName, requestName, clientId, context.apiCallStartTime, request);
    const bool retriesExhausted =
        context.lastAttempt && !context.lastAttempt->succeeded && context.lastAttempt->errorRetryable;
    record.WithInteger("AttemptCount", context.retryCount + 1)
        .WithInt64("Latency", (Utils::DateTime::Now() - context.apiCallStartTime).count())
        .WithInteger("MaxRetriesExceeded", retriesExhausted ? 1 : 0);
    if (!request.GetSigningRegion().empty()) record.WithString("Region", request.GetSigningRegion());
    if (context.lastAttempt) {
        const AttemptSummary& attempt = *context.lastAttempt;
        if (!attempt.succeeded) {
            AddExceptionMembers(record, attempt, "FinalZuroException", "FinalZuroExceptionMessage",
                                "FinalSdkExceptionMessage");
        }
        record.WithInteger("FinalHttpStatusCode", static_cast<int>(attempt.statusCode));
    }
    return record;
}

void Send(const Net::SimpleUDP& udp, const std::string& datagram) {
    udp.SendData(reinterpret_cast<const uint8_t*>(datagram.data()), datagram.size());
}

}  // namespace

DefaultMonitoring::DefaultMonitoring(const std::string& clientId, const std::string& host, uint16_t port)
    : m_udp(host, port, kSocketBufferSize, kSocketBufferSize, /*nonBlocking=*/true), m_clientId(clientId) {}

void* DefaultMonitoring::OnRequestStarted(const std::string& serviceName, const std::string& requestName,
                                          const std::shared_ptr<const Http::HttpRequest>&) const {
    ZURO_LOGSTREAM_DEBUG(kAllocTag, "OnRequestStart Service: " << serviceName << "Request: " << requestName);
    auto* context = Zuro::New<DefaultMonitoringContext>(kAllocTag);
    if (context == nullptr) return nullptr;
    context->apiCallStartTime = Utils::DateTime::Now();
    context->attemptStartTime = context->apiCallStartTime;
    return context;
}

void DefaultMonitoring::OnRequestSucceeded(const std::string& serviceName, const std::string& requestName,
                                           const std::shared_ptr<const Http::HttpRequest>& request,
                                           const HttpResponseOutcome& outcome, const CoreMetricsCollection& metrics,
                                           void* context) const {
    ZURO_LOGSTREAM_DEBUG(kAllocTag, "OnRequestSucceeded Service: " << serviceName << "Request: " << requestName);
    RecordAttempt(serviceName, requestName, request, outcome, metrics, context);
}

void DefaultMonitoring::OnRequestFailed(const std::string& serviceName, const std::string& requestName,
                                        const std::shared_ptr<const Http::HttpRequest>& request,
                                        const HttpResponseOutcome& outcome, const CoreMetricsCollection& metrics,
                                        void* context) const {
    ZURO_LOGSTREAM_DEBUG(kAllocTag, "OnRequestFailed Service: " << serviceName << "Request: " << requestName);
    RecordAttempt(serviceName, requestName, request, outcome, metrics, context);
}

void DefaultMonitoring::OnRequestRetry(const std::string& serviceName, const std::string& requestName,
                                       const std::shared_ptr<const Http::HttpRequest>&, void* context) const {
    auto* state = static_cast<DefaultMonitoringContext*>(context);
    if (state == nullptr) return;
    state->retryCount += 1;
    state->attemptStartTime = Utils::DateTime::Now();
    ZURO_LOGSTREAM_DEBUG(kAllocTag, "OnRequestRetry Service: " << serviceName << "Request: " << requestName
                                                               << " RetryCnt:" << state->retryCount);
}

void DefaultMonitoring::OnFinish(const std::string& serviceName, const std::string& requestName,
                                 const std::shared_ptr<const Http::HttpRequest>& request, void* context) const {
    ZURO_LOGSTREAM_DEBUG(kAllocTag, "OnRequestFinish Service: " << serviceName << "Request: " << requestName);
    auto* state = static_cast<DefaultMonitoringContext*>(context);
    if (state == nullptr) return;
    if (request) {
        const Utils::Json::JsonValue record = CallRecord(serviceName, requestName, m_clientId, *state, *request);
        Send(m_udp, record.View().WriteCompact());
        ZURO_LOGSTREAM_DEBUG(kAllocTag, "Send API Metrics: \n" << record.View().WriteReadable());
    }
    Zuro::Delete(state);
}

void DefaultMonitoring::RecordAttempt(const std::string& serviceName, const std::string& requestName,
                                      const std::shared_ptr<const Http::HttpRequest>& request,
                                      const HttpResponseOutcome& outcome, const CoreMetricsCollection& metrics,
                                      void* context) const {
    auto* state = static_cast<DefaultMonitoringContext*>(context);
    if (state == nullptr) return;
    state->lastAttempt = Summarize(outcome);
    if (!request) return;
    const Utils::Json::JsonValue record =
        AttemptRecord(serviceName, requestName, m_clientId, *state, *request, outcome, metrics);
    ZURO_LOGSTREAM_DEBUG(kAllocTag, "Send Attempt Metrics: \n" << record.View().WriteReadable());
    Send(m_udp, record.View().WriteCompact());
}

namespace {

struct MonitoringSettings {
    bool enabled = false;
    std::string clientId;
    std::string host = "127.0.0.1";
    uint16_t port = kDefaultPort;
};

// A port that is not a number from 1 to 65535 would send every report to a wrong or invalid port; such a
// value is refused and the previous one kept.
void ApplyPort(MonitoringSettings& settings, const std::string& text, const char* source) {
    const int32_t port = Utils::StringUtils::ConvertToInt32(text.c_str());
    if (port < 1 || port > 65535 || std::to_string(port) != Utils::StringUtils::Trim(text)) {
        ZURO_LOGSTREAM_WARN(kAllocTag, "Ignoring " << source << " value \"" << text << "\": not a UDP port");
        return;
    }
    settings.port = static_cast<uint16_t>(port);
}

struct SettingNames {
    const char* enabled;
    const char* clientId;
    const char* host;
    const char* port;
};

constexpr SettingNames kProfileKeys{"csm_enabled", "csm_client_id", "csm_host", "csm_port"};
constexpr SettingNames kEnvironmentVariables{"ZURO_CSM_ENABLED", "ZURO_CSM_CLIENT_ID", "ZURO_CSM_HOST",
                                             "ZURO_CSM_PORT"};

// Each non-empty value overrides what an earlier source gave.
template <typename Read>
void ApplySettings(MonitoringSettings& settings, const SettingNames& names, const char* origin, Read read) {
    if (const std::string enabled = read(names.enabled); !enabled.empty()) {
        settings.enabled = Utils::StringUtils::CaselessCompare(enabled, "true");
        ZURO_LOGSTREAM_DEBUG(kAllocTag, "Resolved " << names.enabled << origin << settings.enabled);
    }
    if (std::string clientId = read(names.clientId); !clientId.empty()) {
        settings.clientId = std::move(clientId);
        ZURO_LOGSTREAM_DEBUG(kAllocTag, "Resolved " << names.clientId << origin << settings.clientId);
    }
    if (std::string host = read(names.host); !host.empty()) {
        settings.host = std::move(host);
        ZURO_LOGSTREAM_DEBUG(kAllocTag, "Resolved " << names.host << origin << settings.host);
    }
    if (const std::string port = read(names.port); !port.empty()) {
        ApplyPort(settings, port, names.port);
        ZURO_LOGSTREAM_DEBUG(kAllocTag, "Resolved " << names.port << origin << settings.port);
    }
}

}  // namespace

std::unique_ptr<MonitoringInterface> DefaultMonitoringFactory::CreateMonitoringInstance() const {
    MonitoringSettings settings;
    ApplySettings(settings, kProfileKeys, " from profile_config to be ",
                  [](const char* key) { return Config::GetCachedConfigValue(key); });
    ApplySettings(settings, kEnvironmentVariables, " from Environment variable to be ",
                  [](const char* name) { return Environment::GetEnv(name); });
    if (!settings.enabled) return nullptr;
    return std::make_unique<DefaultMonitoring>(settings.clientId, settings.host, settings.port);
}

}  // namespace Zuro::Monitoring
