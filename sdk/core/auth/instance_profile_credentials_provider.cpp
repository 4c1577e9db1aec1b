#include "sdk/core/auth/instance_profile_credentials_provider.h"

#include "sdk/core/client/client_configuration.h"
#include "sdk/core/config/kalder_instance_profile_config_loader.h"
#include "sdk/core/config/kalder_metadata_client.h"
#include "sdk/core/utils/date/date_time.h"
#include "sdk/core/utils/logging/log_macros.h"

namespace Zuro::Auth {
namespace {

constexpr char kTag[] = "InstanceProfileCredentialsProvider";
constexpr std::chrono::milliseconds kExpiryMargin(5000);

using Config::KalderInstanceProfileConfigLoader;
using Utils::Threading::ReaderLockGuard;
using Utils::Threading::WriterLockGuard;

}  // namespace

InstanceProfileCredentialsProvider::InstanceProfileCredentialsProvider(int32_t refreshRateMs)
    : m_loader(std::make_shared<KalderInstanceProfileConfigLoader>()),
      m_metadataClient(Internal::GetKalderMetadataClient()),
      m_refreshRateMs(refreshRateMs) {
    ZURO_LOGSTREAM_INFO(kTag, "Creating Instance with default KalderMetadataClient and refresh rate " << refreshRateMs);
}

InstanceProfileCredentialsProvider::InstanceProfileCredentialsProvider(
    const Client::CredentialProviderConfiguration& settings)
    : m_loader(std::make_shared<KalderInstanceProfileConfigLoader>(settings)),
      m_metadataClient(Internal::GetKalderMetadataClient()),
      m_refreshRateMs(300000) {
    ZURO_LOGSTREAM_INFO(kTag, "Creating Instance with VIMRA timeout: " << settings.metadataServiceTimeout
                                                                      << "s, attempts: "
                                                                      << settings.metadataServiceNumAttempts);
}

InstanceProfileCredentialsProvider::InstanceProfileCredentialsProvider(
    const Client::ClientConfiguration& metadataClient, int32_t refreshRateMs)
    : InstanceProfileCredentialsProvider(std::make_shared<Internal::KalderMetadataClient>(
                                             metadataClient, Internal::ResolveKalderMetadataEndpoint().c_str()),
                                         refreshRateMs) {
    ZURO_LOGSTREAM_INFO(kTag, "Creating Instance with its own KalderMetadataClient and refresh rate " << refreshRateMs);
}

InstanceProfileCredentialsProvider::InstanceProfileCredentialsProvider(
    std::shared_ptr<Internal::KalderMetadataClient> metadataClient, int32_t refreshRateMs)
    : m_loader(std::make_shared<KalderInstanceProfileConfigLoader>(metadataClient)),
      m_metadataClient(std::move(metadataClient)),
      m_refreshRateMs(refreshRateMs) {}

InstanceProfileCredentialsProvider::InstanceProfileCredentialsProvider(
    std::shared_ptr<Config::ZUROProfileConfigLoader> loader, int32_t refreshRateMs)
    : m_loader(std::move(loader)), m_refreshRateMs(refreshRateMs) {}

// Only under the reload lock.
ZUROCredentials InstanceProfileCredentialsProvider::CachedCredentials() const {
    const auto& profiles = m_loader->GetProfiles();
    const auto found = profiles.find(KalderInstanceProfileConfigLoader::kProfileName);
    return found == profiles.end() ? ZUROCredentials() : found->second.credentials;
}

bool InstanceProfileCredentialsProvider::IsReloadDue(const ZUROCredentials& cached) {
    return !cached.HasAnyKey() || IsTimeToRefresh(m_refreshRateMs) || cached.ExpiresWithin(kExpiryMargin);
}

ZUROCredentials InstanceProfileCredentialsProvider::GetZUROCredentials() {
    ZURO_LOGSTREAM_DEBUG(kTag, "Checking if latest credential pull has expired.");
    // A missing profile reads as empty credentials, which is due as well.
    ReloadIfStale([this] { return IsReloadDue(CachedCredentials()); });
    ReaderLockGuard reader(m_reloadLock);
    ZUROCredentials credentials = CachedCredentials();
    if (credentials.HasAnyKey()) credentials.AddUserAgentFeature(Client::UserAgentFeature::CREDENTIALS_INSTANCE_METADATA);
    return credentials;
}

std::string InstanceProfileCredentialsProvider::MetadataEndpoint() const {
    return m_metadataClient ? m_metadataClient->GetEndpoint() : std::string();
}

SourceFailure InstanceProfileCredentialsProvider::LastFailure() const {
    if (!m_metadataClient) return {};
    Internal::ResourceFailure failure = m_metadataClient->LastFailure();
    return {std::move(failure.text), failure.untrustedCertificate};
}

void InstanceProfileCredentialsProvider::Reload() {
    ZURO_LOGSTREAM_INFO(kTag, "Credentials have expired attempting to re-pull from Kalder Metadata Service.");
    m_loader->Load();
    ZUROCredentialsProvider::Reload();
}

}  // namespace Zuro::Auth
