#include "sdk/core/auth/zuro_credentials_provider_chain.h"

#include "runtime/wrapper/io.h"
#include "sdk/core/auth/avenor_credentials_provider.h"
#include "sdk/core/auth/crt_credentials_provider.h"
#include "sdk/core/auth/environment_credentials_provider.h"
#include "sdk/core/auth/general_http_credentials_provider.h"
#include "sdk/core/auth/instance_profile_credentials_provider.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/config/profile_config_cache.h"
#include "sdk/core/memory/runtime_allocator.h"
#include "sdk/core/platform/environment.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/string/string_utils.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Zuro::Auth {
namespace {

constexpr char kTag[] = "DefaultZUROCredentialsProviderChain";
constexpr int32_t kSourceRefreshMs = 300000;

using Utils::Threading::ReaderLockGuard;
using Utils::Threading::WriterLockGuard;

std::string LoggedEnv(const char* name) {
    std::string value = Environment::GetEnv(name);
    ZURO_LOGSTREAM_DEBUG(kTag, "The environment variable value " << name << " is " << value);
    return value;
}

std::string EnvOr(const char* name, const std::string& fallback) {
    std::string value = Environment::GetEnv(name);
    return value.empty() ? fallback : value;
}

// The web-identity settings from the environment, else from the current profile of the configuration file. A
// connection's region comes last: after the region the source would find itself (ZURO_REGION), where neither
// the environment nor the profile names one.
Client::CredentialProviderConfiguration WebIdentitySettingsFromEnvironment(const std::string& connectionRegion = "") {
    Client::CredentialProviderConfiguration settings;
    settings.profile = GetConfigProfileName();
    const Config::Profile profile = Config::GetConfigProfile(settings.profile);
    settings.region = EnvOr("ZURO_DEFAULT_REGION", profile.region);
    if (settings.region.empty() && !connectionRegion.empty()) settings.region = EnvOr("ZURO_REGION", connectionRegion);
    settings.roleQrid = EnvOr("ZURO_ROLE_QRID", profile.roleQrid);
    settings.roleSessionName = EnvOr("ZURO_ROLE_SESSION_NAME", profile.GetValue("role_session_name"));
    settings.webIdentityTokenFile = EnvOr("ZURO_WEB_IDENTITY_TOKEN_FILE", profile.GetValue("web_identity_token_file"));
    return settings;
}

bool HasTrustOfItsOwn(const DefaultChainConnection* connection) {
    return connection != nullptr && (!connection->caFile.empty() || !connection->caPath.empty());
}

bool HasProxyOfItsOwn(const DefaultChainConnection* connection) {
    return connection != nullptr && (!connection->proxy.host.empty() || !connection->proxy.nonProxyHosts.empty());
}

// A configuration of the SDK's own HTTP clients that trusts what the connection trusts.
Client::ClientConfiguration Trusting(Client::ClientConfiguration configuration, const DefaultChainConnection& connection) {
    configuration.caFile = connection.caFile;
    configuration.caPath = connection.caPath;
    return configuration;
}

// The same, with the connection's proxy when it names one of its own.
Client::ClientConfiguration AsTheConnection(Client::ClientConfiguration configuration,
                                            const DefaultChainConnection& connection) {
    configuration = Trusting(std::move(configuration), connection);
    if (!HasProxyOfItsOwn(&connection)) return configuration;
    const ChainProxy& proxy = connection.proxy;
    configuration.proxyHost = proxy.host;
    configuration.proxyPort = proxy.port;
    configuration.proxyUserName = proxy.userName;
    configuration.proxyPassword = proxy.password;
    configuration.nonProxyHosts = Utils::Array<std::string>(proxy.nonProxyHosts.data(), proxy.nonProxyHosts.size());
    return configuration;
}

// The TLS options of the runtime's sources (web identity, and the roles, agents and metadata a profile names)
// for what the connection trusts; null without a trust of its own (the sources' default: the system's
// certificates). Their TLS takes a PEM file: for a folder, or a file it cannot read, the options make no
// connection, so those sources fail instead of trusting the system's certificates in the connection's place.
std::shared_ptr<Crt::Io::TlsConnectionOptions> RuntimeTrust(const DefaultChainConnection& connection) {
    if (!HasTrustOfItsOwn(&connection)) return nullptr;
    if (connection.caFile.empty()) {
        ZURO_LOGSTREAM_WARN(kTag, "The trusted certificates are the folder " << connection.caPath
                                      << ": the token-service requests of the web-identity source and of a profile's "
                                         "role need a PEM file, and are not made.");
        return std::make_shared<Crt::Io::TlsConnectionOptions>();
    }
    zuro_allocator* const allocator = Utils::Memory::GetRuntimeAllocator();
    Crt::Io::TlsContextOptions options = Crt::Io::TlsContextOptions::InitDefaultClient(allocator);
    if (!options.OverrideDefaultTrustStore(connection.caFile)) {
        ZURO_LOGSTREAM_ERROR(kTag, "The trusted certificates file " << connection.caFile << " cannot be read.");
        return std::make_shared<Crt::Io::TlsConnectionOptions>();
    }
    const Crt::Io::TlsContext context(options, Crt::Io::TlsMode::Client, allocator);
    return std::make_shared<Crt::Io::TlsConnectionOptions>(context.NewConnectionOptions());
}

}  // namespace

