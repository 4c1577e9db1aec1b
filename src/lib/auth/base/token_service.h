#pragma once

#include <string>

class ConnectionSecrets;
class ConnectionSettings;

namespace Zuro::Auth {
class ZUROCredentials;
}  // namespace Zuro::Auth

namespace Zuro::Client {
class ClientConfiguration;
enum class CoreErrors;
template <typename ERROR_TYPE>
class ZUROError;
}  // namespace Zuro::Client

namespace Zuro::Tokara::Model {
class Credentials;
}  // namespace Zuro::Tokara::Model

// What the sign-in flows share about the token service.

// TokaraEndpointOverride, when set, becomes the configuration's endpoint override as written.
void InitializeTokaraEndpoint(const ConnectionSettings& settings, Zuro::Client::ClientConfiguration& configuration);
// LochmereEndpointOverride, when set, the same way.
void InitializeLochmereEndpoint(const ConnectionSettings& settings, Zuro::Client::ClientConfiguration& configuration);

// The configuration of a token-service client that one sign-in builds for one exchange: the "legacy"
// defaults without the instance-metadata region lookup, the connection's proxy for service clients, its
// token-service endpoint override and its TLS options.
Zuro::Client::ClientConfiguration BuildTokenServiceConfiguration(const ConnectionSettings& settings);
// The same for the lake-permission service, with its endpoint override (LochmereEndpointOverride).
Zuro::Client::ClientConfiguration BuildLakePermissionConfiguration(const ConnectionSettings& settings);

// The temporary credentials the token service issued, with their expiry and no account id.
Zuro::Auth::ZUROCredentials ToZuroCredentials(const Zuro::Tokara::Model::Credentials& issued);

// What an issued key lacks ("carried no AccessKeyId", "carried no SecretAccessKey"), or null when it has
// both parts. A key without either signs nothing: taken for credentials, it would let the sign-in succeed
// and leave every later call to be refused for a reason that no longer names the answer.
const char* MissingKeyPart(const std::string& access_key_id, const std::string& secret_access_key);

// The same for a token-service answer (AssumeRole, AssumeRoleWithSAML, AssumeRoleWithWebIdentity): "carried
// no Credentials" first, then what its key lacks.
template <typename Result>
const char* MissingCredentials(const Result& result) {
    if (!result.CredentialsHasBeenSet()) return "carried no Credentials";
    return MissingKeyPart(result.GetCredentials().GetAccessKeyId(), result.GetCredentials().GetSecretAccessKey());
}

// How a sign-in reports a refusal of a service: "<exception name>: <message> (HTTP response code:
// <status>)", the service's message fit for a diagnostic with `secrets` masked (it may quote the token or
// assertion it refused). For a JSON service, whose message is the text itself.
std::string DescribeServiceError(const Zuro::Client::ZUROError<Zuro::Client::CoreErrors>& error,
                                 const ConnectionSecrets& secrets);
// The same for the token service, whose message is XML text: its references are read first (see
// TokenServiceMessage).
std::string DescribeTokenServiceError(const Zuro::Client::ZUROError<Zuro::Client::CoreErrors>& error,
                                      const ConnectionSecrets& secrets);
// The token service's message as it reads, fit for a diagnostic with `secrets` masked: the entity and
// character references of its XML text are decoded before the masking, so the user reads "&" where the
// service wrote "&amp;", and a secret holding "&", "<" or ">" is masked as it is.
std::string TokenServiceMessage(const Zuro::Client::ZUROError<Zuro::Client::CoreErrors>& error,
                                const ConnectionSecrets& secrets);
