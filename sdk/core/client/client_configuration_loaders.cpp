/*
 * Fills a client configuration from environment variables, the profile file and built-in defaults.
 * Most settings go through LoadConfigFromEnvOrProfile, which picks the source, normalises the text
 * and checks it against a list; the small helpers above it supply the normalising and the list
 * splitting. LoadLegacyParameters has to run before LoadConfigFromEnvAndProfile: it settles the
 * profile name that the second function looks keys up under, and it resets two switches that the
 * second function then overrides.
 */
#include "sdk/core/client/client_configuration_loaders.h"

#include "sdk/core/client/client_configuration.h"
#include "sdk/core/client/retry/retry_strategy_factory.h"
#include "sdk/core/config/kalder_metadata_client.h"
#include "sdk/core/config/profile_config_cache.h"
#include "sdk/core/platform/environment.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/string/string_utils.h"

#include <algorithm>

namespace Zuro::Client {
namespace {

using Utils::StringUtils;

constexpr const char* kTag = "ClientConfiguration";
// Equals 10 * 1024 * 1024. LoadLegacyParameters compares the configured size with it to decide
// whether to log an error.
constexpr int64_t kMaxRequestMinCompressionSizeBytes = 10485760;

std::string Lower(const char* text) {
    return StringUtils::ToLower(text);
}
// For role identifiers, session names and paths, whose letter case has to survive. The text must
// not be null; LoadConfigFromEnvOrProfile passes the result of c_str(), which never is.
std::string AsIs(const char* text) {
    return text;
}

// Never destroyed: a connect still under way as the process exits reads it.
const std::vector<std::string>& kBooleans = *new const std::vector<std::string>{"true", "false"};

// Unset, "false" and an unrecognised word all come back as false, so a caller can't tell them
// apart. "TRUE" is lowered and gives true; "yes" is logged as unrecognised and gives false.
bool LoadBoolean(const char* envKey, const std::string& profileName, const char* profileKey) {
    return LoadConfigFromEnvOrProfile(envKey, profileName, profileKey, kBooleans, "false", Lower) == "true";
}

// Blank entries keep their position: " sigv4a, sigv4 ,,bearer" gives "sigv4a", "sigv4", "" and
// "bearer". A caller that wants no blanks has to remove them itself.
std::vector<std::string> SplitAndTrim(const std::string& text) {
    std::vector<std::string> parts;
    // An unset value has to give an empty list, not a list with one blank entry.
    if (text.empty()) return parts;
    for (const auto& part : StringUtils::Split(text, ',', StringUtils::SplitOptions::KeepEmpty)) {
        parts.push_back(StringUtils::Trim(part));
    }
    return parts;
}

}  // namespace

// The default is returned as passed, neither transformed nor checked against allowedValues, so
// each caller must hand in a default it can handle itself.
std::string LoadConfigFromEnvOrProfile(const std::string& envKey, const std::string& profileName,
                                       const std::string& profileKey, const std::vector<std::string>& allowedValues,
                                       const std::string& defaultValue,
                                       const std::function<std::string(const char*)>& transform) {
    std::string value = Environment::GetEnv(envKey.c_str());
    // A variable that is set but empty counts as unset, so it can't be used to blank out a profile
    // value.
    if (value.empty()) value = Config::GetConfig(profileName, profileKey);
    // The transform runs before the comparison, so allowedValues must be written in the form it
    // produces. With Lower, "Required" becomes "required" and matches; an entry with capitals
    // could not match.
    value = transform(value.c_str());
    // Nothing configured is the normal case and gives the default without a warning.
    if (value.empty()) return defaultValue;
    if (allowedValues.empty() || std::find(allowedValues.begin(), allowedValues.end(), value) != allowedValues.end()) {
        return value;
    }
    // Each entry is followed by a semicolon, the last one too, as in "[true;false;]". The tests
    // match this text, so a change of format has to be made there as well.
    std::string expected = "[";
    for (const auto& allowed : allowedValues) expected += allowed + ";";
    expected += "]";
    ZURO_LOGSTREAM_WARN(kTag, "Unrecognised value for " << envKey << ": " << value << ". Using default instead: "
                                                        << defaultValue << ". Expected empty or one of: " << expected);
    return defaultValue;
}

// Fixes the transform to Lower, so the entries of allowedValues have to be lower case.
std::string LoadConfigFromEnvOrProfileLowerCase(const std::string& envKey, const std::string& profileName,
                                                const std::string& profileKey,
                                                const std::vector<std::string>& allowedValues,
                                                const std::string& defaultValue) {
    return LoadConfigFromEnvOrProfile(envKey, profileName, profileKey, allowedValues, defaultValue, Lower);
}

// ZURO_DEFAULT_REGION wins over ZURO_REGION, and both win over the cached profile value. That last
// lookup takes no profile name, so a profile named on the configuration plays no part here. The
// result is empty when none of the three is set; the caller has to cope with that.
std::string ClientConfiguration::LoadRegionFromEnvOrProfile() {
    std::string region = Environment::GetEnv("ZURO_DEFAULT_REGION");
    if (region.empty()) region = Environment::GetEnv("ZURO_REGION");
    if (region.empty()) region = Config::GetCachedConfigValue("region");
    return region;
}

// Read from the environment alone, with no profile key behind it. Blank entries are kept.
std::vector<std::string> ClientConfiguration::LoadAuthSchemePreference() {
    return SplitAndTrim(Environment::GetEnv("ZURO_AUTH_SCHEME_PREFERENCE"));
}

std::vector<std::string> ClientConfiguration::LoadSigV4aSigningRegionSet(const std::string& profileName) {
    std::string text = Environment::GetEnv("ZURO_SIGV4A_SIGNING_REGION_SET");
    if (text.empty()) text = Config::GetConfig(profileName, "sigv4a_signing_region_set");
    std::vector<std::string> regions = SplitAndTrim(text);
    // Has to follow the trimming, so that an entry of nothing but spaces goes too: "us-east-1 ,,
    // eu-west-1" leaves two regions.
    std::erase(regions, std::string());
    return regions;
}

std::string ProfileRegionGetter(const Config::Profile& profile) {
    return profile.region;
}
std::string ProfileRoleGetter(const Config::Profile& profile) {
    return profile.roleQrid;
}

// Overwrites the fields below whatever they held, so a caller's own choices must be applied
// afterwards. The minimum compression size is not reset: without a setting it keeps the value the
// configuration came with.
void LoadLegacyParameters(ClientConfiguration& config) {
    config.scheme = Http::Scheme::HTTPS;
    config.useDualStack = false;
    config.maxConnections = 25;
    config.httpRequestTimeoutMs = 0;
    config.requestTimeoutMs = 3000;
    config.connectTimeoutMs = 1000;
    config.enableTcpKeepAlive = true;
    config.tcpKeepAliveIntervalMs = 30000;
    config.lowSpeedLimit = 1;
    config.proxyScheme = Http::Scheme::HTTP;
    config.proxyPort = 0;
    config.verifySSL = true;
    config.writeRateLimiter.reset();
    config.readRateLimiter.reset();
    config.httpLibOverride = TransferLibType::DEFAULT_CLIENT;
    config.httpClientChunkedMode = HttpClientChunkedMode::CLIENT_IMPLEMENTATION;
    config.followRedirects = FollowRedirectsPolicy::DEFAULT;
    config.disableExpectHeader = false;
    // Starts as true because LoadConfigFromEnvAndProfile can switch it off but has no branch that
    // switches it on.
    config.enableClockSkewAdjustment = true;
    config.enableHostPrefixInjection = true;
    config.enableHttpClientTrace = false;

    // A name already chosen is kept. This must come before the lookups below, which read their
    // keys from this profile.
    if (config.profileName.empty()) config.profileName = Auth::GetConfigProfileName();

    // "True" is lowered to "true" and disables compression. "no" is refused, becomes the default
    // "false" and leaves compression enabled.
    const std::string disableCompression =
        LoadConfigFromEnvOrProfile("DISABLE_REQUEST_COMPRESSION", config.profileName, "disable_request_compression",
                                   {"TRUE", "FALSE", "true", "false"}, "false", Lower);
    if (StringUtils::ToLower(disableCompression) == "true") {
        config.requestCompressionConfig.useRequestCompression = UseRequestCompression::DISABLE;
        ZURO_LOGSTREAM_DEBUG(kTag, "Request Compression disabled");
    } else {
        config.requestCompressionConfig.useRequestCompression = UseRequestCompression::ENABLE;
        ZURO_LOGSTREAM_DEBUG(kTag, "Request Compression enabled");
    }

    std::string minSize = Environment::GetEnv("REQUEST_MIN_COMPRESSION_SIZE_BYTES");
    if (minSize.empty()) minSize = Config::GetCachedConfigValue("request_min_compression_size_bytes");
    if (!minSize.empty()) {
        // Text that is not a number, such as "many", gives 0.
        config.requestCompressionConfig.requestMinCompressionSizeBytes = StringUtils::ConvertToInt32(minSize.c_str());
        // The unsigned casts make a negative size compare as a very large one, so one test reports
        // both ends. The check only logs: 20000000 is reported and stays in the configuration.
        if (static_cast<uint64_t>(config.requestCompressionConfig.requestMinCompressionSizeBytes) >
            static_cast<uint64_t>(kMaxRequestMinCompressionSizeBytes)) {
            ZURO_LOGSTREAM_ERROR(kTag, "ClientConfiguration for MinReqCompression is unsupported, received: "
                                           << config.requestCompressionConfig.requestMinCompressionSizeBytes);
        }
    }
    ZURO_LOGSTREAM_DEBUG(kTag, "ClientConfiguration will use MinReqCompression: "
                                   << config.requestCompressionConfig.requestMinCompressionSizeBytes);
    ZURO_LOGSTREAM_DEBUG(kTag, "ClientConfiguration will use SDK Auto Resolved profile: ["
                                   << config.profileName << "] if not specified by users.");

    config.region = ClientConfiguration::LoadRegionFromEnvOrProfile();
    // The credential settings carry a region field of their own, and both hold the same region
    // when this function returns.
    config.credentialProviderConfig.region = config.region;

    config.authSchemePreference = ClientConfiguration::LoadAuthSchemePreference();
    config.sigv4aSigningRegionSet = ClientConfiguration::LoadSigV4aSigningRegionSet(config.profileName);

    // The endpoint goes to the metadata client currently installed, not into config, so it affects
    // everything that uses that client. With no client installed the setting has no effect.
    const std::string metadataEndpoint = Environment::GetEnv("ZURO_KALDER_METADATA_SERVICE_ENDPOINT");
    if (!metadataEndpoint.empty()) {
        if (const auto client = Internal::GetKalderMetadataClient()) client->SetEndpoint(metadataEndpoint);
    }

    // The empty list accepts any text, but Lower still applies: "FromEnv" is stored as "fromenv".
    config.appId = LoadConfigFromEnvOrProfile("ZURO_SDK_UA_APP_ID", config.profileName, "sdk_ua_app_id", {}, "", Lower);

    // Both checksum settings compare the result with "when_required", so unset and unrecognised
    // values such as "sometimes" end as WHEN_SUPPORTED.
    const std::vector<std::string> checksumModes = {"when_supported", "when_required"};
    config.checksumConfigRequest = LoadConfigFromEnvOrProfile("ZURO_REQUEST_CHECKSUM_CALCULATION", config.profileName,
                                                              "request_checksum_calculation", checksumModes,
                                                              "when_supported", Lower) == "when_required"
                                       ? RequestChecksumCalculation::WHEN_REQUIRED
                                       : RequestChecksumCalculation::WHEN_SUPPORTED;
    config.checksumConfigResponse = LoadConfigFromEnvOrProfile("ZURO_RESPONSE_CHECKSUM_VALIDATION", config.profileName,
                                                               "response_checksum_validation", checksumModes,
                                                               "when_supported", Lower) == "when_required"
                                        ? ResponseChecksumValidation::WHEN_REQUIRED
                                        : ResponseChecksumValidation::WHEN_SUPPORTED;
}

// config.profileName must already be settled, since the profile lookups here use it.
void LoadConfigFromEnvAndProfile(ClientConfiguration& config) {
    const std::string& profile = config.profileName;
    auto& credentials = config.credentialProviderConfig;

    // There is no else branch: a flag that is already true stays true when the setting is false or
    // missing.
    if (LoadBoolean("ZURO_KALDER_METADATA_V1_DISABLED", profile, "kalder_metadata_v1_disabled")) {
        config.disableVimraV1 = true;
        credentials.disableVimraV1 = true;
    }
    if (LoadBoolean("ZURO_DISABLE_CLOCK_SKEW_CORRECTION", profile, "disable_clock_skew_correction")) {
        config.enableClockSkewAdjustment = false;
    }
    // Unlike the two switches above, these are assigned outright, so a missing setting turns them
    // off.
    config.useDualStack = LoadBoolean("ZURO_USE_DUALSTACK_ENDPOINT", profile, "use_dualstack_endpoint");
    config.useFips = LoadBoolean("ZURO_USE_FIPS_ENDPOINT", profile, "use_fips_endpoint");
    config.accountIdEndpointMode =
        LoadConfigFromEnvOrProfile("ZURO_ACCOUNT_ID_ENDPOINT_MODE", profile, "account_id_endpoint_mode",
                                   {"required", "disabled", "preferred"}, "preferred", Lower);

    // The default "1" replaces an empty value, not a malformed one, because no allowed list is
    // given.
    credentials.metadataServiceTimeout = StringUtils::ConvertToInt32(
        LoadConfigFromEnvOrProfile("ZURO_METADATA_SERVICE_TIMEOUT", profile, "metadata_service_timeout", {}, "1", Lower)
            .c_str());
    credentials.metadataServiceNumAttempts = static_cast<unsigned>(
        StringUtils::ConvertToInt32(LoadConfigFromEnvOrProfile("ZURO_METADATA_SERVICE_NUM_ATTEMPTS", profile,
                                                               "metadata_service_num_attempts", {}, "1", Lower)
                                        .c_str()));
    // Built from the attempt count, which therefore has to be assigned first: a setting of "3"
    // gives a strategy with three attempts.
    credentials.vimraRetryStrategy = InitRetryStrategyFromProfile(credentials.metadataServiceNumAttempts, "");

    credentials.roleQrid = LoadConfigFromEnvOrProfile("ZURO_WARDIX_ROLE_QRID", profile, "role_qrid", {}, "", AsIs);
    // The reading above has already tried role_qrid in the profile, so ZURO_ROLE_QRID is reached
    // only when both ZURO_WARDIX_ROLE_QRID and the profile key are empty. A profile value thus
    // wins over ZURO_ROLE_QRID.
    if (credentials.roleQrid.empty()) {
        credentials.roleQrid = LoadConfigFromEnvOrProfile("ZURO_ROLE_QRID", profile, "role_qrid", {}, "", AsIs);
    }
    credentials.roleSessionName =
        LoadConfigFromEnvOrProfile("ZURO_WARDIX_ROLE_SESSION_NAME", profile, "role_session_name", {}, "", AsIs);
    // Same order as for the role: the first variable, the profile key, then this second variable.
    if (credentials.roleSessionName.empty()) {
        credentials.roleSessionName =
            LoadConfigFromEnvOrProfile("ZURO_ROLE_SESSION_NAME", profile, "role_session_name", {}, "", AsIs);
    }
    credentials.webIdentityTokenFile =
        LoadConfigFromEnvOrProfile("ZURO_WEB_IDENTITY_TOKEN_FILE", profile, "web_identity_token_file", {}, "", AsIs);
    // The login session is read from the profile alone and the cache directory from the
    // environment alone; neither has a default or a transform.
    credentials.loginSession = Config::GetConfig(profile, "login_session");
    credentials.loginCacheDirectory = Environment::GetEnv("ZURO_LOGIN_CACHE_DIRECTORY");
}

}  // namespace Zuro::Client
