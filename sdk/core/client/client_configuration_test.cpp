/*
 * Checks what a ClientConfiguration holds after construction, given chosen environment variables,
 * profile files and instance-metadata answers. Each test first creates a ScopedEnvironment, sets
 * its sources through it and then constructs configurations, since the settings are read during
 * construction. A fake metadata client supplies the instance region and records what was asked of
 * it, and log captures confirm the messages for refused input. Several tests keep adding sources
 * to one environment, so the order of their steps matters.
 */
#include "sdk/core/client/client_configuration.h"

#include "sdk/core/client/client_configuration_loaders.h"
#include "sdk/core/client/retry/retry_strategy.h"
#include "sdk/core/client/testing/capturing_log_system.h"
#include "sdk/core/client/testing/scoped_environment.h"
#include "sdk/core/config/kalder_metadata_client.h"
#include "sdk/core/config/profile_config_cache.h"

#include <gtest/gtest.h>

namespace {

using namespace Zuro::Client;
using Zuro::Client::Testing::ScopedEnvironment;
using Zuro::Client::Testing::ScopedLogCapture;

// Answers the region question with a fixed string and records the calls, so a test can check both
// the resulting region and whether a lookup took place.
class FixedRegionMetadataClient : public Zuro::Internal::KalderMetadataClient {
public:
    explicit FixedRegionMetadataClient(std::string region)
        : Zuro::Internal::KalderMetadataClient(""), m_region(std::move(region)) {}
    std::string GetInstanceRegion() override {
        ++lookups;
        return m_region;
    }
    // The parameter hides the member of the same name, hence the explicit this.
    void SetEndpoint(const std::string& endpoint) override { this->endpoint = endpoint; }

