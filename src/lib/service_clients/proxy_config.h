#pragma once

#include "sdk/core/utils/array.h"

#include <cstdint>
#include <mutex>
#include <string>

// The process-wide proxy of HTTP clients whose configuration names no proxy of its own: the driver-wide
// proxy settings, read when the SDK starts. Readers take a snapshot, so a client never sees a record half
// updated.
class ProxyConfig {
public:
    struct Values {
        std::string host;
        int32_t port = 0;
        std::string user;
        std::string password;
        // The raw comma-separated list of hosts reached without the proxy.
        std::string non_proxy_hosts;
        // True exactly when the host is not empty.
        bool enabled = false;
    };

    // Replaces every value; the record is enabled exactly when the host is not empty.
    void Update(const std::string& host, int32_t port, const std::string& user, const std::string& password,
                const std::string& non_proxy_hosts);
    // Back to the values of a new record.
    void Clear();
    Values Snapshot() const;

private:
    mutable std::mutex mutex_;
    Values values_;
};

// A comma-separated host list as the HTTP clients take it: empty pieces dropped first, then each piece
// trimmed, so a piece of blanks only stays as an empty entry; the order of the text is kept.
Zuro::Utils::Array<std::string> SplitNonProxyHosts(const std::string& text);

// The non-proxy list of a configuration that reaches every host directly: the one entry "*". The shared proxy
// is never filled into a configuration that has it (a connection that turns UseProxy off by name).
Zuro::Utils::Array<std::string> EveryHostWithoutProxy();
bool ReachesEveryHostWithoutProxy(const Zuro::Utils::Array<std::string>& non_proxy_hosts);
