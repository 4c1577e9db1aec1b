/*
 * Takes an Okta sign-in from user name and password to a SAML assertion and exchanges that for
 * credentials. The constructor checks the settings and fills in the default wait time that the
 * push polling reads later. A request for credentials runs through the credential cache; when a
 * sign-in is needed, GetSamlAssertion opens one identity provider session and shares it between
 * primary authentication, the second factor and the application page. The session token is the
 * link between the two halves: the status of the primary answer decides which method produces it,
 * and the application page is then opened with it.
 */
#include "src/lib/auth/saml/okta_credentials_provider.h"

#include "sdk/core/http/http_response.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "sdk/core/utils/string/string_utils.h"
#include "src/lib/auth/base/authentication_type.h"
#include "src/lib/auth/base/connection_parameter_validation.h"
#include "src/lib/auth/base/sign_in_constants.h"
#include "src/lib/auth/idp_http/identity_provider_address.h"
#include "src/lib/auth/idp_http/identity_provider_http.h"
#include "src/lib/auth/idp_http/identity_provider_session.h"
#include "src/lib/auth/idp_http/identity_provider_step.h"
#include "src/lib/auth/saml/okta_requests.h"
#include "src/lib/auth/saml/saml_form.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/connection_settings/secret_text.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

#include <vector>

namespace {

// Inclusive lower bound for a configured okta_mfa_wait_time: 10 is accepted, 9 is refused.
constexpr int32_t kMinimumWaitSeconds = 10;

// Part of the application page's address: the name, id and one-time token each keep to their own path
// segment or query value whatever they hold.
Zuro::Http::URI ApplicationPageUrl(const ConnectionSettings& settings, const std::string& session_token) {
    Zuro::Http::URI uri(IdentityProviderOrigin(settings.GetAsString("idp_host")));
    uri.AddPathSegment("home");
    AppendPathSegment(uri, settings.GetAsString("app_name"), "app_name");
    AppendPathSegment(uri, settings.GetAsString("app_id"), "app_id");
    // The token is encoded because it stands inside a query: a bare "&" in it would end the value
    // and start another parameter.
    uri.SetQueryString("onetimetoken=" + Zuro::Utils::StringUtils::URLEncode(session_token));
    return uri;
}

}  // namespace

OktaCredentialsProvider::OktaCredentialsProvider(const ConnectionSettings& settings)
    : SamlCredentialsProvider(settings) {
    LOG_INFO("OktaCredentialsProvider", "[OKTA] Initializing Okta SAML credentials provider");
    // Named with its class because a virtual call made during construction runs this class's
    // version anyway. The base is built first, so Settings() can be used here.
    OktaCredentialsProvider::ValidateConnectionParameters();
}

void OktaCredentialsProvider::ValidateConnectionParameters() {
    if (const auto missing = FindMissingParameterOfType(Settings(), AuthenticationType::kOkta)) {
        ThrowSqlException(*missing, "HY000");
    }
    // Bound by reference so that the default below lands in the provider's own settings, where
    // PollPush reads it; a local copy would lose it.
    ConnectionSettings& settings = SettingsCopy();
    if (settings.IsUnset("okta_mfa_wait_time")) {
        settings.Set("okta_mfa_wait_time", "60");
    } else if (settings.GetAsInteger("okta_mfa_wait_time") < kMinimumWaitSeconds) {
        ThrowSqlException("Okta Wait Time can not be less than 10 seconds", "HY000");
    }
}

Zuro::Auth::ZUROCredentials OktaCredentialsProvider::GetZUROCredentials() {
    return CachedCredentials([this] {
        // Only the exact text "1" selects the file cache; a value such as "true" takes the direct
        // path below.
        if (Settings().GetAsString("okta_cache") == "1") {
            const auto& names = SignInConstants::kOktaCacheKeySettings;
            return GetZUROCredentialsWithFileCache({names.begin(), names.end()},
                                                   std::string(SignInConstants::kOktaCacheName));
        }
        return GetZUROCredentialsWithSaml(GetSamlAssertion());
    });
}

