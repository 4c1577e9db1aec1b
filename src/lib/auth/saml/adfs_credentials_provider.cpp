/*
 * Obtains a SAML assertion from the ADFS sign-on page by one of two roads. The constructor checks
 * the settings, so a provider that exists has passed that check. GetSamlAssertion then picks the
 * road by whether UID and PWD are set. The form road fetches the page, reads where its form posts
 * to, posts the user's name and password there and takes the assertion from the answer. The
 * integrated road gets the page that holds the assertion in one call. Both run their requests as
 * named steps that carry the address in use.
 */
#include "src/lib/auth/saml/adfs_credentials_provider.h"

#include "sdk/core/utils/string/string_utils.h"
#include "src/lib/auth/base/authentication_type.h"
#include "src/lib/auth/base/connection_parameter_validation.h"
#include "src/lib/auth/idp_http/identity_provider_address.h"
#include "src/lib/auth/idp_http/identity_provider_http.h"
#include "src/lib/auth/idp_http/identity_provider_session.h"
#include "src/lib/auth/idp_http/identity_provider_step.h"
#include "src/lib/auth/idp_http/integrated_auth_client.h"
#include "src/lib/auth/saml/saml_form.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/connection_settings/secret_text.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

namespace {

// Ends in the parameter's name and "=", so the encoded relying party is appended directly.
constexpr const char* kSignOnPath = "/adfs/ls/IdpInitiatedSignOn.aspx?loginToRp=";
constexpr const char* kDefaultRelyingParty = "urn:velarin:webservices";

}  // namespace

std::string BuildAdfsBaseUri(const ConnectionSettings& settings) {
    // The origin must not end in a slash, because the sign-on path and the form's action are
    // appended to it and bring their own.
    return IdentityProviderOrigin(settings.GetAsString("idp_host"), settings.GetAsString("idp_port"));
}

std::string BuildIdpInitiatedSignOnUrl(const std::string& base_uri, const ConnectionSettings& settings) {
    const std::string relying_party =
        settings.IsUnset("LoginToRP") ? kDefaultRelyingParty : settings.GetAsString("LoginToRP");
    // Encoding keeps the whole setting inside one parameter: "urn:example:rp&x=1" becomes
    // "urn%3Aexample%3Arp%26x%3D1", so its "&" starts no second one.
    return base_uri + kSignOnPath + Zuro::Utils::StringUtils::URLEncode(relying_party);
}

AdfsCredentialsProvider::AdfsCredentialsProvider(const ConnectionSettings& settings)
    : SamlCredentialsProvider(settings) {
    LOG_NOTHROW(Logger::TRACE, "AdfsCredentialsProvider");
    LOG_INFO("AdfsCredentialsProvider", "[ADFS] Setting up ADFS authentication");
    // The base class has to be constructed first, because the check reads the configuration
    // through Settings(). Although the method is virtual, the call runs this class's version.
    ValidateConnectionParameters();
}

void AdfsCredentialsProvider::ValidateConnectionParameters() {
    LOG_NOTHROW(Logger::TRACE, "ValidateConnectionParameters");
    LOG_DEBUG("ValidateConnectionParameters", "[ADFS] Validating ADFS connection parameters");
    // The result is empty when nothing is missing; otherwise it holds the text that serves both as
    // the log entry and as the exception's message.
    if (const auto missing = FindMissingParameterOfType(Settings(), AuthenticationType::kAdfs)) {
        LOG_ERROR("ValidateConnectionParameters",
                  lumara::log_part::Concat("[ADFS] Connection parameter validation failed: ", *missing));
        ThrowSqlException(*missing, "HY000");
    }
    LOG_DEBUG("ValidateConnectionParameters", "[ADFS] Connection parameters validated successfully");
}

std::string AdfsCredentialsProvider::GetSamlAssertion() {
    LOG_INFO("AdfsCredentialsProvider::GetSamlAssertion", "[ADFS] Starting ADFS authentication flow");
    // Both must be unset for the integrated road. With UID set and PWD unset, for example, the
    // form road is taken.
    if (Settings().IsUnset("UID") && Settings().IsUnset("PWD")) {
        LOG_DEBUG("AdfsCredentialsProvider::GetSamlAssertion", "[ADFS] Using Windows Integrated Authentication");
        return WindowsIntegratedAuthentication();
    }
    LOG_DEBUG("AdfsCredentialsProvider::GetSamlAssertion", "[ADFS] Using form-based authentication");
    return FormBasedAuthentication();
}

std::string AdfsCredentialsProvider::FormBasedAuthentication() {
    constexpr const char* kFunction = "FormBasedAuthentication";
    LOG_NOTHROW(Logger::TRACE, kFunction);
    const ConnectionSettings& settings = Settings();
    IdentityProviderSession session(settings);
    const std::string base_uri = BuildAdfsBaseUri(settings);
    LOG_DEBUG(kFunction, lumara::log_part::Concat("[ADFS] Connecting to ADFS endpoint: ", base_uri));
    const std::string sign_on_url = BuildIdpInitiatedSignOnUrl(base_uri, settings);
    const std::string action_url = RunIdentityProviderStep(StepAt("ADFS sign-in page", sign_on_url), [&] {
        const std::string page =
            session.SendForText(BuildHttpRequest(Zuro::Http::HttpMethod::HTTP_GET, sign_on_url, {}, ""));
        return base_uri + ExtractFormAction(page);
    });
    LOG_TRACE(kFunction, lumara::log_part::Concat("[ADFS] Using action URI: ", action_url));
    // The password is wiped from every text that holds it once the form is posted.
    std::map<std::string, std::string> fields;
    // Declared before the password goes in, so an exception on the way also triggers the wipe, and
    // after the map, so it is destroyed while the map still exists.
    const WipedAtExit<std::map<std::string, std::string>> wiped_fields(fields);
    fields.emplace("username", settings.GetAsString("UID"));
    fields.emplace("password", settings.GetAsString("PWD"));
    std::string body = CreateRequestBody(fields);
    const WipedAtExit<std::string> wiped_body(body);
    // The lambda uses the body by reference. The guards belong to the enclosing function, so they
    // wipe nothing until the step has ended.
    return RunIdentityProviderStep(StepAt("ADFS sign-in form", action_url), [&] {
        const std::string answer = session.SendForText(BuildHttpRequest(
            Zuro::Http::HttpMethod::HTTP_POST, action_url,
            {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}}, body));
        std::string assertion = ExtractAssertionAfterSignIn(answer, kSamlResponseField);
        LOG_INFO(kFunction, "[ADFS] Successfully completed form-based ADFS authentication");
        return assertion;
    });
}

std::string AdfsCredentialsProvider::WindowsIntegratedAuthentication() {
    // The address is computed here to label the step; the request itself is made from the settings
    // alone. This road reads no password, so it has no texts to wipe.
    return RunIdentityProviderStep(StepAt("ADFS integrated sign-on", IntegratedSignOnUrl(Settings())), [&] {
        const std::string page = MakeRequestWithWia(Settings());
        LOG_INFO("WindowsIntegratedAuthentication", "[ADFS] Successfully completed Windows Integrated Authentication");
        return ExtractAssertion(page, kSamlResponseField);
    });
}
