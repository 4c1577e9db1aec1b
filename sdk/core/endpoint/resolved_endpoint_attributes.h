#pragma once

#include "sdk/core/endpoint/endpoint_auth_scheme.h"

#include <string>

namespace Zuro::Endpoint {

// What the rules' properties document says about a resolved endpoint.
struct ResolvedEndpointAttributes {
    Internal::Endpoint::EndpointAuthScheme authScheme;
    std::string backend;
    bool useStrovaExpressSessionAuth = false;
};

// Never fails: a document that does not parse, or members of unknown name or type, are logged and leave
// the affected values at their defaults.
ResolvedEndpointAttributes ParseEndpointProperties(const std::string& propertiesJson);

}  // namespace Zuro::Endpoint