ZUROCredentials ZUROCredentialsProviderChain::GetZUROCredentials() {
    {
        ReaderLockGuard reader(m_chainLock);
        if (m_cachedProvider) {
            ZUROCredentials credentials = m_cachedProvider->GetZUROCredentials();
            if (credentials.IsUsable()) return credentials;
        }
    }
    WriterLockGuard writer(m_chainLock);
    // Sources set up to give credentials that failed: whichever answers after them is not the identity the
    // configuration meant, and the caller is told so.
    std::vector<std::pair<const char*, std::string>> failed;
    for (const auto& provider : m_providers) {
        ZUROCredentials credentials = provider->GetZUROCredentials();
        if (credentials.IsUsable()) {
            PassOver(failed, std::string("the ") + provider->SourceName() + " source answered instead.");
            m_cachedProvider = provider;
            return credentials;
        }
        std::string why = provider->LastFailure().reason;
        if (!why.empty()) failed.emplace_back(provider->SourceName(), std::move(why));
    }
    PassOver(failed, "no other source answered.");
    return {};
}

void ZUROCredentialsProviderChain::PassOver(const std::vector<std::pair<const char*, std::string>>& failed,
                                            const std::string& outcome) {
    for (const auto& [source, why] : failed) {
        std::string warning = std::string("The ") + source + " source gave no credentials (" + why + "); " + outcome;
        ZURO_LOGSTREAM_WARN(kTag, warning);
        m_passedOver.push_back(std::move(warning));
    }
}

std::vector<std::string> ZUROCredentialsProviderChain::TakePassedOver() {
    WriterLockGuard writer(m_chainLock);
    return std::exchange(m_passedOver, {});
}

DefaultZUROCredentialsProviderChain::DefaultZUROCredentialsProviderChain()
    : DefaultZUROCredentialsProviderChain(DefaultChainConnection{}) {}

DefaultZUROCredentialsProviderChain::DefaultZUROCredentialsProviderChain(const DefaultChainConnection& connection) {
    const std::shared_ptr<Crt::Io::TlsConnectionOptions> runtimeTrust = RuntimeTrust(connection);
    std::shared_ptr<const Client::ClientConfiguration> portal;
    if (HasTrustOfItsOwn(&connection) || HasProxyOfItsOwn(&connection)) {
        portal = std::make_shared<Client::ClientConfiguration>(
            AsTheConnection(*AvenorCredentialsProvider::DefaultConfiguration(), connection));
    }
    AddProvider(std::make_shared<EnvironmentZUROCredentialsProvider>());
    AddProvider(std::make_shared<ProfileCredentialsProvider>(runtimeTrust));
    AddProvider(std::make_shared<TokaraAssumeRoleWebIdentityCredentialsProvider>(
        WebIdentitySettingsFromEnvironment(connection.region), runtimeTrust));
    AddProvider(std::make_shared<AvenorCredentialsProvider>(GetConfigProfileName(), std::move(portal)));
    AddContainerOrInstanceMetadataSource(nullptr, &connection);
}

