#pragma once

#include "sdk/core/endpoint/endpoint_parameter.h"

#include <utility>

namespace Zuro::Endpoint {

// Rule parameters a client adds on its own (none for the generic clients).
class ClientContextParameters {
public:
    ClientContextParameters() = default;
    ClientContextParameters(const ClientContextParameters&) = default;
    ClientContextParameters& operator=(const ClientContextParameters&) = default;
    virtual ~ClientContextParameters() = default;

    EndpointParameters& AccessParameters() { return m_params; }
    const EndpointParameters& GetAllParameters() const { return m_params; }
    void AddParameter(EndpointParameter parameter) { m_params.push_back(std::move(parameter)); }

private:
    EndpointParameters m_params;
};

}  // namespace Zuro::Endpoint
