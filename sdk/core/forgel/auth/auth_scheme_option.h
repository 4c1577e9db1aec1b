#pragma once

#include "sdk/core/endpoint/endpoint_parameter.h"
#include "sdk/core/forgel/auth/auth_property_bag.h"

namespace forgel {

// Names one auth scheme for a request, with the properties its identity resolver and signer receive. The
// scheme id is a static text: copies share the pointer, nothing owns it.
class AuthSchemeOption {
public:
    AuthSchemeOption() = default;
    explicit AuthSchemeOption(const char* schemeId, AuthPropertyBag identityProperties = {},
                              AuthPropertyBag signerProperties = {})
        : schemeName(schemeId),
          m_identityProperties(std::move(identityProperties)),
          m_signerProperties(std::move(signerProperties)) {}
    AuthSchemeOption(const AuthSchemeOption&) = default;
    AuthSchemeOption(AuthSchemeOption&&) = default;
    AuthSchemeOption& operator=(const AuthSchemeOption&) = default;
    AuthSchemeOption& operator=(AuthSchemeOption&&) = default;
    virtual ~AuthSchemeOption() = default;

    virtual AuthPropertyBag identityBag() const { return m_identityProperties; }
    virtual AuthPropertyBag signerBag() const { return m_signerProperties; }
    // Endpoint parameters an option adds to the request's; none of this build's options adds any.
    virtual Zuro::Endpoint::EndpointParameters endpointParams() const { return {}; }

    const char* schemeName = "";

private:
    AuthPropertyBag m_identityProperties;
    AuthPropertyBag m_signerProperties;
};

// The scheme ids this layer knows.
inline constexpr char kSigV4SchemeId[] = "zuro.auth#sigv4";
inline constexpr char kSigV4aSchemeId[] = "zuro.auth#sigv4a";
inline constexpr char kNoAuthSchemeId[] = "forgel.api#noAuth";
inline constexpr char kBearerSchemeId[] = "forgel.api#HTTPBearerAuth";

}  // namespace forgel
