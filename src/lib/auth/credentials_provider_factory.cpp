/*
 * Turns the AuthenticationType setting of a connection into a ready credentials provider.
 * BuildCredentialProvider parses the text and builds the types it handles itself; the six SAML
 * types leave its switch and go on to CreateSamlCredentialsProvider, which reads the setting
 * afresh and builds them or throws. Both create providers through Matched, which logs which type
 * was chosen before the provider's constructor runs. The user's own text is carried along beside
 * the parsed type purely for these log lines.
 */
#include "src/lib/auth/credentials_provider_factory.h"

#include "sdk/core/auth/zuro_credentials_provider.h"
#include "src/lib/auth/saml/adfs_credentials_provider.h"
#include "src/lib/auth/base/authentication_type.h"
#include "src/lib/auth/saml/azure_credentials_provider.h"
#include "src/lib/auth/browser/browser_avenor_oidc_credentials_provider.h"
#include "src/lib/auth/browser/browser_azure_ad_credentials_provider.h"
#include "src/lib/auth/browser/browser_saml_credentials_provider.h"
#include "src/lib/auth/external_credentials_provider.h"
#include "src/lib/auth/browser/jwt_tip_credentials_provider.h"
#include "src/lib/auth/saml/okta_credentials_provider.h"
#include "src/lib/auth/saml/ping_credentials_provider.h"
#include "src/lib/auth/default_chain_credentials_provider.h"
#include "src/lib/auth/instance_profile_sign_in_provider.h"
#include "src/lib/auth/jwt_credentials_provider.h"
#include "src/lib/auth/lorvik/lorvik_browser_hubra_credentials_provider.h"
#include "src/lib/auth/profile_credentials_provider.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

#include <memory>
#include <string>
#include <utility>

