#include "src/lib/auth/profile_credentials_provider.h"

#include "sdk/clients/tokara/tokara_client.h"
#include "sdk/clients/tokara/tokara_requests.h"
#include "sdk/clients/tokara/tokara_results.h"
#include "sdk/core/auth/environment_credentials_provider.h"
#include "sdk/core/auth/general_http_credentials_provider.h"
#include "sdk/core/auth/instance_profile_credentials_provider.h"
#include "sdk/core/auth/process_credentials_provider.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/config/profile_config_loader.h"
#include "sdk/core/platform/environment.h"
#include "sdk/core/utils/date/date_time.h"
#include "src/lib/auth/base/authentication_type.h"
#include "src/lib/auth/base/credentials_provider.h"
#include "src/lib/auth/base/login_timeout.h"
#include "src/lib/auth/base/provider_text.h"
#include "src/lib/auth/base/token_service.h"
#include "src/lib/auth/credential_client_trust.h"
#include "src/lib/auth/credentials_provider_factory.h"
#include "src/lib/auth/no_credentials_refusal.h"
#include "src/lib/connection_settings/connection_keys.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

#include <initializer_list>

namespace {

using KeyList = std::initializer_list<const char*>;

constexpr int32_t kRefreshIntervalMs = 300000;
constexpr std::size_t kMaxChainedProfiles = 100;

// The keys a plug-in of each type takes from the profile, in the order they are copied.
constexpr KeyList kAdfsPluginKeys = {
    "preferred_role", "duration",     "idp_host",       "idp_port", "LoginToRP", "UID", "PWD",
    "UseProxyForIdP", "SSL_Insecure", "LochmereEnabled"};
constexpr KeyList kAzureAdPluginKeys = {
    "preferred_role", "duration",     "idp_tenant",     "client_id", "client_secret", "UID", "PWD",
    "UseProxyForIdP", "SSL_Insecure", "LochmereEnabled"};
constexpr KeyList kJwtPluginKeys = {"preferred_role", "duration", "web_identity_token", "role_session_name"};
constexpr KeyList kOktaPluginKeys = {"preferred_role",
                                     "duration",
                                     "idp_host",
                                     "idp_port",
                                     "app_id",
                                     "app_name",
                                     "UID",
                                     "PWD",
                                     "okta_mfa_wait_time",
                                     "okta_mfa_type",
                                     "okta_mfa_phone_number",
                                     "UseProxyForIdP",
                                     "SSL_Insecure",
                                     "LochmereEnabled",
                                     "okta_cache"};
constexpr KeyList kPingPluginKeys = {"preferred_role", "duration", "idp_host", "idp_port",       "partner_spid",
                                     "ping_uri_param", "UID",      "PWD",      "UseProxyForIdP", "SSL_Insecure",
                                     "LochmereEnabled"};
constexpr KeyList kBrowserAzureAdPluginKeys = {"preferred_role", "duration",        "idp_tenant",
                                               "client_id",      "timeout",         "UseProxyForIdP",
                                               "SSL_Insecure",   "LochmereEnabled", "browser_azure_cache"};
constexpr KeyList kBrowserSamlPluginKeys = {"preferred_role", "duration", "login_url",
                                            "listen_port",    "timeout",  "LochmereEnabled"};
constexpr KeyList kBrowserAvenorOidcPluginKeys = {
    "avenor_oidc_start_url", "avenor_oidc_region", "avenor_oidc_timeout", "avenor_oidc_account_id",
    "avenor_oidc_role_name", "avenor_oidc_scopes", "listen_port",         "avenor_oidc_cache"};
constexpr KeyList kExternalCredentialsPluginKeys = {"preferred_role", "ExecutablePath", "ArgumentList"};

KeyList PluginKeysOf(AuthenticationType type) {
    switch (type) {
        case AuthenticationType::kAdfs: return kAdfsPluginKeys;
        case AuthenticationType::kAzureAd: return kAzureAdPluginKeys;
        case AuthenticationType::kJwt: return kJwtPluginKeys;
        case AuthenticationType::kOkta: return kOktaPluginKeys;
        case AuthenticationType::kPing: return kPingPluginKeys;
        case AuthenticationType::kBrowserAzureAd: return kBrowserAzureAdPluginKeys;
        case AuthenticationType::kBrowserSaml: return kBrowserSamlPluginKeys;
        case AuthenticationType::kBrowserAvenorOidc: return kBrowserAvenorOidcPluginKeys;
        case AuthenticationType::kExternalCredentials: return kExternalCredentialsPluginKeys;
        default: return {};
    }
}

bool CanBePlugin(AuthenticationType type) {
    switch (type) {
        case AuthenticationType::kWardixCredentials:
        case AuthenticationType::kDefaultCredentials:
        case AuthenticationType::kWardixProfile:
        case AuthenticationType::kInstanceProfile: return false;
        default: return true;
    }
}

// The provider of a credential_source value, its requests trusting what the connection trusts; none for a
// value of no source.
std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> CredentialSourceProvider(const std::string& source,
                                                                             const ConnectionSettings& settings) {
    if (source == "KalderInstanceMetadata") return InstanceProfileProviderFor(settings, kRefreshIntervalMs);
    if (source == "Environment") return std::make_shared<Zuro::Auth::EnvironmentZUROCredentialsProvider>();
    if (source == "CorvanContainer") {
        const auto configuration = CredentialClientConfiguration(settings);
        return std::make_shared<Zuro::Auth::GeneralHTTPCredentialsProvider>(
            Zuro::Environment::GetEnv("ZURO_CONTAINER_CREDENTIALS_RELATIVE_URI"),
            Zuro::Environment::GetEnv("ZURO_CONTAINER_CREDENTIALS_FULL_URI"), "", "", kRefreshIntervalMs,
            Zuro::Auth::CheckGeneralHTTPProviderSettings, configuration ? &*configuration : nullptr);
    }
    return nullptr;
}

// Who found no keys, in a refusal: the connection's profile, or the source_profile another profile named.
std::string ProfileFinderText(const std::string& profile_name, const std::string& named_by) {
    if (named_by.empty()) return "profile \"" + profile_name + "\"";
    return "the source_profile \"" + profile_name + "\" of profile \"" + named_by + "\"";
}

// What a profile that came to its static keys lacks, by key name (never a value).
std::string MissingKeysText(const ZuroProfileConfig& profile) {
    if (!profile.credentials.GetZUROAccessKeyId().empty()) return "it has no zuro_secret_access_key";
    if (!profile.GetValue("zuro_secret_access_key").empty()) return "it has no zuro_access_key_id";
    return "it has no keys (zuro_access_key_id, zuro_secret_access_key), no credential_process and no role_qrid "
           "with a source_profile or credential_source";
}

std::string ProfileSetting(const ConnectionSettings& settings) {
    const auto lock = settings.Lock();
    return settings.GetAsStringNoLock("ZuroProfile");
}

}  // namespace

