/*
 * Holds one proxy record behind a mutex and turns comma-separated host lists into the array form
 * HTTP clients take. Writers and readers take the same lock, and a reader leaves with its own
 * copy.
 */
#include "src/lib/service_clients/proxy_config.h"

#include "sdk/core/utils/string/string_utils.h"

#include <vector>

void ProxyConfig::Update(const std::string& host, int32_t port, const std::string& user, const std::string& password,
                         const std::string& non_proxy_hosts) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.host = host;
    values_.port = port;
    values_.user = user;
    values_.password = password;
    values_.non_proxy_hosts = non_proxy_hosts;
    values_.enabled = !host.empty();
}

void ProxyConfig::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    values_ = Values{};
}

ProxyConfig::Values ProxyConfig::Snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
}

Zuro::Utils::Array<std::string> SplitNonProxyHosts(const std::string& text) {
    using Zuro::Utils::StringUtils;
    const std::vector<std::string> pieces = StringUtils::Split(text, ',', StringUtils::SplitOptions::SkipEmpty);
    Zuro::Utils::Array<std::string> hosts(pieces.size());
    // Trimming comes after the split has dropped empty pieces, so "a, ,b" gives three entries, the
    // middle one empty.
    for (std::size_t i = 0; i < pieces.size(); ++i) hosts[i] = StringUtils::Trim(pieces[i]);
    return hosts;
}

Zuro::Utils::Array<std::string> EveryHostWithoutProxy() {
    return SplitNonProxyHosts("*");
}

bool ReachesEveryHostWithoutProxy(const Zuro::Utils::Array<std::string>& non_proxy_hosts) {
    // An exact match on a single entry: "*,alpha" has two entries and does not count.
    return non_proxy_hosts.GetLength() == 1 && non_proxy_hosts[0] == "*";
}
