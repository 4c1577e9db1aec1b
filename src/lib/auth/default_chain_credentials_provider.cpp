#include "src/lib/auth/default_chain_credentials_provider.h"

#include "compat/fs/sign_in_file.h"
#include "sdk/core/auth/avenor_credentials_provider.h"
#include "sdk/core/auth/crt_credentials_provider.h"
#include "sdk/core/auth/general_http_credentials_provider.h"
#include "sdk/core/auth/zuro_credentials_provider_chain.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/config/profile_config_loader.h"
#include "src/lib/auth/base/login_timeout.h"
#include "src/lib/auth/credential_client_trust.h"
#include "src/lib/auth/no_credentials_refusal.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/service_clients/client_options.h"

#include <string>

namespace {

// The chain's source of the given kind, if it has one.
template <class Source>
std::shared_ptr<Source> SourceOf(const Zuro::Auth::ZUROCredentialsProviderChain& chain) {
    for (const auto& provider : chain.GetProviders()) {
        if (auto source = std::dynamic_pointer_cast<Source>(provider)) return source;
    }
    return nullptr;
}

// The connection's trust, read as the service clients read it (a file or a folder), its region and the proxy
// of its service clients.
Zuro::Auth::DefaultChainConnection ChainConnectionOf(const ConnectionSettings& settings) {
    Zuro::Auth::DefaultChainConnection connection;
    if (const auto trust = CredentialClientConfiguration(settings)) {
        connection.caFile = trust->caFile;
        connection.caPath = trust->caPath;
    }
    connection.region = settings.GetAsString("ZuroRegion");
    connection.proxy = CredentialClientsProxy(settings);
    return connection;
}

std::string TrustNoteOf(const Zuro::Auth::DefaultChainConnection& connection) {
    return connection.caPath.empty() ? "" : " TrustedCerts is a folder: web identity and roles need a PEM file.";
}

// The shared files the chain did not read because another user could change them (or they are no regular
// file), each with why; "" when it read them all.
std::string SharedFilesRefusal() {
    std::string said;
    for (const std::string& file :
         {Zuro::Config::GetConfigProfileFilename(), Zuro::Config::GetCredentialsProfileFilename()}) {
        const std::string why = compat::fs::SignInFileRefusal(file);
        if (why.empty()) continue;
        said += (said.empty() ? "" : "; ") + UnreadSharedFileText(file, why);
    }
    return said;
}

}  // namespace

DefaultChainCredentialsProvider::DefaultChainCredentialsProvider(const ConnectionSettings& settings)
    : DefaultChainCredentialsProvider(ChainConnectionOf(settings)) {
    trust_cause_ = UnusableTrustedCerts(settings);
    trusted_ = TrustedCertificatesText(settings);
    secrets_ = ConnectionSecrets(settings);
}

DefaultChainCredentialsProvider::DefaultChainCredentialsProvider(const Zuro::Auth::DefaultChainConnection& connection)
    : DefaultChainCredentialsProvider(std::make_shared<Zuro::Auth::DefaultZUROCredentialsProviderChain>(connection)) {
    trust_note_ = TrustNoteOf(connection);
}

DefaultChainCredentialsProvider::DefaultChainCredentialsProvider(
    std::shared_ptr<Zuro::Auth::ZUROCredentialsProviderChain> chain)
    : chain_(std::move(chain)),
      web_identity_(SourceOf<Zuro::Auth::TokaraAssumeRoleWebIdentityCredentialsProvider>(*chain_)),
      portal_(SourceOf<Zuro::Auth::AvenorCredentialsProvider>(*chain_)),
      container_(SourceOf<Zuro::Auth::GeneralHTTPCredentialsProvider>(*chain_)) {}

Zuro::Auth::ZUROCredentials DefaultChainCredentialsProvider::GetZUROCredentials() {
    Zuro::Auth::ZUROCredentials credentials = chain_->GetZUROCredentials();
    // A source that was set up and failed means the identity used is not the one the configuration names: the
    // driver's log says so whether or not it carries the SDK's lines.
    for (const std::string& warning : chain_->TakePassedOver()) {
        LOG_WARN("GetZUROCredentials", ProviderTextForDiagnostic(warning, secrets_));
    }
    if (credentials.IsUsable()) return credentials;
    // The sources' requests end at the connect's login time-out: a source still waiting then had no answer yet.
    ThrowIfLoginTimeoutPassed("the default credentials chain's search for credentials");
    // What the portal source met, when it met something: the connect's diagnostic says it in the portal's words.
    const auto fail_with = [](const std::string& cause) {
        const std::string message = "No credentials found by the default credentials chain: " + cause;
        LOG_ERROR("GetZUROCredentials", message);
        ThrowSqlException(message, "28000");
    };
    if (portal_) {
        if (const std::string refusal = portal_->GetRefusal(); !refusal.empty()) {
            fail_with("the single-sign-on portal refused the profile's role credentials: " +
                      ProviderTextForDiagnostic(refusal, secrets_));
        }
        if (const std::string no_answer = portal_->GetNoAnswer(); !no_answer.empty()) {
            fail_with("no answer came from the single-sign-on portal at " +
                      ProviderTextForDiagnostic(no_answer, secrets_));
        }
    }
    // Every file a source refused, in the chain's order: a token file refused is the reason its source, set up,
    // had nothing, and one named alone would hide the others.
    std::string refused = SharedFilesRefusal();
    bool token_file_refused = false;
    const auto add_token_file = [&refused, &token_file_refused](const std::string& whose, const std::string& unread) {
        if (unread.empty()) return;
        refused += (refused.empty() ? "" : "; ") + whose + unread;
        token_file_refused = true;
    };
    if (web_identity_) add_token_file("the web identity ", web_identity_->GetUnreadTokenFile());
    if (portal_) add_token_file("the single-sign-on portal's ", portal_->GetUnreadTokenFile());
    if (container_) add_token_file("the container endpoint's ", container_->GetUnreadTokenFile());
    if (token_file_refused) fail_with(refused);
    LOG_ERROR("GetZUROCredentials", "The shared files read:", Zuro::Config::GetConfigProfileFilename(),
              Zuro::Config::GetCredentialsProfileFilename());
    std::string cause =
        trust_cause_.empty() ? UntrustedCertificateCause(chain_->GetProviders(), trusted_) : trust_cause_;
    if (cause.empty()) cause = refused;
    ThrowNoCredentialsFound("the default credentials chain", chain_->GetProviders(), trust_note_, "28000", cause);
}
