/*
 * Turns a SAML response into temporary ZURO credentials: the Base64 text is stripped and decoded,
 * bounded in size, parsed as XML and searched for role and principal pairs, one of which is
 * exchanged at Tokara or Lochmere. GetZUROCredentials runs this behind the in-memory cache and
 * GetZUROCredentialsWithFileCache behind a file; both take the response from the subclass's
 * GetSamlAssertion. Failed checks leave through Fail, which logs and throws, so each step can rely
 * on the ones before it. The size check has to stay ahead of holding the response as a secret and
 * of parsing it.
 */
#include "src/lib/auth/saml/saml_credentials_provider.h"

#include "sdk/clients/lochmere/lochmere_client.h"
#include "sdk/clients/lochmere/lochmere_requests.h"
#include "sdk/clients/lochmere/lochmere_results.h"
#include "sdk/clients/tokara/tokara_client.h"
#include "sdk/clients/tokara/tokara_requests.h"
#include "sdk/clients/tokara/tokara_results.h"
#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/utils/xml/xml_serializer.h"
#include "src/lib/auth/base/provider_text.h"
#include "src/lib/auth/base/token_service.h"
#include "src/lib/auth/caches/file_cache.h"
#include "src/lib/auth/saml/saml_response.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/string_converter.h"

#include <algorithm>
#include <optional>

namespace {

// Applies to the decoded document, not to the Base64 text, which is about a third longer: 1048576
// decoded bytes pass, 1048577 are refused.
constexpr std::size_t kMaxSamlResponseBytes = 1048576;

// Log text and exception message are separate because callers put the "[SAML]" prefix only in the
// log. Being noreturn lets ChooseRole, which returns a reference, end in a call to it.
[[noreturn]] void Fail(const char* function, const std::string& log_text, const std::string& message) {
    LOG_ERROR(function, log_text);
    ThrowSqlException(message, "HY000");
}

// The roles must not be empty, since front() is taken without a check, and they must outlive the
// result, which refers to one of their elements.
const SamlRole& ChooseRole(const std::vector<SamlRole>& roles, const ConnectionSettings& settings) {
    if (settings.IsUnset("preferred_role")) return roles.front();
    const std::string preferred = settings.GetAsString("preferred_role");
    for (const SamlRole& granted : roles) {
        // The match is exact, case included. A role without a principal is passed over, because
        // the exchange needs both.
        if (granted.role == preferred && !granted.principal.empty()) return granted;
    }
    Fail("GetZUROCredentialsWithSaml", "[SAML] Preferred role not found in the SAML assertion: " + preferred,
         "Preferred role not found in the SAML assertion:" + preferred);
}

// The request of either service's SAML role assumption: the response as sent, the role and principal, and the
// duration only when the setting is above 0.
template <typename Request>
Request SamlRoleRequest(const ConnectionSettings& settings, const std::string& saml_response,
                        const std::string& role, const std::string& principal) {
    // One body serves both services because their request types share these setter names; a type
    // lacking one of them would not compile.
    Request request;
    request.SetSAMLAssertion(saml_response);
    request.SetRoleQrid(role);
    request.SetPrincipalQrid(principal);
    const int32_t duration = settings.GetAsInteger("duration");
    if (duration > 0) request.SetDurationSeconds(duration);
    return request;
}

}  // namespace

SamlCredentialsProvider::SamlCredentialsProvider(const ConnectionSettings& settings) : CredentialsProvider(settings) {
    LOG_INFO("SamlCredentialsProvider", "[AUTH] Setting up SAML-based authentication");
}

Zuro::Auth::ZUROCredentials SamlCredentialsProvider::GetZUROCredentials() {
    // The lambda is the renewal step, run when the credentials held in memory no longer serve. A
    // second call soon after the first therefore reaches neither the identity provider nor the
    // service, and an exception from the lambda reaches the caller.
    return CachedCredentials([this] {
        LOG_DEBUG("GetZUROCredentials", "[SAML] Obtaining ZURO credentials using SAML assertion");
        Zuro::Auth::ZUROCredentials fresh = GetZUROCredentialsWithSaml(GetSamlAssertion());
        LOG_DEBUG("GetZUROCredentials", "[SAML] Successfully obtained ZURO credentials using SAML");
        return fresh;
    });
}

// Asked only after parsing has failed. The result becomes the exception's message; the log line
// carries the parser's own error whatever an override returns.
std::string SamlCredentialsProvider::UnreadableSamlResponse(const std::string& parser_error) const {
    return parser_error;
}

