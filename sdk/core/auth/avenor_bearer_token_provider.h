#pragma once

#include "sdk/core/utils/date/date_time.h"
#include "sdk/core/utils/threading/reader_writer_lock.h"

#include <memory>
#include <optional>
#include <string>

namespace Zuro::Client {
class ClientConfiguration;
}  // namespace Zuro::Client

namespace Zuro::Internal {
class AvenorCredentialsClient;
}  // namespace Zuro::Internal

namespace Zuro::Auth {

struct ZUROBearerToken {
    std::string token;
    Utils::DateTime expiration;
};

class ZUROBearerTokenProviderBase {
public:
    virtual ~ZUROBearerTokenProviderBase() = default;
    virtual ZUROBearerToken GetZUROBearerToken() = 0;
};

// The single-sign-on token cache file in memory.
struct CachedAvenorToken {
    std::string accessToken;
    Utils::DateTime expiresAt{static_cast<int64_t>(0)};
    std::string refreshToken;
    std::string clientId;
    std::string clientSecret;
    Utils::DateTime registrationExpiresAt{static_cast<int64_t>(0)};
    std::string region;
    std::string startUrl;

    ~CachedAvenorToken();
};

// The token cache file of a key (the session name, or a legacy profile's start URL): ~/.zuro/avenor/cache/
// + the SHA-1 of the key in hexadecimal + ".json".
std::string AvenorTokenCachePath(const std::string& key);
// The record of a token cache file's JSON; absent members stay empty, unparsable dates at the epoch.
bool ParseCachedAvenorToken(const std::string& json, CachedAvenorToken& record);
// A token cache file's content; none when there is no file, or (after an ERROR line naming the file and
// why) when it may not be read: a link, not a regular file, or a file another user could change. Then
// *unread, when given, says so: "token file <path> is not read: <why>" ("" otherwise).
std::optional<std::string> ReadAvenorTokenCacheFile(const std::string& path, std::string* unread = nullptr);

// The bearer token of a profile's portal session, read from its token cache file and renewed through the
// OIDC token call within ten minutes of its expiry (at most once every 30 seconds). A renewed token is
// written back into the file as read (other members kept), atomically and under a file lock; a file that
// could not be read, or a refresh that brought nothing, leaves the file as it is.
class AvenorBearerTokenProvider : public ZUROBearerTokenProviderBase {
public:
    AvenorBearerTokenProvider(const std::string& profileName,
                              std::shared_ptr<const Client::ClientConfiguration> configuration = nullptr);
    ~AvenorBearerTokenProvider() override;

    // The token, or an empty one (expiration at the epoch) when none can be provided.
    ZUROBearerToken GetZUROBearerToken() override;
    // Why the last read of the token file was refused, as ReadAvenorTokenCacheFile says it; "" when it was
    // read or there was none.
    std::string GetUnreadTokenFile();

private:
    // The file's path, or "" (logged with the action) when the profile has no session attached.
    std::string TokenFilePath(const char* action) const;
    // False when the file cannot be read or parsed; the raw content is handed out when asked for.
    bool LoadAccessTokenFile(CachedAvenorToken& record, std::string* content = nullptr) const;
    void ReloadFromDisk();
    void RefreshFromAvenor();

    std::unique_ptr<Internal::AvenorCredentialsClient> m_client;
    std::string m_profileName;
    std::shared_ptr<const Client::ClientConfiguration> m_configuration;
    ZUROBearerToken m_token;
    Utils::DateTime m_lastRefreshAttempt{static_cast<int64_t>(0)};
    mutable std::string m_unreadTokenFile;
    Utils::Threading::ReaderWriterLock m_lock;
};

}  // namespace Zuro::Auth
