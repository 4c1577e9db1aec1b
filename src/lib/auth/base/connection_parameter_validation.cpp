#include "src/lib/auth/base/connection_parameter_validation.h"

#include "src/lib/auth/base/authentication_type.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/connection_settings/settings_validation.h"
#include "src/lib/connection_settings/value_parsers.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

#include <array>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace {

using KeyList = std::initializer_list<const char*>;

constexpr const char* kMissingPrefix = "Required connection parameter is missing: ";
constexpr const char* kPollMultiplierKey = "QueryExecutionPollingIntervalMultiplier";

constexpr KeyList kBasicKeys = {"ZuroRegion"};
constexpr KeyList kWardixKeys = {"UID", "PWD"};
constexpr KeyList kAdfsKeys = {"idp_host", "idp_port"};
constexpr KeyList kAzureAdKeys = {"UID", "PWD", "idp_tenant", "client_id", "client_secret"};
constexpr KeyList kJwtKeys = {"preferred_role", "role_session_name"};
constexpr KeyList kJwtTipKeys = {"web_identity_token", "ApplicationRoleQrid", "WorkgroupQrid", "role_session_name"};
constexpr KeyList kBrowserOidcTipKeys = {"client_id", "IdpWellKnownConfigurationUrl", "ApplicationRoleQrid",
                                         "WorkgroupQrid", "role_session_name"};
constexpr KeyList kOktaKeys = {"UID", "PWD", "idp_host", "idp_port", "app_id", "app_name"};
constexpr KeyList kPingKeys = {"idp_host", "idp_port", "partner_spid", "UID", "PWD"};
constexpr KeyList kLorvikWardixKeys = {"LorvikDomainId", "LorvikDomainRegion", "LorvikProjectId"};
constexpr KeyList kLorvikBrowserHubraKeys = {"avenor_oidc_start_url", "avenor_oidc_region", "LorvikDomainId",
                                             "LorvikDomainRegion", "LorvikProjectId"};
constexpr KeyList kBrowserAzureAdKeys = {"idp_tenant", "client_id"};
constexpr KeyList kBrowserSamlKeys = {"login_url"};
constexpr KeyList kBrowserAvenorOidcKeys = {"avenor_oidc_region", "avenor_oidc_start_url", "avenor_oidc_account_id",
                                            "avenor_oidc_role_name"};
constexpr KeyList kExternalCredentialKeys = {"ExecutablePath"};
constexpr KeyList kBrowseFallbackKeys = {"PWD", "UID"};
constexpr KeyList kBrowseOptionalKeys = {"AccessRoleQrid",
                                         "AuthenticationType",
                                         "ZuroProfile",
                                         "Catalog",
                                         "CustomerHubraApplicationQrid",
                                         "duration",
                                         "IdpResponseTimeout",
                                         "LochmereEnabled",
                                         "listen_port",
                                         "NonProxyHost",
                                         "ProxyPWD",
                                         "ProxyUID",
                                         "QueryExternalCatalogs",
                                         "ResultFetcher",
                                         "role_session_name",
                                         "RowsToFetchPerBlock",
                                         "StrovaOutputEncKEMRAKey",
                                         "StrovaOutputEncOption",
                                         "StrovaOutputLocation",
                                         "StrovaResultBlockSize",
                                         "Schema",
                                         "Scope",
                                         "SessionToken",
                                         "UseProxy",
                                         "UseProxyForIdP",
                                         "UseSingleCatalogAndSchema",
                                         "Workgroup"};
constexpr KeyList kEndpointOverrideKeys = {
    "EndpointOverride",         "StreamingEndpointOverride",  "TokaraEndpointOverride",
    "LochmereEndpointOverride", "LedraEndpointOverride",      "StrovaEndpointOverride",
    "AvenorEndpointOverride",   "AvenorOIDCEndpointOverride", "AvenorAdminEndpointOverride",
    "LorvikEndpointOverride"};

bool IsUnset(const ConnectionSettings& settings, const char* key) {
    auto lock = settings.Lock();
    return settings.IsUnsetNoLock(key);
}

std::optional<std::string> IsParameterMissing(const ConnectionSettings& settings, KeyList keys) {
    for (const char* key : keys) {
        if (IsUnset(settings, key)) {
            LOG_TRACE("IsParameterMissing", "Required parameter is missing:", key);
            return std::string(kMissingPrefix) + key;
        }
    }
    return std::nullopt;
}

