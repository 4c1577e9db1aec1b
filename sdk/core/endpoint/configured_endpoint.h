#pragma once

#include <string>

namespace Zuro::Endpoint {

// The endpoint configured for a service outside the program: the service's own environment variable, the
// global one, then the profile's service section and its own "endpoint_url". Either switch to ignore
// configured endpoints (environment or profile) wins over all of them. Empty when nothing is configured.
std::string LookUpConfiguredEndpoint(const std::string& serviceName, const std::string& profileName);

// The upper-cased service name with ' ' and '-' as '_', as the environment variables spell it.
std::string ConfiguredEndpointServiceKey(const std::string& serviceName);

}  // namespace Zuro::Endpoint
