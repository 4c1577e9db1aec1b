/*
 * Fills the options that the storage client adds to the SDK's general configuration. The
 * constructor takes the caller's choices first and then runs the loader on the finished object, so
 * the environment and the named profile add to choices already made. Each lookup accepts two words
 * and has a fallback for everything else.
 */
#include "sdk/clients/strova/strova_client_configuration.h"

#include "sdk/clients/strova/strova_express.h"
#include "sdk/core/client/client_configuration_loaders.h"

namespace Zuro::Strova {
namespace {

// Case does not matter, so "TRUE" gives true; a word outside the list, such as "maybe", ends in
// the fallback "false".
bool FlagFromEnvOrProfile(const char* envKey, const std::string& profileName, const char* profileKey) {
    return Client::LoadConfigFromEnvOrProfileLowerCase(envKey, profileName, profileKey, {"true", "false"}, "false") ==
           "true";
}

}  // namespace

StrovaClientConfiguration::StrovaClientConfiguration(const Client::ClientConfiguration& configuration,
                                                     Client::PayloadSigningPolicy signingPolicy,
                                                     bool useVirtualAddressing, UsEast1RegionalEndpointOption usEast1)
    : GenericClientConfiguration(configuration),
      virtualHostedAddressing(useVirtualAddressing),
      usEast1RegionalEndpoint(usEast1),
      payloadSigningPolicy(signingPolicy),
      expressIdentityProviderFactory([](StrovaClientBase& client) {
          // Takes the client as an argument, because none need exist while the configuration is
          // being built.
          return std::make_shared<DefaultStrovaExpressIdentityProvider>(client);
      }) {
    LoadStrovaConfigDefaults(*this, configuration.profileName);
}

void LoadStrovaConfigDefaults(StrovaClientConfiguration& configuration, const std::string& profileName) {
    if (configuration.usEast1RegionalEndpoint == UsEast1RegionalEndpointOption::NOT_SET) {
        const std::string option = Client::LoadConfigFromEnvOrProfileLowerCase(
            "ZURO_STROVA_US_EAST_1_REGIONAL_ENDPOINT", profileName, "strova_us_east_1_regional_endpoint",
            {"legacy", "regional"}, "regional");
        // From here on the option is LEGACY or REGIONAL, so loading a second time leaves it alone.
        configuration.usEast1RegionalEndpoint =
            option == "legacy" ? UsEast1RegionalEndpointOption::LEGACY : UsEast1RegionalEndpointOption::REGIONAL;
    }
    configuration.disableMultiRegionAccessPoints |= FlagFromEnvOrProfile(
        "ZURO_STROVA_DISABLE_MULTIREGION_ACCESS_POINTS", profileName, "strova_disable_multiregion_access_points");
    configuration.disableStrovaExpressSessionAuth |= FlagFromEnvOrProfile(
        "ZURO_STROVA_DISABLE_STROVA_EXPRESS_AUTH", profileName, "strova_disable_strova_express_auth");
    configuration.useQridRegion |=
        FlagFromEnvOrProfile("ZURO_STROVA_USE_QRID_REGION", profileName, "strova_use_qrid_region");
}

}  // namespace Zuro::Strova