// A hit in the file returns before GetSamlAssertion is called, so no identity provider is
// contacted; a miss runs the full sign-in.
Zuro::Auth::ZUROCredentials SamlCredentialsProvider::GetZUROCredentialsWithFileCache(
    const std::vector<std::string>& key_settings, const std::string& cache_name) {
    LOG_DEBUG("GetZUROCredentialsWithFileCache", "[SAML] Attempting to load credentials from file cache");
    FileCache cache(Settings(), key_settings, cache_name);
    if (std::optional<Zuro::Auth::ZUROCredentials> cached = cache.LoadCredentials()) return *cached;
    LOG_TRACE("GetZUROCredentialsWithFileCache", "[SAML] Cached credentials invalid or expired, refreshing");
    Zuro::Auth::ZUROCredentials fresh = GetZUROCredentialsWithSaml(GetSamlAssertion());
    // Reached only when the exchange succeeded: a failed sign-in throws above and saves nothing.
    cache.SaveCredentials(fresh);
    return fresh;
}

Zuro::Auth::ZUROCredentials SamlCredentialsProvider::GetZUROCredentialsWithSaml(const std::string& saml_response) {
    constexpr const char* kFunction = "GetZUROCredentialsWithSaml";
    LOG_DEBUG(kFunction, "[SAML] Processing SAML assertion for ZURO credentials");
    if (saml_response.empty()) {
        Fail(kFunction, "[SAML] Received empty SAML response", "Received empty SAML response");
    }
    // Base64 holds no white space: line breaks that a tool or identity provider wrapped the text with (a
    // program's closing line end included) are not part of it, neither for reading the roles nor for the
    // service that assumes the role.
    std::string base64 = saml_response;
    // Works on a copy, as the text in its received form is still needed below. remove_if moves the
    // kept characters forward and erase cuts the leftover tail: "QUJD\r\nREVG\n" becomes
    // "QUJDREVG".
    base64.erase(std::remove_if(base64.begin(), base64.end(),
                                [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }),
                 base64.end());
    const std::string document_text = Base64DecodeString(base64);
    if (document_text.size() > kMaxSamlResponseBytes) {
        Fail(kFunction,
             "[SAML] SAML response exceeds maximum allowed size (" + std::to_string(document_text.size()) + " bytes)",
             "SAML response exceeds maximum allowed size");
    }
    // The assertion opens the role to whoever holds it, in the form it came in and as it is sent. It is held
    // once it is known to be one the sign-in takes: masking costs as much as the secrets masked are long.
    StepSecrets().Hold(saml_response);
    StepSecrets().Hold(base64);
    LOG_DEBUG(kFunction, "[SAML] Decoded SAML assertion response successfully");
    const Zuro::Utils::Xml::XmlDocument document = Zuro::Utils::Xml::XmlDocument::CreateFromXmlString(document_text);
    if (!document.WasParseSuccessful()) {
        Fail(kFunction, "[SAML] Failed to parse SAML XML: " + document.GetErrorMessage(),
             UnreadableSamlResponse(document.GetErrorMessage()));
    }

    // Collects the text of the role attributes in document order, one role and principal pair per
    // value. The closing 0 is the depth the walk starts from; it counts up from there and throws
    // beyond 100 levels.
    std::vector<std::string> values;
    GetXmlAttributeValues(document.GetRootElement(), "Attribute", "Name", kSamlRoleAttributeName, values, true, 0);
    const std::vector<SamlRole> roles = MapRolesToPrincipals(values);
    // Has to come before ChooseRole, which needs at least one role. Values that form no pair, such
    // as "no-comma", are dropped, so a document with role attributes can still end here.
    if (roles.empty()) Fail(kFunction, "[SAML] No role found in SAML assertion", "No role found in SAML assertion");
    // A reference into roles, which stays unchanged and alive until the exchange below has
    // returned.
    const SamlRole& chosen = ChooseRole(roles, Settings());
    LOG_TRACE(kFunction, lumara::log_part::Concat("[SAML] Using role QRID: ", chosen.role,
                                                  ", Principal QRID: ", chosen.principal));

    // One service is asked, never both: a failure at Lochmere throws and does not fall back to
    // Tokara. Either one gets the text without white space.
    if (Settings().GetAsBool("LochmereEnabled")) {
        LOG_DEBUG(kFunction, "[SAML] Using Lochmere for assuming role");
        return AssumeDecoratedRoleWithSamlRequest(base64, chosen.role, chosen.principal);
    }
    LOG_DEBUG(kFunction, "[SAML] Using Tokara for assuming role");
    return AssumeRoleWithSamlRequest(base64, chosen.role, chosen.principal);
}

