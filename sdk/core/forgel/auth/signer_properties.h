#pragma once

#include "sdk/core/forgel/auth/auth_property_bag.h"

#include <string>

namespace forgel {

// What an option's signer properties decide about one signature.
struct SignerProperties {
    bool signBody = true;
    std::string region;
    std::string serviceName;
};

// "SignPayload" absent signs the body, otherwise only the exact text "true" (or the switch set) does;
// "signerRegionOverride" and "signerServiceNameOverride" replace the given defaults when they hold text.
SignerProperties ReadSignerProperties(const AuthPropertyBag& properties, const std::string& defaultRegion,
                                      const std::string& defaultServiceName);

}  // namespace forgel