namespace {

// In milliseconds: 300000 is five minutes between refreshes. It is handed to the instance profile
// provider alone.
constexpr int32_t kInstanceProfileRefreshMs = 300000;

// The two halves of a log line, with the user's text going between them. Both point at string
// literals, so nothing is owned or freed.
struct MatchLine {
    const char* opening;
    const char* ending;
};

// Picks the log wording for a type. A new type needs a case here as well as in one of the two
// factory switches, or its match line shrinks to the bare user text.
MatchLine MatchLineOf(AuthenticationType type) {
    switch (type) {
        case AuthenticationType::kWardixCredentials:
            return {"[WARDIX] Matched user input ", " to Wardix credentials authentication provider"};
        case AuthenticationType::kDefaultCredentials:
            return {"[WARDIX_DEFAULT] Matched user input ",
                    " to default ZURO credentials chain authentication provider"};
        case AuthenticationType::kWardixProfile:
            return {"[WARDIX_PROFILE] Matched user input ", " to ZURO profile-based authentication provider"};
        case AuthenticationType::kAdfs:
            return {"[ADFS] Matched user input ", " to Active Directory Federation Services authentication provider"};
        case AuthenticationType::kAzureAd:
            return {"[AZURE] Matched user input ", " to Azure Active Directory SAML authentication provider"};
        case AuthenticationType::kJwt: return {"[JWT] Matched user input ", " to basic JWT authentication provider"};
        case AuthenticationType::kJwtTip:
            return {"[JWT_TIP] Matched user input ", " to JWT Trusted Identity Propagation authentication provider"};
        case AuthenticationType::kBrowserOidcTip:
            return {"[BROWSER_OIDC_TIP] Matched user input ",
                    " to Browser OIDC Trusted Identity Propagation authentication provider"};
        case AuthenticationType::kOkta: return {"[OKTA] Matched user input ", " to OKTA SAML authentication provider"};
        case AuthenticationType::kPing:
            return {"[PING] Matched user input ", " to PingFederate SAML authentication provider"};
        case AuthenticationType::kInstanceProfile:
            return {"[INSTANCE] Matched user input ", " to Kalder instance profile authentication provider"};
        case AuthenticationType::kBrowserAzureAd:
            return {"[BROWSER_AZURE] Matched user input ", " to browser-based Azure AD authentication provider"};
        case AuthenticationType::kBrowserSaml:
            return {"[BROWSER_SAML] Matched user input ", " to browser-based SAML authentication provider"};
        case AuthenticationType::kBrowserAvenorOidc:
            return {"[BROWSER_AVENOR_OIDC] Matched user input ",
                    " to browser-based Avenor OIDC authentication provider"};
        case AuthenticationType::kExternalCredentials:
            return {"[EXTERNAL] Matched user input ", " to external credentials authentication provider"};
        case AuthenticationType::kLorvikWardix:
            return {"[LORVIK_WARDIX] Matched user input ", " to Lorvik Wardix authentication provider"};
        case AuthenticationType::kLorvikBrowserHubra:
            // The quotes around the user's text belong to this type's wording alone; the other
            // lines print the text bare.
            return {"[LORVIK_BROWSER_HUBRA] Matched user input \"",
                    "\" to Lorvik Browser HUBRA authentication provider"};
    }
    // Reached by a value that matches no case; empty strings rather than null pointers keep the
    // concatenation in LogMatch valid.
    return {"", ""};
}

// Returns the setting as the user wrote it, or an empty text when it is unset. The parsing is left
// to the callers, which need the raw spelling for their log lines too.
std::string ReadAuthenticationTypeText(const ConnectionSettings& settings) {
    // One lock spans both the unset check and the read, so the two see the same state of the
    // settings. That is why the NoLock forms are called below.
    const auto lock = settings.Lock();
    return settings.IsUnsetNoLock("AuthenticationType") ? std::string()
                                                        : settings.GetAsStringNoLock("AuthenticationType");
}

// For the text "okta" this writes "[OKTA] Matched user input okta to OKTA SAML authentication
// provider": the tag comes from the type, the middle from the user.
void LogMatch(AuthenticationType type, const std::string& user_input) {
    const MatchLine line = MatchLineOf(type);
    LOG_INFO("BuildCredentialProvider", lumara::log_part::Concat(line.opening, user_input, line.ending));
}

// The match line of the type, then its provider: the provider's constructor logs and checks its own keys.
template <typename Provider, typename... Arguments>
std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> Matched(AuthenticationType type, const std::string& user_input,
                                                             Arguments&&... arguments) {
    // Logged before the construction, so that when a provider's constructor throws over a missing
    // key the log already tells which type was being built.
    LogMatch(type, user_input);
    // Forwarding passes the settings on by reference and lets the temporary credentials of the
    // static type arrive as an rvalue.
    return std::make_shared<Provider>(std::forward<Arguments>(arguments)...);
}

// The settings' copies of the keys go straight into the value, which wipes them: a copy kept here would be
// freed unwiped.
Zuro::Auth::ZUROCredentials StaticKeysOf(const ConnectionSettings& settings) {
    return Zuro::Auth::ZUROCredentials(settings.GetAsString("UID"), settings.GetAsString("PWD"),
                                       settings.GetAsString("SessionToken"));
}

}  // namespace

