#include "sdk/core/auth/profile_config_file_credentials_provider.h"

#include "sdk/core/utils/logging/log_macros.h"

namespace Zuro::Auth {

ProfileConfigFileZUROCredentialsProvider::ProfileConfigFileZUROCredentialsProvider(const char* profileName,
                                                                                   int32_t refreshRateMs)
    : m_profileName(profileName),
      m_credentialsFileLoader(Config::GetCredentialsProfileFilename(), false),
      m_refreshRateMs(refreshRateMs) {
    ZURO_LOGSTREAM_INFO("ProfileConfigFileZUROCredentialsProvider",
                        "Setting provider to read credentials from "
                            << Config::GetCredentialsProfileFilename() << " for credentials file"
                            << " and " << Config::GetConfigProfileFilename() << " for the config file "
                            << ", for use with profile " << m_profileName);
}

ZUROCredentials ProfileConfigFileZUROCredentialsProvider::GetZUROCredentials() {
    ReloadIfStale([this] { return IsTimeToRefresh(m_refreshRateMs); });
    Utils::Threading::ReaderLockGuard reader(m_reloadLock);
    const auto& profiles = m_credentialsFileLoader.GetProfiles();
    const auto found = profiles.find(m_profileName);
    if (found == profiles.end()) return {};
    ZUROCredentials credentials = found->second.credentials;
    if (credentials.HasAnyKey()) credentials.AddUserAgentFeature(Client::UserAgentFeature::CREDENTIALS_PROFILE);
    return credentials;
}

void ProfileConfigFileZUROCredentialsProvider::Reload() {
    m_credentialsFileLoader.Load();
    ZUROCredentialsProvider::Reload();
}

}  // namespace Zuro::Auth
