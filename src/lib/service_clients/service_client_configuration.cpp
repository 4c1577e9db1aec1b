/*
 * Assembles the SDK client configuration for one connection from its settings. Proxy and
 * certificate options come from shared helpers, and the rest is filled in here; a refused setting
 * leaves by exception, so no half-filled configuration is returned.
 */
#include "src/lib/service_clients/service_client_configuration.h"

#include "sdk/core/client/client_configuration.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/service_clients/client_options.h"
#include "src/lib/service_clients/user_agent.h"

#include <limits>

namespace {

constexpr int32_t kDefaultRequestTimeoutMs = 10000;
constexpr unsigned kMaxConnections = 25;

}  // namespace

int32_t RequestTimeoutMilliseconds(const ConnectionSettings& settings) {
    // Zero is within the range and is passed on as it is.
    return ReadWholeNumberSetting(settings, "RequestTimeout", kDefaultRequestTimeoutMs, 0,
                                  std::numeric_limits<int32_t>::max(), "milliseconds");
}

Zuro::Client::ClientConfiguration BuildServiceClientConfiguration(const ConnectionSettings& settings,
                                                                  const char* endpoint_override_key) {
    constexpr int32_t kMaxMilliseconds = std::numeric_limits<int32_t>::max();
    Zuro::Client::ClientConfiguration configuration(true, "legacy", true);
    InitializeProxyOptionsForClients(configuration, settings);
    InitializeClientCertificate(configuration, settings);
    configuration.region = settings.GetAsString("ZuroRegion");
    // When the key is unset, the endpoint override stays as the constructor left it, and no other
    // endpoint key is consulted.
    if (!settings.IsUnset(endpoint_override_key)) {
        configuration.endpointOverride = settings.GetAsString(endpoint_override_key);
    }
    const int32_t connect_timeout_ms =
        ReadWholeNumberSetting(settings, "ConnectionTimeout", 0, 0, kMaxMilliseconds, "milliseconds");
    // Zero, which is also the value when unset, means no assignment; 2500 replaces the connect
    // time-out with 2500 ms.
    if (connect_timeout_ms != 0) configuration.connectTimeoutMs = connect_timeout_ms;
    configuration.requestTimeoutMs = RequestTimeoutMilliseconds(settings);
    configuration.maxConnections = kMaxConnections;
    configuration.userAgent = BuildUserAgent(settings);
    return configuration;
}
