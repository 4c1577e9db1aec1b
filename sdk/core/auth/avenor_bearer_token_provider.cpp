#include "sdk/core/auth/avenor_bearer_token_provider.h"

#include "sdk/core/auth/zuro_credentials.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/config/avenor_credentials_client.h"
#include "sdk/core/config/profile_config_cache.h"
#include "runtime/wrapper/secret_file.h"
#include "sdk/core/utils/hashing_utils.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "sdk/core/utils/logging/log_macros.h"

namespace Zuro::Auth {
namespace {

constexpr char kTag[] = "AvenorBearerTokenProvider";
constexpr char kDateFormat[] = "%Y-%m-%dT%H:%M:%SZ";
constexpr std::chrono::milliseconds kRefreshWindow(600000);
constexpr std::chrono::milliseconds kRefreshAttemptSpacing(30000);

using Utils::Threading::ReaderLockGuard;
using Utils::Threading::WriterLockGuard;

}  // namespace

CachedAvenorToken::~CachedAvenorToken() {
    ScrubString(accessToken);
    ScrubString(refreshToken);
    ScrubString(clientSecret);
}

std::string AvenorTokenCachePath(const std::string& key) {
    return Config::GetCredentialsProfileDirectory() + "/avenor/cache/" +
           Utils::HashingUtils::HexEncode(Utils::HashingUtils::CalculateSHA1(key)) + ".json";
}

bool ParseCachedAvenorToken(const std::string& text, CachedAvenorToken& record) {
    const Utils::Json::JsonValue json(text);
    if (!json.WasParseSuccessful()) return false;
    const Utils::Json::JsonView view = json.View();
    const auto date = [&view](const char* key) {
        const Utils::DateTime parsed(view.GetString(key), Utils::DateFormat::ISO_8601);
        return parsed.WasParseSuccessful() ? parsed : Utils::DateTime(static_cast<int64_t>(0));
    };
    record.accessToken = view.GetString("accessToken");
    record.expiresAt = date("expiresAt");
    record.refreshToken = view.GetString("refreshToken");
    record.clientId = view.GetString("clientId");
    record.clientSecret = view.GetString("clientSecret");
    record.registrationExpiresAt = date("registrationExpiresAt");
    record.region = view.GetString("region");
    record.startUrl = view.GetString("startUrl");
    return true;
}

std::optional<std::string> ReadAvenorTokenCacheFile(const std::string& path, std::string* unread) {
    compat::fs::SignInFileText file = Crt::FileSystem::ReadSecretFile(path);
    if (unread != nullptr) unread->clear();
    if (file.text) return std::move(file.text);
    if (file.refusal.empty()) {
        ZURO_LOGSTREAM_INFO(kTag, "Unable to open token file on path: " << path);
        return std::nullopt;
    }
    const std::string said = "token file " + path + " is not read: " + file.refusal;
    ZURO_LOGSTREAM_ERROR(kTag, "The " << said);
    if (unread != nullptr) *unread = said;
    return std::nullopt;
}

AvenorBearerTokenProvider::AvenorBearerTokenProvider(const std::string& profileName,
                                                     std::shared_ptr<const Client::ClientConfiguration> configuration)
    : m_profileName(profileName),
      // The OIDC service's region comes from the token file: no instance-metadata look-up for one.
      m_configuration(configuration ? std::move(configuration)
                                    : std::make_shared<Client::ClientConfiguration>(true, "legacy", true)),
      m_token{std::string(), Utils::DateTime::FromEpochSeconds(UINT64_MAX)} {
    ZURO_LOGSTREAM_INFO(kTag, "Setting avenor bearerToken provider to read config from " << profileName);
}

AvenorBearerTokenProvider::~AvenorBearerTokenProvider() {
    ScrubString(m_token.token);
}

std::string AvenorBearerTokenProvider::GetUnreadTokenFile() {
    ReaderLockGuard reader(m_lock);
    return m_unreadTokenFile;
}

ZUROBearerToken AvenorBearerTokenProvider::GetZUROBearerToken() {
    m_lock.LockReader();
    bool writer = false;
    const auto upgrade = [&] {
        m_lock.UnlockReader();
        m_lock.LockWriter();
        writer = true;
    };
    if (m_token.token.empty()) {
        upgrade();
        ReloadFromDisk();
    }
    const Utils::DateTime now = Utils::DateTime::Now();
    if (!m_token.token.empty() && now >= m_token.expiration - kRefreshWindow &&
        now - m_lastRefreshAttempt > kRefreshAttemptSpacing) {
        if (!writer) upgrade();
        m_lastRefreshAttempt = now;
        RefreshFromAvenor();
    }
    ZUROBearerToken result;
    if (!m_token.token.empty() && Utils::DateTime::Now() < m_token.expiration) {
        result = m_token;
    } else {
        ZURO_LOGSTREAM_ERROR(kTag, "AvenorBearerTokenProvider is unable to provide a token");
        result.expiration = Utils::DateTime(static_cast<int64_t>(0));
    }
    if (writer) {
        m_lock.UnlockWriter();
    } else {
        m_lock.UnlockReader();
    }
    return result;
}

std::string AvenorBearerTokenProvider::TokenFilePath(const char* action) const {
    const Config::Profile profile = Config::GetConfigProfile(m_profileName);
    if (!profile.avenorSessionAttached) {
        ZURO_LOGSTREAM_ERROR(kTag, "AvenorBearerTokenProvider set to use a profile "
                                       << m_profileName << " without a avenor_session. Unable to " << action
                                       << " a cached token.");
        return {};
    }
    return AvenorTokenCachePath(profile.avenorSession.name);
}

bool AvenorBearerTokenProvider::LoadAccessTokenFile(CachedAvenorToken& record, std::string* content) const {
    const std::string path = TokenFilePath("load");
    if (path.empty()) return false;
    ZURO_LOGSTREAM_DEBUG(kTag, "Preparing to load token from: " << path);
    std::optional<std::string> read = ReadAvenorTokenCacheFile(path, &m_unreadTokenFile);
    if (!read) return false;
    ZURO_LOGSTREAM_DEBUG(kTag, "Reading content from token file: " << path);
    const bool parsed = ParseCachedAvenorToken(*read, record);
    if (content != nullptr) content->swap(*read);
    ScrubString(*read);
    if (!parsed) ZURO_LOGSTREAM_ERROR(kTag, "Failed to parse token file: " << path);
    return parsed;
}

void AvenorBearerTokenProvider::ReloadFromDisk() {
    CachedAvenorToken record;
    LoadAccessTokenFile(record);
    if (record.accessToken.empty()) {
        ZURO_LOGSTREAM_TRACE(kTag, "Access token for Avenor not available");
        return;
    }
    m_token.token = record.accessToken;
    m_token.expiration = record.expiresAt;
    if (m_token.expiration < Utils::DateTime::Now()) {
        ZURO_LOGSTREAM_ERROR(kTag, "Cached Token is already expired at " << m_token.expiration.ToGmtString(kDateFormat));
    }
}

void AvenorBearerTokenProvider::RefreshFromAvenor() {
    const std::string path = TokenFilePath("write");
    if (path.empty()) return;
    // Other processes refresh the same file: read, renew and write back under one lock.
    const Crt::FileSystem::ScopedFileLock fileLock(path);
    if (!fileLock.Locked()) ZURO_LOGSTREAM_ERROR(kTag, "The token is not refreshed: " << fileLock.Refusal());
    CachedAvenorToken record;
    std::string original;
    if (!fileLock.Locked() || !LoadAccessTokenFile(record, &original)) {
        // Writing back what could not be read would replace the refresh token and client secret with
        // nothing.
        ZURO_LOGSTREAM_ERROR(kTag, "The token file could not be read; it is left as it is and the token is not "
                                   "refreshed");
        return;
    }
    if (!m_client) {
        m_client = std::make_unique<Internal::AvenorCredentialsClient>(*m_configuration, true, record.region);
    }
    Internal::AvenorTokenRequest request{record.clientId, record.clientSecret, "refresh_token", record.refreshToken};
    const Internal::AvenorTokenResult result = m_client->RequestToken(request);
    ScrubString(request.clientSecret);
    ScrubString(request.refreshToken);
    if (result.accessToken.empty()) return;  // nothing new: the file keeps what it holds
    record.accessToken = result.accessToken;
    record.expiresAt = Utils::DateTime::Now() + std::chrono::milliseconds(result.expiresIn * 1000);
    if (!result.refreshToken.empty()) record.refreshToken = result.refreshToken;
    ZURO_LOGSTREAM_DEBUG(kTag, "Preparing to write token to: " << path);
    ZURO_LOGSTREAM_DEBUG(kTag, "Writing content to token file: " << path);
    // Members this provider does not know stay in the file as they were.
    Utils::Json::JsonValue json(original);
    ScrubString(original);
    json.WithString("accessToken", record.accessToken);
    json.WithString("expiresAt", record.expiresAt.ToGmtString(kDateFormat));
    if (!record.refreshToken.empty()) json.WithString("refreshToken", record.refreshToken);
    std::string content = json.View().WriteReadable();
    std::string why;
    const bool written = Crt::FileSystem::WriteSecretFileAtomically(path, content, &why);
    ScrubString(content);
    // The refreshed token holds for this process whether or not the file takes it.
    if (!written) ZURO_LOGSTREAM_WARN(kTag, "The refreshed token is used but not written to the token file: " << why);
    m_token.token = record.accessToken;
    m_token.expiration = record.expiresAt;
}

}  // namespace Zuro::Auth
