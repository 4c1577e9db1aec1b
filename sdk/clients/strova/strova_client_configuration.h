#pragma once

#include "sdk/core/auth/zuro_auth_v4_signer.h"
#include "sdk/core/client/generic_client_configuration.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Zuro::Strova {

class StrovaClientBase;
class StrovaExpressIdentityProvider;

enum class UsEast1RegionalEndpointOption : int32_t { NOT_SET = 0, LEGACY = 1, REGIONAL = 2 };

// The object-storage client's configuration: the SDK's configuration with the addressing, endpoint and
// express-session options the endpoint rules read, and the maker of the express identity provider.
class StrovaClientConfiguration : public Client::GenericClientConfiguration {
public:
    using IdentityProviderFactory = std::function<std::shared_ptr<StrovaExpressIdentityProvider>(StrovaClientBase&)>;

    // Takes the four options as given, then the environment's and the profile's defaults for the others.
    StrovaClientConfiguration(const Client::ClientConfiguration& configuration,
                              Client::PayloadSigningPolicy signingPolicy = Client::PayloadSigningPolicy::Never,
                              bool useVirtualAddressing = true,
                              UsEast1RegionalEndpointOption usEast1 = UsEast1RegionalEndpointOption::NOT_SET);
    StrovaClientConfiguration(const StrovaClientConfiguration&) = default;
    StrovaClientConfiguration& operator=(const StrovaClientConfiguration&) = default;
    ~StrovaClientConfiguration() override = default;

    // true: the bucket name is part of the host; false: path-style addressing.
    bool virtualHostedAddressing = true;
    UsEast1RegionalEndpointOption usEast1RegionalEndpoint = UsEast1RegionalEndpointOption::NOT_SET;
    bool disableMultiRegionAccessPoints = false;
    bool useQridRegion = false;
    Client::PayloadSigningPolicy payloadSigningPolicy = Client::PayloadSigningPolicy::Never;
    // true: express buckets are signed with the caller's own credentials, no session is opened.
    bool disableStrovaExpressSessionAuth = false;
    IdentityProviderFactory expressIdentityProviderFactory;
};

// ZURO_STROVA_US_EAST_1_REGIONAL_ENDPOINT / strova_us_east_1_regional_endpoint (only while the option is
// NOT_SET), ZURO_STROVA_DISABLE_MULTIREGION_ACCESS_POINTS, ZURO_STROVA_DISABLE_STROVA_EXPRESS_AUTH and
// ZURO_STROVA_USE_QRID_REGION (and their profile keys): "true" sets a flag, nothing clears one.
void LoadStrovaConfigDefaults(StrovaClientConfiguration& configuration, const std::string& profileName);

}  // namespace Zuro::Strova