ProfileCredentialsProvider::ProfileCredentialsProvider(const ConnectionSettings& settings)
    : Zuro::Auth::ProfileConfigFileZUROCredentialsProvider(ProfileSetting(settings).c_str(), kRefreshIntervalMs) {
    LOG_INFO("ProfileCredentialsProvider", "[Wardix Profile] Setting up ZURO profile-based authentication");
    settings_.Merge(settings);
    profile_name_ = ProfileSetting(settings);
    if (profile_name_.empty()) profile_name_ = "default";
    LOG_DEBUG("ProfileCredentialsProvider",
              lumara::log_part::Concat("[Wardix Profile] Using ZURO profile: ", profile_name_));
    config_loader_ = std::make_shared<ZuroProfileConfigFileLoader>(Zuro::Config::GetConfigProfileFilename(), false);
    credentials_loader_ =
        std::make_shared<ZuroProfileConfigFileLoader>(Zuro::Config::GetCredentialsProfileFilename(), false);
    LOG_DEBUG("ProfileCredentialsProvider", "[Wardix Profile] Profile credentials provider initialized successfully");
}

Zuro::Auth::ZUROCredentials ProfileCredentialsProvider::GetZUROCredentials() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (CredentialsProvider::IsCredentialEmpty(credentials_) ||
        CredentialsProvider::IsCredentialExpiringSoon(credentials_)) {
        LOG_DEBUG("GetZUROCredentials", "[Wardix Profile] Refreshing ZURO credentials from profile");
        visited_.clear();
        held_.Release();
        held_.Hold(credentials_);
        credentials_ = EndingAtLoginTimeout("the sign-in with profile \"" + profile_name_ + "\"",
                                            [this] { return GetZUROCredentialsWithProfile(profile_name_); });
        held_.Hold(credentials_);
        LOG_DEBUG("GetZUROCredentials", "[Wardix Profile] Successfully obtained ZURO credentials from profile");
    } else {
        LOG_DEBUG("GetZUROCredentials", "[Wardix Profile] Using existing valid ZURO credentials");
    }
    return credentials_;
}