// The keys a connect of the type needs beyond the region; empty for the types whose providers check their
// own keys when they are built.
KeyList RequiredKeysOf(AuthenticationType type) {
    switch (type) {
        case AuthenticationType::kWardixCredentials: return kWardixKeys;
        case AuthenticationType::kAdfs: return kAdfsKeys;
        case AuthenticationType::kAzureAd: return kAzureAdKeys;
        case AuthenticationType::kJwt: return kJwtKeys;
        case AuthenticationType::kJwtTip: return kJwtTipKeys;
        case AuthenticationType::kBrowserOidcTip: return kBrowserOidcTipKeys;
        case AuthenticationType::kOkta: return kOktaKeys;
        case AuthenticationType::kPing: return kPingKeys;
        case AuthenticationType::kLorvikWardix: return kLorvikWardixKeys;
        case AuthenticationType::kLorvikBrowserHubra: return kLorvikBrowserHubraKeys;
        default: return {};
    }
}

// Every key the type's provider needs; the browser and external types check theirs only when their
// providers are built, so a connect does not prompt for them.
KeyList ProviderKeysOf(AuthenticationType type) {
    switch (type) {
        case AuthenticationType::kBrowserAzureAd: return kBrowserAzureAdKeys;
        case AuthenticationType::kBrowserSaml: return kBrowserSamlKeys;
        case AuthenticationType::kBrowserAvenorOidc: return kBrowserAvenorOidcKeys;
        case AuthenticationType::kExternalCredentials: return kExternalCredentialKeys;
        default: return RequiredKeysOf(type);
    }
}

// The type-specific keys of the browse answer. Wardix Credentials lists the password first, as the prompt
// has always shown them; JWT_TIP lists its keys like every other type that prompts for them.
KeyList BrowseKeysOf(AuthenticationType type) {
    if (type == AuthenticationType::kWardixCredentials) return kBrowseFallbackKeys;
    return RequiredKeysOf(type);
}

AuthenticationType ConfiguredAuthenticationType(ConnectionSettings& settings) {
    return AuthenticationTypeOrDefault(settings.GetAsString("AuthenticationType"));
}

void AppendBrowseEntry(std::string& text, const char* key, bool optional) {
    if (optional) text += '*';
    text += key;
    text += ':';
    text += key;
    text += "=?;";
}

int ParseConfiguredLogLevel(const std::string& text) {
    const auto level = Logger::ParseLogLevel(text);
    if (!level) {
        ThrowSqlException("Invalid LogLevel value '" + text + "'. Expected a supported name or a number from 0 to 6.",
                          "HY000");
    }
    return *level;
}

bool IsRfc3986Character(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

bool EqualsHttpsIgnoringCase(std::string_view scheme) {
    constexpr std::string_view kHttps = "https";
    if (scheme.size() != kHttps.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        const char c = scheme[i] >= 'A' && scheme[i] <= 'Z' ? static_cast<char>(scheme[i] - 'A' + 'a') : scheme[i];
        if (c != kHttps[i]) return false;
    }
    return true;
}

std::size_t EndOfAuthority(const std::string& text, std::size_t from) {
    const std::size_t end = text.find_first_of("/?#", from);
    return end == std::string::npos ? text.size() : end;
}

void NormalizeEndpointOverride(ConnectionSettings& settings, const char* key) {
    if (IsUnset(settings, key)) return;
    const std::string value = settings.GetAsString(key);
    const std::size_t separator = value.find("://");
    const std::size_t first_delimiter = value.find_first_of("/?#");
    const bool has_scheme = value.size() >= 3 && separator != std::string::npos && separator <= first_delimiter;
    bool valid = false;
    std::string authority;
    std::string normal_form;
    if (has_scheme) {
        valid = value.find(':') == separator && IsValidHttpsURL(value);
        const std::size_t start = separator + 3;
        authority = value.substr(start, EndOfAuthority(value, start) - start);
        normal_form = "https" + value.substr(separator);
    } else {
        normal_form = "https://" + value;
        valid = IsValidHttpsURL(normal_form);
        authority = value.substr(0, EndOfAuthority(value, 0));
    }
    if (!valid || !IsValidAuthority(authority)) {
        ThrowSqlException(std::string(key) + " must be a valid https endpoint.", "HY000");
    }
    settings.Set(key, normal_form);
}

}  // namespace

std::optional<std::string> FindMissingRequiredParameter(ConnectionSettings& settings) {
    const AuthenticationType type = ConfiguredAuthenticationType(settings);
    if (auto missing = IsParameterMissing(settings, kBasicKeys)) return missing;
    return IsParameterMissing(settings, RequiredKeysOf(type));
}

std::optional<std::string> FindMissingParameterOfType(const ConnectionSettings& settings, AuthenticationType type) {
    return IsParameterMissing(settings, ProviderKeysOf(type));
}

bool IsRequiredParameterMissing(ConnectionSettings& settings) {
    return FindMissingRequiredParameter(settings).has_value();
}

