/*
 * Trades a profile's cached portal access token for role credentials and serves those until they
 * expire. GetZUROCredentials hands a staleness test to ReloadIfStale; Reload gets the token
 * through GetAccessToken, checks its expiry and sends it to the portal. The token comes from the
 * bearer token provider when the profile has a session attached, otherwise from the start URL's
 * cache file. GetAccessToken also leaves the region and the expiry in members that Reload reads
 * afterwards, so it has to run before the expiry check and the client's construction.
 */
#include "sdk/core/auth/avenor_credentials_provider.h"

#include "sdk/core/client/client_configuration.h"
#include "sdk/core/client/retry/default_retry_strategy.h"
#include "sdk/core/config/avenor_credentials_client.h"
#include "sdk/core/config/profile_config_cache.h"
#include "sdk/core/utils/logging/log_macros.h"

namespace Zuro::Auth {
namespace {

constexpr char kTag[] = "AvenorCredentialsProvider";
constexpr char kDateFormat[] = "%Y-%m-%dT%H:%M:%SZ";

}  // namespace

std::shared_ptr<Client::ClientConfiguration> AvenorCredentialsProvider::DefaultConfiguration() {
    // The portal's region comes from the profile: no instance-metadata look-up for one.
    auto configuration = std::make_shared<Client::ClientConfiguration>(true, "legacy", true);
    configuration->scheme = Http::Scheme::HTTPS;
    configuration->retryStrategy = std::make_shared<Client::SpecifiedRetryableErrorsRetryStrategy>(
        std::vector<std::string>{"TooManyRequestsException"}, 3, 25);
    return configuration;
}

// Members are initialised in the order the class declares them, so m_bearerTokenProvider copies
// `configuration` before it is moved into m_configuration. With the two declarations swapped, it
// would receive an emptied pointer. A null configuration reaches it as null; DefaultConfiguration
// replaces it for the portal's calls alone.
AvenorCredentialsProvider::AvenorCredentialsProvider(const std::string& profileName,
                                                     std::shared_ptr<const Client::ClientConfiguration> configuration)
    : m_profileName(profileName),
      m_bearerTokenProvider(profileName, configuration),
      m_configuration(configuration ? std::move(configuration) : DefaultConfiguration()) {
    ZURO_LOGSTREAM_INFO(kTag, "Setting avenor credentials provider to read config from " << profileName);
}

AvenorCredentialsProvider::~AvenorCredentialsProvider() = default;

ZUROCredentials AvenorCredentialsProvider::GetZUROCredentials() {
    // Empty credentials count as stale, so a failed exchange is tried again at the next call. An
    // expiration equal to the present moment already counts as expired.
    ReloadIfStale([this] {
        return !m_credentials.HasAnyKey() || m_credentials.GetExpiration() <= Utils::DateTime::Now();
    });
    Utils::Threading::ReaderLockGuard reader(m_reloadLock);
    return m_credentials;
}

void AvenorCredentialsProvider::Reload() {
    // Cleared before anything can return, so the three getters speak of this reload and not of an
    // earlier one.
    m_refusal.clear();
    m_noAnswer.clear();
    m_unreadTokenFile.clear();
    const Config::Profile profile = Config::GetConfigProfile(m_profileName);
    std::string token = GetAccessToken(profile);
    if (token.empty()) {
        // A legacy profile's reason is already in m_unreadTokenFile, written there by
        // LoadLegacyAccessTokenFile; copying the bearer provider's text without this condition
        // would wipe it.
        if (profile.avenorSessionAttached) m_unreadTokenFile = m_bearerTokenProvider.GetUnreadTokenFile();
        ZURO_LOGSTREAM_TRACE(kTag, "Access token for Avenor not available");
        return;
    }
    if (m_tokenExpiration < Utils::DateTime::Now()) {
        ZURO_LOGSTREAM_ERROR(kTag, "Cached Token expired at " << m_tokenExpiration.ToGmtString(kDateFormat));
        ScrubString(token);
        return;
    }
    // Registered while `token` still holds its text and before the request goes out, so that a
    // refusal quoting the token can be masked. The request has its own copy, scrubbed after the
    // call.
    m_sentAccessToken = Utils::Secrets::LiveSecret(token);
    Internal::AvenorGetRoleCredentialsRequest request{profile.avenorAccountId, profile.avenorRoleName, token};
    ScrubString(token);
    // Built anew for each exchange, because the region is the one just taken from the profile.
    m_client = std::make_unique<Internal::AvenorCredentialsClient>(*m_configuration, true, m_avenorRegion);
    Internal::AvenorGetRoleCredentialsResult result = m_client->GetAvenorCredentials(request);
    ScrubString(request.accessToken);
    ZUROCredentials credentials = std::move(result.credentials);
    // An answered exchange stores its failure text even when that is empty, which is how a success
    // leaves GetRefusal at "".
    if (result.answered) {
        m_refusal = std::move(result.failure);
    } else {
        m_noAnswer = result.address + ": " + result.failure;
    }
    ZURO_LOGSTREAM_TRACE(kTag, "Successfully retrieved credentials with ZURO_ACCESS_KEY: "
                                   << credentials.GetZUROAccessKeyId());
    if (credentials.HasAnyKey()) {
        credentials.AddUserAgentFeature(profile.avenorSessionAttached ? Client::UserAgentFeature::CREDENTIALS_PORTAL
                                                                      : Client::UserAgentFeature::CREDENTIALS_PORTAL_LEGACY);
    }
    // Empty credentials are stored too; the staleness test then lets the next call ask the portal
    // again.
    m_credentials = std::move(credentials);
}

std::string AvenorCredentialsProvider::GetRefusal() {
    Utils::Threading::ReaderLockGuard reader(m_reloadLock);
    return m_refusal;
}

std::string AvenorCredentialsProvider::GetUnreadTokenFile() {
    Utils::Threading::ReaderLockGuard reader(m_reloadLock);
    return m_unreadTokenFile;
}

std::string AvenorCredentialsProvider::GetNoAnswer() {
    Utils::Threading::ReaderLockGuard reader(m_reloadLock);
    return m_noAnswer;
}

std::string AvenorCredentialsProvider::GetAccessToken(const Config::Profile& profile) {
    if (profile.avenorSessionAttached) {
        m_avenorRegion = profile.avenorSession.avenorRegion;
        ZUROBearerToken bearer = m_bearerTokenProvider.GetZUROBearerToken();
        m_tokenExpiration = bearer.expiration;
        std::string token = std::move(bearer.token);
        return token;
    }
    const std::string path = AvenorTokenCachePath(profile.avenorStartUrl);
    ZURO_LOGSTREAM_DEBUG(kTag, "Loading token from: " << path);
    m_avenorRegion = profile.avenorRegion;
    return LoadLegacyAccessTokenFile(path);
}

std::string AvenorCredentialsProvider::LoadLegacyAccessTokenFile(const std::string& path) {
    ZURO_LOGSTREAM_DEBUG(kTag, "Preparing to load token from: " << path);
    std::optional<std::string> content = ReadAvenorTokenCacheFile(path, &m_unreadTokenFile);
    if (!content) return {};
    ZURO_LOGSTREAM_DEBUG(kTag, "Reading content from token file: " << path);
    CachedAvenorToken record;
    const bool parsed = ParseCachedAvenorToken(*content, record);
    // Scrubbed before the parse result is looked at, so the failing path leaves no raw file text
    // behind either.
    ScrubString(*content);
    if (!parsed) {
        ZURO_LOGSTREAM_ERROR(kTag, "Failed to parse token file: " << path);
        return {};
    }
    // The parser leaves an absent or unparsable date at the epoch, so zero stands for "no date"
    // here.
    const bool dateParsed = record.expiresAt.Millis() != 0;
    ZURO_LOGSTREAM_TRACE(kTag, "Token expiration read: " << (dateParsed ? record.expiresAt.ToGmtString(kDateFormat) : ""));
    // An expired token with a readable date is still returned: one from 2001-01-01T00:00:00Z
    // passes here and is turned down by Reload's expiry check, which logs that date.
    if (!record.accessToken.empty() && dateParsed) {
        m_tokenExpiration = record.expiresAt;
        return record.accessToken;
    }
    ZURO_LOGSTREAM_ERROR(kTag, "The Avenor session associated with this profile has expired or is otherwise invalid. To "
                               "refresh this Avenor session run zuro avenor login with the corresponding profile.");
    ZURO_LOGSTREAM_TRACE(kTag, "Token cache file failed because "
                                   << (record.accessToken.empty() ? "AccessToken was empty " : "")
                                   << (dateParsed ? "" : "failed to parse expiration"));
    return {};
}

}  // namespace Zuro::Auth
