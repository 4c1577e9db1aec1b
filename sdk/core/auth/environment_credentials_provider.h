#pragma once

#include "sdk/core/auth/zuro_credentials_provider.h"

#include <mutex>

namespace Zuro::Auth {

// ZURO_ACCESS_KEY_ID with ZURO_SECRET_ACCESS_KEY, ZURO_SESSION_TOKEN and ZURO_ACCOUNT_ID, read on every
// call so a changed variable is seen at once. The keys last read are kept, never answered from: as every
// other source's, they stay masked while the provider is in use, also where a refusal quotes them after the
// request that carried them is gone.
class EnvironmentZUROCredentialsProvider : public ZUROCredentialsProvider {
public:
    ZUROCredentials GetZUROCredentials() override;
    const char* SourceName() const override { return "environment"; }

private:
    std::mutex m_lastReadMutex;
    ZUROCredentials m_lastRead;
};

}  // namespace Zuro::Auth
