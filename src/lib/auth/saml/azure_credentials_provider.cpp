/*
 * Trades the user's name and password, together with the application's id and secret, for a SAML
 * token at the tenant's Azure AD endpoint. The constructor checks the settings. GetSamlAssertion
 * then posts the grant as a form, reads the access token from the JSON answer and returns it
 * wrapped as a SAML response. The request also carries a function that turns a refusal's body into
 * the names of the settings to blame. Form texts that hold secrets are wiped when the method is
 * left, whether it returns or throws.
 */
#include "src/lib/auth/saml/azure_credentials_provider.h"

#include "sdk/core/http/http_response.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "src/lib/auth/base/authentication_type.h"
#include "src/lib/auth/saml/azure_sign_in.h"
#include "src/lib/auth/base/connection_parameter_validation.h"
#include "src/lib/auth/idp_http/identity_provider_http.h"
#include "src/lib/auth/idp_http/identity_provider_step.h"
#include "src/lib/auth/idp_http/identity_provider_session.h"
#include "src/lib/auth/saml/saml_form.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/connection_settings/secret_text.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

namespace {

// Azure AD says which part of the grant it refused: "invalid_client" is the application's secret;
// "invalid_grant" is the user's name or password only when its AADSTS code says so (or it gives none). The
// same error also stands for a second factor the tenant demands (AADSTS50076) or a consent not given
// (AADSTS65001), which no other UID or PWD would mend.
std::string RefusedAzureKeys(const std::string& refusal_body) {
    // This error is settled by its name alone. Every other error is judged by the code in its
    // description.
    if (OAuthErrorOf(refusal_body) == "invalid_client") return "client_secret";
    const std::string description = OAuthDescriptionOf(refusal_body);
    const std::size_t code = description.find("AADSTS");
    // Without a code there is nothing to tell the causes apart, so the user's name and password
    // are named.
    if (code == std::string::npos) return "UID and PWD";
    // Unknown user, password expired, password missing or wrong.
    static constexpr const char* kCredentialCodes[] = {"AADSTS50034:", "AADSTS50055:", "AADSTS50056:", "AADSTS50126:"};
    for (const char* credential : kCredentialCodes) {
        // Compares at the first "AADSTS" in the description only. The colon in each entry makes
        // the whole number count: "AADSTS50126:" matches, while a longer number with the same
        // beginning does not.
        if (description.compare(code, std::char_traits<char>::length(credential), credential) == 0) return "UID and PWD";
    }
    // An empty result blames no setting. A description starting with "AADSTS50076:" ends here,
    // since it matches none of the four codes.
    return {};
}

}  // namespace

AzureCredentialsProvider::AzureCredentialsProvider(const ConnectionSettings& settings)
    : SamlCredentialsProvider(settings) {
    LOG_INFO("AzureCredentialsProvider", "[AZURE] Setting up Azure AD authentication");
    // A missing setting throws here, so no provider comes into being and no request is sent.
    ValidateConnectionParameters();
}

void AzureCredentialsProvider::ValidateConnectionParameters() {
    LOG_DEBUG("ValidateConnectionParameters", "[AZURE] Validating Azure AD connection parameters");
    if (const auto missing = FindMissingParameterOfType(Settings(), AuthenticationType::kAzureAd)) {
        LOG_ERROR("ValidateConnectionParameters",
                  lumara::log_part::Concat("[AZURE] Connection parameter validation failed: ", *missing));
        ThrowSqlException(*missing, "HY000");
    }
    LOG_DEBUG("ValidateConnectionParameters", "[AZURE] Connection parameters validated successfully");
}

std::string AzureCredentialsProvider::GetSamlAssertion() {
    constexpr const char* kFunction = "AzureCredentialsProvider::GetSamlAssertion";
    LOG_INFO(kFunction, "[AZURE] Starting Azure AD authentication flow");
    const ConnectionSettings& settings = Settings();
    // Built before any secret is copied, so a tenant that cannot be a path segment fails with
    // HY000 first.
    const Zuro::Http::URI url = AzureEndpoint(settings.GetAsString("idp_tenant"), "token");
    LOG_TRACE(kFunction, lumara::log_part::Concat("[AZURE] Azure SAML URI: ", url.GetURIString()));
    // The password and the client secret are wiped from every text that holds them once the request is sent.
    std::map<std::string, std::string> fields;
    // The guard precedes the first secret, so the map is also wiped if a later line throws.
    const WipedAtExit<std::map<std::string, std::string>> wiped_fields(fields);
    fields.emplace("grant_type", "password");
    fields.emplace("requested_token_type", "urn:ietf:params:oauth:token-type:saml2");
    fields.emplace("username", settings.GetAsString("UID"));
    fields.emplace("password", settings.GetAsString("PWD"));
    fields.emplace("client_secret", settings.GetAsString("client_secret"));
    fields.emplace("client_id", settings.GetAsString("client_id"));
    // The token is requested for the application itself, so the resource repeats its id. This line
    // has to follow the one that adds client_id, because at() throws for a key that is not there.
    fields.emplace("resource", fields.at("client_id"));
    std::string body = CreateRequestBody(fields);
    const WipedAtExit<std::string> wiped_body(body);
    IdentityProviderSession session(settings);
    // The step returns the finished SAML response, not the raw answer. Parsing and conversion
    // happen inside it, so their failures belong to the same named step as the request.
    const std::string response_text = RunIdentityProviderStep(StepAt("Azure AD token request", url.GetURIString()), [&] {
        const auto response = session.Send(BuildHttpRequestToUri(
            Zuro::Http::HttpMethod::HTTP_POST, url,
            {{"Accept", "application/json"}, {"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}},
            body),
            RefusedAzureKeys);
        const Zuro::Utils::Json::JsonValue answer(response->GetResponseBody());
        // An answer can arrive and still not be JSON. It is refused here, before a token is looked
        // up in it.
        if (!answer.WasParseSuccessful()) {
            ThrowSqlException("There was a problem parsing the JSON file in the response body", "HY000");
        }
        LOG_DEBUG(kFunction, "[AZURE] Successfully received and parsed JSON response from Azure AD");
        const std::string access_token = answer.View().GetString("access_token");
        // The token is registered with the step's secrets before it is converted, so it is already
        // held if the conversion throws.
        StepSecrets().Hold(access_token);
        return SamlResponseFromAzureToken(access_token);
    });
    LOG_INFO(kFunction, "[AZURE] Successfully obtained SAML assertion from Azure AD");
    return response_text;
}
