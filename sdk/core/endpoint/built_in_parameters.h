#pragma once

#include "sdk/core/endpoint/endpoint_parameter.h"
#include "sdk/core/http/scheme.h"

#include <string>

namespace Zuro::Client {
class ClientConfiguration;
class GenericClientConfiguration;
}  // namespace Zuro::Client

namespace Zuro::Endpoint {

// The rule parameters every client derives from its configuration: "Region", "UseFIPS", "UseDualStack"
// and "Endpoint", in insertion order.
class BuiltInParameters {
public:
    BuiltInParameters() = default;
    BuiltInParameters(const BuiltInParameters&) = default;
    BuiltInParameters& operator=(const BuiltInParameters&) = default;
    virtual ~BuiltInParameters() = default;

    // The plain configuration is taken as the generic one, so a subclass overrides a single routine.
    virtual void ApplyClientConfiguration(const Client::ClientConfiguration& config, const std::string& serviceName);
    virtual void ApplyClientConfiguration(const Client::GenericClientConfiguration& config,
                                          const std::string& serviceName);
    // Without a service name no configured endpoint is looked up.
    virtual void ApplyClientConfiguration(const Client::ClientConfiguration& config);
    virtual void ApplyClientConfiguration(const Client::GenericClientConfiguration& config);
    // A text without "http://" or "https://" in front gets the scheme's.
    virtual void OverrideEndpoint(const std::string& endpoint, Http::Scheme scheme = Http::Scheme::HTTPS);

    // A parameter set again replaces the earlier entry and moves to the end.
    void PutParameter(EndpointParameter parameter);
    void PutStringParameter(std::string name, std::string value);
    void PutBooleanParameter(std::string name, bool value);

    const EndpointParameters& GetAllParameters() const { return m_params; }

private:
    EndpointParameters m_params;
};

}  // namespace Zuro::Endpoint