Zuro::Auth::ZUROCredentials SamlCredentialsProvider::AssumeRoleWithSamlRequest(const std::string& saml_response,
                                                                               const std::string& role,
                                                                               const std::string& principal) {
    const ConnectionSettings& settings = Settings();
    Zuro::Client::ClientConfiguration configuration = BuildTokenServiceConfiguration(settings);
    // The setting replaces the region the builder chose; when it is unset, the builder's choice
    // stands.
    if (!settings.IsUnset("ZuroRegion")) configuration.region = settings.GetAsString("ZuroRegion");
    // Built without a credentials provider; this request goes out with no authorization header,
    // since the SAML assertion itself proves the caller.
    const Zuro::Tokara::TokaraClient client(configuration);

    const Zuro::Tokara::AssumeRoleWithSAMLOutcome outcome = client.AssumeRoleWithSAML(
        SamlRoleRequest<Zuro::Tokara::Model::AssumeRoleWithSAMLRequest>(settings, saml_response, role, principal));
    if (!outcome.IsSuccess()) {
        // The step is named, as every other failure of the sign-in names it: the service's words alone read as
        // the query service's.
        const std::string message = "Failed to assume role with Tokara: " +
                                    DescribeTokenServiceError(outcome.GetError(), ConnectionSecrets(settings, {saml_response}));
        Fail("AssumeRoleWithSamlRequest", "[SAML] " + message, message);
    }
    // A successful outcome does not prove that keys came with it. The check returns null when
    // nothing is missing, otherwise words that complete the sentence "the answer ...".
    if (const char* lack = MissingCredentials(outcome.GetResult())) {
        const std::string message = std::string("Failed to assume role with Tokara: the answer ") + lack;
        Fail("AssumeRoleWithSamlRequest", "[SAML] " + message, message);
    }
    LOG_DEBUG("AssumeRoleWithSamlRequest", "[SAML] Successfully assumed role with SAML using Tokara");
    return ToZuroCredentials(outcome.GetResult().GetCredentials());
}

// Same steps as AssumeRoleWithSamlRequest, but the result carries the key parts directly instead
// of in a nested credentials object, so the credentials are put together here.
Zuro::Auth::ZUROCredentials SamlCredentialsProvider::AssumeDecoratedRoleWithSamlRequest(
    const std::string& saml_response, const std::string& role, const std::string& principal) {
    constexpr const char* kFunction = "AssumeDecoratedRoleWithSamlRequest";
    LOG_TRACE(kFunction, kFunction);
    const ConnectionSettings& settings = Settings();
    Zuro::Client::ClientConfiguration configuration = BuildLakePermissionConfiguration(settings);
    if (!settings.IsUnset("ZuroRegion")) configuration.region = settings.GetAsString("ZuroRegion");
    // The call is unsigned: the sign-in has no keys yet.
    const Zuro::Lochmere::LochmereClient client(std::make_shared<Zuro::Auth::AnonymousZUROCredentialsProvider>(),
                                                configuration);

    const Zuro::Lochmere::AssumeDecoratedRoleWithSAMLOutcome outcome = client.AssumeDecoratedRoleWithSAML(
        SamlRoleRequest<Zuro::Lochmere::Model::AssumeDecoratedRoleWithSAMLRequest>(settings, saml_response, role,
                                                                                  principal));
    if (!outcome.IsSuccess()) {
        const std::string message = "Failed to assume decorated role with Lochmere: " +
                                    DescribeServiceError(outcome.GetError(), ConnectionSecrets(settings, {saml_response}));
        Fail(kFunction, "[SAML] " + message, message);
    }
    // Refers into outcome, which lives to the end of the function.
    const Zuro::Lochmere::Model::AssumeDecoratedRoleWithSAMLResult& issued = outcome.GetResult();
    // An empty secret, for example, ends in "Failed to assume decorated role with Lochmere: the
    // answer carried no SecretAccessKey".
    if (const char* lack = MissingKeyPart(issued.GetAccessKeyId(), issued.GetSecretAccessKey())) {
        const std::string message = std::string("Failed to assume decorated role with Lochmere: the answer ") + lack;
        Fail(kFunction, "[SAML] " + message, message);
    }
    LOG_DEBUG(kFunction, "[SAML] Successfully assumed decorated role with SAML using Lochmere");
    Zuro::Auth::ZUROCredentials credentials(issued.GetAccessKeyId(), issued.GetSecretAccessKey(),
                                            issued.GetSessionToken());
    // The constructor call takes only the three key parts. The expiry has to be added, because the
    // caches go by it when they decide on renewal.
    credentials.SetExpiration(issued.GetExpiration());
    return credentials;
}
