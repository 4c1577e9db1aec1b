#pragma once

#include "sdk/core/endpoint/endpoint_parameter.h"
#include "sdk/core/forgel/auth/auth_scheme_option.h"
#include "sdk/core/forgel/auth/auth_scheme_resolver_base.h"
#include "sdk/core/forgel/auth/auth_schemes_variant.h"
#include "sdk/core/forgel/auth/zuro_identity.h"
#include "sdk/core/forgel/auth/zuro_signer_base.h"

#include <memory>
#include <optional>
#include <string>

namespace Zuro::Http {
struct ServiceSpecificParameters;
}  // namespace Zuro::Http

namespace forgel {

// The three auth steps of a request (choose an option, resolve its identity, sign) and presigning, over a
// client's scheme map. Failures are outcomes of type 101 (or the resolver's and signer's own errors).
using ChooseAuthSchemeOptionOutcome = Zuro::Utils::Outcome<AuthSchemeOption, ForgelError>;
using FindAuthSchemeOutcome = Zuro::Utils::Outcome<std::optional<AuthSchemesVariant>, ForgelError>;
using ResolveIdentityOutcome = Zuro::Utils::Outcome<std::shared_ptr<ZuroCredentialIdentityBase>, ForgelError>;

inline constexpr char kSelectionFailed[] = "Failed to select an auth scheme";
inline constexpr char kSchemeNotFound[] = "Requested AuthSchemeOption was not found within client Auth Schemes";
inline constexpr char kNoIdentityResolver[] = "Auth scheme provided a nullptr identityResolver";
inline constexpr char kNoSigner[] = "Auth scheme provided a nullptr signer";
inline constexpr char kUnknownSigningError[] = "Failed to sign with an unknown error";

// The resolver's input for one request. Additional properties come from the request's endpoint context
// parameters, then from its service-specific parameters; a name already present keeps its first value.
DefaultAuthSchemeResolverParameters BuildAuthSchemeResolverParameters(
    const std::string& serviceName, const std::string& operation, const std::string& region,
    const std::vector<std::string>& authSchemePreference,
    const Zuro::Endpoint::EndpointParameters& endpointContextParameters,
    const std::shared_ptr<Zuro::Http::ServiceSpecificParameters>& serviceSpecificParameters);

// The first option the resolver proposes that names one of the client's schemes.
ChooseAuthSchemeOptionOutcome ChooseAuthSchemeOption(const DefaultAuthSchemeResolverParameters& parameters,
                                                     AuthSchemeResolverBase<>& resolver, const AuthSchemeMap& schemes);

FindAuthSchemeOutcome FindAuthScheme(const AuthSchemeOption& option, const AuthSchemeMap& schemes);

ResolveIdentityOutcome ResolveIdentity(
    const AuthSchemeOption& option, const AuthSchemeMap& schemes,
    const std::shared_ptr<Zuro::Http::ServiceSpecificParameters>& serviceSpecificParameters);

// Signing needs the identity that ResolveIdentity produced for the same option.
SigningOutcome SignOutgoingRequest(const std::shared_ptr<Zuro::Http::HttpRequest>& request,
                                   const AuthSchemeOption& option, const AuthSchemeMap& schemes,
                                   const std::shared_ptr<ZuroCredentialIdentityBase>& identity);
SigningOutcome SignWithAuthScheme(const std::shared_ptr<Zuro::Http::HttpRequest>& request,
                                  const AuthSchemesVariant& scheme, const AuthSchemeOption& option,
                                  const std::shared_ptr<ZuroCredentialIdentityBase>& identity);

// Resolves an identity of the option's scheme and presigns the request with it; the identity ends with the
// call.
SigningOutcome PresignWithAuthScheme(const std::shared_ptr<Zuro::Http::HttpRequest>& request,
                                     const AuthSchemesVariant& scheme, const AuthSchemeOption& option,
                                     const std::string& region, const std::string& serviceName,
                                     uint64_t expirationSeconds);

// The per-scheme actions; each leaves its outcome in `outcome`, empty when it never ran.
struct IdentityVisitor {
    const AuthSchemeOption& option;
    AuthPropertyBag additionalParameters;
    std::optional<ResolveIdentityOutcome> outcome;

    template <typename SCHEME_T>
    void operator()(SCHEME_T& scheme) {
        Visit(scheme);
    }
    void Visit(AuthScheme<ZuroCredentialIdentityBase>& scheme);
};

struct SignerVisitor {
    const std::shared_ptr<Zuro::Http::HttpRequest>& request;
    const AuthSchemeOption& option;
    const std::shared_ptr<ZuroCredentialIdentityBase>& identity;
    std::optional<SigningOutcome> outcome;

    template <typename SCHEME_T>
    void operator()(SCHEME_T& scheme) {
        Visit(scheme);
    }
    void Visit(AuthScheme<ZuroCredentialIdentityBase>& scheme);
};

struct PresignVisitor {
    const std::shared_ptr<Zuro::Http::HttpRequest>& request;
    const AuthSchemeOption& option;
    const std::string& region;
    const std::string& serviceName;
    uint64_t expirationSeconds;
    std::optional<SigningOutcome> outcome;

    template <typename SCHEME_T>
    void operator()(SCHEME_T& scheme) {
        Visit(scheme);
    }
    void Visit(AuthScheme<ZuroCredentialIdentityBase>& scheme);
};

}  // namespace forgel
