#include "src/lib/auth/credential_client_trust.h"

#include "sdk/core/auth/instance_profile_credentials_provider.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/config/zuro_http_resource_client.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/service_clients/client_options.h"

#include <fstream>

std::optional<Zuro::Client::ClientConfiguration> CredentialClientConfiguration(const ConnectionSettings& settings) {
    if (settings.IsUnset("TrustedCerts")) return std::nullopt;
    // Read as the service clients read it; only the trust is taken (VerifySSL is theirs).
    Zuro::Client::ClientConfiguration read(true, "legacy", true);
    InitializeClientCertificate(read, settings);
    Zuro::Client::ClientConfiguration configuration = Zuro::Internal::ZUROHttpResourceClient::DefaultConfiguration();
    configuration.caFile = read.caFile;
    configuration.caPath = read.caPath;
    return configuration;
}

std::string UnreadableTrustedCerts(const ConnectionSettings& settings) {
    const auto configuration = CredentialClientConfiguration(settings);
    if (!configuration || configuration->caFile.empty()) return {};
    if (std::ifstream(configuration->caFile).is_open()) return {};
    return "the TrustedCerts file " + configuration->caFile + " cannot be read";
}

std::string TrustedCertificatesText(const ConnectionSettings& settings) {
    const auto configuration = CredentialClientConfiguration(settings);
    if (configuration && !configuration->caFile.empty()) return "the certificates in " + configuration->caFile;
    if (configuration && !configuration->caPath.empty()) {
        return "the certificates in the folder " + configuration->caPath;
    }
    return "the system's trusted certificates";
}

std::shared_ptr<Zuro::Auth::InstanceProfileCredentialsProvider> InstanceProfileProviderFor(
    const ConnectionSettings& settings, int32_t refreshRateMs) {
    if (const auto configuration = CredentialClientConfiguration(settings)) {
        return std::make_shared<Zuro::Auth::InstanceProfileCredentialsProvider>(*configuration, refreshRateMs);
    }
    return std::make_shared<Zuro::Auth::InstanceProfileCredentialsProvider>(refreshRateMs);
}
