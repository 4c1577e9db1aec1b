#pragma once

#include "sdk/core/forgel/tracing/telemetry_provider.h"

#include <string>

// The names and units under which every client reports its work to the telemetry provider. Dashboards key
// on these texts, so they never change.
namespace forgel::client::metrics {

inline constexpr char kSerializationDuration[] = "forgel.client.serialization_duration";
inline constexpr char kSigningDuration[] = "forgel.client.auth.signing_duration";
inline constexpr char kServiceCallDuration[] = "forgel.client.service_call_duration";
inline constexpr char kBackoffDelay[] = "forgel.client.backoff_delay";
inline constexpr char kDeserializationDuration[] = "forgel.client.deserialization_duration";
inline constexpr char kAttempts[] = "forgel.client.attempts";
inline constexpr char kClientDuration[] = "forgel.client.duration";
inline constexpr char kResolveEndpointDuration[] = "forgel.client.resolve_endpoint_duration";

inline constexpr char kHttpConnectDuration[] = "forgel.client.http.connect_duration";
inline constexpr char kHttpDnsDuration[] = "forgel.client.http.dns_duration";
inline constexpr char kHttpSslDuration[] = "forgel.client.http.ssl_duration";
inline constexpr char kHttpDownloadSpeed[] = "forgel.client.http.download_speed";
inline constexpr char kHttpUploadSpeed[] = "forgel.client.http.upload_speed";
inline constexpr char kHttpUnknownMetric[] = "forgel.client.http.unknown_metric";

inline constexpr char kUnitMicroseconds[] = "Microseconds";
inline constexpr char kUnitCount[] = "Count";
inline constexpr char kUnitBytesPerSecond[] = "Bytes/Second";
inline constexpr char kUnitUnknown[] = "unknown";

// Attribute keys every duration and span carries.
inline constexpr char kRpcMethod[] = "rpc.method";
inline constexpr char kRpcService[] = "rpc.service";
inline constexpr char kRpcSystem[] = "rpc.system";
inline constexpr char kRpcSystemValue[] = "zuro-api";

// {"rpc.method": request name, "rpc.service": service name}.
forgel::components::tracing::Attributes MakeMetricAttributes(const std::string& requestName,
                                                             const std::string& serviceName);

// Adds the number of the final attempt of a request to the attempts counter; a meter that gives no counter
// records nothing.
void RecordAttempts(const forgel::components::tracing::Meter& meter, long attemptNumber,
                    const forgel::components::tracing::Attributes& attributes);

}  // namespace forgel::client::metrics
