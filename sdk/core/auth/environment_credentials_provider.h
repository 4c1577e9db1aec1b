#pragma once

#include "sdk/core/auth/zuro_credentials_provider.h"

namespace Zuro::Auth {

// ZURO_ACCESS_KEY_ID with ZURO_SECRET_ACCESS_KEY, ZURO_SESSION_TOKEN and ZURO_ACCOUNT_ID, read on every
// call so a changed variable is seen at once. Nothing is cached.
class EnvironmentZUROCredentialsProvider : public ZUROCredentialsProvider {
public:
    ZUROCredentials GetZUROCredentials() override;
    const char* SourceName() const override { return "environment"; }
};

}  // namespace Zuro::Auth
