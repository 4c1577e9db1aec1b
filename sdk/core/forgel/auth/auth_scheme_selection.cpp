#include "sdk/core/forgel/auth/auth_scheme_selection.h"

#include "sdk/core/http/http_types.h"

#include <cstring>

namespace forgel {
namespace {

using Zuro::Client::CoreErrors;

ForgelError AuthSchemeError(const char* message) {
    return MakeAuthError(CoreErrors::AUTH_SCHEME_FAILURE, message);
}

// A variant left without a value by a failed copy holds no scheme to visit.
template <typename VISITOR_T>
bool VisitScheme(AuthSchemesVariant& scheme, VISITOR_T& visitor) {
    if (scheme.valueless_by_exception()) return false;
    std::visit(visitor, scheme);
    return true;
}

}  // namespace

DefaultAuthSchemeResolverParameters BuildAuthSchemeResolverParameters(
    const std::string& serviceName, const std::string& operation, const std::string& region,
    const std::vector<std::string>& authSchemePreference,
    const Zuro::Endpoint::EndpointParameters& endpointContextParameters,
    const std::shared_ptr<Zuro::Http::ServiceSpecificParameters>& serviceSpecificParameters) {
    DefaultAuthSchemeResolverParameters parameters;
    parameters.additionalProperties.max_load_factor(1.0F);
    parameters.additionalProperties.rehash(8);
    parameters.serviceName = serviceName;
    parameters.operation = operation;
    parameters.region = region;
    parameters.authSchemePreference = authSchemePreference;

    auto& properties = parameters.additionalProperties;
    for (const Zuro::Endpoint::EndpointParameter& parameter : endpointContextParameters) {
        switch (parameter.GetStoredType()) {
            case Zuro::Endpoint::EndpointParameterType::String:
                properties.emplace(parameter.GetName(), ResolverPropertyValue(parameter.GetStrValueNoCheck()));
                break;
            case Zuro::Endpoint::EndpointParameterType::Boolean:
                properties.emplace(parameter.GetName(), ResolverPropertyValue(parameter.GetBoolValueNoCheck()));
                break;
            case Zuro::Endpoint::EndpointParameterType::StringArray:
                properties.emplace(parameter.GetName(), ResolverPropertyValue(parameter.GetStrArrayValueNoCheck()));
                break;
        }
    }
    if (serviceSpecificParameters) {
        for (const auto& [name, value] : serviceSpecificParameters->parameterMap) {
            properties.emplace(name, ResolverPropertyValue(value));
        }
    }
    return parameters;
}

ChooseAuthSchemeOptionOutcome ChooseAuthSchemeOption(const DefaultAuthSchemeResolverParameters& parameters,
                                                     AuthSchemeResolverBase<>& resolver, const AuthSchemeMap& schemes) {
    for (const AuthSchemeOption& option : resolver.listAuthOptions(parameters)) {
        if (option.schemeName != nullptr && schemes.count(option.schemeName) > 0) return option;
    }
    return AuthSchemeError(kSelectionFailed);
}

FindAuthSchemeOutcome FindAuthScheme(const AuthSchemeOption& option, const AuthSchemeMap& schemes) {
    const auto found = option.schemeName != nullptr ? schemes.find(option.schemeName) : schemes.end();
    if (found == schemes.end()) return AuthSchemeError(kSchemeNotFound);
    return std::optional<AuthSchemesVariant>(found->second);
}

ResolveIdentityOutcome ResolveIdentity(
    const AuthSchemeOption& option, const AuthSchemeMap& schemes,
    const std::shared_ptr<Zuro::Http::ServiceSpecificParameters>& serviceSpecificParameters) {
    FindAuthSchemeOutcome found = FindAuthScheme(option, schemes);
    if (!found.IsSuccess()) return found.GetError();

    IdentityVisitor visitor{option, MakeAuthPropertyBag(), std::nullopt};
    if (serviceSpecificParameters) {
        for (const auto& [name, value] : serviceSpecificParameters->parameterMap) {
            visitor.additionalParameters.emplace(name, AuthPropertyValue(value));
        }
    }
    AuthSchemesVariant scheme = *found.GetResult();
    if (!VisitScheme(scheme, visitor) || !visitor.outcome) return AuthSchemeError(kUnknownSigningError);
    return std::move(*visitor.outcome);
}

SigningOutcome SignOutgoingRequest(const std::shared_ptr<Zuro::Http::HttpRequest>& request,
                                   const AuthSchemeOption& option, const AuthSchemeMap& schemes,
                                   const std::shared_ptr<ZuroCredentialIdentityBase>& identity) {
    FindAuthSchemeOutcome found = FindAuthScheme(option, schemes);
    if (!found.IsSuccess()) return found.GetError();
    return SignWithAuthScheme(request, *found.GetResult(), option, identity);
}

SigningOutcome SignWithAuthScheme(const std::shared_ptr<Zuro::Http::HttpRequest>& request,
                                  const AuthSchemesVariant& scheme, const AuthSchemeOption& option,
                                  const std::shared_ptr<ZuroCredentialIdentityBase>& identity) {
    SignerVisitor visitor{request, option, identity, std::nullopt};
    AuthSchemesVariant copy = scheme;
    if (!VisitScheme(copy, visitor) || !visitor.outcome) return AuthSchemeError(kUnknownSigningError);
    return std::move(*visitor.outcome);
}

SigningOutcome PresignWithAuthScheme(const std::shared_ptr<Zuro::Http::HttpRequest>& request,
                                     const AuthSchemesVariant& scheme, const AuthSchemeOption& option,
                                     const std::string& region, const std::string& serviceName,
                                     uint64_t expirationSeconds) {
    PresignVisitor visitor{request, option, region, serviceName, expirationSeconds, std::nullopt};
    AuthSchemesVariant copy = scheme;
    if (!VisitScheme(copy, visitor) || !visitor.outcome) return AuthSchemeError(kUnknownSigningError);
    return std::move(*visitor.outcome);
}

void IdentityVisitor::Visit(AuthScheme<ZuroCredentialIdentityBase>& scheme) {
    const auto resolver = scheme.identityResolver();
    if (!resolver) {
        outcome = AuthSchemeError(kNoIdentityResolver);
        return;
    }
    auto fetched = resolver->fetchIdentity(option.identityBag(), additionalParameters);
    if (!fetched.IsSuccess()) {
        outcome = fetched.GetError();
        return;
    }
    std::shared_ptr<ZuroCredentialIdentityBase> identity(fetched.GetResultWithOwnership());
    // A resolver that reports success without an identity leaves nothing to sign with.
    if (!identity) {
        outcome = AuthSchemeError(kUnknownSigningError);
        return;
    }
    outcome = std::move(identity);
}

void SignerVisitor::Visit(AuthScheme<ZuroCredentialIdentityBase>& scheme) {
    const auto signer = scheme.signer();
    if (!signer) {
        outcome = AuthSchemeError(kNoSigner);
        return;
    }
    // Signing without an identity would dereference nothing; the pipeline resolves one first.
    if (!identity) {
        outcome = AuthSchemeError(kUnknownSigningError);
        return;
    }
    outcome = signer->sign(request, *identity, option.signerBag());
}

void PresignVisitor::Visit(AuthScheme<ZuroCredentialIdentityBase>& scheme) {
    const auto resolver = scheme.identityResolver();
    if (!resolver) {
        outcome = AuthSchemeError(kNoIdentityResolver);
        return;
    }
    // Presigning has no request of its own to add parameters from: the identity bag stands in for both.
    auto fetched = resolver->fetchIdentity(option.identityBag(), option.identityBag());
    if (!fetched.IsSuccess()) {
        outcome = fetched.GetError();
        return;
    }
    const auto identity = fetched.GetResultWithOwnership();
    const auto signer = scheme.signer();
    if (!signer) {
        outcome = AuthSchemeError(kNoSigner);
        return;
    }
    if (!identity) {
        outcome = AuthSchemeError(kUnknownSigningError);
        return;
    }
    outcome = signer->presign(request, *identity, option.signerBag(), region, serviceName, expirationSeconds);
}

}  // namespace forgel
