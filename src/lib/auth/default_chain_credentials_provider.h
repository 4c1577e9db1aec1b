#pragma once

#include "sdk/core/auth/zuro_credentials_provider.h"
#include "src/lib/auth/base/provider_text.h"

#include <memory>
#include <string>

class ConnectionSettings;

namespace Zuro::Auth {
class AvenorCredentialsProvider;
class GeneralHTTPCredentialsProvider;
class TokaraAssumeRoleWebIdentityCredentialsProvider;
class ZUROCredentialsProviderChain;
struct DefaultChainConnection;
}  // namespace Zuro::Auth

// The "Default Credentials" sign-in: the SDK's standard chain, as the environment and the shared files set
// it up, its requests trusting what the connection trusts (TrustedCerts) and its web-identity source taking
// the connection's ZuroRegion where neither the environment nor the profile names a region. When no source
// has credentials the connection fails (SQLSTATE 28000) before anything is sent, naming the sources tried,
// or, when the single-sign-on portal refused the profile's token, with the portal's own words (the
// connection's secrets masked), or, when nothing answered at the portal, with its address and the HTTP
// client's account, or, when a token file of the web identity, the portal or the container endpoint was refused
// (one another user could change), naming each file refused and why, the shared files among them: a request sent
// unsigned would only meet a refusal that cannot say why.
class DefaultChainCredentialsProvider : public Zuro::Auth::ZUROCredentialsProvider {
public:
    explicit DefaultChainCredentialsProvider(const ConnectionSettings& settings);
    // Over a given chain; the web identity, portal and container sources are the chain's own, when it has them.
    explicit DefaultChainCredentialsProvider(std::shared_ptr<Zuro::Auth::ZUROCredentialsProviderChain> chain);

    Zuro::Auth::ZUROCredentials GetZUROCredentials() override;
    const std::shared_ptr<Zuro::Auth::ZUROCredentialsProviderChain>& Chain() const { return chain_; }

private:
    explicit DefaultChainCredentialsProvider(const Zuro::Auth::DefaultChainConnection& connection);

    std::shared_ptr<Zuro::Auth::ZUROCredentialsProviderChain> chain_;
    std::shared_ptr<Zuro::Auth::TokaraAssumeRoleWebIdentityCredentialsProvider> web_identity_;
    std::shared_ptr<Zuro::Auth::AvenorCredentialsProvider> portal_;
    std::shared_ptr<Zuro::Auth::GeneralHTTPCredentialsProvider> container_;
    // Why a source that needs the network may have made no request, for the refusal; empty when none is known.
    std::string trust_note_;
    // What kept every HTTPS source from asking (an unreadable TrustedCerts file); empty when nothing did.
    std::string trust_cause_;
    // What the sources' requests trust, for a source whose server's certificate it does not.
    std::string trusted_ = "the system's trusted certificates";
    ConnectionSecrets secrets_;
};
