#pragma once

#include "runtime/wrapper/endpoints.h"
#include "sdk/core/endpoint/crt_endpoint_resolver.h"
#include "sdk/core/endpoint/endpoint_provider_base.h"
#include "sdk/core/endpoint/shared_rule_engines.h"
#include "sdk/core/utils/logging/log_macros.h"

#include <memory>
#include <string>
#include <string_view>

namespace Zuro::Endpoint {

template <typename EngineT>
using ResolveEndpointFn = ResolveEndpointOutcome (*)(const EngineT&, const EndpointParameters&,
                                                     const EndpointParameters&, const EndpointParameters&);

// A provider over one of the runtime's rules engines, loaded once per process for the service's rules and
// shared by every provider over them (each keeps its own parameters). Rules that do not load leave a
// provider whose every resolution fails with an internal error, so a broken client reports instead of
// crashing.
template <typename EngineT, ResolveEndpointFn<EngineT> ResolveFn, typename ConfigT = Client::GenericClientConfiguration,
          typename BuiltInT = BuiltInParameters, typename ClientContextT = ClientContextParameters>
class CrtEndpointProvider : public EndpointProviderBase<ConfigT, BuiltInT, ClientContextT> {
public:
    CrtEndpointProvider(const char* ruleBytes, size_t ruleLength)
        : m_engine(SharedRuleEngine<EngineT>(std::string_view(ruleBytes, ruleLength))) {
        if (!*m_engine) {
            ZURO_LOGSTREAM_FATAL("CrtEndpointProvider", "Invalid CRT endpoint engine state");
            ZURO_LOGSTREAM_FLUSH();
        }
    }

    void InitBuiltInParameters(const ConfigT& config, const std::string& serviceName) override {
        m_builtInParameters.ApplyClientConfiguration(config, serviceName);
    }
    void InitBuiltInParameters(const ConfigT& config) override {
        m_builtInParameters.ApplyClientConfiguration(config, std::string());
    }
    void OverrideEndpoint(const std::string& endpoint) override {
        m_builtInParameters.OverrideEndpoint(endpoint, Http::Scheme::HTTPS);
    }
    ClientContextT& GetClientContext() override { return m_clientContextParameters; }
    const ClientContextT& GetClientContext() const override { return m_clientContextParameters; }

    ResolveEndpointOutcome ResolveEndpoint(const EndpointParameters& endpointParameters) const override {
        return ResolveFn(*m_engine, m_builtInParameters.GetAllParameters(), m_clientContextParameters.GetAllParameters(),
                         endpointParameters);
    }

    const BuiltInT& GetBuiltInParameters() const { return m_builtInParameters; }

private:
    std::shared_ptr<const EngineT> m_engine;
    ClientContextT m_clientContextParameters;
    BuiltInT m_builtInParameters;
};

// Rules compiled into a decision diagram (every generated client but the query service's streaming ones).
template <typename ConfigT = Client::GenericClientConfiguration, typename BuiltInT = BuiltInParameters,
          typename ClientContextT = ClientContextParameters>
class BDDEndpointProvider
    : public CrtEndpointProvider<Crt::Endpoints::BddEngine, ResolveEndpointBddImpl, ConfigT, BuiltInT, ClientContextT> {
public:
    BDDEndpointProvider(const char* ruleBytes, size_t ruleLength)
        : CrtEndpointProvider<Crt::Endpoints::BddEngine, ResolveEndpointBddImpl, ConfigT, BuiltInT, ClientContextT>(
              ruleBytes, ruleLength) {}
};

// Rules given as a JSON rule set.
template <typename ConfigT = Client::GenericClientConfiguration, typename BuiltInT = BuiltInParameters,
          typename ClientContextT = ClientContextParameters>
class DefaultEndpointProvider : public CrtEndpointProvider<Crt::Endpoints::RuleEngine, ResolveEndpointDefaultImpl,
                                                           ConfigT, BuiltInT, ClientContextT> {
public:
    DefaultEndpointProvider(const char* ruleBytes, size_t ruleLength)
        : CrtEndpointProvider<Crt::Endpoints::RuleEngine, ResolveEndpointDefaultImpl, ConfigT, BuiltInT,
                              ClientContextT>(ruleBytes, ruleLength) {}
};

}  // namespace Zuro::Endpoint
