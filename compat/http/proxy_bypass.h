#pragma once

#include <string>
#include <vector>

// Proxy-bypass entries of the Windows form that libcurl's no-proxy list has no way to say: patterns with '*'
// standing for any run of characters ("127.0.0.*", "*.corp.example", "10.*"), and "<local>", every host name
// without a dot. libcurl would ignore them silently and send those hosts through the proxy, with its
// credentials; the transport matches them itself and sends such a request straight to its host.
namespace compat::http {

// Whether `host` (a name or a numeric address, without brackets) matches one of `patterns`; names compare
// without regard to case.
bool MatchesBypassPattern(const std::string& host, const std::vector<std::string>& patterns);

}  // namespace compat::http
