#pragma once

#include "src/lib/auth/saml/saml_credentials_provider.h"

#include <string>

// Sign-in of the "BrowserSAML" type with any SAML identity provider that can post its answer to the driver:
// the login page opens in the system browser, and the SAML response comes back by an HTML form post to the
// loopback callback server, carrying this sign-in's RelayState.
class BrowserSamlCredentialsProvider final : public SamlCredentialsProvider {
public:
    // Throws SqlException (HY000) when login_url is missing; sets the time-out (120 s) and the listen port
    // (7890) in the provider's settings when they are unset.
    explicit BrowserSamlCredentialsProvider(const ConnectionSettings& settings);

    void ValidateConnectionParameters() override;
    std::string GetSamlAssertion() override;

private:
    std::string timeout_;
    std::string listen_port_;
};

// Removes every CR LF pair (an identity provider may break its Base64 text into lines); a lone CR or LF
// stays.
void EraseLineFeeds(std::string& text);
