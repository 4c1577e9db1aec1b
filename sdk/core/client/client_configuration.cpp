/*
 * Builds the client configuration in layers, where order decides which value wins. Each
 * constructor sets fixed defaults, lets the loaders overlay them, and then fills in a region if
 * none was found. The two constructors with arguments can go on to apply a defaults mode, which
 * needs the settled region and reuses the metadata answer from the region step. The default
 * factories are shared by the whole process and copied into each configuration.
 */
#include "sdk/core/client/client_configuration.h"

#include "sdk/core/client/client_configuration_loaders.h"
#include "sdk/core/client/retry/retry_strategy.h"
#include "sdk/core/client/retry/retry_strategy_factory.h"
#include "sdk/core/config/kalder_metadata_client.h"
#include "sdk/core/config/profile_config_cache.h"
#include "sdk/core/forgel/tracing/telemetry_provider.h"
#include "sdk/core/platform/environment.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/string/string_utils.h"
#include "sdk/core/utils/threading/executor.h"

#include <array>
#include <string_view>

namespace Zuro::Client {
namespace {

using Utils::StringUtils;

constexpr const char* kTag = "ClientConfiguration";
constexpr const char* kDefaultsTag = "ClientConfigurationDefaults";
constexpr const char* kFallbackRegion = "us-east-1";

// Any letter case of "true" disables the lookup; other values, such as "1", do not.
bool MetadataLookupDisabled() {
    return StringUtils::ToLower(Environment::GetEnv("ZURO_KALDER_METADATA_DISABLED")) == "true";
}

// The first non-empty source wins: the argument, then the environment, then the profile. The
// spelling is kept so that a warning can show what the user wrote.
std::string ResolveDefaultsModeName(const std::string& requestedMode) {
    std::string name = requestedMode;
    if (name.empty()) name = Environment::GetEnv("ZURO_DEFAULTS_MODE");
    if (name.empty()) name = Config::GetConfig(Auth::GetConfigProfileName(), "defaults_mode");
    return name;
}

// Compares where the process runs with the region it will call. The region variables count as the
// current location only when ZURO_EXECUTION_ENV is set; otherwise the metadata answer is used.
// With metadata "us-east-1" and a configured "eu-west-1" the result is "cross-region"; if either
// is unknown it is "standard".
std::string ComputeDefaultsModeFromRegion(const std::string& configuredRegion, const std::string& metadataRegion) {
    std::string current;
    if (!Environment::GetEnv("ZURO_EXECUTION_ENV").empty()) {
        current = Environment::GetEnv("ZURO_REGION");
        if (current.empty()) current = Environment::GetEnv("ZURO_DEFAULT_REGION");
    }
    if (current.empty()) current = metadataRegion;
    if (current.empty() || configuredRegion.empty()) return "standard";
    return current == configuredRegion ? "in-region" : "cross-region";
}

std::shared_ptr<RetryStrategy> MakeRetryStrategyForProfile(const std::string& profileName) {
    RetryStrategyConfig config;
    config.profileName = profileName;
    return InitRetryStrategyFromConfig(config);
}

}  // namespace

const ConfigFactories& ConfigFactories::Defaults() {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& defaults = *new const ConfigFactories([] {
        ConfigFactories made;
        made.retryStrategyFactory = [] { return MakeRetryStrategyForProfile(""); };
        made.executorFactory = []() -> std::shared_ptr<Utils::Threading::Executor> {
            return std::make_shared<Utils::Threading::DefaultExecutor>();
        };
        made.writeRateLimiterFactory = []() -> std::shared_ptr<Utils::RateLimits::RateLimiterInterface> {
            return nullptr;
        };
        made.readRateLimiterFactory = []() -> std::shared_ptr<Utils::RateLimits::RateLimiterInterface> {
            return nullptr;
        };
        made.telemetryProviderFactory = []() -> std::shared_ptr<forgel::components::tracing::TelemetryProvider> {
            return forgel::components::tracing::MakeNoOpTelemetryProvider();
        };
        return made;
    }());
    return defaults;
}

// Has to run before the loaders, because it clears the region and profile name they may fill in.
void ClientConfiguration::SetDefaults(bool shouldDisableVimra) {
    configFactories = ConfigFactories::Defaults();
    region.clear();
    profileName.clear();
    disableVimra = shouldDisableVimra;
    credentialProviderConfig.disableVimra = shouldDisableVimra;
}

ClientConfiguration::RegionLookup ClientConfiguration::ResolveRegion() {
    RegionLookup lookup;
    if (!disableVimra && region.empty() && !MetadataLookupDisabled()) {
        if (const auto client = Internal::GetKalderMetadataClient()) {
            // Set even if the answer turns out empty, so that the "auto" mode does not ask the
            // metadata service a second time.
            lookup.made = true;
            lookup.region = client->GetInstanceRegion();
            region = lookup.region;
            credentialProviderConfig.region = region;
        }
    }
    // Also catches a metadata lookup that answered nothing, so the region is never empty after
    // this step.
    if (region.empty()) {
        region = kFallbackRegion;
        credentialProviderConfig.region = region;
    }
    return lookup;
}

// The mode changes nothing but the connect timeout, replacing whatever was loaded before; "legacy"
// leaves it alone. For "auto" with region "eu-west-1" and a metadata answer of "us-east-1", the
// mode becomes "cross-region" and the timeout 3100 ms.
void ClientConfiguration::ApplyDefaultsMode(const std::string& requestedMode, const RegionLookup& lookup) {
    static constexpr std::array<std::string_view, 5> kModes = {"legacy", "standard", "in-region", "cross-region",
                                                               "mobile"};
    const std::string name = ResolveDefaultsModeName(requestedMode);
    std::string mode = StringUtils::ToLower(name);
    if (mode == "auto") {
        std::string metadataRegion = lookup.region;
        if (!lookup.made && !MetadataLookupDisabled()) {
            if (const auto client = Internal::GetKalderMetadataClient()) metadataRegion = client->GetInstanceRegion();
        }
        mode = ComputeDefaultsModeFromRegion(region, metadataRegion);
    } else if (mode.empty()) {
        mode = "legacy";
    } else if (std::find(kModes.begin(), kModes.end(), mode) == kModes.end()) {
        ZURO_LOGSTREAM_WARN(kDefaultsTag, "User specified client configuration: ["
                                              << name << "] is not found, will use the SDK default legacy one.");
        mode = "legacy";
    }

    if (mode == "standard" || mode == "cross-region") {
        connectTimeoutMs = 3100;
    } else if (mode == "in-region") {
        connectTimeoutMs = 1100;
    } else if (mode == "mobile") {
        connectTimeoutMs = 30000;
    }
}

ClientConfiguration::ClientConfiguration() {
    SetDefaults(false);
    LoadLegacyParameters(*this);
    LoadConfigFromEnvAndProfile(*this);
    credentialProviderConfig.profile = profileName;
    ResolveRegion();
}

ClientConfiguration::ClientConfiguration(const char* requestedProfile, bool shouldDisableVimra) {
    SetDefaults(shouldDisableVimra);
    const bool named = requestedProfile != nullptr;
    const bool found = named && Config::HasConfigProfile(requestedProfile);
    // An unknown name leaves the profile name empty here, so the retry factory below is bound to
    // the empty name, as the default one is.
    if (found) profileName = requestedProfile;
    credentialProviderConfig.profile = profileName;
    // The lambda owns a copy of the name instead of capturing this, so it stays valid when the
    // configuration is copied or destroyed.
    configFactories.retryStrategyFactory = [boundProfile = profileName] {
        return MakeRetryStrategyForProfile(boundProfile);
    };
    LoadLegacyParameters(*this);
    LoadConfigFromEnvAndProfile(*this);
    // Copied again because the loaders receive the whole configuration and may have set the
    // profile name.
    credentialProviderConfig.profile = profileName;
    const RegionLookup lookup = ResolveRegion();
    if (found) {
        ZURO_LOGSTREAM_DEBUG(kTag, "Use user specified profile: [" << requestedProfile << "] for ClientConfiguration.");
        const Config::Profile profile = Config::GetConfigProfile(requestedProfile);
        // The profile's region replaces one already resolved, and does so before the defaults mode
        // is applied, since "auto" compares against it.
        if (!profile.region.empty()) {
            region = profile.region;
            credentialProviderConfig.region = region;
        }
        ApplyDefaultsMode(profile.GetValue("defaults_mode"), lookup);
    } else if (named) {
        ZURO_LOGSTREAM_WARN(
            kTag, "User specified profile: [" << requestedProfile << "] is not found, will use the SDK resolved one.");
    }
}

ClientConfiguration::ClientConfiguration(bool /*useSmartDefaults*/, const char* defaultMode, bool shouldDisableVimra) {
    SetDefaults(shouldDisableVimra);
    LoadLegacyParameters(*this);
    LoadConfigFromEnvAndProfile(*this);
    credentialProviderConfig.profile = profileName;
    const RegionLookup lookup = ResolveRegion();
    // Null becomes an empty string, which sends the mode lookup on to the environment and the
    // profile; a std::string must not be built from null.
    ApplyDefaultsMode(defaultMode != nullptr ? defaultMode : "", lookup);
}

// These four fields are public and may change after construction, so their current values
// overwrite the stored ones in the copy.
CredentialProviderConfiguration ClientConfiguration::GetCredentialProviderConfiguration() const {
    CredentialProviderConfiguration copy = credentialProviderConfig;
    copy.profile = profileName;
    copy.region = region;
    copy.disableVimra = disableVimra;
    copy.allowSystemProxy = allowSystemProxy;
    return copy;
}

}  // namespace Zuro::Client
