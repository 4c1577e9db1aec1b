#pragma once

#include "sdk/core/client/core_errors.h"
#include "sdk/core/client/zuro_error.h"
#include "sdk/core/endpoint/zuro_endpoint.h"
#include "sdk/core/utils/outcome/outcome.h"

namespace Zuro::Endpoint {

using ResolveEndpointOutcome = Utils::Outcome<ZUROEndpoint, Client::ZUROError<Client::CoreErrors>>;

}  // namespace Zuro::Endpoint
