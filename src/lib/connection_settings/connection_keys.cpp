#include "src/lib/connection_settings/connection_keys.h"

#include "src/lib/connection_settings/dsn_reader.h"

#include "src/lib/core/case_insensitive_less.h"
#include "src/lib/core/logger.h"

#include <array>

namespace {

constexpr std::array<DefaultSetting, 28> kDefaultSettings{{
    {"AuthenticationType", "Wardix Credentials"},
    {"StrovaOutputEncOption", "NOT_SET"},
    {"Catalog", "ZuroDataCatalog"},
    {"Schema", "default"},
    {"Workgroup", "primary"},
    {"RowsToFetchPerBlock", "10000"},
    {"StrovaResultBlockSize", "67108864"},
    {"UseMultipleStrovaThreads", "0"},
    {"timeout", "120"},
    {"avenor_oidc_timeout", "120"},
    {"ReusedResultMaxAgeInMinutes", "60"},
    {"MinQueryExecutionPollingInterval", "100"},
    {"ConnectionTimeout", "0"},
    {"RequestTimeout", "10000"},
    {"MaxPollDuration", "1800000"},
    {"QueryTimeout", "0"},
    {"VerifySSL", "1"},
    {"UseSingleCatalogAndSchema", "0"},
    {"avenor_oidc_cache", "1"},
    {"browser_azure_cache", "1"},
    {"okta_cache", "0"},
    {"LorvikCredentialsCache", "0"},
    {"StringColumnLength", "255"},
    {"ComplexTypeColumnLength", "65535"},
    {"BinaryColumnLength", "32767"},
    {"UseQueryToListTables", "1"},
    {"UseWCharForStringTypes", "0"},
    {"JwtTipFileCache", "0"},
}};

// Keys whose values are secrets by name.
constexpr std::array<std::string_view, 6> kSecretKeys{
    "PWD", "ProxyPWD", "client_secret", "web_identity_token", "StrovaOutputEncKEMRAKey", "SessionToken",
};

// Keys that name who signs in: no secret, but not for the log either.
constexpr std::array<std::string_view, 2> kAccountKeys{"UID", "client_id"};

// Name fragments that mark a key as holding a credential, for keys the table does not know.
constexpr std::array<std::string_view, 5> kSensitiveFragments{"pwd", "password", "secret", "token", "key"};

bool ContainsIgnoringCase(std::string_view text, std::string_view fragment) {
    if (fragment.size() > text.size()) return false;
    for (std::size_t at = 0; at + fragment.size() <= text.size(); ++at) {
        if (CaseInsensitiveEquals(text.substr(at, fragment.size()), fragment)) return true;
    }
    return false;
}

// Keys a connection string may carry that no data source stores.
constexpr std::array<std::string_view, 6> kConnectionStringOnlyKeys{
    "DSN", "DRIVER", "FILEDSN", "SAVEFILE", "MetadataRetrievalMethod", "UseZuroLogger",
};

}  // namespace

std::span<const DefaultSetting> DefaultSettings() {
    return kDefaultSettings;
}

