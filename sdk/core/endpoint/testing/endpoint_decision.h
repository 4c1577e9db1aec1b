#pragma once

#include "sdk/core/client/generic_client_configuration.h"
#include "sdk/core/endpoint/built_in_parameters.h"
#include "sdk/core/endpoint/crt_endpoint_resolver.h"
#include "runtime/wrapper/endpoints.h"

#include <cstring>
#include <string>
#include <string_view>

// What a service's endpoint rules decide for a client configuration, as one text: the endpoint's URL, or the
// error text with which the rules refuse the configuration. Tables of decisions then compare one column.
namespace Zuro::Endpoint::Testing {

inline std::string DecisionText(const ResolveEndpointOutcome& outcome) {
    return outcome.IsSuccess() ? outcome.GetResult().GetURL() : outcome.GetError().GetMessage();
}

// Through the service's own provider, over the platform's partition document.
template <typename Provider>
std::string Decide(const Client::GenericClientConfiguration& config, const std::string& service) {
    Provider provider;
    provider.InitBuiltInParameters(config, service);
    return DecisionText(provider.ResolveEndpoint({}));
}

// The same rules over another partition document (JSON text): partitions that lack what the platform's
// all offer (FIPS or dual-stack hosts) are reachable only this way.
template <std::size_t RulesSize>
std::string DecideOverPartitions(const unsigned char (&rules)[RulesSize], const char* partitions,
                                 const Client::GenericClientConfiguration& config, const std::string& service) {
    const Crt::Endpoints::BddEngine engine(std::string_view(reinterpret_cast<const char*>(rules), RulesSize),
                                           std::string_view(partitions, std::strlen(partitions) + 1),
                                           EndpointEngineAllocator());
    if (!engine) return "the rules or partitions do not load";
    BuiltInParameters builtIns;
    builtIns.ApplyClientConfiguration(config, service);
    return DecisionText(ResolveEndpointBddImpl(engine, builtIns.GetAllParameters(), {}, {}));
}

}  // namespace Zuro::Endpoint::Testing
