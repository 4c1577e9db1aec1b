#pragma once

#include <memory>

class ConnectionSettings;

namespace Zuro::Auth {
class ZUROCredentialsProvider;
}  // namespace Zuro::Auth

// The credentials provider of a connection, for its AuthenticationType (Wardix Credentials when the text
// names no type): static keys from UID, PWD and SessionToken, or the SDK's default chain as its default
// constructor builds it. A type whose
// sign-in this build does not carry is refused with HYC00 naming the type, before any request is sent.
std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> BuildCredentialProvider(const ConnectionSettings& settings);

// The provider of the six types that sign in through a SAML identity provider; any other type is an error.
std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> CreateSamlCredentialsProvider(const ConnectionSettings& settings);
