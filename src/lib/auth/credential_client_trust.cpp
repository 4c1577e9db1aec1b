#include "src/lib/auth/credential_client_trust.h"

#include "sdk/core/auth/instance_profile_credentials_provider.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/config/zuro_http_resource_client.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/service_clients/client_options.h"

#include <fstream>
#include <string_view>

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

namespace {

// Whether a file of authorities holds at least one certificate in the PEM form the TLS layer loads (BEGIN
// CERTIFICATE, TRUSTED CERTIFICATE or X509 CERTIFICATE). Read up to a bound, so that a device named by mistake
// cannot keep the connect reading; a bundle of authorities is far smaller.
bool HoldsACertificate(std::ifstream& file) {
    constexpr std::string_view kMarker = "CERTIFICATE-----";
    constexpr std::size_t kMostRead = 16 * 1024 * 1024;
    std::string window;
    char chunk[64 * 1024];
    for (std::size_t read = 0; read < kMostRead && file.read(chunk, sizeof chunk).gcount() > 0;) {
        const auto got = static_cast<std::size_t>(file.gcount());
        read += got;
        // Keep the end of the last chunk, so that a marker across two chunks is found.
        window.erase(0, window.size() > kMarker.size() ? window.size() - kMarker.size() : 0);
        window.append(chunk, got);
        if (window.find(kMarker) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

std::string UnusableTrustedCerts(const ConnectionSettings& settings) {
    const auto configuration = CredentialClientConfiguration(settings);
    if (!configuration || configuration->caFile.empty()) return {};
    std::ifstream file(configuration->caFile, std::ios::binary);
    if (!file.is_open()) return "the TrustedCerts file " + configuration->caFile + " cannot be read";
    if (!HoldsACertificate(file)) return "the TrustedCerts file " + configuration->caFile + " holds no certificate";
    return {};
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
