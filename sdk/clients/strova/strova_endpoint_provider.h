#pragma once

#include "sdk/core/endpoint/built_in_parameters.h"
#include "sdk/core/endpoint/crt_endpoint_provider.h"

#include <string>

namespace Zuro::Strova::Endpoint {

// The platform's built-in endpoint parameters, then the object-storage ones of a StrovaClientConfiguration:
// "UseGlobalEndpoint" (legacy us-east-1 only), "UseQridRegion" and "DisableMultiRegionAccessPoints"
// (always), "ForcePathStyle" (path-style addressing only), "DisableStrovaExpressSessionAuth" (when on).
class StrovaBuiltInParameters : public Zuro::Endpoint::BuiltInParameters {
public:
    using Zuro::Endpoint::BuiltInParameters::ApplyClientConfiguration;
    void ApplyClientConfiguration(const Client::GenericClientConfiguration& config,
                                  const std::string& serviceName) override;
};

// Resolves object-storage endpoints from the service's compiled rules. It has the interface of every
// generated client's provider; the rules engine behind it reads the object-storage built-ins as well.
class StrovaEndpointProvider : public Zuro::Endpoint::EndpointProviderBase<> {
public:
    StrovaEndpointProvider();

    void InitBuiltInParameters(const Client::GenericClientConfiguration& config,
                               const std::string& serviceName) override {
        m_rules.InitBuiltInParameters(config, serviceName);
    }
    void InitBuiltInParameters(const Client::GenericClientConfiguration& config) override {
        m_rules.InitBuiltInParameters(config);
    }
    void OverrideEndpoint(const std::string& endpoint) override { m_rules.OverrideEndpoint(endpoint); }
    Zuro::Endpoint::ClientContextParameters& GetClientContext() override { return m_rules.GetClientContext(); }
    const Zuro::Endpoint::ClientContextParameters& GetClientContext() const override {
        return m_rules.GetClientContext();
    }
    Zuro::Endpoint::ResolveEndpointOutcome ResolveEndpoint(
        const Zuro::Endpoint::EndpointParameters& endpointParameters) const override {
        return m_rules.ResolveEndpoint(endpointParameters);
    }

    const StrovaBuiltInParameters& GetBuiltInParameters() const { return m_rules.GetBuiltInParameters(); }

private:
    Zuro::Endpoint::BDDEndpointProvider<Client::GenericClientConfiguration, StrovaBuiltInParameters> m_rules;
};

}  // namespace Zuro::Strova::Endpoint
