#pragma once

#include "sdk/core/auth/avenor_bearer_token_provider.h"
#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/utils/secrets/live_secrets.h"

#include <memory>
#include <string>

namespace Zuro::Client {
class ClientConfiguration;
}  // namespace Zuro::Client

namespace Zuro::Config {
struct Profile;
}  // namespace Zuro::Config

namespace Zuro::Internal {
class AvenorCredentialsClient;
}  // namespace Zuro::Internal

namespace Zuro::Auth {

// Role credentials from the single-sign-on portal for a profile of the configuration file: with an
// avenor-session, through the session's renewable bearer token; otherwise (legacy profiles) through the
// token cache file of the profile's start URL. Served until they expire.
class AvenorCredentialsProvider : public ZUROCredentialsProvider {
public:
    // The portal's calls, and the renewals of the session's bearer token, go out as `configuration` says;
    // without one, as DefaultConfiguration says (the bearer token's renewals as their own default).
    explicit AvenorCredentialsProvider(const std::string& profileName,
                                       std::shared_ptr<const Client::ClientConfiguration> configuration = nullptr);
    // HTTPS, the region from the profile (no instance-metadata look-up), throttled calls tried again.
    static std::shared_ptr<Client::ClientConfiguration> DefaultConfiguration();
    ~AvenorCredentialsProvider() override;
    ZUROCredentials GetZUROCredentials() override;
    const char* SourceName() const override { return "portal"; }
    void Reload() override;
    // How the portal refused the last exchange of a token for credentials, in its own words; "" when the last
    // exchange succeeded, got no answer or none was made. Lets a caller tell the user why the portal gave nothing.
    std::string GetRefusal();
    // When the last exchange got no answer (nothing listening, a time-out, a TLS refusal): "<the portal's
    // address>: <the HTTP client's account>"; "" otherwise. Nothing answered is no refusal of the portal's.
    std::string GetNoAnswer();
    // When the session's token file was refused (a link, not a regular file, one another user could change):
    // "token file <path> is not read: <why>"; "" otherwise.
    std::string GetUnreadTokenFile();

private:
    std::string GetAccessToken(const Config::Profile& profile);
    std::string LoadLegacyAccessTokenFile(const std::string& path);

    std::unique_ptr<Internal::AvenorCredentialsClient> m_client;
    ZUROCredentials m_credentials;
    // The access token the last exchange sent, masked wherever the portal's refusal or a log line quotes it.
    Utils::Secrets::LiveSecret m_sentAccessToken;
    std::string m_refusal;
    std::string m_noAnswer;
    std::string m_unreadTokenFile;
    std::string m_profileName;
    std::string m_avenorRegion;
    Utils::DateTime m_tokenExpiration{static_cast<int64_t>(0)};
    AvenorBearerTokenProvider m_bearerTokenProvider;
    std::shared_ptr<const Client::ClientConfiguration> m_configuration;
};

}  // namespace Zuro::Auth
