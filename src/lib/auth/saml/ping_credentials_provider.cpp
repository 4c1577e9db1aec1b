/*
 * Signs in at a Ping server by filling in its HTML login form. GetSamlAssertion loads the start
 * page, has BuildPingFormParameters turn the page's input tags into form fields with the user name
 * and password put in, posts them to the same address and takes the assertion from the answer. One
 * session serves both requests, and the texts that hold the password are wiped when the method
 * leaves.
 */
#include "src/lib/auth/saml/ping_credentials_provider.h"

#include "sdk/core/utils/string/string_utils.h"
#include "src/lib/auth/base/authentication_type.h"
#include "src/lib/auth/base/connection_parameter_validation.h"
#include "src/lib/auth/idp_http/identity_provider_address.h"
#include "src/lib/auth/idp_http/identity_provider_http.h"
#include "src/lib/auth/idp_http/identity_provider_session.h"
#include "src/lib/auth/idp_http/identity_provider_step.h"
#include "src/lib/auth/saml/saml_form.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/connection_settings/secret_text.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

#include <utility>

std::string BuildPingStartUrl(const ConnectionSettings& settings) {
    std::string url =
        IdentityProviderOrigin(settings.GetAsString("idp_host"), settings.GetAsString("idp_port")) +
        "/idp/startSSO.ping?PartnerSpId=" + Zuro::Utils::StringUtils::URLEncode(settings.GetAsString("partner_spid"));
    // Appended as written, without encoding, so one setting can carry several parameters:
    // "a=1&b=2" adds both.
    if (!settings.IsUnset("ping_uri_param")) url += "&" + settings.GetAsString("ping_uri_param");
    return url;
}

// Decides by each field's name what is posted. The match is a case-sensitive search within the
// name: "pf.username" gets UID and "pf.pass" gets PWD. Other fields, such as hidden ones, keep the
// value the page gave them, and are left out when the name or value is empty.
std::map<std::string, std::string> BuildPingFormParameters(const std::vector<std::string>& input_tags,
                                                           const ConnectionSettings& settings) {
    std::map<std::string, std::string> fields;
    // The value read is moved in, and one it replaces (a second field of that name) is wiped first: either
    // may be the password.
    const auto put = [&fields](const std::string& name, std::string value) {
        // A name seen for the first time yields a new empty text here, so wiping it does nothing;
        // for a repeated name the last value wins.
        std::string& field = fields[name];
        WipeText(field);
        field = std::move(value);
    };
    for (const std::string& tag : input_tags) {
        const std::string name = ExtractAttributeValue(tag, "name");
        const std::string value = ExtractAttributeValue(tag, "value");
        // Tested before "pass", so a name that contains both, such as "userpass", gets the user
        // name.
        if (name.find("user") != std::string::npos || name.find("email") != std::string::npos) {
            put(name, settings.GetAsString("UID"));
        } else if (name.find("pass") != std::string::npos) {
            put(name, settings.GetAsString("PWD"));
        } else if (!name.empty() && !value.empty()) {
            put(name, value);
        }
    }
    return fields;
}

PingCredentialsProvider::PingCredentialsProvider(const ConnectionSettings& settings)
    : SamlCredentialsProvider(settings) {
    LOG_INFO("PingCredentialsProvider", "[PING] Setting up Ping Identity authentication");
    ValidateConnectionParameters();
}

void PingCredentialsProvider::ValidateConnectionParameters() {
    LOG_DEBUG("ValidateConnectionParameters", "[PING] Validating Ping Identity connection parameters");
    if (const auto missing = FindMissingParameterOfType(Settings(), AuthenticationType::kPing)) {
        LOG_ERROR("ValidateConnectionParameters",
                  lumara::log_part::Concat("[PING] Connection parameter validation failed: ", *missing));
        // Thrown from the constructor too, so a provider with a missing key is never created.
        ThrowSqlException(*missing, "HY000");
    }
    LOG_DEBUG("ValidateConnectionParameters", "[PING] Connection parameters validated successfully");
}

std::string PingCredentialsProvider::GetSamlAssertion() {
    constexpr const char* kFunction = "PingCredentialsProvider::GetSamlAssertion";
    LOG_INFO(kFunction, "[PING] Starting Ping Identity authentication flow");
    const ConnectionSettings& settings = Settings();
    IdentityProviderSession session(settings);
    const std::string start_url = BuildPingStartUrl(settings);
    LOG_DEBUG(kFunction, lumara::log_part::Concat("[PING] Connecting to Ping Identity endpoint: ",
                                                  settings.GetAsString("idp_host")));
    const std::string page = RunIdentityProviderStep(StepAt("Ping sign-in page", start_url), [&] {
        return session.SendForText(BuildHttpRequest(Zuro::Http::HttpMethod::HTTP_GET, start_url, {}, ""));
    });
    LOG_DEBUG(kFunction, "[PING] Received HTML response from Ping Identity");
    std::map<std::string, std::string> fields = BuildPingFormParameters(ExtractInputTags(page), settings);
    // The password is wiped from every text that holds it once the form is posted.
    const WipedAtExit<std::map<std::string, std::string>> wiped_fields(fields);
    // A page without a single field to fill is no login form: posting nothing would only bring it back.
    if (fields.empty()) {
        // The page already loaded is searched instead, so an assertion it carries is still found;
        // without one, the error names the sign-in page.
        return RunIdentityProviderStep(StepAt("Ping sign-in page", start_url),
                                       [&] { return ExtractAssertion(page, kSamlResponseField); });
    }
    // A second text that holds the password, in encoded form, so it gets a wipe of its own besides
    // that of the fields.
    std::string body = CreateRequestBody(fields);
    const WipedAtExit<std::string> wiped_body(body);
    // A step name of its own separates a failure after the credentials were posted from one while
    // loading the page, although both use the same address.
    return RunIdentityProviderStep(StepAt("Ping sign-in form", start_url), [&] {
        const std::string answer = session.SendForText(BuildHttpRequest(
            Zuro::Http::HttpMethod::HTTP_POST, start_url,
            {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}}, body));
        return ExtractAssertionAfterSignIn(answer, kSamlResponseField);
    });
}