std::vector<std::string> ListMissingRequiredParameters(ConnectionSettings& settings) {
    std::vector<std::string> missing;
    for (const KeyList keys : {kBasicKeys, RequiredKeysOf(ConfiguredAuthenticationType(settings))}) {
        for (const char* key : keys) {
            if (IsUnset(settings, key)) missing.emplace_back(key);
        }
    }
    return missing;
}

std::string BuildBrowseConnectString(ConnectionSettings& settings) {
    std::string text;
    for (const char* key : kBasicKeys) AppendBrowseEntry(text, key, false);
    for (const char* key : BrowseKeysOf(ConfiguredAuthenticationType(settings))) AppendBrowseEntry(text, key, false);
    for (const char* key : kBrowseOptionalKeys) AppendBrowseEntry(text, key, true);
    return text;
}

void ValidateAuthenticationType(ConnectionSettings& settings) {
    const std::string value = settings.GetAsString("AuthenticationType");
    if (value.empty() || StringToAuthenticationType(value)) return;
    std::string supported;
    for (const std::string_view name : AuthenticationTypeNames()) {
        if (!supported.empty()) supported += ", ";
        supported += name;
    }
    ThrowSqlException("Unsupported AuthenticationType value '" + value + "'. Supported values: " + supported, "HY000");
}

void ValidateLogLevelSettings(ConnectionSettings& settings, const std::optional<std::string>& driver_log_level,
                              const std::optional<std::string>& driver_log_path) {
    if (driver_log_level) {
        const int level = ParseConfiguredLogLevel(*driver_log_level);
        if (level != Logger::OFF && (!driver_log_path || driver_log_path->empty())) {
            ThrowSqlException("LogLevel enables logging but LogPath is missing.", "HY000");
        }
        return;
    }
    const SettingsMap pairs = settings.CopySettings();
    const auto found = pairs.find("LogLevel");
    if (found != pairs.end()) ParseConfiguredLogLevel(found->second);
}

void ValidateUseSingleCatalogAndSchema(ConnectionSettings& settings) {
    const std::string value = settings.GetAsString("UseSingleCatalogAndSchema");
    if (value != "0" && value != "1") {
        ThrowSqlException("UseSingleCatalogAndSchema must be 0 (disabled) or 1 (enabled).", "HY000");
    }
}

void ValidateAndNormalizeEndpointOverrides(ConnectionSettings& settings) {
    for (const char* key : kEndpointOverrideKeys) NormalizeEndpointOverride(settings, key);
}

std::optional<std::string> ClearInvalidPollMultiplier(ConnectionSettings& settings) {
    if (IsUnset(settings, kPollMultiplierKey)) return std::nullopt;
    const std::string value = settings.GetAsString(kPollMultiplierKey);
    if (ParseDouble(value)) return std::nullopt;
    settings.Set(kPollMultiplierKey, "");
    std::string warning = BuildPollMultiplierWarning(value);
    LOG_WARN("ClearInvalidPollMultiplier", warning);
    return warning;
}

bool IsValidAuthority(const std::string& authority) {
    if (authority.empty()) return false;
    const std::size_t at = authority.rfind('@');
    const std::string host_port = at == std::string::npos ? authority : authority.substr(at + 1);
    if (host_port.empty()) return false;
    std::size_t after_host = 0;
    if (host_port.front() == '[') {
        const std::size_t close = host_port.find(']');
        if (close == std::string::npos || close == 1) return false;
        after_host = close + 1;
    } else {
        const std::size_t colon = host_port.find(':');
        if (colon == 0) return false;
        if (colon == std::string::npos) return true;
        after_host = colon;
    }
    if (after_host == host_port.size()) return true;
    if (host_port[after_host] != ':' || after_host + 1 == host_port.size()) return false;
    return host_port.find_first_not_of("0123456789", after_host + 1) == std::string::npos;
}

bool IsValidHttpsURL(const std::string& url) {
    if (url.empty()) return false;
    for (std::size_t i = 0; i < url.size(); ++i) {
        if (!IsRfc3986Character(url[i])) {
            LOG_ERROR("IsValidHttpsURL", "Invalid character in URL at index ", i, ": ", url);
            return false;
        }
    }
    const std::size_t colon = url.find(':');
    if (colon == std::string::npos) {
        LOG_ERROR("IsValidHttpsURL", "Invalid scheme in URL: ", url);
        return false;
    }
    if (!EqualsHttpsIgnoringCase(std::string_view(url).substr(0, colon))) {
        LOG_ERROR("IsValidHttpsURL", "Invalid scheme in URI: ", url);
        return false;
    }
    return true;
}
