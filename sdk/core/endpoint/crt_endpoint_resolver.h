#pragma once

#include "sdk/core/endpoint/endpoint_parameter.h"
#include "sdk/core/endpoint/resolve_endpoint_outcome.h"

#include <string>

struct zuro_allocator;

namespace Zuro::Crt::Endpoints {
class BddEngine;
class RuleEngine;
}  // namespace Zuro::Crt::Endpoints

namespace Zuro::Endpoint {

// One resolution over the runtime's engine. The three lists are added in order and a later value of a
// name replaces an earlier one, so the caller's parameters win over client-context ones, which win over
// built-ins. A rule's own error text reaches the caller as the error message.
ResolveEndpointOutcome ResolveEndpointBddImpl(const Crt::Endpoints::BddEngine& engine,
                                              const EndpointParameters& builtInParameters,
                                              const EndpointParameters& clientContextParameters,
                                              const EndpointParameters& endpointParameters);
ResolveEndpointOutcome ResolveEndpointDefaultImpl(const Crt::Endpoints::RuleEngine& engine,
                                                  const EndpointParameters& builtInParameters,
                                                  const EndpointParameters& clientContextParameters,
                                                  const EndpointParameters& endpointParameters);

// The runtime wrapper's allocator that engines and request contexts are made with; the runtime's default
// one while the SDK is not started (tests of the provider alone).
zuro_allocator* EndpointEngineAllocator();

// Percent-decodes a URL the rules produced. A text without '%' is returned as it stands (its '+' kept);
// otherwise '+' becomes a space and a '%' not followed by two hexadecimal digits is kept as written.
std::string DecodeResolvedUrl(const std::string& url);

// Whether a URL the rules produced names one host and port before and after DecodeResolvedUrl: its decoded
// authority reads as one (Http::ReadEndpointAuthority), and each escape in its authority stands for a letter,
// digit, "-", "." or "_" of the host. An escaped ":" or "@" there would, once decoded, send the requests to
// another host or port than the one the URL seems to name.
bool NamesOneHost(const std::string& url);

}  // namespace Zuro::Endpoint
