#include "sdk/core/auth/environment_credentials_provider.h"

#include "sdk/core/platform/environment.h"
#include "sdk/core/utils/logging/log_macros.h"

namespace Zuro::Auth {
namespace {

constexpr char kTag[] = "EnvironmentZUROCredentialsProvider";

}  // namespace

ZUROCredentials EnvironmentZUROCredentialsProvider::GetZUROCredentials() {
    ZUROCredentials credentials;
    const std::string accessKeyId = Environment::GetEnv("ZURO_ACCESS_KEY_ID");
    if (accessKeyId.empty()) return credentials;
    credentials.SetZUROAccessKeyId(accessKeyId);
    ZURO_LOGSTREAM_DEBUG(kTag, "Found credential in environment with access key id " << accessKeyId);
    std::string secret = Environment::GetEnv("ZURO_SECRET_ACCESS_KEY");
    if (!secret.empty()) {
        credentials.SetZUROSecretKey(secret);
        ScrubString(secret);
        ZURO_LOGSTREAM_DEBUG(kTag, "Found secret key");
    }
    std::string token = Environment::GetEnv("ZURO_SESSION_TOKEN");
    if (!token.empty()) {
        credentials.SetSessionToken(token);
        ScrubString(token);
        ZURO_LOGSTREAM_DEBUG(kTag, "Found sessionToken");
    }
    const std::string accountId = Environment::GetEnv("ZURO_ACCOUNT_ID");
    if (!accountId.empty()) {
        credentials.SetAccountId(accountId);
        ZURO_LOGSTREAM_DEBUG(kTag, "Found accountId");
    }
    if (credentials.HasAnyKey()) credentials.AddUserAgentFeature(Client::UserAgentFeature::CREDENTIALS_ENV_VARS);
    std::lock_guard<std::mutex> lock(m_lastReadMutex);
    m_lastRead = credentials;
    return credentials;
}

}  // namespace Zuro::Auth
