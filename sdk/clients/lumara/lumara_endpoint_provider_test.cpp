/*
 * Checks which URL or error the endpoint rules give for a client configuration. The table-driven
 * tests take the usual path: the configuration fills the provider's built-in parameters, and
 * ResolveEndpoint then runs the rules with the SDK started. The last test builds a rules engine of
 * its own around a made-up partition document and hands it the same kind of parameters directly.
 */
#include "sdk/clients/lumara/lumara_endpoint_provider.h"

#include "sdk/clients/lumara/lumara_endpoint_rules.h"
#include "sdk/core/endpoint/crt_endpoint_resolver.h"

#include "sdk/core/client/testing/scoped_environment.h"
#include "sdk/core/zuro_init.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

namespace Zuro::Lumara {
namespace {

struct Decision {
    // Becomes part of the test's name through the generator at the end of the table, so it must be
    // unique and hold just letters, digits and underscores.
    const char* name;
    std::string region;
    bool useFips;
    bool useDualStack;
    std::string endpointOverride;
    std::optional<std::string> url;  // absent: the rules end in the error below
    std::string error;
};

class LumaraEndpointDecisions : public ::testing::TestWithParam<Decision> {
protected:
    void SetUp() override { InitAPI(m_options); }
    void TearDown() override { ShutdownAPI(m_options); }

    // Members are built before SetUp and destroyed after TearDown, so the scoped environment spans
    // both InitAPI and ShutdownAPI.
    Client::Testing::ScopedEnvironment m_environment;
    InitApiOptions m_options;
};

TEST_P(LumaraEndpointDecisions, FollowTheConfiguration) {
    const Decision& decision = GetParam();
    Client::GenericClientConfiguration config;
    config.region = decision.region;
    config.useFips = decision.useFips;
    config.useDualStack = decision.useDualStack;
    config.endpointOverride = decision.endpointOverride;
    LumaraEndpointProvider provider;
    // This has to come before ResolveEndpoint, which is called below without parameters of its own
    // and so depends on what is stored here.
    provider.InitBuiltInParameters(config, "lumara");

    const Endpoint::ResolveEndpointOutcome outcome = provider.ResolveEndpoint({});

    if (decision.url) {
        // ASSERT leaves the test at once, so the result is not read from an outcome that holds an
        // error.
        ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
        EXPECT_EQ(outcome.GetResult().GetURL(), *decision.url);
        EXPECT_FALSE(outcome.GetResult().GetAttributes().has_value());
        EXPECT_TRUE(outcome.GetResult().GetHeaders().empty());
    } else {
        ASSERT_FALSE(outcome.IsSuccess());
        EXPECT_EQ(outcome.GetError().GetMessage(), decision.error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LumaraEndpointDecisions,
    ::testing::Values(
        Decision{"Regional", "eu-west-1", false, false, "", "https://lumara.eu-west-1.zuroapis.com", ""},
        Decision{"OtherPartition", "cn-north-1", false, false, "", "https://lumara.cn-north-1.zuroapis.com.cn", ""},
        Decision{"Fips", "us-east-2", true, false, "", "https://lumara-fips.us-east-2.zuroapis.com", ""},
        Decision{"DualStack", "us-east-2", false, true, "", "https://lumara.us-east-2.api.zuro", ""},
        Decision{"FipsAndDualStack", "us-west-2", true, true, "", "https://lumara-fips.us-west-2.api.zuro", ""},
        Decision{"Override", "us-east-1", false, false, "127.0.0.1:8443", "https://127.0.0.1:8443", ""},
        Decision{"OverrideWithoutRegion", "", false, false, "http://127.0.0.1:9000", "http://127.0.0.1:9000", ""},
        Decision{"OverrideWithFips", "us-east-1", true, false, "https://127.0.0.1", std::nullopt,
                 "Invalid Configuration: FIPS and custom endpoint are not supported"},
        Decision{"OverrideWithDualStack", "us-east-1", false, true, "https://127.0.0.1", std::nullopt,
                 "Invalid Configuration: Dualstack and custom endpoint are not supported"},
        Decision{"NoRegion", "", false, false, "", std::nullopt, "Invalid Configuration: Missing Region"}),
    [](const ::testing::TestParamInfo<Decision>& info) { return std::string(info.param.name); });

// A partition that offers neither FIPS nor dual-stack hosts, which no partition of the platform's document
// lacks: the rules must refuse both rather than build a host the partition does not have.
TEST(LumaraEndpointRulesTest, APartitionWithoutFipsOrDualStackRefusesThem) {
    // The doubled backslashes belong to the JSON, since a raw string leaves them alone: the regex
    // itself is ^plain\-\d+$, which plain-1 matches.
    const char partitions[] = R"({"version":"1.1","partitions":[{"id":"plain","regionRegex":"^plain\\-\\d+$",
        "regions":{},"outputs":{"name":"plain","dnsSuffix":"plain.example","dualStackDnsSuffix":"dual.plain.example",
        "implicitGlobalRegion":"plain-1","supportsFIPS":false,"supportsDualStack":false}}]})";
    // The partitions view includes the terminating zero, hence the + 1, while the rules are passed
    // at the size of their array. Neither view owns its bytes; partitions is declared first and so
    // outlives the engine.
    const Crt::Endpoints::BddEngine engine(
        std::string_view(reinterpret_cast<const char*>(kLumaraEndpointRules), sizeof(kLumaraEndpointRules)),
        std::string_view(partitions, std::strlen(partitions) + 1), Endpoint::EndpointEngineAllocator());
    ASSERT_TRUE(engine);
    struct Case {
        bool useFips;
        bool useDualStack;
        std::string expected;  // the URL, or the error text
    };
    const Case cases[] = {
        {false, false, "https://lumara.plain-1.plain.example"},
        {true, false, "FIPS is enabled but this partition does not support FIPS"},
        {false, true, "DualStack is enabled but this partition does not support DualStack"},
        {true, true, "FIPS and DualStack are enabled, but this partition does not support one or both"},
    };
    for (const Case& c : cases) {
        Client::GenericClientConfiguration config;
        config.region = "plain-1";
        config.useFips = c.useFips;
        config.useDualStack = c.useDualStack;
        Endpoint::BuiltInParameters builtIns;
        // Does by hand what InitBuiltInParameters does for the provider in the table tests,
        // because here the engine is called directly.
        builtIns.ApplyClientConfiguration(config, "lumara");
        const Endpoint::ResolveEndpointOutcome outcome =
            Endpoint::ResolveEndpointBddImpl(engine, builtIns.GetAllParameters(), {}, {});
        // One comparison serves both kinds of case. No expected URL equals an error text, so
        // success where an error was due fails too, and the streamed flags tell which case it was.
        EXPECT_EQ(outcome.IsSuccess() ? outcome.GetResult().GetURL() : outcome.GetError().GetMessage(), c.expected)
            << c.useFips << c.useDualStack;
    }
}

}  // namespace
}  // namespace Zuro::Lumara
