/*
 * Checks how connection settings become the endpoints of the query clients, and that a client
 * can't be built without a region. The endpoint tests call the free functions alone; the last one
 * builds real clients with the SDK reference held.
 */
#include "src/lib/zuro_lumara_api_client.h"

#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/client/client_configuration.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/zuro_sdk_init.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

std::unique_ptr<ConnectionSettings> Settings(const std::map<std::string, std::string>& pairs) {
    auto settings = std::make_unique<ConnectionSettings>();
    for (const auto& [key, value] : pairs) settings->Set(key, value);
    return settings;
}

TEST(ZuroLumaraApiClient, TheResultsStreamEndpoint) {
    const std::pair<std::map<std::string, std::string>, std::string> cases[] = {
        {{{"ZuroRegion", "eu-west-1"}}, "lumara.eu-west-1.zuroapis.com:444"},
        {{{"ZuroRegion", "eu-west-1"}, {"EndpointOverride", "https://lumara.local:8443/base?x=1"}}, "lumara.local:444"},
        {{{"ZuroRegion", "eu-west-1"},
          {"EndpointOverride", "https://lumara.local"},
          {"StreamingEndpointOverride", "https://stream.local:9000"}},
         "https://stream.local:9000"},
    };
    for (const auto& [pairs, expected] : cases) EXPECT_EQ(ResultsStreamEndpoint(*Settings(pairs)), expected);
}

TEST(ZuroLumaraApiClient, TheQueryClientsConfigurationKeepsTheOverrideUnchanged) {
    const auto settings =
        Settings({{"ZuroRegion", "eu-west-1"}, {"EndpointOverride", "https://lumara.local:8443/base"}});
    EXPECT_EQ(BuildLumaraClientConfiguration(*settings).endpointOverride, "https://lumara.local:8443/base");
}

TEST(ZuroLumaraApiClient, ARegionIsRequired) {
    // Declared before the provider and the clients, so it is destroyed after them.
    ZuroSdkInitializer sdk;
    auto provider = std::make_shared<Zuro::Auth::AnonymousZUROCredentialsProvider>();
    try {
        ZuroLumaraApiClient client(*Settings({}), provider);
        FAIL() << "built without a region";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Required connection parameter is missing: ZuroRegion");
    }
    // The same provider with a region added must succeed, which ties the failure above to the
    // region alone.
    EXPECT_NO_THROW(ZuroLumaraApiClient(*Settings({{"ZuroRegion", "eu-west-1"}}), provider));
}

}  // namespace