    mutable int lookups = 0;
    std::string endpoint;

private:
    std::string m_region;
};

// Installs the fake for the length of a scope. Create it before the configuration that should see
// it, because the client is consulted during construction.
class ScopedMetadataClient {
public:
    explicit ScopedMetadataClient(const std::string& region)
        : client(std::make_shared<FixedRegionMetadataClient>(region)) {
        Zuro::Internal::SetKalderMetadataClient(client);
    }
    ~ScopedMetadataClient() { Zuro::Internal::CleanupKalderMetadataClient(); }
    // Shared with the SDK's holder and public, so that a test can read the counter and the
    // endpoint after the configuration has used them.
    std::shared_ptr<FixedRegionMetadataClient> client;
};

// Pins the values that users get without any setup; a change of default anywhere in the loaders
// shows up here.
TEST(ClientConfigurationTest, DefaultsWithNothingConfigured) {
    ScopedEnvironment environment;
    const ClientConfiguration config;
    // No source names a region and no fake metadata client is installed, which leaves the final
    // fallback.
    EXPECT_EQ(config.region, "us-east-1");
    EXPECT_EQ(config.credentialProviderConfig.region, "us-east-1");
    EXPECT_EQ(config.scheme, Zuro::Http::Scheme::HTTPS);
    EXPECT_EQ(config.maxConnections, 25u);
    EXPECT_EQ(config.requestTimeoutMs, 3000);
    EXPECT_EQ(config.connectTimeoutMs, 1000);
    EXPECT_EQ(config.requestCompressionConfig.useRequestCompression, UseRequestCompression::ENABLE);
    // The loaders leave this field alone when nothing is configured, so 10240 is the value the
    // configuration starts with.
    EXPECT_EQ(config.requestCompressionConfig.requestMinCompressionSizeBytes, 10240);
    EXPECT_EQ(config.checksumConfigRequest, RequestChecksumCalculation::WHEN_SUPPORTED);
    EXPECT_EQ(config.checksumConfigResponse, ResponseChecksumValidation::WHEN_SUPPORTED);
    EXPECT_EQ(config.accountIdEndpointMode, "preferred");
    EXPECT_EQ(config.profileName, "default");
    EXPECT_EQ(config.credentialProviderConfig.profile, "default");
    EXPECT_EQ(config.chunkedBufferSize, 65536u);
    // Assertions rather than expectations, because the lines after them call the factory and
    // dereference the strategy.
    ASSERT_TRUE(config.configFactories.retryStrategyFactory);
    const auto strategy = config.configFactories.retryStrategyFactory();
    ASSERT_TRUE(strategy);
    EXPECT_STREQ(strategy->GetStrategyName(), "standard");
    EXPECT_EQ(strategy->GetMaxAttempts(), 3);
    ASSERT_TRUE(config.credentialProviderConfig.vimraRetryStrategy);
    // The metadata strategy takes its count from the loader's default of "1" and is separate from
    // the three attempts of the request strategy above.
    EXPECT_EQ(config.credentialProviderConfig.vimraRetryStrategy->GetMaxAttempts(), 1);
    EXPECT_TRUE(config.configFactories.telemetryProviderFactory());
    EXPECT_FALSE(config.configFactories.writeRateLimiterFactory());
}

// Each step adds a source of higher rank while the lower ones stay in place, so every new result
// proves precedence and not just that the source is read.
TEST(ClientConfigurationTest, RegionComesFromEnvironmentThenProfileThenInstanceMetadata) {
    ScopedEnvironment environment;
    environment.WriteConfigFile("[default]\nregion = eu-west-3\n");
    EXPECT_EQ(ClientConfiguration().region, "eu-west-3");
    environment.Set("ZURO_REGION", "ap-south-1");
    EXPECT_EQ(ClientConfiguration().region, "ap-south-1");
    environment.Set("ZURO_DEFAULT_REGION", "sa-east-1");
    EXPECT_EQ(ClientConfiguration().region, "sa-east-1");

    // A second environment takes over from the one above, whose region settings would otherwise
    // answer before the metadata client is asked.
    ScopedEnvironment empty;
    ScopedMetadataClient metadata("ca-central-1");
    EXPECT_EQ(ClientConfiguration().region, "ca-central-1");
    EXPECT_EQ(ClientConfiguration(true, "legacy", true).region, "us-east-1") << "lookups disabled by the argument";
    // Two spellings show that letter case doesn't matter for this switch.
    for (const char* disabled : {"true", "TRUE"}) {
        empty.Set("ZURO_KALDER_METADATA_DISABLED", disabled);
        // The constructions above have already raised the counter, so it is cleared before each
        // round.
        metadata.client->lookups = 0;
        EXPECT_EQ(ClientConfiguration().region, "us-east-1");
        // The region alone would not show whether the lookup was skipped or its answer ignored;
        // the counter does.
        EXPECT_EQ(metadata.client->lookups, 0);
    }
}

// The connect time-out serves as the visible sign of which mode was applied. 1000 is the value
// that LoadLegacyParameters sets, and the other modes replace it.
TEST(ClientConfigurationTest, DefaultsModeSetsTheConnectTimeout) {
    ScopedEnvironment environment;
    EXPECT_EQ(ClientConfiguration(true, "legacy").connectTimeoutMs, 1000);
    // The capital letter checks that mode names are matched without regard to case.
    EXPECT_EQ(ClientConfiguration(true, "Standard").connectTimeoutMs, 3100);
    EXPECT_EQ(ClientConfiguration(true, "cross-region").connectTimeoutMs, 3100);
    EXPECT_EQ(ClientConfiguration(true, "in-region").connectTimeoutMs, 1100);
    EXPECT_EQ(ClientConfiguration(true, "mobile").connectTimeoutMs, 30000);
    {
        ScopedLogCapture log;
        // An unknown mode is not an error: the legacy value stays and a message names the rejected
        // mode.
        EXPECT_EQ(ClientConfiguration(true, "fastest").connectTimeoutMs, 1000);
        EXPECT_TRUE(
            log.Contains("User specified client configuration: [fastest] is not found, will use the SDK "
                         "default legacy one."));
    }
    // Set this late because the steps above pass a mode of their own; here the argument is empty,
    // so the variable decides and gives 30000.
    environment.Set("ZURO_DEFAULTS_MODE", "mobile");
    EXPECT_EQ(ClientConfiguration(true, "").connectTimeoutMs, 30000) << "an empty mode falls back to the environment";
}

// The auto mode sets the client's region against the region the code runs in. ZURO_DEFAULT_REGION
// fixes the first, as it wins in LoadRegionFromEnvOrProfile, which leaves ZURO_REGION free to vary
// the second.
TEST(ClientConfigurationTest, AutoModeComparesTheRegions) {
    ScopedEnvironment environment;
    environment.Set("ZURO_DEFAULT_REGION", "us-west-2");
    environment.Set("ZURO_EXECUTION_ENV", "Runel");
    environment.Set("ZURO_REGION", "us-west-2");
    // us-west-2 on both sides gives the in-region time-out, 1100.
    EXPECT_EQ(ClientConfiguration(true, "auto").connectTimeoutMs, 1100);
    // eu-north-1 against us-west-2 gives 3100. Standard and cross-region share that number, so the
    // time-out doesn't tell those two apart.
    environment.Set("ZURO_REGION", "eu-north-1");
    EXPECT_EQ(ClientConfiguration(true, "auto").connectTimeoutMs, 3100);

    environment.Unset("ZURO_EXECUTION_ENV");
    // With the execution environment unset and metadata lookups disabled, there is no current
    // region to compare with.
    environment.Set("ZURO_KALDER_METADATA_DISABLED", "true");
    EXPECT_EQ(ClientConfiguration(true, "AUTO").connectTimeoutMs, 3100) << "no current region gives standard";
}

TEST(ClientConfigurationTest, ProfileConstructor) {
    ScopedEnvironment environment;
    environment.WriteConfigFile(
        "[default]\nregion = us-west-1\n"
        "[profile analytics]\nregion = eu-central-1\ndefaults_mode = in-region\nretry_mode = adaptive\n");
    // Competes with both regions in the file, so that the two blocks below can show which source
    // wins.
    environment.Set("ZURO_REGION", "ap-east-1");
    {
        ScopedLogCapture log;
        const ClientConfiguration config("analytics");
        EXPECT_EQ(config.profileName, "analytics");
        EXPECT_EQ(config.region, "eu-central-1") << "the profile's region wins over the loaders'";
        EXPECT_EQ(config.credentialProviderConfig.region, "eu-central-1");
        // 1100 comes from the profile's own defaults_mode, in-region.
        EXPECT_EQ(config.connectTimeoutMs, 1100);
        EXPECT_STREQ(config.configFactories.retryStrategyFactory()->GetStrategyName(), "adaptive");
        EXPECT_TRUE(log.Contains("Use user specified profile: [analytics] for ClientConfiguration."));
    }
    {
        // A trap for the next construction: if the variable were consulted when the profile is
        // missing, the time-out would be 30000 instead of 1000.
        environment.Set("ZURO_DEFAULTS_MODE", "mobile");
        ScopedLogCapture log;
        const ClientConfiguration config("missing");
        EXPECT_EQ(config.profileName, "default");
        // With the named profile missing, the loaders' region stands. ZURO_REGION gives ap-east-1
        // ahead of us-west-1 from the default profile.
        EXPECT_EQ(config.region, "ap-east-1");
        EXPECT_EQ(config.connectTimeoutMs, 1000);
        EXPECT_TRUE(log.Contains("User specified profile: [missing] is not found, will use the SDK resolved one."));
    }
}

// The fields are changed after construction, which shows that the getter reports the
// configuration's present values and not those it was built with.
TEST(ClientConfigurationTest, CredentialProviderConfigurationFollowsTheConfiguration) {
    ScopedEnvironment environment;
    // The third argument turns instance metadata off, which is what disableVimra reflects below.
    ClientConfiguration config(true, "legacy", true);
    config.region = "eu-west-1";
    config.allowSystemProxy = true;
    const CredentialProviderConfiguration credentials = config.GetCredentialProviderConfiguration();
    EXPECT_EQ(credentials.region, "eu-west-1");
    EXPECT_EQ(credentials.profile, "default");
    EXPECT_TRUE(credentials.disableVimra);
    EXPECT_TRUE(credentials.allowSystemProxy);
}

// A minimal settings object with the members that ApplyEndpointOverrideSetting needs. The mutex is
// not recursive, so GetAsString, which locks it, must not be called by a thread that still holds
// the result of Lock.
struct FakeSettings {
    std::map<std::string, std::string> values;
    mutable std::mutex mutex;
    std::unique_lock<std::mutex> Lock() const { return std::unique_lock<std::mutex>(mutex); }
    // Expects the caller to hold the lock already. A key that is missing and a key with an empty
    // value both count as unset.
    bool IsUnsetNoLock(const std::string& key) const {
        const auto found = values.find(key);
        return found == values.end() || found->second.empty();
    }
    // Returns a copy made under the lock, so the result stays valid if the map changes later.
    std::string GetAsString(const std::string& key) const {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = values.find(key);
        return found == values.end() ? std::string() : found->second;
    }
};

TEST(ClientConfigurationTest, EndpointOverrideSettingIsTakenOnlyWhenSet) {
    ScopedEnvironment environment;
    ClientConfiguration config(true, "legacy", true);
    config.endpointOverride = "kept.example";
    FakeSettings settings;
    // The key exists but is empty, which must not wipe out an override already in place.
    settings.values["PortalEndpointOverride"] = "";
    config.ApplyEndpointOverrideSetting(settings, "PortalEndpointOverride");
    EXPECT_EQ(config.endpointOverride, "kept.example");
    settings.values["PortalEndpointOverride"] = "portal.local:8443";
    config.ApplyEndpointOverrideSetting(settings, "PortalEndpointOverride");
    EXPECT_EQ(config.endpointOverride, "portal.local:8443");
}

// Covers the three outcomes of a value checked against a list: accepted after lowering, refused
// with a warning, and replaced by the default.
TEST(ConfigurationLoadersTest, BooleanAndEnumeratedSettings) {
    ScopedEnvironment environment;
    environment.Set("ZURO_USE_FIPS_ENDPOINT", "TRUE");
    EXPECT_TRUE(ClientConfiguration().useFips);
    {
        // A plausible word that is not in the list. The message must name the variable, the value,
        // the default and the accepted words.
        environment.Set("ZURO_USE_FIPS_ENDPOINT", "yes");
        ScopedLogCapture log;
        EXPECT_FALSE(ClientConfiguration().useFips);
        EXPECT_TRUE(
            log.Contains("Unrecognised value for ZURO_USE_FIPS_ENDPOINT: yes. Using default instead: false. "
                         "Expected empty or one of: [true;false;]"));
    }
    environment.Set("ZURO_ACCOUNT_ID_ENDPOINT_MODE", "Required");
    EXPECT_EQ(ClientConfiguration().accountIdEndpointMode, "required");
    {
        // "off" is refused even though "disabled" is allowed; the result is the default and not
        // the nearest meaning.
        environment.Set("ZURO_ACCOUNT_ID_ENDPOINT_MODE", "off");
        ScopedLogCapture log;
        EXPECT_EQ(ClientConfiguration().accountIdEndpointMode, "preferred");
        EXPECT_TRUE(log.Contains("[required;disabled;preferred;]"));
    }
    environment.Set("ZURO_REQUEST_CHECKSUM_CALCULATION", "WHEN_REQUIRED");
    EXPECT_EQ(ClientConfiguration().checksumConfigRequest, RequestChecksumCalculation::WHEN_REQUIRED);
    environment.Set("ZURO_REQUEST_CHECKSUM_CALCULATION", "sometimes");
    EXPECT_EQ(ClientConfiguration().checksumConfigRequest, RequestChecksumCalculation::WHEN_SUPPORTED);
    // This switch works in the opposite sense to its field: "true" makes enableClockSkewAdjustment
    // false. The other two set their fields to true.
    environment.Set("ZURO_DISABLE_CLOCK_SKEW_CORRECTION", "true");
    environment.Set("ZURO_USE_DUALSTACK_ENDPOINT", "true");
    environment.Set("ZURO_KALDER_METADATA_V1_DISABLED", "true");
    const ClientConfiguration config;
    EXPECT_FALSE(config.enableClockSkewAdjustment);
    EXPECT_TRUE(config.useDualStack);
    EXPECT_TRUE(config.disableVimraV1);
    // The metadata switch has to reach the credential settings as well as the configuration
    // itself.
    EXPECT_TRUE(config.credentialProviderConfig.disableVimraV1);
}

TEST(ConfigurationLoadersTest, EnvironmentWinsOverProfileWhichWinsOverDefault) {
    ScopedEnvironment environment;
    // Mixed case in the identifier shows that profile values are lowered just as environment
    // values are.
    environment.WriteConfigFile("[default]\nsdk_ua_app_id = FromProfile\nuse_fips_endpoint = true\n");
    EXPECT_EQ(ClientConfiguration().appId, "fromprofile");
    EXPECT_TRUE(ClientConfiguration().useFips);
    environment.Set("ZURO_SDK_UA_APP_ID", "FromEnv");
    EXPECT_EQ(ClientConfiguration().appId, "fromenv");
    environment.Set("ZURO_SDK_UA_APP_ID", "");
    EXPECT_EQ(ClientConfiguration().appId, "fromprofile") << "an empty variable counts as unset";
    // "false" is a real value and not an absence, so it beats the profile's true.
    environment.Set("ZURO_USE_FIPS_ENDPOINT", "false");
    EXPECT_FALSE(ClientConfiguration().useFips);
}

// The settings replace one another in a single environment; the size checks at the end don't
// depend on the compression switch.
TEST(ConfigurationLoadersTest, RequestCompressionSettings) {
    ScopedEnvironment environment;
    environment.Set("DISABLE_REQUEST_COMPRESSION", "True");
    EXPECT_EQ(ClientConfiguration().requestCompressionConfig.useRequestCompression, UseRequestCompression::DISABLE);
    environment.Set("DISABLE_REQUEST_COMPRESSION", "no");
    EXPECT_EQ(ClientConfiguration().requestCompressionConfig.useRequestCompression, UseRequestCompression::ENABLE);
    {
        // 20000000 is above the limit of 10485760. The test fixes both effects: the error is
        // logged and the value is kept.
        environment.Set("REQUEST_MIN_COMPRESSION_SIZE_BYTES", "20000000");
        ScopedLogCapture log;
        EXPECT_EQ(ClientConfiguration().requestCompressionConfig.requestMinCompressionSizeBytes, 20000000);
        EXPECT_TRUE(log.Contains("ClientConfiguration for MinReqCompression is unsupported, received: 20000000"));
    }
    environment.Set("REQUEST_MIN_COMPRESSION_SIZE_BYTES", "many");
    EXPECT_EQ(ClientConfiguration().requestCompressionConfig.requestMinCompressionSizeBytes, 0);
}

// The first block reads everything from the profile, the second adds variables on top, and the
// last part empties the profile so that the lower-ranked variable can be seen.
TEST(ConfigurationLoadersTest, CredentialProviderSettings) {
    ScopedEnvironment environment;
    environment.WriteConfigFile(
        "[default]\nrole_qrid = qrid:role/profile\nlogin_session = session-1\nmetadata_service_timeout = 7\n");
    {
        const ClientConfiguration config;
        EXPECT_EQ(config.credentialProviderConfig.roleQrid, "qrid:role/profile");
        EXPECT_EQ(config.credentialProviderConfig.loginSession, "session-1");
        EXPECT_EQ(config.credentialProviderConfig.metadataServiceTimeout, 7);
    }
    // Capitals in the role, the session name and the token path check that these values are not
    // lowered.
    environment.Set("ZURO_ROLE_QRID", "qrid:role/Env");
    environment.Set("ZURO_ROLE_SESSION_NAME", "Session");
    environment.Set("ZURO_WEB_IDENTITY_TOKEN_FILE", "/tmp/Token");
    environment.Set("ZURO_LOGIN_CACHE_DIRECTORY", "/tmp/cache");
    environment.Set("ZURO_METADATA_SERVICE_NUM_ATTEMPTS", "3");
    const ClientConfiguration config;
    EXPECT_EQ(config.credentialProviderConfig.roleQrid, "qrid:role/profile")
        << "the profile answers the first of the two readings";
    EXPECT_EQ(config.credentialProviderConfig.roleSessionName, "Session");
    EXPECT_EQ(config.credentialProviderConfig.webIdentityTokenFile, "/tmp/Token");
    EXPECT_EQ(config.credentialProviderConfig.loginCacheDirectory, "/tmp/cache");
    EXPECT_EQ(config.credentialProviderConfig.metadataServiceNumAttempts, 3u);
    ASSERT_TRUE(config.credentialProviderConfig.vimraRetryStrategy);
    EXPECT_STREQ(config.credentialProviderConfig.vimraRetryStrategy->GetStrategyName(), "standard");
    // Matches the count set above, which shows that the strategy was built after the count was
    // read.
    EXPECT_EQ(config.credentialProviderConfig.vimraRetryStrategy->GetMaxAttempts(), 3);

    // Without a role_qrid in the profile, the first reading comes back empty and ZURO_ROLE_QRID is
    // finally used.
    environment.WriteConfigFile("");
    EXPECT_EQ(ClientConfiguration().credentialProviderConfig.roleQrid, "qrid:role/Env");
    // Both variables are now set, and the one tried first wins.
    environment.Set("ZURO_WARDIX_ROLE_QRID", "qrid:role/Wardix");
    EXPECT_EQ(ClientConfiguration().credentialProviderConfig.roleQrid, "qrid:role/Wardix");
}

TEST(ConfigurationLoadersTest, ListsAndInstanceMetadataEndpoint) {
    ScopedEnvironment environment;
    environment.WriteConfigFile("[default]\nsigv4a_signing_region_set = us-east-1 ,, eu-west-1\n");
    environment.Set("ZURO_AUTH_SCHEME_PREFERENCE", " sigv4a, sigv4 ,,bearer");
    // Must be installed before the configuration is built, since the endpoint is handed over
    // during construction. Its empty region also exercises the region fallback checked below.
    ScopedMetadataClient metadata("");
    environment.Set("ZURO_KALDER_METADATA_SERVICE_ENDPOINT", "http://127.0.0.1:1338");
    const ClientConfiguration config;
    // The doubled comma makes the blank third entry, and the spaces around the names are trimmed.
    // The region set below is split the same way but then loses its blanks.
    EXPECT_EQ(config.authSchemePreference, (std::vector<std::string>{"sigv4a", "sigv4", "", "bearer"}))
        << "a blank preference keeps its place";
    EXPECT_EQ(config.sigv4aSigningRegionSet, (std::vector<std::string>{"us-east-1", "eu-west-1"}))
        << "a blank region is dropped";
    EXPECT_EQ(metadata.client->endpoint, "http://127.0.0.1:1338");
    EXPECT_EQ(config.region, "us-east-1") << "an empty metadata answer falls back";

    // The getters work on a bare profile, with no configuration or environment involved.
    Zuro::Config::Profile profile;
    profile.region = "r";
    profile.roleQrid = "q";
    EXPECT_EQ(ProfileRegionGetter(profile), "r");
    EXPECT_EQ(ProfileRoleGetter(profile), "q");
}

}  // namespace
