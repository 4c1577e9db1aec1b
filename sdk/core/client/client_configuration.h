#pragma once

#include "sdk/core/http/scheme.h"
#include "sdk/core/utils/array.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Zuro::Utils::RateLimits {
class RateLimiterInterface;
}  // namespace Zuro::Utils::RateLimits

namespace Zuro::Client {

enum class FollowRedirectsPolicy { DEFAULT = 0, ALWAYS = 1, NEVER = 2 };

enum class TransferLibType { DEFAULT_CLIENT = 0, CURL_CLIENT = 1, WIN_INET_CLIENT = 2, WIN_HTTP_CLIENT = 3 };

// HTTP protocol preference; the WinHTTP client maps it to protocol flags.
enum class HttpVersion {
    HTTP_VERSION_NONE = 0,
    HTTP_VERSION_1_0 = 1,
    HTTP_VERSION_1_1 = 2,
    HTTP_VERSION_2_0 = 3,
    HTTP_VERSION_2TLS = 4,
    HTTP_VERSION_2_PRIOR_KNOWLEDGE = 5,
    HTTP_VERSION_3 = 6,
    HTTP_VERSION_3ONLY = 7,
};

// The record every service client and HTTP client is built from. The fields here are those the HTTP
// transport reads, with their defaults after construction; the client core adds the rest and its loaders.
class ClientConfiguration {
public:
    virtual ~ClientConfiguration() = default;

    std::string userAgent;
    Http::Scheme scheme = Http::Scheme::HTTPS;
    std::string region = "us-east-1";
    unsigned maxConnections = 25;
    long requestTimeoutMs = 3000;
    long connectTimeoutMs = 1000;
    bool enableTcpKeepAlive = true;
    unsigned long tcpKeepAliveIntervalMs = 30000;
    std::string endpointOverride;
    bool allowSystemProxy = false;
    Http::Scheme proxyScheme = Http::Scheme::HTTP;
    std::string proxyHost;
    unsigned proxyPort = 0;
    std::string proxyUserName;
    std::string proxyPassword;
    Utils::Array<std::string> nonProxyHosts;
    bool verifySSL = true;
    std::string caPath;
    std::string proxyCaPath;
    std::string caFile;
    std::string proxyCaFile;
    std::shared_ptr<Utils::RateLimits::RateLimiterInterface> writeRateLimiter;
    std::shared_ptr<Utils::RateLimits::RateLimiterInterface> readRateLimiter;
    TransferLibType httpLibOverride = TransferLibType::DEFAULT_CLIENT;
    FollowRedirectsPolicy followRedirects = FollowRedirectsPolicy::DEFAULT;
    bool enableHttpClientTrace = false;
    HttpVersion httpVersion = HttpVersion::HTTP_VERSION_2TLS;
    bool noClientCertificate = false;
};

}  // namespace Zuro::Client
