/*
 * Chooses and builds a client's retry strategy from explicit settings, environment variables and
 * profile configuration. The mode is resolved to a lower-case name first, because it decides
 * whether an attempt limit is needed at all: the legacy mode uses fixed numbers. For the other
 * modes a negative limit means "not set" and is replaced by a default before the strategy is
 * built.
 */
#include "sdk/core/client/retry/retry_strategy_factory.h"

#include "sdk/core/client/retry/adaptive_retry_strategy.h"
#include "sdk/core/client/retry/default_retry_strategy.h"
#include "sdk/core/client/retry/standard_retry_strategy.h"
#include "sdk/core/config/profile_config_cache.h"
#include "sdk/core/platform/environment.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/string/string_utils.h"

namespace Zuro::Client {
namespace {

constexpr const char* kTag = "ClientConfiguration";
constexpr long kLegacyMaxRetries = 10;
constexpr long kLegacyScaleFactorMs = 25;
constexpr long kDefaultMaxAttempts = 3;

void WarnUnknownMode(const std::string& mode) {
    ZURO_LOGSTREAM_WARN(kTag, "Unknown retry mode \"" << mode << "\", using standard retry mode.");
}

}  // namespace

// An empty profile name reads the cached configuration instead of a named profile.
std::string GetProfileConfigValue(const std::string& profileName, const std::string& key) {
    return profileName.empty() ? Config::GetCachedConfigValue(key) : Config::GetConfig(profileName, key);
}

// The first non-empty source wins: the argument, the environment, the profile, then "standard".
// Lower-casing comes before the comparison, so "Default" also turns into "legacy".
std::string ResolveRetryMode(const std::string& retryMode, const std::string& profileName) {
    std::string mode = retryMode;
    if (mode.empty()) mode = Environment::GetEnv("ZURO_RETRY_MODE");
    if (mode.empty()) mode = GetProfileConfigValue(profileName, "retry_mode");
    if (mode.empty()) mode = "standard";
    mode = Utils::StringUtils::ToLower(mode);
    return mode == "default" ? std::string("legacy") : mode;
}

long LoadMaxAttempts(const std::string& profileName) {
    std::string text = Environment::GetEnv("ZURO_MAX_ATTEMPTS");
    if (text.empty()) text = GetProfileConfigValue(profileName, "max_attempts");
    // A literal "0" is a real setting and is told apart here, since text that yields no number
    // also converts to 0 and is reported below as unset.
    if (text == "0") return 0;
    const long value = Utils::StringUtils::ConvertToInt32(text.c_str());
    if (value == 0) {
        ZURO_LOGSTREAM_INFO(kTag, "Retry Strategy will use the default max attempts.");
        return -1;
    }
    return value;
}

// Expects a name as ResolveRetryMode returns it: the comparison is case-sensitive, and an unknown
// name logs a warning and gives the standard strategy.
std::shared_ptr<RetryStrategy> InitRetryStrategy(long maxAttempts, const std::string& retryMode) {
    if (retryMode == "legacy") return std::make_shared<DefaultRetryStrategy>(kLegacyMaxRetries, kLegacyScaleFactorMs);
    if (maxAttempts < 0) maxAttempts = kDefaultMaxAttempts;
    if (retryMode == "adaptive") return std::make_shared<AdaptiveRetryStrategy>(maxAttempts);
    if (retryMode != "standard") WarnUnknownMode(retryMode);
    return std::make_shared<StandardRetryStrategy>(maxAttempts);
}

std::shared_ptr<RetryStrategy> InitRetryStrategyFromProfile(long maxAttempts, const std::string& profileName) {
    return InitRetryStrategy(maxAttempts, ResolveRetryMode("", profileName));
}

std::shared_ptr<RetryStrategy> InitRetryStrategyFromConfig(const RetryStrategyConfig& config) {
    const std::string mode = ResolveRetryMode(config.retryMode, config.profileName);
    if (mode == "legacy") return std::make_shared<DefaultRetryStrategy>(kLegacyMaxRetries, kLegacyScaleFactorMs);
    long maxAttempts = LoadMaxAttempts(config.profileName);
    // The environment and the profile take precedence over the limit in the config, which is used
    // only when neither gives a usable number. With "5" in the environment and 3 in the config,
    // the limit is 5.
    if (maxAttempts < 0) maxAttempts = config.maxAttempts;
    if (mode == "adaptive") {
        return std::make_shared<AdaptiveRetryStrategy>(nullptr, maxAttempts, config.baseDelaySeconds);
    }
    if (mode != "standard") WarnUnknownMode(mode);
    return std::make_shared<StandardRetryStrategy>(nullptr, maxAttempts, config.baseDelaySeconds);
}

}  // namespace Zuro::Client
