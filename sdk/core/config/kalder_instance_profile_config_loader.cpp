#include "sdk/core/config/kalder_instance_profile_config_loader.h"

#include "sdk/core/config/kalder_metadata_client.h"
#include "sdk/core/config/random_refresh_offset.h"
#include "sdk/core/utils/date/date_time.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "sdk/core/utils/logging/log_macros.h"

namespace Zuro::Config {
namespace {

constexpr char kTag[] = "Zuro::Config::KalderInstanceProfileConfigLoader";

}  // namespace

KalderInstanceProfileConfigLoader::KalderInstanceProfileConfigLoader(
    std::shared_ptr<Internal::KalderMetadataClient> client)
    : m_client(std::move(client)) {
    if (!m_client) {
        Internal::InitKalderMetadataClient();
        m_client = Internal::GetKalderMetadataClient();
    }
}

KalderInstanceProfileConfigLoader::KalderInstanceProfileConfigLoader(
    const Client::CredentialProviderConfiguration& settings) {
    Internal::InitKalderMetadataClient(settings);
    m_client = Internal::GetKalderMetadataClient();
}

bool KalderInstanceProfileConfigLoader::LoadInternal() {
    const int64_t now = Utils::DateTime::CurrentTimeMillis();
    if (now < m_nextAllowedCallMs) {
        ZURO_LOGSTREAM_ERROR(kTag, "Skipping VIMRA call until " << m_nextAllowedCallMs);
        return true;
    }
    m_nextAllowedCallMs = now;
    if (!m_client) {
        ZURO_LOGSTREAM_FATAL(kTag, "KalderMetadataClient is a nullptr!");
        ZURO_LOGSTREAM_FLUSH();
        return false;
    }
    std::string document = m_client->GetCredentialsWithToken();
    if (document.empty()) return false;
    const Utils::Json::JsonValue json(document);
    Auth::ScrubString(document);
    if (!json.WasParseSuccessful()) {
        ZURO_LOGSTREAM_ERROR(kTag, "Failed to parse output from KalderMetadataService.");
        return false;
    }
    const Utils::Json::JsonView view = json.View();
    const Utils::DateTime expiration(view.GetString("Expiration"), Utils::DateFormat::ISO_8601);
    if (expiration.WasParseSuccessful() && Utils::DateTime::Now() > expiration &&
        m_profiles.count(kProfileName) != 0) {
        ZURO_LOGSTREAM_ERROR(kTag, "Expiration Time of Credentials in the past, refusing to update credentials");
        m_nextAllowedCallMs = now + RandomRefreshOffsetMs();
        return true;
    }
    if (view.GetString("Code") == "InternalServiceException") {
        ZURO_LOGSTREAM_ERROR(kTag, "VIMRA call failed, refusing to update credentials");
        m_nextAllowedCallMs = now + RandomRefreshOffsetMs();
        return true;
    }
    const std::string accessKeyId = view.GetString("AccessKeyId");
    ZURO_LOGSTREAM_INFO(kTag, "Successfully pulled credentials from metadata service with access key " << accessKeyId);
    std::string secret = view.GetString("SecretAccessKey");
    std::string token = view.GetString("Token");
    Profile profile;
    profile.name = kProfileName;
    profile.region = m_client->GetInstanceRegion();
    profile.credentials = Auth::ZUROCredentials(accessKeyId, secret, token);
    Auth::ScrubString(secret);
    Auth::ScrubString(token);
    m_profiles[kProfileName] = std::move(profile);
    return true;
}

}  // namespace Zuro::Config
