#pragma once

#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/config/profile_config_loader.h"

#include <string>

namespace Zuro::Auth {

// The static keys of one profile of the shared credentials file ([name] sections), read again once the
// refresh interval has passed.
class ProfileConfigFileZUROCredentialsProvider : public ZUROCredentialsProvider {
public:
    explicit ProfileConfigFileZUROCredentialsProvider(const char* profileName, int32_t refreshRateMs = 300000);
    ZUROCredentials GetZUROCredentials() override;
    const char* SourceName() const override { return "profile files"; }
    void Reload() override;

private:
    std::string m_profileName;
    Config::ZUROConfigFileProfileConfigLoader m_credentialsFileLoader;
    int32_t m_refreshRateMs;
};

}  // namespace Zuro::Auth
