#pragma once

#include "src/lib/auth/saml/saml_credentials_provider.h"

// Sign-in of the "External Credentials" type: a site's own sign-in program (ExecutablePath, with the
// arguments of ArgumentList) prints the Base64 SAML response on its standard output or error, and the SAML
// base assumes the role with it. ArgumentList is split into the program's arguments as a POSIX shell splits
// words, without any expansion and never through a shell; a first word naming the program itself (its path
// or file name, as a Windows command line begins) is its name, not an argument. The program gets no input,
// is stopped after ExternalProcess::kDefaultTimeout (or the connect's login time-out, when shorter), and
// fails the sign-in when it exits with a status other than 0 (see ExternalProcess::Run).
class ExternalCredentialsProvider final : public SamlCredentialsProvider {
public:
    // Throws SqlException (HY000) when ExecutablePath is missing.
    explicit ExternalCredentialsProvider(const ConnectionSettings& settings);

    void ValidateConnectionParameters() override;
    std::string GetSamlAssertion() override;

protected:
    // Names the program whose answer it was; its output stays out of the message, as it may hold a secret.
    std::string UnreadableSamlResponse(const std::string& parser_error) const override;
};
