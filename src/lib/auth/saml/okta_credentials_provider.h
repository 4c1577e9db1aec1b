#pragma once

#include "src/lib/auth/saml/saml_credentials_provider.h"

#include <memory>
#include <string>
#include <utility>

class IdentityProviderSession;

namespace Zuro::Utils::Json {
class JsonView;
}  // namespace Zuro::Utils::Json

// Sign-in of the "Okta" type: primary authentication with user name and password, then, when the
// organisation asks for it, verification of an enrolled second factor (Okta Verify push, SMS, or a one-time
// code of Okta Verify or Google Authenticator) or enrolment of the configured one; the session token then
// opens the SAML application's page, whose SAMLResponse field is the answer. With okta_cache "1" the
// credentials are kept in the user's credential-cache file and reused while they last.
class OktaCredentialsProvider final : public SamlCredentialsProvider {
public:
    // Throws SqlException (HY000) naming the first missing key, or "Okta Wait Time can not be less than 10
    // seconds"; an unset okta_mfa_wait_time becomes 60 in the provider's settings.
    explicit OktaCredentialsProvider(const ConnectionSettings& settings);

    Zuro::Auth::ZUROCredentials GetZUROCredentials() override;
    void ValidateConnectionParameters() override;
    std::string GetSamlAssertion() override;

private:
    // The session token once primary authentication and any second factor are through.
    std::string GetOktaSessionToken(IdentityProviderSession& session);
    std::string AuthenticateOktaUser(IdentityProviderSession& session, const Zuro::Utils::Json::JsonView& answer);
    std::string EnrollMfaNewUser(IdentityProviderSession& session, const Zuro::Utils::Json::JsonView& answer);
    std::string ActivateEnrolledMfa(IdentityProviderSession& session, const Zuro::Utils::Json::JsonView& answer);
    std::string PollOktaVerifyPushStatus(IdentityProviderSession& session, const std::string& link,
                                         const std::string& state_token);
    // The polls of PollOktaVerifyPushStatus, whose failures it names.
    std::string PollPush(IdentityProviderSession& session, const std::string& link, const std::string& state_token);
    std::string VerifyUserPasscode(IdentityProviderSession& session, const std::string& link,
                                   const std::string& state_token, const std::string& passcode);
};

// The (factor type, provider) pair of an okta_mfa_type value, compared without regard to ASCII case; throws
// HY000 "The provided MFA type is unsupported" followed by the value for any other.
std::pair<std::string, std::string> OktaMfaTypeToFactorProvider(const std::string& mfa_type);
// Equal texts, ASCII letters compared without regard to case.
bool OktaEquals(const std::string& left, const std::string& right);
