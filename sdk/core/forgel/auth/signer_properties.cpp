#include "sdk/core/forgel/auth/signer_properties.h"

namespace forgel {
namespace {

const std::string* TextProperty(const AuthPropertyBag& properties, const char* key) {
    const auto found = properties.find(key);
    if (found == properties.end()) return nullptr;
    return std::get_if<std::string>(&found->second);
}

}  // namespace

SignerProperties ReadSignerProperties(const AuthPropertyBag& properties, const std::string& defaultRegion,
                                      const std::string& defaultServiceName) {
    SignerProperties result;
    if (const auto signPayload = properties.find("SignPayload"); signPayload != properties.end()) {
        const auto* text = std::get_if<std::string>(&signPayload->second);
        const auto* flag = std::get_if<bool>(&signPayload->second);
        result.signBody = (text != nullptr && *text == "true") || (flag != nullptr && *flag);
    }
    const std::string* region = TextProperty(properties, "signerRegionOverride");
    result.region = region != nullptr ? *region : defaultRegion;
    const std::string* serviceName = TextProperty(properties, "signerServiceNameOverride");
    result.serviceName = serviceName != nullptr ? *serviceName : defaultServiceName;
    return result;
}

}  // namespace forgel
