#include "src/lib/auth/default_chain_credentials_provider.h"

#include "sdk/core/auth/avenor_credentials_provider.h"
#include "sdk/core/auth/crt_credentials_provider.h"
#include "sdk/core/auth/environment_credentials_provider.h"
#include "sdk/core/auth/general_http_credentials_provider.h"
#include "sdk/core/auth/instance_profile_credentials_provider.h"
#include "sdk/core/auth/zuro_credentials_provider_chain.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/config/profile_config_loader.h"
#include "src/lib/auth/credential_client_trust.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

#include <string>

namespace {

std::shared_ptr<Zuro::Auth::AvenorCredentialsProvider> PortalSourceOf(
    const Zuro::Auth::ZUROCredentialsProviderChain& chain) {
    for (const auto& provider : chain.GetProviders()) {
        if (auto portal = std::dynamic_pointer_cast<Zuro::Auth::AvenorCredentialsProvider>(provider)) return portal;
    }
    return nullptr;
}

// The connection's trust, read as the service clients read it (a file or a folder), and its region.
Zuro::Auth::DefaultChainConnection ChainConnectionOf(const ConnectionSettings& settings) {
    Zuro::Auth::DefaultChainConnection connection;
    if (const auto trust = CredentialClientConfiguration(settings)) {
        connection.caFile = trust->caFile;
        connection.caPath = trust->caPath;
    }
    connection.region = settings.GetAsString("ZuroRegion");
    return connection;
}

std::string TrustNoteOf(const Zuro::Auth::DefaultChainConnection& connection) {
    return connection.caPath.empty() ? "" : " TrustedCerts is a folder: web identity and roles need a PEM file.";
}

// Where a source of the chain looks, in the words a user sets it up with. The driver manager keeps 511
// characters of a diagnostic: these stay short, the log names the files.
std::string SourceText(const Zuro::Auth::ZUROCredentialsProvider& source) {
    using namespace Zuro::Auth;
    if (dynamic_cast<const EnvironmentZUROCredentialsProvider*>(&source) != nullptr) {
        return "ZURO_ACCESS_KEY_ID and ZURO_SECRET_ACCESS_KEY";
    }
    if (dynamic_cast<const ProfileCredentialsProvider*>(&source) != nullptr) {
        return "profile \"" + GetConfigProfileName() + "\" of the shared files (ZURO_CONFIG_FILE, " +
               "ZURO_SHARED_CREDENTIALS_FILE)";
    }
    if (dynamic_cast<const TokaraAssumeRoleWebIdentityCredentialsProvider*>(&source) != nullptr) {
        return "web identity (ZURO_WEB_IDENTITY_TOKEN_FILE, ZURO_ROLE_QRID)";
    }
    if (dynamic_cast<const AvenorCredentialsProvider*>(&source) != nullptr) {
        return "the single-sign-on portal (the profile's avenor_session)";
    }
    if (dynamic_cast<const GeneralHTTPCredentialsProvider*>(&source) != nullptr) {
        return "the container endpoint (ZURO_CONTAINER_CREDENTIALS_FULL_URI or _RELATIVE_URI)";
    }
    if (dynamic_cast<const InstanceProfileCredentialsProvider*>(&source) != nullptr) return "instance metadata";
    return "another source";
}

std::string NoCredentialsMessage(const Zuro::Auth::ZUROCredentialsProviderChain& chain, const std::string& note) {
    std::string tried;
    for (const auto& source : chain.GetProviders()) {
        tried += (tried.empty() ? "" : "; ") + SourceText(*source);
    }
    return "No credentials found by the default credentials chain. Sources tried, in order: " + tried + "." + note;
}

}  // namespace

DefaultChainCredentialsProvider::DefaultChainCredentialsProvider(const ConnectionSettings& settings)
    : DefaultChainCredentialsProvider(ChainConnectionOf(settings)) {}

DefaultChainCredentialsProvider::DefaultChainCredentialsProvider(const Zuro::Auth::DefaultChainConnection& connection)
    : DefaultChainCredentialsProvider(std::make_shared<Zuro::Auth::DefaultZUROCredentialsProviderChain>(connection)) {
    trust_note_ = TrustNoteOf(connection);
}

DefaultChainCredentialsProvider::DefaultChainCredentialsProvider(
    std::shared_ptr<Zuro::Auth::ZUROCredentialsProviderChain> chain)
    : chain_(std::move(chain)), portal_(PortalSourceOf(*chain_)) {}

Zuro::Auth::ZUROCredentials DefaultChainCredentialsProvider::GetZUROCredentials() {
    Zuro::Auth::ZUROCredentials credentials = chain_->GetZUROCredentials();
    if (credentials.IsUsable()) return credentials;
    const std::string refusal = portal_ ? portal_->GetRefusal() : std::string();
    std::string message;
    if (!refusal.empty()) {
        message =
            "No credentials found by the default credentials chain: the single-sign-on portal refused the profile's "
            "role credentials: " +
            refusal;
        LOG_ERROR("GetZUROCredentials", message);
    } else {
        message = NoCredentialsMessage(*chain_, trust_note_);
        LOG_ERROR("GetZUROCredentials", message, "The shared files:", Zuro::Config::GetConfigProfileFilename(),
                  Zuro::Config::GetCredentialsProfileFilename());
    }
    ThrowSqlException(message, "28000");
}