// The entry point for every type. A text that names no type ends up with static keys instead of an
// error, so a misspelt name shows only in the log lines, not as an exception from here.
std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> BuildCredentialProvider(const ConnectionSettings& settings) {
    const std::string user_input = ReadAuthenticationTypeText(settings);
    const AuthenticationType type = AuthenticationTypeOrDefault(user_input);
    // Prints the raw text before the type is acted on. The wording says "non-SAML" for SAML types
    // as well, because the switch has not sorted them out yet.
    LOG_INFO("BuildCredentialProvider",
             lumara::log_part::Concat(
                 "[AUTH] Trying to find appropriate non-SAML authentication provider from user input. Found user input "
                 "to be: ",
                 user_input));
    // The switch has no default: a type without a case would drop to the SAML factory below and be
    // refused there by name.
    switch (type) {
        case AuthenticationType::kWardixCredentials:
            // StaticKeysOf is evaluated before Matched is entered, so the keys are already read
            // when the match line is logged. The line receives the type and the user's text, not
            // the credentials.
            return Matched<Zuro::Auth::SimpleZUROCredentialsProvider>(type, user_input, StaticKeysOf(settings));
        // The chain's own default set-up: web identity, region and profile from the environment and the
        // shared files, as every other program of the platform finds them; the connection's trust, and its
        // region where those name none.
        case AuthenticationType::kDefaultCredentials:
            return Matched<DefaultChainCredentialsProvider>(type, user_input, settings);
        case AuthenticationType::kWardixProfile: return Matched<ProfileCredentialsProvider>(type, user_input, settings);
        case AuthenticationType::kJwt: return Matched<JwtBasicCredentialsProvider>(type, user_input, settings);
        case AuthenticationType::kJwtTip: return Matched<JwtTipCredentialsProvider>(type, user_input, settings);
        case AuthenticationType::kBrowserOidcTip:
            return Matched<BrowserOidcTipCredentialsProvider>(type, user_input, settings);
        case AuthenticationType::kBrowserAvenorOidc:
            return Matched<BrowserAvenorOIDCCredentialsProvider>(type, user_input, settings);
        // A SAML provider too, but its assertion comes from a program, not from an identity provider.
        case AuthenticationType::kExternalCredentials:
            return Matched<ExternalCredentialsProvider>(type, user_input, settings);
        case AuthenticationType::kLorvikWardix:
            return Matched<LorvikWardixCredentialsProvider>(type, user_input, settings);
        case AuthenticationType::kLorvikBrowserHubra:
            return Matched<LorvikBrowserHubraCredentialsProvider>(type, user_input, settings);
        case AuthenticationType::kInstanceProfile:
            // The refresh interval goes in as a second constructor argument; the other providers
            // built from the settings take them alone.
            return Matched<InstanceProfileSignInProvider>(type, user_input, settings, kInstanceProfileRefreshMs);
        // The SAML types are spelt out and break, rather than being built here, so that their
        // construction stays in one place.
        case AuthenticationType::kAdfs:
        case AuthenticationType::kAzureAd:
        case AuthenticationType::kOkta:
        case AuthenticationType::kPing:
        case AuthenticationType::kBrowserAzureAd:
        case AuthenticationType::kBrowserSaml: break;
    }
    // This call reads and parses the setting again. An Okta connection therefore logs the
    // "non-SAML" search line, then the SAML search line, then a single match line.
    return CreateSamlCredentialsProvider(settings);
}

// Can also be called directly, without BuildCredentialProvider, so it does its own parsing and
// must refuse the types that the other factory would have built.
std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> CreateSamlCredentialsProvider(const ConnectionSettings& settings) {
    const std::string user_input = ReadAuthenticationTypeText(settings);
    const AuthenticationType type = AuthenticationTypeOrDefault(user_input);
    LOG_INFO("CreateSamlCredentialsProvider",
             lumara::log_part::Concat(
                 "[AUTH] Trying to find appropriate SAML authentication provider from user input. Found user input to "
                 "be: ",
                 user_input));
    switch (type) {
        case AuthenticationType::kAdfs: return Matched<AdfsCredentialsProvider>(type, user_input, settings);
        case AuthenticationType::kAzureAd: return Matched<AzureCredentialsProvider>(type, user_input, settings);
        case AuthenticationType::kOkta: return Matched<OktaCredentialsProvider>(type, user_input, settings);
        case AuthenticationType::kPing: return Matched<PingCredentialsProvider>(type, user_input, settings);
        case AuthenticationType::kBrowserAzureAd:
            return Matched<BrowserAzureAdCredentialsProvider>(type, user_input, settings);
        case AuthenticationType::kBrowserSaml: return Matched<BrowserSamlCredentialsProvider>(type, user_input, settings);
        // Takes in the static keys, JWT, External Credentials and the remaining types outside the
        // SAML six, all of which go on to the refusal.
        default: break;
    }
    // The refusal gives the name of the parsed type, not the user's text: an empty setting is
    // reported as "Wardix Credentials".
    const std::string name = AuthenticationTypeToString(type);
    LOG_ERROR("CreateSamlCredentialsProvider",
              lumara::log_part::Concat("[AUTH] Authentication credential provider does not exist: ", name));
    // Nothing is returned after this call, so it must not come back. The message has no space
    // after its colon while the log line above has one, and the tests compare both texts.
    ThrowSqlException("Authentication credential provider does not exist:" + name, "HY000");
}
