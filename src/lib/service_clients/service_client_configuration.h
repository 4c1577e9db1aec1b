#pragma once

#include <cstdint>

class ConnectionSettings;

namespace Zuro::Client {
class ClientConfiguration;
}  // namespace Zuro::Client

// The client configuration every service client of a connection starts from: the "legacy" defaults with no
// instance-metadata region lookup, the connection's proxy and TLS options, its region, the endpoint override
// named by `endpoint_override_key` when set, its time-outs, 25 connections and the driver's user agent.
// ConnectionTimeout 0 keeps the SDK's connect time-out; RequestTimeout defaults to 10000 ms. A time-out
// that is not a whole number of milliseconds ("10s") is refused with HY000.
Zuro::Client::ClientConfiguration BuildServiceClientConfiguration(const ConnectionSettings& settings,
                                                                  const char* endpoint_override_key);

// The connection's RequestTimeout in milliseconds (10000 when unset): the longest wait for the next bytes of an
// answer. HY000 for a value that is not a whole number of milliseconds.
int32_t RequestTimeoutMilliseconds(const ConnectionSettings& settings);
