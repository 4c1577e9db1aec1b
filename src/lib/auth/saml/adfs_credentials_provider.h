#pragma once

#include "src/lib/auth/saml/saml_credentials_provider.h"

// Sign-in of the "ADFS" type through the server's IdP-initiated sign-on page: with a user name or password
// configured, the page's form gets them posted; with neither, the integrated-authentication client asks the
// page with the logged-on user's Kerberos or NTLM credentials.
class AdfsCredentialsProvider final : public SamlCredentialsProvider {
public:
    // Throws SqlException (HY000) naming idp_host or idp_port when it is missing.
    explicit AdfsCredentialsProvider(const ConnectionSettings& settings);

    void ValidateConnectionParameters() override;
    std::string GetSamlAssertion() override;

private:
    std::string FormBasedAuthentication();
    std::string WindowsIntegratedAuthentication();
};

// "https://" + idp_host + ":" + idp_port.
std::string BuildAdfsBaseUri(const ConnectionSettings& settings);
// The sign-on page: the base, "/adfs/ls/IdpInitiatedSignOn.aspx?loginToRp=" and the relying party (LoginToRP,
// "urn:velarin:webservices" when unset) encoded as a query value.
std::string BuildIdpInitiatedSignOnUrl(const std::string& base_uri, const ConnectionSettings& settings);
