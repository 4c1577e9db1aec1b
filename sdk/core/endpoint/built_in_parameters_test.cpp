#include "sdk/core/endpoint/built_in_parameters.h"

#include "sdk/core/client/generic_client_configuration.h"
#include "sdk/core/client/testing/capturing_log_system.h"
#include "sdk/core/client/testing/scoped_environment.h"
#include "sdk/core/endpoint/configured_endpoint.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace Zuro::Endpoint {
namespace {

using Client::GenericClientConfiguration;

std::optional<std::string> StringNamed(const BuiltInParameters& parameters, const std::string& name) {
    for (const EndpointParameter& parameter : parameters.GetAllParameters()) {
        if (parameter.GetName() == name) return parameter.GetStrValueNoCheck();
    }
    return std::nullopt;
}

std::optional<bool> BooleanNamed(const BuiltInParameters& parameters, const std::string& name) {
    for (const EndpointParameter& parameter : parameters.GetAllParameters()) {
        if (parameter.GetName() == name) return parameter.GetBoolValueNoCheck();
    }
    return std::nullopt;
}

struct RegionCase {
    const char* name;
    std::string region;
    bool configFips;
    std::optional<std::string> expectedRegion;
    bool expectedFips;
};

class RegionParameters : public ::testing::TestWithParam<RegionCase> {
protected:
    Client::Testing::ScopedEnvironment m_environment;
};

TEST_P(RegionParameters, AreDerivedFromTheConfiguredRegion) {
    const RegionCase& test = GetParam();
    GenericClientConfiguration config;
    config.region = test.region;
    config.useFips = test.configFips;
    BuiltInParameters parameters;
    parameters.ApplyClientConfiguration(config);

    EXPECT_EQ(StringNamed(parameters, "Region"), test.expectedRegion);
    EXPECT_EQ(BooleanNamed(parameters, "UseFIPS"), test.expectedFips);
    EXPECT_EQ(BooleanNamed(parameters, "UseDualStack"), false);
    EXPECT_EQ(StringNamed(parameters, "Endpoint"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RegionParameters,
    ::testing::Values(RegionCase{"Plain", "us-west-2", false, "us-west-2", false},
                      RegionCase{"FipsFlag", "us-west-2", true, "us-west-2", true},
                      RegionCase{"FipsPrefix", "fips-us-west-2", false, "us-west-2", true},
                      RegionCase{"FipsSuffix", "us-west-2-fips", false, "us-west-2", true},
                      // Only the prefix is taken off: the rules then see a region they may refuse.
                      RegionCase{"FipsBothEnds", "fips-us-west-2-fips", false, "us-west-2-fips", true},
                      RegionCase{"Space", "us west 2", false, std::nullopt, false},
                      RegionCase{"SpaceKeepsConfiguredFips", "fips us", true, std::nullopt, true},
                      RegionCase{"LeadingDash", "-us-west-2", false, std::nullopt, false},
                      RegionCase{"Longest", std::string(62, 'a') + "1", false, std::string(62, 'a') + "1", false},
                      RegionCase{"TooLong", std::string(64, 'a'), false, std::nullopt, false},
                      RegionCase{"Empty", "", false, std::nullopt, false}),
    [](const ::testing::TestParamInfo<RegionCase>& info) { return std::string(info.param.name); });

TEST(BuiltInParameters, InvalidRegionIsLogged) {
    Client::Testing::ScopedLogCapture log;
    GenericClientConfiguration config;
    config.region = "us west 2";
    BuiltInParameters parameters;
    parameters.ApplyClientConfiguration(config);
    EXPECT_TRUE(log.Contains("Invalid region name: us west 2"));
}

struct OverrideCase {
    const char* name;
    std::string endpoint;
    Http::Scheme scheme;
    std::string expected;
};

class EndpointOverride : public ::testing::TestWithParam<OverrideCase> {};

TEST_P(EndpointOverride, GetsTheSchemeOnlyWhenItHasNone) {
    BuiltInParameters parameters;
    parameters.OverrideEndpoint(GetParam().endpoint, GetParam().scheme);
    EXPECT_EQ(StringNamed(parameters, "Endpoint"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EndpointOverride,
    ::testing::Values(OverrideCase{"HostHttps", "localhost:8443", Http::Scheme::HTTPS, "https://localhost:8443"},
                      OverrideCase{"HostHttp", "localhost:8080", Http::Scheme::HTTP, "http://localhost:8080"},
                      OverrideCase{"KeepsHttp", "http://h:1", Http::Scheme::HTTPS, "http://h:1"},
                      OverrideCase{"KeepsHttps", "https://h:1", Http::Scheme::HTTP, "https://h:1"},
                      // The scheme test is case-sensitive.
                      OverrideCase{"UpperCaseScheme", "HTTPS://h", Http::Scheme::HTTPS, "https://HTTPS://h"}),
    [](const ::testing::TestParamInfo<OverrideCase>& info) { return std::string(info.param.name); });

TEST(BuiltInParameters, ParameterSetAgainMovesToTheEnd) {
    BuiltInParameters parameters;
    parameters.PutStringParameter("Region", "us-east-1");
    parameters.PutBooleanParameter("UseFIPS", false);
    parameters.PutStringParameter("Region", "eu-west-1");
    ASSERT_EQ(parameters.GetAllParameters().size(), 2u);
    EXPECT_EQ(parameters.GetAllParameters()[0].GetName(), "UseFIPS");
    EXPECT_EQ(parameters.GetAllParameters()[1].GetName(), "Region");
    EXPECT_EQ(parameters.GetAllParameters()[1].GetStrValueNoCheck(), "eu-west-1");
    EXPECT_EQ(parameters.GetAllParameters()[1].GetOrigin(), EndpointParameter::kBuiltIn);
}

// A client's own parameter set overrides the routine for its configuration type once; the plain
// configuration must reach that override too.
class StorageParameters : public BuiltInParameters {
public:
    using BuiltInParameters::ApplyClientConfiguration;
    void ApplyClientConfiguration(const GenericClientConfiguration& config, const std::string& serviceName) override {
        BuiltInParameters::ApplyClientConfiguration(config, serviceName);
        PutBooleanParameter("ForcePathStyle", true);
    }
};

TEST(BuiltInParameters, EveryConfigurationFormReachesTheOverride) {
    Client::Testing::ScopedEnvironment environment;
    Client::ClientConfiguration plain;
    plain.region = "eu-west-1";
    StorageParameters fromPlain;
    fromPlain.ApplyClientConfiguration(plain);
    EXPECT_EQ(BooleanNamed(fromPlain, "ForcePathStyle"), true);
    EXPECT_EQ(StringNamed(fromPlain, "Region"), "eu-west-1");

    StorageParameters fromGeneric;
    fromGeneric.ApplyClientConfiguration(GenericClientConfiguration(plain));
    EXPECT_EQ(BooleanNamed(fromGeneric, "ForcePathStyle"), true);
}

class ConfiguredEndpoint : public ::testing::Test {
protected:
    // The parameters a client named "lumara" gets from the configuration and the environment.
    std::optional<std::string> EndpointFor(const std::string& serviceName, const std::string& endpointOverride = "",
                                           const std::string& region = "us-east-1") {
        GenericClientConfiguration config;
        config.region = region;
        config.endpointOverride = endpointOverride;
        config.profileName = "dev";
        BuiltInParameters parameters;
        parameters.ApplyClientConfiguration(config, serviceName);
        m_lastParameters = parameters;
        return StringNamed(parameters, "Endpoint");
    }

    Client::Testing::ScopedEnvironment m_environment;
    BuiltInParameters m_lastParameters;
};

TEST_F(ConfiguredEndpoint, EnvironmentPrecedence) {
    m_environment.Set("ZURO_ENDPOINT_URL", "http://global:1");
    EXPECT_EQ(EndpointFor("lumara"), "http://global:1");
    m_environment.Set("ZURO_ENDPOINT_URL_LUMARA", "http://lumara:2");
    EXPECT_EQ(EndpointFor("lumara"), "http://lumara:2");
    // Without a service name nothing configured is looked at.
    EXPECT_EQ(EndpointFor(""), std::nullopt);
    // A configured URL without scheme is completed like an override.
    m_environment.Set("ZURO_ENDPOINT_URL_LUMARA", "lumara.internal:2");
    EXPECT_EQ(EndpointFor("lumara"), "https://lumara.internal:2");
    m_environment.Set("ZURO_IGNORE_CONFIGURED_ENDPOINT_URLS", "TRUE");
    EXPECT_EQ(EndpointFor("lumara"), std::nullopt);
}

TEST_F(ConfiguredEndpoint, OverrideWinsOverConfiguredEndpoints) {
    m_environment.Set("ZURO_ENDPOINT_URL", "http://global:1");
    EXPECT_EQ(EndpointFor("lumara", "override:3"), "https://override:3");

    Client::Testing::ScopedLogCapture log;
    EXPECT_EQ(EndpointFor("lumara", "override:3", ""), "https://override:3");
    EXPECT_EQ(StringNamed(m_lastParameters, "Region"), "region-not-set");
    EXPECT_TRUE(log.Contains("Endpoint is overridden but region is not set."));
}

TEST_F(ConfiguredEndpoint, ServiceNameBecomesTheVariableKey) {
    EXPECT_EQ(ConfiguredEndpointServiceKey("lumara"), "LUMARA");
    EXPECT_EQ(ConfiguredEndpointServiceKey("result stream-v2"), "RESULT_STREAM_V2");
    m_environment.Set("ZURO_ENDPOINT_URL_RESULT_STREAM_V2", "http://rs:4");
    EXPECT_EQ(EndpointFor("result stream-v2"), "http://rs:4");
}

TEST_F(ConfiguredEndpoint, ProfileSettings) {
    m_environment.WriteConfigFile(
        "[profile dev]\n"
        "region = us-west-2\n"
        "endpoint_url = http://profile-global:5\n"
        "services = local\n"
        "\n"
        "[services local]\n"
        "lumara =\n"
        "  endpoint_url = http://profile-lumara:6\n"
        "other service =\n"
        "  endpoint_url = http://profile-other:7\n"
        "\n"
        "[profile quiet]\n"
        "endpoint_url = http://quiet:8\n"
        "ignore_configured_endpoint_urls = true\n");

    EXPECT_EQ(EndpointFor("lumara"), "http://profile-lumara:6");
    EXPECT_EQ(EndpointFor("other service"), "http://profile-other:7");
    EXPECT_EQ(EndpointFor("catalog"), "http://profile-global:5");
    // The environment comes before the profile.
    m_environment.Set("ZURO_ENDPOINT_URL", "http://global:1");
    EXPECT_EQ(EndpointFor("lumara"), "http://global:1");

    EXPECT_EQ(LookUpConfiguredEndpoint("lumara", "quiet"), "");
    EXPECT_EQ(LookUpConfiguredEndpoint("lumara", "missing"), "http://global:1");
    m_environment.Unset("ZURO_ENDPOINT_URL");
    EXPECT_EQ(LookUpConfiguredEndpoint("lumara", "missing"), "");
    EXPECT_EQ(LookUpConfiguredEndpoint("lumara", ""), "");
}

}  // namespace
}  // namespace Zuro::Endpoint
