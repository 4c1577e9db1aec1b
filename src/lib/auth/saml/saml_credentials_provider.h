#pragma once

#include "src/lib/auth/base/credentials_provider.h"

#include <string>
#include <vector>

// Base of the providers that sign in through a SAML identity provider. A subclass obtains the SAML response
// from its identity provider; this base reads the roles it grants, chooses one ("preferred_role", else the
// first the assertion names) and assumes it at the token service, unsigned.
class SamlCredentialsProvider : public CredentialsProvider {
public:
    explicit SamlCredentialsProvider(const ConnectionSettings& settings);

    Zuro::Auth::ZUROCredentials GetZUROCredentials() override;
    // The SAML response as the identity provider posts it in its "SAMLResponse" form field: the Base64 text of
    // a SAML protocol Response document.
    virtual std::string GetSamlAssertion() = 0;

protected:
    // Credentials from the credential-cache file named by the settings and the cache name, or from a new
    // sign-in saved there. Called under the credentials mutex, once the cached credentials need renewal.
    Zuro::Auth::ZUROCredentials GetZUROCredentialsWithFileCache(const std::vector<std::string>& key_settings,
                                                                const std::string& cache_name);
    // Credentials for the role the response grants.
    Zuro::Auth::ZUROCredentials GetZUROCredentialsWithSaml(const std::string& saml_response);
    // The failure's text for a response that is no XML document, given the parser's error: the parser's text
    // itself, for a response an identity provider sent.
    virtual std::string UnreadableSamlResponse(const std::string& parser_error) const;

private:
    Zuro::Auth::ZUROCredentials AssumeRoleWithSamlRequest(const std::string& saml_response, const std::string& role,
                                                          const std::string& principal);
    // The same exchange at the lake-permission service (LochmereEnabled "1").
    Zuro::Auth::ZUROCredentials AssumeDecoratedRoleWithSamlRequest(const std::string& saml_response,
                                                                   const std::string& role,
                                                                   const std::string& principal);
};
