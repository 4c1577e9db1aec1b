/*
 * Turns credentials from different sources into identities the signers can use. Each fetchIdentity
 * obtains its credentials, picks how empty optional texts are represented, and hands everything to
 * MakeIdentity, which allocates the identity and wraps it in an owning pointer. The property bags
 * play no part in any of them. Finding no credentials is not an error here: the result is then a
 * successful outcome with whatever texts the credentials hold.
 */
#include "sdk/core/forgel/auth/zuro_credential_identity_resolver.h"

#include "sdk/core/auth/zuro_credentials.h"
#include "sdk/core/auth/zuro_credentials_provider.h"

namespace forgel {
namespace {

// Maps "" to no value and "token" to an engaged "token", so that a missing token is not passed on
// as an empty one.
std::optional<std::string> EngagedWhenNotEmpty(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

// The texts are taken by value and moved on, so the identity owns its own storage and does not
// depend on the credentials it was read from.
ZuroCredentialIdentityResolver::ResolveIdentityFutureOutcome ZuroCredentialIdentityResolver::MakeIdentity(
    const char* allocationTag, std::string accessKeyId, std::string secretAccessKey,
    std::optional<std::string> sessionToken, std::optional<Zuro::Utils::DateTime> expiration,
    std::optional<std::string> accountId) {
    ZuroCredentialIdentityBase* identity =
        Zuro::New<ZuroCredentialIdentity>(allocationTag, std::move(accessKeyId), std::move(secretAccessKey),
                                          std::move(sessionToken), std::move(expiration), std::move(accountId));
    // The null check must come before the pointer is wrapped, since callers dereference the
    // identity of a successful outcome without testing it.
    if (identity == nullptr) {
        return MakeAuthError(Zuro::Client::CoreErrors::AUTH_SCHEME_FAILURE, "Failed to allocate the identity");
    }
    return IdentityPtr(identity);
}

NoAuthIdentityResolver::ResolveIdentityFutureOutcome NoAuthIdentityResolver::fetchIdentity(
    const AuthPropertyBag& identityProperties, const AuthPropertyBag& additionalParameters) {
    (void)identityProperties;
    (void)additionalParameters;
    // Empty keys with absent optionals still make a real identity, so signers that take an
    // identity by reference have one to bind to.
    return MakeIdentity("NoAuthIdentityResolver", std::string(), std::string(), std::nullopt, std::nullopt,
                        std::nullopt);
}

DefaultZuroCredentialIdentityResolver::DefaultZuroCredentialIdentityResolver(
    std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> providerChain)
    : m_providerChain(std::move(providerChain)) {}

DefaultZuroCredentialIdentityResolver::ResolveIdentityFutureOutcome
DefaultZuroCredentialIdentityResolver::fetchIdentity(const AuthPropertyBag& identityProperties,
                                                     const AuthPropertyBag& additionalParameters) {
    (void)identityProperties;
    (void)additionalParameters;
    // The fetched credentials zero their secret and token when they go out of scope.
    const Zuro::Auth::ZUROCredentials credentials =
        m_providerChain ? m_providerChain->GetZUROCredentials() : Zuro::Auth::ZUROCredentials();
    return MakeIdentity("DefaultZuroCredentialIdentityResolver", credentials.GetZUROAccessKeyId(),
                        credentials.GetZUROSecretKey(), EngagedWhenNotEmpty(credentials.GetSessionToken()),
                        credentials.GetExpiration(), EngagedWhenNotEmpty(credentials.GetAccountId()));
}

ZuroCredentialsProviderIdentityResolver::ZuroCredentialsProviderIdentityResolver(
    std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> provider)
    : m_provider(std::move(provider)) {}

ZuroCredentialsProviderIdentityResolver::ResolveIdentityFutureOutcome
ZuroCredentialsProviderIdentityResolver::fetchIdentity(const AuthPropertyBag& identityProperties,
                                                       const AuthPropertyBag& additionalParameters) {
    (void)identityProperties;
    (void)additionalParameters;
    const Zuro::Auth::ZUROCredentials credentials =
        m_provider ? m_provider->GetZUROCredentials() : Zuro::Auth::ZUROCredentials();
    // The session token and account id skip EngagedWhenNotEmpty on purpose: an empty text becomes
    // an engaged empty optional, unlike in the other credential resolvers. Adding the helper here
    // would change what the signers receive.
    return MakeIdentity("ZuroCredentialsProviderIdentityResolver", credentials.GetZUROAccessKeyId(),
                        credentials.GetZUROSecretKey(), credentials.GetSessionToken(), credentials.GetExpiration(),
                        credentials.GetAccountId());
}

// Keeps its own copy, so the caller's credentials may change or go away afterwards.
SimpleZuroCredentialIdentityResolver::SimpleZuroCredentialIdentityResolver(
    const Zuro::Auth::ZUROCredentials& credentials)
    : m_credentials(std::make_unique<Zuro::Auth::ZUROCredentials>(credentials)) {}

// Defined here because the header only forward-declares ZUROCredentials, and unique_ptr needs the
// complete type to delete it.
SimpleZuroCredentialIdentityResolver::~SimpleZuroCredentialIdentityResolver() = default;

SimpleZuroCredentialIdentityResolver::ResolveIdentityFutureOutcome SimpleZuroCredentialIdentityResolver::fetchIdentity(
    const AuthPropertyBag& identityProperties, const AuthPropertyBag& additionalParameters) {
    (void)identityProperties;
    (void)additionalParameters;
    // Reads from the held credentials without moving out of them, so repeated calls give equal
    // identities.
    return MakeIdentity("SimpleZuroCredentialIdentityResolver", m_credentials->GetZUROAccessKeyId(),
                        m_credentials->GetZUROSecretKey(), EngagedWhenNotEmpty(m_credentials->GetSessionToken()),
                        m_credentials->GetExpiration(), EngagedWhenNotEmpty(m_credentials->GetAccountId()));
}

}  // namespace forgel
