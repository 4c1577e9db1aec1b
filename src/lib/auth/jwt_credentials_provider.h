#pragma once

#include "src/lib/auth/base/credentials_provider.h"

#include <string>

// Signs in by trading a JSON Web Token at the token service (AssumeRoleWithWebIdentity, unsigned) for
// temporary credentials of the role named by preferred_role; trades again when they are about to expire.
// Subclasses say where the token comes from.
class JwtPluginCredentialsProvider : public CredentialsProvider {
public:
    explicit JwtPluginCredentialsProvider(const ConnectionSettings& settings);

    Zuro::Auth::ZUROCredentials GetZUROCredentials() override;

protected:
    virtual std::string GetJwtAssertion() = 0;

private:
    // One exchange; throws an SqlException with the service's error when it refuses: 28000 when it refused
    // the token itself, HY000 for any other failure.
    Zuro::Auth::ZUROCredentials GetZUROCredentialsWithJwt(const std::string& jwt);
};

// The JWT of the JWT authentication type: the web_identity_token setting.
class JwtBasicCredentialsProvider : public JwtPluginCredentialsProvider {
public:
    // Throws SqlException (HY000) naming the first missing required setting.
    explicit JwtBasicCredentialsProvider(const ConnectionSettings& settings);

    void ValidateConnectionParameters() override;

protected:
    std::string GetJwtAssertion() override;
};
