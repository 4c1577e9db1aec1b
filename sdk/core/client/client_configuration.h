#pragma once

#include "sdk/core/http/scheme.h"
#include "sdk/core/utils/array.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Zuro::Utils::RateLimits {
class RateLimiterInterface;
}  // namespace Zuro::Utils::RateLimits
namespace Zuro::Utils::Threading {
class Executor;
}  // namespace Zuro::Utils::Threading
namespace forgel::components::tracing {
class TelemetryProvider;
}  // namespace forgel::components::tracing

namespace Zuro::Client {

class RetryStrategy;

enum class FollowRedirectsPolicy { DEFAULT = 0, ALWAYS = 1, NEVER = 2 };

enum class TransferLibType { DEFAULT_CLIENT = 0, CURL_CLIENT = 1, WIN_INET_CLIENT = 2, WIN_HTTP_CLIENT = 3 };

enum class TransferLibPerformanceMode { LOW_LATENCY = 0, REGULATE_FRAMES = 1 };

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

enum class UseRequestCompression { DISABLE = 0, ENABLE = 1 };

struct RequestCompressionConfig {
    UseRequestCompression useRequestCompression = UseRequestCompression::ENABLE;
    int64_t requestMinCompressionSizeBytes = 10240;
};

enum class RequestChecksumCalculation { WHEN_SUPPORTED = 0, WHEN_REQUIRED = 1 };
enum class ResponseChecksumValidation { WHEN_SUPPORTED = 0, WHEN_REQUIRED = 1 };

enum class HttpClientChunkedMode { DEFAULT = 0, CLIENT_IMPLEMENTATION = 1 };

// What the credentials providers are built from.
struct CredentialProviderConfiguration {
    std::string profile;
    std::string region;
    bool allowSystemProxy = false;
    unsigned metadataServiceNumAttempts = 1;
    int32_t metadataServiceTimeout = 1;
    std::shared_ptr<RetryStrategy> vimraRetryStrategy;
    bool disableVimraV1 = false;
    bool disableVimra = false;
    std::string roleQrid;
    std::string roleSessionName;
    std::string webIdentityTokenFile;
    int64_t webIdentityRefreshMs = 10000;
    int64_t retainedDurationMs = 3000000;
    std::string loginSession;
    std::string loginCacheDirectory;
    int64_t loginRefreshMs = 10000;
};

// Factories the client bases ask whenever the matching direct field of the configuration is empty.
struct ConfigFactories {
    std::function<std::shared_ptr<RetryStrategy>()> retryStrategyFactory;
    std::function<std::shared_ptr<Utils::Threading::Executor>()> executorFactory;
    std::function<std::shared_ptr<Utils::RateLimits::RateLimiterInterface>()> writeRateLimiterFactory;
    std::function<std::shared_ptr<Utils::RateLimits::RateLimiterInterface>()> readRateLimiterFactory;
    std::function<std::shared_ptr<forgel::components::tracing::TelemetryProvider>()> telemetryProviderFactory;

    // Built once, at library load.
    static const ConfigFactories& Defaults();
};

// The record every service client, HTTP client and credentials provider is built from. Construction
// starts from fixed defaults, overlays the environment and the shared configuration file, and resolves
// the region (instance metadata, then "us-east-1"). A configuration is a value: copied, never re-loaded.
class ClientConfiguration {
public:
    ClientConfiguration();
    // The named profile's region and defaults mode, and a retry strategy bound to that profile.
    ClientConfiguration(const char* profileName, bool shouldDisableVimra = false);
    // The leading flag only selects this form.
    ClientConfiguration(bool useSmartDefaults, const char* defaultMode = "legacy", bool shouldDisableVimra = false);
    ClientConfiguration(const ClientConfiguration&) = default;
    ClientConfiguration& operator=(const ClientConfiguration&) = default;
    virtual ~ClientConfiguration() = default;

    CredentialProviderConfiguration GetCredentialProviderConfiguration() const;

    // ZURO_DEFAULT_REGION, else ZURO_REGION, else the current profile's "region", else "".
    static std::string LoadRegionFromEnvOrProfile();
    // ZURO_AUTH_SCHEME_PREFERENCE split at "," with each part trimmed; blank parts stay, in their place.
    static std::vector<std::string> LoadAuthSchemePreference();
    // ZURO_SIGV4A_SIGNING_REGION_SET, else the profile's "sigv4a_signing_region_set", split at "," and
    // trimmed; blank parts are dropped, since a blank region can never be signed for.
    static std::vector<std::string> LoadSigV4aSigningRegionSet(const std::string& profileName);

