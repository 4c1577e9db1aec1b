#include "sdk/clients/strova/strova_endpoint_provider.h"

#include "sdk/clients/strova/strova_client_configuration.h"
#include "sdk/clients/strova/strova_endpoint_rules.h"

namespace Zuro::Strova::Endpoint {

void StrovaBuiltInParameters::ApplyClientConfiguration(const Client::GenericClientConfiguration& config,
                                                       const std::string& serviceName) {
    BuiltInParameters::ApplyClientConfiguration(config, serviceName);
    const auto* strova = dynamic_cast<const StrovaClientConfiguration*>(&config);
    if (strova == nullptr) return;
    if (strova->usEast1RegionalEndpoint == UsEast1RegionalEndpointOption::LEGACY) {
        PutBooleanParameter("UseGlobalEndpoint", true);
    }
    PutBooleanParameter("UseQridRegion", strova->useQridRegion);
    PutBooleanParameter("DisableMultiRegionAccessPoints", strova->disableMultiRegionAccessPoints);
    if (!strova->virtualHostedAddressing) PutBooleanParameter("ForcePathStyle", true);
    if (strova->disableStrovaExpressSessionAuth) PutBooleanParameter("DisableStrovaExpressSessionAuth", true);
}

StrovaEndpointProvider::StrovaEndpointProvider()
    : m_rules(reinterpret_cast<const char*>(kStrovaEndpointRules), sizeof(kStrovaEndpointRules)) {}

}  // namespace Zuro::Strova::Endpoint