Zuro::Auth::ZUROCredentials ProfileCredentialsProvider::GetZUROCredentialsWithProfile(const std::string& profile_name,
                                                                                      const std::string& named_by) {
    LOG_DEBUG("GetZUROCredentialsWithProfile",
              lumara::log_part::Concat("[Wardix Profile] Getting ZURO credentials for profile: ", profile_name));
    const ZuroProfileConfig profile = LoadProfile(profile_name);
    const std::string plugin_name = profile.GetValue("plugin_name");
    LOG_TRACE("GetZUROCredentialsWithProfile",
              lumara::log_part::Concat("[Wardix Profile] Profile analysis - name: ", profile_name,
                                       ", plugin: ", plugin_name, ", role: ", profile.roleQrid));
    if (!plugin_name.empty()) return SignInWithPlugin(plugin_name, profile);

    const std::string credential_source = profile.GetValue("credential_source");
    if (!profile.roleQrid.empty() && !credential_source.empty()) {
        LOG_DEBUG("GetZUROCredentialsWithProfile",
                  lumara::log_part::Concat("[Wardix Profile] Using credential_source: ", credential_source));
        const auto source = CredentialSourceProvider(credential_source, settings_);
        if (!source) {
            LOG_ERROR("GetZUROCredentialsWithProfile",
                      lumara::log_part::Concat("[Wardix Profile] Unsupported credential_source: ", credential_source));
            ThrowSqlException("Unsupported credential_source: " + credential_source, "HY000");
        }
        const Zuro::Auth::ZUROCredentials source_credentials = source->GetZUROCredentials();
        // Without a key the role assumption would go out unsigned and be refused without a reason.
        if (!source_credentials.IsUsable()) {
            std::string cause = UnusableTrustedCerts(settings_);
            if (cause.empty()) cause = UntrustedCertificateCause({source}, TrustedCertificatesText(settings_));
            ThrowNoCredentialsFound(
                "the credential_source " + credential_source + " of profile \"" + profile_name + "\"", {source},
                CredentialSourceSettingNote(*source), "HY000", cause);
        }
        return AssumeRole(profile.roleQrid, source_credentials, profile.externalId);
    }
    if (!profile.roleQrid.empty() && !profile.sourceProfile.empty()) {
        LOG_DEBUG("GetZUROCredentialsWithProfile",
                  lumara::log_part::Concat("[Wardix Profile] Using source_profile: ", profile.sourceProfile));
        const Zuro::Auth::ZUROCredentials source = GetZUROCredentialsWithProfile(profile.sourceProfile, profile_name);
        // As for a credential_source: a role assumption without a key fails without a reason.
        if (!source.IsUsable()) {
            ThrowNoCredentialsFound(ProfileFinderText(profile.sourceProfile, profile_name),
                                    std::vector<std::string>{SharedFilesProfileText(profile.sourceProfile)}, "",
                                    "HY000");
        }
        return AssumeRole(profile.roleQrid, source, profile.externalId);
    }
    if (!profile.credentialProcess.empty()) {
        LOG_DEBUG("GetZUROCredentialsWithProfile", "[Wardix Profile] Using credential process authentication");
        Zuro::Auth::ZUROCredentials credentials = Zuro::Auth::GetCredentialsFromProcess(profile.credentialProcess);
        // A process that fails gives no keys; signing with empty keys would only hide the failure.
        if (CredentialsProvider::IsCredentialEmpty(credentials)) {
            const std::string message = "The credential process of profile " + profile_name +
                                        " gave no credentials (it failed, timed out or printed no keys).";
            LOG_ERROR("GetZUROCredentialsWithProfile", lumara::log_part::Concat("[Wardix Profile] ", message));
            ThrowSqlException(message, "HY000");
        }
        return credentials;
    }
    LOG_DEBUG("GetZUROCredentialsWithProfile", "[Wardix Profile] Using static credentials from profile");
    // Without both keys the queries would go out unsigned and meet a refusal that names no cause. The keys may be
    // in a file refused (the profile's settings in the other), or the profile has none.
    if (!profile.credentials.IsUsable()) {
        std::string cause = RefusedSharedFiles();
        if (cause.empty()) cause = MissingKeysText(profile);
        ThrowNoCredentialsFound(ProfileFinderText(profile_name, named_by),
                                std::vector<std::string>{SharedFilesProfileText(profile_name)}, "", "HY000", cause);
    }
    return profile.credentials;
}

ZuroProfileConfig ProfileCredentialsProvider::LoadProfile(const std::string& profile_name) {
    LOG_DEBUG("LoadProfile",
              lumara::log_part::Concat("[Wardix Profile] Loading ZURO profile configuration: ", profile_name));
    if (visited_.count(profile_name) != 0) {
        LOG_ERROR("LoadProfile", lumara::log_part::Concat(
                                     "[Wardix Profile] Chained profiles loop detected for profile: ", profile_name));
        ThrowSqlException("Chained profiles loop, please update profile settings.", "HY000");
    }
    if (visited_.size() > kMaxChainedProfiles) {
        LOG_ERROR("LoadProfile", "[Wardix Profile] Maximum chained profiles limit exceeded");
        ThrowSqlException("Maximum chained profiles reached, please update profile settings.", "HY000");
    }
    visited_.insert(profile_name);
    for (const auto& loader : {credentials_loader_, config_loader_}) {
        if (loader->GetProfiles().empty()) loader->Reload();
        const auto found = loader->GetProfiles().find(profile_name);
        if (found == loader->GetProfiles().end()) continue;
        LOG_INFO("LoadProfile", lumara::log_part::Concat(
                                    "[Wardix Profile] Successfully loaded ZURO profile configuration: ", profile_name));
        return found->second;
    }
    // A file refused may be the one that holds the profile: it is named, with why.
    const std::string refused = RefusedSharedFiles();
    LOG_ERROR("LoadProfile", lumara::log_part::Concat("[Wardix Profile] ZURO profile not found: ", profile_name));
    ThrowSqlException("No ZURO profile found: " + profile_name + (refused.empty() ? "" : "; " + refused), "HY000");
}