    // The settings store's value for the key becomes the endpoint override when it is not empty. The store
    // is any type with Lock(), IsUnsetNoLock(key) and GetAsString(key), such as the connection settings.
    template <class SettingsStore>
    void ApplyEndpointOverrideSetting(const SettingsStore& settings, const std::string& key) {
        bool unset = true;
        {
            auto lock = settings.Lock();
            unset = settings.IsUnsetNoLock(key);
        }
        if (!unset) endpointOverride = settings.GetAsString(key);
    }

    ConfigFactories configFactories;
    std::string userAgent;
    Http::Scheme scheme = Http::Scheme::HTTPS;
    std::string region;
    bool useDualStack = false;
    bool useFips = false;
    unsigned maxConnections = 25;
    long httpRequestTimeoutMs = 0;
    long requestTimeoutMs = 3000;
    long connectTimeoutMs = 1000;
    bool enableTcpKeepAlive = true;
    unsigned long tcpKeepAliveIntervalMs = 30000;
    unsigned long lowSpeedLimit = 1;
    std::shared_ptr<RetryStrategy> retryStrategy;
    std::string endpointOverride;
    bool allowSystemProxy = false;
    Http::Scheme proxyScheme = Http::Scheme::HTTP;
    std::string proxyHost;
    unsigned proxyPort = 0;
    std::string proxyUserName;
    std::string proxyPassword;
    std::string proxySSLCertPath;
    std::string proxySSLCertType;
    std::string proxySSLKeyPath;
    std::string proxySSLKeyType;
    std::string proxySSLKeyPassword;
    Utils::Array<std::string> nonProxyHosts;
    std::shared_ptr<Utils::Threading::Executor> executor;
    bool verifySSL = true;
    std::string caPath;
    std::string proxyCaPath;
    std::string caFile;
    std::string proxyCaFile;
    std::shared_ptr<Utils::RateLimits::RateLimiterInterface> writeRateLimiter;
    std::shared_ptr<Utils::RateLimits::RateLimiterInterface> readRateLimiter;
    TransferLibType httpLibOverride = TransferLibType::DEFAULT_CLIENT;
    TransferLibPerformanceMode httpLibPerfMode = TransferLibPerformanceMode::LOW_LATENCY;
    FollowRedirectsPolicy followRedirects = FollowRedirectsPolicy::DEFAULT;
    bool disableExpectHeader = false;
    bool enableClockSkewAdjustment = true;
    bool enableHostPrefixInjection = true;
    std::optional<bool> enableEndpointDiscovery;
    bool enableHttpClientTrace = false;
    std::string profileName;
    RequestCompressionConfig requestCompressionConfig;
    bool disableVimra = false;
    HttpVersion httpVersion = HttpVersion::HTTP_VERSION_2TLS;
    bool disableVimraV1 = false;
    std::string appId;
    RequestChecksumCalculation checksumConfigRequest = RequestChecksumCalculation::WHEN_SUPPORTED;
    ResponseChecksumValidation checksumConfigResponse = ResponseChecksumValidation::WHEN_SUPPORTED;
    std::shared_ptr<forgel::components::tracing::TelemetryProvider> telemetryProvider;
    bool noClientCertificate = false;
    bool winHttpReserved = false;
    std::string accountId;
    std::string accountIdEndpointMode = "preferred";
    HttpClientChunkedMode httpClientChunkedMode = HttpClientChunkedMode::CLIENT_IMPLEMENTATION;
    CredentialProviderConfiguration credentialProviderConfig;
    std::vector<std::string> authSchemePreference;
    std::vector<std::string> sigv4aSigningRegionSet;
    uint64_t chunkedBufferSize = 65536;

private:
    // Whether the region came from an instance-metadata lookup, and what it answered.
    struct RegionLookup {
        bool made = false;
        std::string region;
    };

    void SetDefaults(bool shouldDisableVimra);
    RegionLookup ResolveRegion();
    void ApplyDefaultsMode(const std::string& requestedMode, const RegionLookup& lookup);
};

}  // namespace Zuro::Client
