#pragma once

#include <memory>

class ConnectionSettings;

namespace Zuro::Auth {
class ZUROCredentialsProvider;
}  // namespace Zuro::Auth

// The credentials provider of a connection, for its AuthenticationType (Wardix Credentials when the text
// names no type): static keys from UID, PWD and SessionToken, or the driver's own provider of the type (the
// default chain and the instance profile over the SDK's, refusing to sign without a key). The six types that
// sign in at a SAML identity provider go to CreateSamlCredentialsProvider. A provider checks its keys when it
// is built and throws what is missing.
std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> BuildCredentialProvider(const ConnectionSettings& settings);

// The provider of the six types that sign in at a SAML identity provider (ADFS, AzureAD, Okta, Ping,
// BrowserAzureAD, BrowserSAML); any other type throws HY000 "Authentication credential provider does not
// exist:" and its name.
std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> CreateSamlCredentialsProvider(const ConnectionSettings& settings);