std::string ProfileCredentialsProvider::RefusedSharedFiles() const {
    std::string refused;
    for (const auto& loader : {config_loader_, credentials_loader_}) {
        if (loader->Refusal().empty()) continue;
        refused += (refused.empty() ? "" : "; ") + UnreadSharedFileText(loader->FileName(), loader->Refusal());
    }
    return refused;
}

Zuro::Auth::ZUROCredentials ProfileCredentialsProvider::AssumeRole(const std::string& role,
                                                                   const Zuro::Auth::ZUROCredentials& source,
                                                                   const std::string& external_id) {
    LOG_TRACE("AssumeRole", lumara::log_part::Concat("[Wardix Profile] Assuming Wardix role: ", role));
    // The token service's refusal may quote the keys the request was signed with (the session token travels
    // as a header).
    held_.Hold(source);
    const Zuro::Tokara::TokaraClient client(std::make_shared<Zuro::Auth::SimpleZUROCredentialsProvider>(source),
                                            BuildTokenServiceConfiguration(settings_));
    Zuro::Tokara::Model::AssumeRoleRequest request;
    request.SetRoleQrid(role);
    request.SetRoleSessionName("LumaraOdbcDriver-" + std::to_string(Zuro::Utils::DateTime::Now().Millis()));
    if (!external_id.empty()) {
        LOG_DEBUG("AssumeRole", "[Wardix Profile] Setting ExternalId for AssumeRole request");
        request.SetExternalId(external_id);
    }
    const Zuro::Tokara::AssumeRoleOutcome outcome = client.AssumeRole(request);
    if (!outcome.IsSuccess()) {
        // The token service may quote what it refused; a failure with no answer has no exception name.
        const std::string& name = outcome.GetError().GetExceptionName();
        const std::string message =
            (name.empty() ? "" : name + ": ") +
            TokenServiceMessage(outcome.GetError(), ConnectionSecrets(settings_));
        LOG_ERROR("AssumeRole", lumara::log_part::Concat("[Wardix Profile] Failed to assume role: ", message));
        ThrowSqlException(message, "HY000");
    }
    if (const char* lack = MissingCredentials(outcome.GetResult())) {
        const std::string message = std::string("Failed to assume role: the answer ") + lack;
        LOG_ERROR("AssumeRole", lumara::log_part::Concat("[Wardix Profile] ", message));
        ThrowSqlException(message, "HY000");
    }
    LOG_DEBUG("AssumeRole", "[Wardix Profile] Successfully assumed Wardix role and obtained credentials");
    return ToZuroCredentials(outcome.GetResult().GetCredentials());
}

Zuro::Auth::ZUROCredentials ProfileCredentialsProvider::SignInWithPlugin(const std::string& plugin_name,
                                                                         const ZuroProfileConfig& profile) {
    const std::optional<AuthenticationType> type = StringToAuthenticationType(plugin_name);
    if (!type || !CanBePlugin(*type)) {
        LOG_ERROR("GetZUROCredentialsWithProfile",
                  lumara::log_part::Concat("[Wardix Profile] Invalid plugin name: ", plugin_name));
        ThrowSqlException("Plugin name is not found.", "HY000");
    }
    const KeyList keys = PluginKeysOf(*type);
    if (keys.size() == 0) ThrowSqlException("Plugin name is not found.", "HY000");
    LOG_DEBUG("GetZUROCredentialsWithProfile",
              lumara::log_part::Concat("[Wardix Profile] Using plugin-based authentication: ", plugin_name));
    settings_.Set("AuthenticationType", plugin_name);
    for (const char* key : keys) {
        // A key the profile does not give keeps the connection's own value (a UID from the connection
        // string stays).
        const auto found = profile.pairs.find(key);
        if (found == profile.pairs.end()) continue;
        LOG_TRACE("SetConnectionParametersFromProfile", "Setting parameter", key, "to",
                  IsSensitiveKey(key) ? std::string(kMaskedValue) : found->second);
        settings_.Set(key, found->second);
    }
    return BuildCredentialProvider(settings_)->GetZUROCredentials();
}
