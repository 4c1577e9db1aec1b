#pragma once

#include "src/lib/auth/saml/saml_credentials_provider.h"

// Sign-in of the "AzureAD" type: the OAuth 2.0 password grant at the tenant's Azure AD token endpoint, asking
// for a SAML 2 token, with user name, password, client id and secret from the settings. No browser and no
// user take part.
class AzureCredentialsProvider final : public SamlCredentialsProvider {
public:
    // Throws SqlException (HY000) naming the first missing key (UID, PWD, idp_tenant, client_id, client_secret).
    explicit AzureCredentialsProvider(const ConnectionSettings& settings);

    void ValidateConnectionParameters() override;
    std::string GetSamlAssertion() override;
};
