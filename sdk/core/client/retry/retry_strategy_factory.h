#pragma once

#include <memory>
#include <string>

namespace Zuro::Client {

class RetryStrategy;

struct RetryStrategyConfig {
    long maxAttempts = 3;
    std::string retryMode;
    double baseDelaySeconds = 0.05;
    std::string profileName;
};

// "legacy", "standard" or "adaptive" (exact); any other mode warns and gives the standard strategy.
std::shared_ptr<RetryStrategy> InitRetryStrategy(long maxAttempts, const std::string& retryMode);
std::shared_ptr<RetryStrategy> InitRetryStrategyFromProfile(long maxAttempts, const std::string& profileName);
// The mode and maximum attempts from the config, the environment or the shared file.
std::shared_ptr<RetryStrategy> InitRetryStrategyFromConfig(const RetryStrategyConfig& config);

// The given mode, else ZURO_RETRY_MODE, else the profile's "retry_mode", else "standard"; lower-cased,
// with "default" meaning "legacy".
std::string ResolveRetryMode(const std::string& retryMode, const std::string& profileName);
// ZURO_MAX_ATTEMPTS, else the profile's "max_attempts"; -1 when neither gives a usable number.
long LoadMaxAttempts(const std::string& profileName);
// The named profile's key, or the current profile's when the name is empty.
std::string GetProfileConfigValue(const std::string& profileName, const std::string& key);

}  // namespace Zuro::Client
