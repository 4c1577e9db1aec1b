// The check of an endpoint URL against libcurl, the reader that connects: where the one reading of an
// endpoint's authority (the SDK's URI, the driver's endpoint checks and the transport share it) takes an http
// or https URL's authority for a host and port, libcurl must read the URL as that host and port, or refuse it.
// A disagreement is the fault of a value that reads as one host and sends requests to another.
#pragma once

#include "fuzz/require.h"
#include "sdk/core/http/endpoint_authority.h"
#include "sdk/core/http/uri.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace fuzz_endpoints {

// libcurl's host and port of the URL (no port when it gives none); nothing when it refuses the URL.
inline std::optional<std::pair<std::string, std::optional<long>>> CurlAuthority(const std::string& url) {
    CURLU* handle = curl_url();
    std::optional<std::pair<std::string, std::optional<long>>> authority;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        authority.emplace(host, std::nullopt);
        if (curl_url_get(handle, CURLUPART_PORT, &port, 0) == CURLUE_OK) authority->second = std::atol(port);
    }
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(handle);
    return authority;
}

// The IPv6 address of a bracketed host, or nothing.
inline std::optional<in6_addr> Ipv6Of(const std::string& host) {
    in6_addr address{};
    if (host.size() < 2 || host.front() != '[' || host.back() != ']') return std::nullopt;
    if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &address) != 1) return std::nullopt;
    return address;
}

// The same host: the same name (without regard to case), or the same address however written: an IPv4
// address as the system's resolver reads it ("127.1", "0x7f.0.0.1"), an IPv6 one in any of its forms
// ("[::0]", "[::]"); libcurl writes both out in their usual form.
inline bool SameHost(const std::string& curls, const std::string& ours) {
    if (strcasecmp(curls.c_str(), ours.c_str()) == 0) return true;
    in_addr a{};
    in_addr b{};
    if (inet_aton(ours.c_str(), &a) != 0 && inet_aton(curls.c_str(), &b) != 0) return a.s_addr == b.s_addr;
    const std::optional<in6_addr> a6 = Ipv6Of(ours);
    const std::optional<in6_addr> b6 = Ipv6Of(curls);
    return a6 && b6 && memcmp(&*a6, &*b6, sizeof(in6_addr)) == 0;
}

}  // namespace fuzz_endpoints

inline void CheckEndpointAgainstCurl(const std::string& url) {
    const bool web = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
    if (!web || url.find('\0') != std::string::npos) return;
    const auto ours = Zuro::Http::ReadEndpointAuthority(Zuro::Http::AuthorityOfUrl(url));
    if (!ours) return;
    const Zuro::Http::URI uri(url);
    Require(uri.GetAuthority() == ours->host);
    if (ours->port) Require(uri.GetPort() == *ours->port);
    const auto curls = fuzz_endpoints::CurlAuthority(url);
    if (!curls) return;
    Require(fuzz_endpoints::SameHost(curls->first, ours->host));
    // libcurl leaves a port out when it is the scheme's own or none is given; a ":" without digits (port 0)
    // is refused by every endpoint check before it is used.
    if (ours->port == 0) return;
    if (curls->second) Require(ours->port && *ours->port == *curls->second);
    if (ours->port && *ours->port != (url[4] == 's' ? 443 : 80)) Require(curls->second == *ours->port);
}