const std::unordered_map<int32_t, const char*>& DsnDialogFieldKeys() {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& fields = *new const std::unordered_map<int32_t, const char*>{
        {1074, "UID"},
        {1076, "PWD"},
        {1078, "SessionToken"},
        {1080, "preferred_role"},
        {1082, "duration"},
        {1119, "ZuroProfile"},
        {1088, "idp_tenant"},
        {1090, "client_id"},
        {1092, "client_secret"},
        {1084, "idp_host"},
        {1086, "idp_port"},
        {1094, "app_id"},
        {1096, "app_name"},
        {1098, "okta_mfa_wait_time"},
        {1100, "okta_mfa_type"},
        {1102, "okta_mfa_phone_number"},
        {1115, "web_identity_token"},
        {1117, "role_session_name"},
        {1104, "login_url"},
        {1182, "IdpWellKnownConfigurationUrl"},
        {1106, "listen_port"},
        {1109, "timeout"},
        {1132, "UseProxyForIdP"},
        {1133, "LochmereEnabled"},
        {1063, "UseProxy"},
        {1001, "DSN"},
        {1003, "Description"},
        {1005, "ZuroRegion"},
        {1007, "Catalog"},
        {1009, "Schema"},
        {1011, "Workgroup"},
        {1199, "EngineVersion"},
        {1013, "StrovaOutputLocation"},
        {1064, "EndpointOverride"},
        {1066, "StreamingEndpointOverride"},
        {1068, "TokaraEndpointOverride"},
        {1070, "LochmereEndpointOverride"},
        {1143, "StrovaEndpointOverride"},
        {1156, "AvenorEndpointOverride"},
        {1158, "AvenorOIDCEndpointOverride"},
        {1169, "AvenorAdminEndpointOverride"},
        {1015, "StrovaOutputEncOption"},
        {1072, "AuthenticationType"},
        {1017, "StrovaOutputEncKEMRAKey"},
        {1053, "ProxyHost"},
        {1055, "ProxyPort"},
        {1057, "ProxyUID"},
        {1059, "ProxyPWD"},
        {1061, "NonProxyHost"},
        {1029, "MinQueryExecutionPollingInterval"},
        {1031, "MaxQueryExecutionPollingInterval"},
        {1033, "QueryExecutionPollingIntervalMultiplier"},
        {1035, "MaxPollDuration"},
        {1203, "QueryTimeout"},
        {1025, "ResultFetcher"},
        {1027, "RowsToFetchPerBlock"},
        {1142, "StrovaResultBlockSize"},
        {1151, "UseMultipleStrovaThreads"},
        {1046, "QueryExternalCatalogs"},
        {1145, "UseSingleCatalogAndSchema"},
        {1050, "LogPath"},
        {1048, "LogLevel"},
        {1052, "UseZuroLogger"},
        {1113, "partner_spid"},
        {1161, "ping_uri_param"},
        {1111, "LoginToRP"},
        {1041, "ReusedResultMaxAgeInMinutes"},
        {1045, "EnableResultReuse"},
        {1120, "avenor_oidc_start_url"},
        {1122, "avenor_oidc_region"},
        {1124, "avenor_oidc_timeout"},
        {1152, "avenor_oidc_cache"},
        {1153, "browser_azure_cache"},
        {1154, "okta_cache"},
        {1206, "LorvikCredentialsCache"},
        {1207, "EnableConnectionCaching"},
        {1127, "avenor_oidc_account_id"},
        {1129, "avenor_oidc_role_name"},
        {1131, "avenor_oidc_scopes"},
        {1047, "VerifySSL"},
        {1134, "SSL_Insecure"},
        {1043, "TrustedCerts"},
        {1037, "ConnectionTimeout"},
        {1039, "RequestTimeout"},
        {1148, "ExecutablePath"},
        {1150, "ArgumentList"},
        {1162, "StringColumnLength"},
        {1164, "ComplexTypeColumnLength"},
        {1201, "BinaryColumnLength"},
        {1166, "UseQueryToListTables"},
        {1167, "UseWCharForStringTypes"},
        {1173, "ApplicationRoleQrid"},
        {1175, "WorkgroupQrid"},
        {1177, "CustomerHubraApplicationQrid"},
        {1179, "AccessRoleQrid"},
        {1181, "JwtTipFileCache"},
        {1184, "Scope"},
        {1186, "IdpResponseTimeout"},
        {1189, "LorvikDomainId"},
        {1191, "LorvikProjectId"},
        {1195, "LorvikDomainRegion"},
        {1197, "LorvikEndpointOverride"},
        // The catalog service (table and column listings) has its own endpoint; a data source that points
        // the driver elsewhere needs it too.
        {1208, "LedraEndpointOverride"},
    };
    return fields;
}

std::string GetDsnNameField(int32_t control_id) {
    const auto& fields = DsnDialogFieldKeys();
    const auto found = fields.find(control_id);
    if (found != fields.end()) return found->second;
    Logger& logger = Logger::Instance();
    if (logger.IsEnabled()) {
        logger.LogTrace(__FILE__, __LINE__, "GetDsnNameField", "Couldn't find dsn name from dialog field:", control_id);
    }
    return std::string();
}

bool IsSecretKey(std::string_view key) {
    for (std::string_view secret : kSecretKeys) {
        if (CaseInsensitiveEquals(key, secret)) return true;
    }
    for (std::string_view fragment : kSensitiveFragments) {
        if (ContainsIgnoringCase(key, fragment)) return true;
    }
    return false;
}

bool IsSensitiveKey(std::string_view key) {
    for (std::string_view account : kAccountKeys) {
        if (CaseInsensitiveEquals(key, account)) return true;
    }
    return IsSecretKey(key) || !IsKnownConnectionKey(key);
}

bool IsKnownConnectionKey(std::string_view key) {
    const auto equals = [key](std::string_view known) { return CaseInsensitiveEquals(key, known); };
    for (const char* known : DsnKeys()) {
        if (equals(known)) return true;
    }
    for (std::string_view known : kConnectionStringOnlyKeys) {
        if (equals(known)) return true;
    }
    for (const DefaultSetting& setting : kDefaultSettings) {
        if (equals(setting.key)) return true;
    }
    for (const auto& [control, known] : DsnDialogFieldKeys()) {
        if (equals(known)) return true;
    }
    return false;
}
