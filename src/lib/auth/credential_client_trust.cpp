#include "src/lib/auth/credential_client_trust.h"

#include "compat/tls/tls_session.h"
#include "compat/tls/trusted_certificate_file.h"
#include "sdk/core/auth/instance_profile_credentials_provider.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/config/zuro_http_resource_client.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/service_clients/client_options.h"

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

// Whether a text of authorities holds at least one certificate marker of the PEM form the TLS layer loads
// (BEGIN CERTIFICATE, TRUSTED CERTIFICATE or X509 CERTIFICATE).
bool HoldsACertificateMarker(const std::string& text) {
    return text.find("CERTIFICATE-----") != std::string::npos;
}

// Whether the runtime's TLS layer takes the text as its trust: the same reading the requests of web identity
// and a profile's role make, so a text it refuses is named here rather than left to read as "no credentials".
bool LoadsAsTrust(const std::string& text) {
    compat_tls_context_config config{};
    config.verify_peer = true;
    config.ca_pem = reinterpret_cast<const uint8_t*>(text.data());
    config.ca_pem_length = text.size();
    compat_tls_context_error error = COMPAT_TLS_CONTEXT_OK;
    compat_tls_context* context = compat_tls_context_new(&config, &error);
    if (context == nullptr) return false;
    compat_tls_context_free(context);
    return true;
}

}  // namespace

std::string UnusableTrustedCerts(const ConnectionSettings& settings) {
    const auto configuration = CredentialClientConfiguration(settings);
    if (!configuration || configuration->caFile.empty()) return {};
    const std::string file = "the TrustedCerts file " + configuration->caFile;
    // The reading the service clients' transport makes: its refusal tells a missing file from one that may not
    // be read, a FIFO, a file too large and a certificate that does not decode.
    const std::shared_ptr<const compat::tls::TrustedCertificates> read =
        compat::tls::LoadTrustedCertificateFile(configuration->caFile);
    if (!read->refusal.empty()) return file + " cannot be read (" + read->refusal + ")";
    if (read->index) return {};
    if (!HoldsACertificateMarker(read->text)) return file + " holds no certificate";
    if (!LoadsAsTrust(read->text)) return file + " holds no certificate that can be read (its PEM text does not parse)";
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
