#pragma once

#include "sdk/core/auth/zuro_credentials_provider.h"

#include <memory>
#include <string>

class ConnectionSettings;

namespace Zuro::Auth {
class InstanceProfileCredentialsProvider;
}  // namespace Zuro::Auth

// The "Instance Profile" sign-in: the instance role's keys from the instance-metadata service, its requests
// trusting what the connection trusts (TrustedCerts). When the service gives none (unreachable, no role, a
// refused document) the connection fails (SQLSTATE 28000) before anything is sent, naming the address it
// asked, as the default credentials chain does.
class InstanceProfileSignInProvider : public Zuro::Auth::ZUROCredentialsProvider {
public:
    InstanceProfileSignInProvider(const ConnectionSettings& settings, int32_t refreshRateMs);

    Zuro::Auth::ZUROCredentials GetZUROCredentials() override;
    const std::shared_ptr<Zuro::Auth::InstanceProfileCredentialsProvider>& Source() const { return source_; }

private:
    std::shared_ptr<Zuro::Auth::InstanceProfileCredentialsProvider> source_;
    // What kept the source from asking (an unreadable TrustedCerts file); empty when nothing did.
    std::string trust_cause_;
    // What the source's requests trust, for a server whose certificate it does not.
    std::string trusted_;
};
