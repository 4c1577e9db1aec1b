#pragma once

#include <optional>
#include <string>

namespace Zuro::Internal::Endpoint {

// How the rules ask a request to be signed: the signer by name, and the service and region to sign for
// when they differ from the client's own.
class EndpointAuthScheme {
public:
    EndpointAuthScheme() = default;
    EndpointAuthScheme(const EndpointAuthScheme&) = default;
    EndpointAuthScheme(EndpointAuthScheme&&) = default;
    EndpointAuthScheme& operator=(const EndpointAuthScheme&) = default;
    EndpointAuthScheme& operator=(EndpointAuthScheme&&) = default;
    virtual ~EndpointAuthScheme() = default;

    const std::string& GetName() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }
    const std::optional<std::string>& GetSigningName() const { return m_signingName; }
    void SetSigningName(std::optional<std::string> value) { m_signingName = std::move(value); }
    const std::optional<std::string>& GetSigningRegion() const { return m_signingRegion; }
    void SetSigningRegion(std::optional<std::string> value) { m_signingRegion = std::move(value); }
    const std::optional<std::string>& GetSigningRegionSet() const { return m_signingRegionSet; }
    void SetSigningRegionSet(std::optional<std::string> value) { m_signingRegionSet = std::move(value); }
    const std::optional<bool>& GetDisableDoubleEncoding() const { return m_disableDoubleEncoding; }
    void SetDisableDoubleEncoding(std::optional<bool> value) { m_disableDoubleEncoding = value; }

private:
    std::string m_name;
    std::optional<std::string> m_signingName;
    std::optional<std::string> m_signingRegion;
    std::optional<std::string> m_signingRegionSet;
    std::optional<bool> m_disableDoubleEncoding;
};

}  // namespace Zuro::Internal::Endpoint
