#pragma once

#include "sdk/core/client/client_configuration.h"

namespace Zuro::Client {

// The configuration type of the generic service clients: the same fields, its own type so that endpoint
// parameter sets and providers can be specialised per configuration kind.
class GenericClientConfiguration : public ClientConfiguration {
public:
    GenericClientConfiguration() = default;
    explicit GenericClientConfiguration(const ClientConfiguration& configuration)
        : ClientConfiguration(configuration) {}
};

}  // namespace Zuro::Client
