#pragma once

#include "sdk/core/config/profile_config_loader.h"

#include <cstdint>
#include <memory>

namespace Zuro::Client {
struct CredentialProviderConfiguration;
}  // namespace Zuro::Client

namespace Zuro::Internal {
class KalderMetadataClient;
}  // namespace Zuro::Internal

namespace Zuro::Config {

// The instance role's credentials document as one profile named "InstanceProfile". After a refused
// document no call is made for 5 to 10 minutes; the profile read before stays.
class KalderInstanceProfileConfigLoader : public ZUROProfileConfigLoader {
public:
    // An empty client means the process-wide one (created when there is none yet).
    explicit KalderInstanceProfileConfigLoader(std::shared_ptr<Internal::KalderMetadataClient> client = nullptr);
    explicit KalderInstanceProfileConfigLoader(const Client::CredentialProviderConfiguration& settings);

    static constexpr char kProfileName[] = "InstanceProfile";

protected:
    bool LoadInternal() override;

private:
    std::shared_ptr<Internal::KalderMetadataClient> m_client;
    int64_t m_nextAllowedCallMs = 0;
};

}  // namespace Zuro::Config
