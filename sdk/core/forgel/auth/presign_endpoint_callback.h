#pragma once

#include "sdk/core/endpoint/endpoint_parameter.h"
#include "sdk/core/endpoint/resolve_endpoint_outcome.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace Zuro::Http {
class URI;
}  // namespace Zuro::Http

namespace forgel {

class AuthSchemeOption;

// The endpoint step of presigned-URL generation: fills the URI to presign and the region and service to sign
// for; false (logged) when the endpoint cannot be resolved.
using PresignEndpointCallback = std::function<bool(Zuro::Http::URI& uri, std::string& signingRegion,
                                                   std::string& serviceName, const AuthSchemeOption& option)>;

// Resolves an endpoint for the given parameters; the client binds its own endpoint resolution and the
// caller's endpoint-context callable into it.
using PresignEndpointResolver =
    std::function<Zuro::Endpoint::ResolveEndpointOutcome(const Zuro::Endpoint::EndpointParameters& parameters)>;

// callerParameters may be null; its "bucketName" becomes the endpoint parameter "Bucket". The endpoint's auth
// scheme, when it names a signing region, region set or signing name, replaces the defaults.
PresignEndpointCallback presignEndpointCallback(
    std::shared_ptr<const std::map<std::string, std::string>> callerParameters, PresignEndpointResolver resolveEndpoint,
    std::string defaultRegion, std::string defaultServiceName, std::string logTag);

}  // namespace forgel