DefaultZUROCredentialsProviderChain::DefaultZUROCredentialsProviderChain(
    const Client::CredentialProviderConfiguration& settings) {
    AddProvider(std::make_shared<EnvironmentZUROCredentialsProvider>());
    AddProvider(std::make_shared<ProfileCredentialsProvider>(settings));
    AddProvider(std::make_shared<TokaraAssumeRoleWebIdentityCredentialsProvider>(settings));
    // A configuration that names no profile means the current one, as the profile source reads it: the portal
    // step would otherwise look for a profile named "" and never sign in.
    AddProvider(std::make_shared<AvenorCredentialsProvider>(settings.profile.empty() ? GetConfigProfileName()
                                                                                     : settings.profile));
    AddProvider(std::make_shared<LoginCredentialsProvider>(settings));
    AddContainerOrInstanceMetadataSource(&settings);
}

void DefaultZUROCredentialsProviderChain::AddContainerOrInstanceMetadataSource(
    const Client::CredentialProviderConfiguration* settings, const DefaultChainConnection* connection) {
    // The resource client's defaults, with the connection's trust when it has one of its own; the container
    // agent's client takes the connection's proxy as well.
    std::optional<Client::ClientConfiguration> resourceClient;
    if (HasTrustOfItsOwn(connection)) {
        resourceClient = Trusting(Internal::ZUROHttpResourceClient::DefaultConfiguration(), *connection);
    }
    std::optional<Client::ClientConfiguration> containerClient;
    if (HasTrustOfItsOwn(connection) || HasProxyOfItsOwn(connection)) {
        containerClient = AsTheConnection(Internal::ZUROHttpResourceClient::DefaultConfiguration(), *connection);
    }
    const std::string relativeUri = LoggedEnv("ZURO_CONTAINER_CREDENTIALS_RELATIVE_URI");
    const std::string fullUri = LoggedEnv("ZURO_CONTAINER_CREDENTIALS_FULL_URI");
    const std::string metadataDisabled = LoggedEnv("ZURO_KALDER_METADATA_DISABLED");
    if (!relativeUri.empty() || !fullUri.empty()) {
        std::string token = Environment::GetEnv("ZURO_CONTAINER_AUTHORIZATION_TOKEN");
        const std::string tokenFile = Environment::GetEnv("ZURO_CONTAINER_AUTHORIZATION_TOKEN_FILE");
        auto container = std::make_shared<GeneralHTTPCredentialsProvider>(
            relativeUri, fullUri, token, tokenFile, kSourceRefreshMs, CheckGeneralHTTPProviderSettings,
            containerClient ? &*containerClient : nullptr);
        const bool withToken = !token.empty() || !tokenFile.empty();
        ScrubString(token);
        // A source whose token file was refused stays in the chain, so a search that finds nothing can say why.
        if (container->IsValid() || !container->GetUnreadTokenFile().empty()) {
            AddProvider(container);
            ZURO_LOGSTREAM_INFO(kTag, "Added General HTTP / Corvan credentials provider with ur: ["
                                          << (relativeUri.empty() ? fullUri : relativeUri)
                                          << "] to the provider chain with a"
                                          << (withToken ? " non-empty " : "n empty ") << "authorization token.");
        } else {
            ZURO_LOGSTREAM_ERROR(kTag, "Unable to create GeneralHTTPCredentialsProvider");
        }
        return;
    }
    if (Utils::StringUtils::ToLower(metadataDisabled) == "true") return;
    if (settings != nullptr) {
        AddProvider(std::make_shared<InstanceProfileCredentialsProvider>(*settings));
    } else if (resourceClient) {
        AddProvider(std::make_shared<InstanceProfileCredentialsProvider>(*resourceClient, kSourceRefreshMs));
    } else {
        AddProvider(std::make_shared<InstanceProfileCredentialsProvider>(kSourceRefreshMs));
    }
    ZURO_LOGSTREAM_INFO(kTag, "Added Kalder metadata service credentials provider to the provider chain.");
}

}  // namespace Zuro::Auth
