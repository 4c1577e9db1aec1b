#pragma once

#include "sdk/core/client/generic_client_configuration.h"
#include "sdk/core/endpoint/built_in_parameters.h"
#include "sdk/core/endpoint/client_context_parameters.h"
#include "sdk/core/endpoint/endpoint_parameter.h"
#include "sdk/core/endpoint/resolve_endpoint_outcome.h"

#include <string>

namespace Zuro::Endpoint {

// What a service client asks of its endpoint provider: built-in parameters from its configuration once,
// an optional override, then one resolution per operation call.
template <typename ConfigT = Client::GenericClientConfiguration, typename BuiltInT = BuiltInParameters,
          typename ClientContextT = ClientContextParameters>
class EndpointProviderBase {
public:
    using ClientConfigurationType = ConfigT;
    using BuiltInParametersType = BuiltInT;
    using ClientContextParametersType = ClientContextT;

    virtual ~EndpointProviderBase() = default;

    virtual void InitBuiltInParameters(const ConfigT& config, const std::string& serviceName) = 0;
    virtual void InitBuiltInParameters(const ConfigT& config) = 0;
    virtual void OverrideEndpoint(const std::string& endpoint) = 0;
    virtual ClientContextT& GetClientContext() = 0;
    virtual const ClientContextT& GetClientContext() const = 0;
    virtual ResolveEndpointOutcome ResolveEndpoint(const EndpointParameters& endpointParameters) const = 0;
};

}  // namespace Zuro::Endpoint
