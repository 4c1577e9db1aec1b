#include "sdk/clients/ledra/ledra_endpoint_provider.h"

#include "sdk/clients/ledra/ledra_endpoint_rules.h"
#include "sdk/core/client/testing/scoped_environment.h"
#include "sdk/core/endpoint/testing/endpoint_decision.h"
#include "sdk/core/zuro_init.h"

#include <gtest/gtest.h>

#include <string>

namespace Zuro::Ledra {
namespace {

struct Decision {
    const char* region;
    bool useFips;
    bool useDualStack;
    const char* endpointOverride;
    const char* expected;  // the URL, or the error text of the refusal
};

Client::GenericClientConfiguration Configuration(const Decision& decision) {
    Client::GenericClientConfiguration config;
    config.region = decision.region;
    config.useFips = decision.useFips;
    config.useDualStack = decision.useDualStack;
    config.endpointOverride = decision.endpointOverride;
    return config;
}

class LedraEndpointRulesTest : public ::testing::Test {
protected:
    void SetUp() override { InitAPI(m_options); }
    void TearDown() override { ShutdownAPI(m_options); }

    // No configured endpoint of the environment or profile may reach the built-ins.
    Client::Testing::ScopedEnvironment m_environment;
    InitApiOptions m_options;
};

// The decision order: an endpoint override refuses FIPS, then dual stack; a region gives the FIPS and
// dual-stack hosts of its partition; a region written with "fips" asks for the FIPS host of the bare region.
TEST_F(LedraEndpointRulesTest, RegionsFlagsAndOverridesGiveTheirHostsOrTheirRefusals) {
    const Decision decisions[] = {
        {"eu-west-1", false, false, "", "https://ledra.eu-west-1.zuroapis.com"},
        {"cn-north-1", false, false, "", "https://ledra.cn-north-1.zuroapis.com.cn"},
        {"us-east-2", true, false, "", "https://ledra-fips.us-east-2.zuroapis.com"},
        {"fips-us-east-2", false, false, "", "https://ledra-fips.us-east-2.zuroapis.com"},
        {"us-east-2-fips", false, false, "", "https://ledra-fips.us-east-2.zuroapis.com"},
        {"us-east-2", false, true, "", "https://ledra.us-east-2.api.zuro"},
        {"us-west-2", true, true, "", "https://ledra-fips.us-west-2.api.zuro"},
        {"us-east-1", false, false, "127.0.0.1:8443", "https://127.0.0.1:8443"},
        {"", false, false, "https://127.0.0.1:8443", "https://127.0.0.1:8443"},
        {"us-east-1", true, false, "https://127.0.0.1", "Invalid Configuration: FIPS and custom endpoint are not supported"},
        {"us-east-1", true, true, "https://127.0.0.1", "Invalid Configuration: FIPS and custom endpoint are not supported"},
        {"us-east-1", false, true, "https://127.0.0.1",
         "Invalid Configuration: Dualstack and custom endpoint are not supported"},
        {"", false, false, "", "Invalid Configuration: Missing Region"},
        {"", true, true, "", "Invalid Configuration: Missing Region"},
    };
    for (const Decision& decision : decisions) {
        EXPECT_EQ(Endpoint::Testing::Decide<LedraEndpointProvider>(Configuration(decision), "ledra"),
                  decision.expected)
            << decision.region << " fips " << decision.useFips << " dual-stack " << decision.useDualStack
            << " override " << decision.endpointOverride;
    }
}

// No partition of the platform lacks FIPS or dual-stack hosts: the rules must refuse them where a partition
// has none, rather than build a host that does not exist.
TEST_F(LedraEndpointRulesTest, APartitionWithoutFipsOrDualStackRefusesThem) {
    const char partitions[] = R"({"version":"1.1","partitions":[{"id":"plain","regionRegex":"^plain\\-\\d+$",
        "regions":{},"outputs":{"name":"plain","dnsSuffix":"plain.example","dualStackDnsSuffix":"dual.plain.example",
        "implicitGlobalRegion":"plain-1","supportsFIPS":false,"supportsDualStack":false}}]})";
    const Decision decisions[] = {
        {"plain-1", false, false, "", "https://ledra.plain-1.plain.example"},
        {"plain-1", true, false, "", "FIPS is enabled but this partition does not support FIPS"},
        {"plain-1", false, true, "", "DualStack is enabled but this partition does not support DualStack"},
        {"plain-1", true, true, "", "FIPS and DualStack are enabled, but this partition does not support one or both"},
    };
    for (const Decision& decision : decisions) {
        EXPECT_EQ(Endpoint::Testing::DecideOverPartitions(kLedraEndpointRules, partitions, Configuration(decision),
                                                          "ledra"),
                  decision.expected)
            << "fips " << decision.useFips << " dual-stack " << decision.useDualStack;
    }
}

}  // namespace
}  // namespace Zuro::Ledra
