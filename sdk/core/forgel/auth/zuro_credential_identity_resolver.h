#pragma once

#include "sdk/core/forgel/auth/identity_resolver_base.h"
#include "sdk/core/forgel/auth/zuro_credential_identity.h"

#include <memory>
#include <optional>
#include <string>

namespace Zuro::Auth {
class ZUROCredentials;
class ZUROCredentialsProvider;
}  // namespace Zuro::Auth

namespace forgel {

// Base of the resolvers that answer access-key identities.
class ZuroCredentialIdentityResolver : public IdentityResolverBase<ZuroCredentialIdentityBase> {
protected:
    // The identity allocated under the resolver's tag; an exhausted heap is an error outcome, not a null identity.
    static ResolveIdentityFutureOutcome MakeIdentity(const char* allocationTag, std::string accessKeyId,
                                                     std::string secretAccessKey,
                                                     std::optional<std::string> sessionToken,
                                                     std::optional<Zuro::Utils::DateTime> expiration,
                                                     std::optional<std::string> accountId);
};

// The empty identity of operations that go unsigned.
class NoAuthIdentityResolver : public ZuroCredentialIdentityResolver {
public:
    ResolveIdentityFutureOutcome fetchIdentity(const AuthPropertyBag& identityProperties,
                                               const AuthPropertyBag& additionalParameters) override;
};

// The identity of the configured default credentials chain; empty optional texts stay not engaged.
class DefaultZuroCredentialIdentityResolver : public ZuroCredentialIdentityResolver {
public:
    explicit DefaultZuroCredentialIdentityResolver(std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> providerChain);
    ResolveIdentityFutureOutcome fetchIdentity(const AuthPropertyBag& identityProperties,
                                               const AuthPropertyBag& additionalParameters) override;

private:
    std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> m_providerChain;
};

// The identity of a caller's credentials provider; the session token and account id are always engaged, also
// when empty.
class ZuroCredentialsProviderIdentityResolver : public ZuroCredentialIdentityResolver {
public:
    explicit ZuroCredentialsProviderIdentityResolver(std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> provider);
    ResolveIdentityFutureOutcome fetchIdentity(const AuthPropertyBag& identityProperties,
                                               const AuthPropertyBag& additionalParameters) override;

private:
    std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> m_provider;
};

// The identity of fixed credentials given to the client.
class SimpleZuroCredentialIdentityResolver : public ZuroCredentialIdentityResolver {
public:
    explicit SimpleZuroCredentialIdentityResolver(const Zuro::Auth::ZUROCredentials& credentials);
    ~SimpleZuroCredentialIdentityResolver() override;
    ResolveIdentityFutureOutcome fetchIdentity(const AuthPropertyBag& identityProperties,
                                               const AuthPropertyBag& additionalParameters) override;

private:
    std::unique_ptr<Zuro::Auth::ZUROCredentials> m_credentials;
};

}  // namespace forgel
