/*
 * Builds the client configurations with which a sign-in reaches the token service and the
 * lake-permission service, turns an issued key into SDK credentials, and words a service's refusal
 * for a diagnostic. Both configuration builders run through BuildSignInConfiguration and differ in
 * the endpoint initializer they pass. The describing functions send the service's message through
 * ProviderTextForDiagnostic with the connection's secrets before it becomes part of the text they
 * return.
 */
#include "src/lib/auth/base/token_service.h"

#include "runtime/auth/xml_references.h"
#include "sdk/clients/tokara/tokara_shapes.h"
#include "sdk/core/auth/zuro_credentials.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/client/zuro_error.h"
#include "src/lib/auth/base/provider_text.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/logger.h"
#include "src/lib/service_clients/client_options.h"

namespace {

void InitializeEndpoint(const ConnectionSettings& settings, Zuro::Client::ClientConfiguration& configuration,
                        const char* key, const char* log_text) {
    if (settings.IsUnset(key)) return;
    const std::string endpoint = settings.GetAsString(key);
    LOG_TRACE("InitializeEndpoint", log_text, endpoint);
    configuration.endpointOverride = endpoint;
}

}  // namespace

void InitializeTokaraEndpoint(const ConnectionSettings& settings, Zuro::Client::ClientConfiguration& configuration) {
    InitializeEndpoint(settings, configuration, "TokaraEndpointOverride", "[AUTH] Using custom Tokara endpoint:");
}

void InitializeLochmereEndpoint(const ConnectionSettings& settings, Zuro::Client::ClientConfiguration& configuration) {
    InitializeEndpoint(settings, configuration, "LochmereEndpointOverride", "[AUTH] Using custom Lochmere endpoint:");
}

namespace {

// The endpoint step is a function pointer, so a further service needs an initializer with this
// signature and a one-line builder. The proxy, endpoint and certificate steps all write into the
// one object that is returned.
Zuro::Client::ClientConfiguration BuildSignInConfiguration(
    const ConnectionSettings& settings,
    void (*initialize_endpoint)(const ConnectionSettings&, Zuro::Client::ClientConfiguration&)) {
    Zuro::Client::ClientConfiguration configuration(true, "legacy", true);
    InitializeProxyOptionsForClients(configuration, settings);
    initialize_endpoint(settings, configuration);
    InitializeClientCertificate(configuration, settings);
    return configuration;
}

}  // namespace

Zuro::Client::ClientConfiguration BuildTokenServiceConfiguration(const ConnectionSettings& settings) {
    return BuildSignInConfiguration(settings, InitializeTokaraEndpoint);
}

Zuro::Client::ClientConfiguration BuildLakePermissionConfiguration(const ConnectionSettings& settings) {
    return BuildSignInConfiguration(settings, InitializeLochmereEndpoint);
}

Zuro::Auth::ZUROCredentials ToZuroCredentials(const Zuro::Tokara::Model::Credentials& issued) {
    // The parts are taken over unchecked, so an answer has to pass MissingCredentials first if
    // empty keys are to be refused.
    Zuro::Auth::ZUROCredentials credentials(issued.GetAccessKeyId(), issued.GetSecretAccessKey(),
                                            issued.GetSessionToken());
    credentials.SetExpiration(issued.GetExpiration());
    return credentials;
}

const char* MissingKeyPart(const std::string& access_key_id, const std::string& secret_access_key) {
    // The id is tested first: a key lacking both parts is reported as "carried no AccessKeyId".
    // The results are string literals, so the caller frees nothing.
    if (access_key_id.empty()) return "carried no AccessKeyId";
    if (secret_access_key.empty()) return "carried no SecretAccessKey";
    return nullptr;
}

namespace {

std::string Described(const Zuro::Client::ZUROError<Zuro::Client::CoreErrors>& error, const std::string& message) {
    // The message goes in as it is and must be masked by then. "AccessDenied", "Not allowed" and
    // status 403 give "AccessDenied: Not allowed (HTTP response code: 403)".
    return error.GetExceptionName() + ": " + message + " (HTTP response code: " +
           std::to_string(static_cast<int>(error.GetResponseCode())) + ")";
}

}  // namespace

std::string DescribeServiceError(const Zuro::Client::ZUROError<Zuro::Client::CoreErrors>& error,
                                 const ConnectionSecrets& secrets) {
    // No references are decoded here: an "&amp;" in a JSON message is the service's own text and
    // stays.
    return Described(error, ProviderTextForDiagnostic(error.GetMessage(), secrets));
}

std::string DescribeTokenServiceError(const Zuro::Client::ZUROError<Zuro::Client::CoreErrors>& error,
                                      const ConnectionSecrets& secrets) {
    return Described(error, TokenServiceMessage(error, secrets));
}

std::string TokenServiceMessage(const Zuro::Client::ZUROError<Zuro::Client::CoreErrors>& error,
                                const ConnectionSecrets& secrets) {
    // The decoder is the one declared in runtime/auth/xml_references.h, not the function of the
    // same name in xml_text.h.
    return ProviderTextForDiagnostic(Zuro::Crt::Auth::DecodeXmlReferences(error.GetMessage()), secrets);
}