std::string OktaCredentialsProvider::GetSamlAssertion() {
    constexpr const char* kFunction = "OktaCredentialsProvider::GetSamlAssertion";
    LOG_DEBUG(kFunction, "[OKTA] Starting SAML assertion retrieval process");
    IdentityProviderSession session(Settings());
    const std::string session_token = GetOktaSessionToken(session);
    LOG_DEBUG(kFunction, "[OKTA] Obtained session token from Okta");
    const Zuro::Http::URI page_url = ApplicationPageUrl(Settings(), session_token);
    // Loading the page and finding the field form one step, so a page without an assertion is
    // reported against the same address as a failed request.
    std::string assertion =
        RunIdentityProviderStep(StepAt("Okta SAML application page", page_url.GetURIString()), [&] {
            const std::string page =
                session.SendForText(BuildHttpRequestToUri(Zuro::Http::HttpMethod::HTTP_GET, page_url, {}, ""));
            return ExtractAssertion(page, kSamlResponseField);
        });
    // The field's value comes out of HTML, where "+" and "=" may be written as character
    // references. Both belong to the base64 alphabet, so "ab&#x2b;c&#x3d;" has to become "ab+c="
    // before the assertion is used.
    Zuro::Utils::StringUtils::Replace(assertion, "&#x2b;", "+");
    Zuro::Utils::StringUtils::Replace(assertion, "&#x3d;", "=");
    LOG_INFO(kFunction, "[OKTA] Obtained SAML assertion from Okta");
    return assertion;
}

std::string OktaCredentialsProvider::GetOktaSessionToken(IdentityProviderSession& session) {
    const ConnectionSettings& settings = Settings();
    const std::string url = IdentityProviderOrigin(settings.GetAsString("idp_host")) + "/api/v1/authn";
    LOG_TRACE("CreateOktaSessionTokenRequest", lumara::log_part::Concat("[OKTA] OKTA_SAML_SESSION_TOKEN_URI: ", url));
    const Zuro::Utils::Json::JsonValue answer =
        RunIdentityProviderStep(StepAt("Okta primary authentication", url), [&] {
            // The password is wiped from every text that holds it once it is sent.
            std::string password = settings.GetAsString("PWD");
            // Declared after the password, so it is destroyed first and still finds the text to
            // wipe, also when the request throws.
            const WipedAtExit<std::string> wiped_password(password);
            Zuro::Utils::Json::JsonValue parsed = SendOktaJson(
                session, StepSecrets(), url,
                OktaJsonBody({{"username", settings.GetAsString("UID")}, {"password", password}}),
                "Failed to parse JSON file", nullptr,
                // The primary authentication checks only the user and the password.
                [](const std::string&) { return std::string("UID and PWD"); });
            const std::string status = parsed.View().GetString("status");
            // Any other status stops here, inside the step. The code after the step can therefore
            // treat whatever is neither MFA_REQUIRED nor MFA_ENROLL as SUCCESS.
            if (!OktaEquals(status, "SUCCESS") && !OktaEquals(status, "MFA_REQUIRED") &&
                !OktaEquals(status, "MFA_ENROLL")) {
                ThrowSqlException("Could not authentication the user. Please verify your settings", "HY000");
            }
            return parsed;
        });
    const Zuro::Utils::Json::JsonView view = answer.View();
    const std::string status = view.GetString("status");
    // The second factor runs outside the primary step, so its failures carry their own step names.
    // Both methods read from the parsed answer, which has to stay alive until they return.
    if (OktaEquals(status, "MFA_REQUIRED")) return AuthenticateOktaUser(session, view);
    if (OktaEquals(status, "MFA_ENROLL")) return EnrollMfaNewUser(session, view);
    return view.GetString("sessionToken");
}
