#include "src/lib/connection_settings/dsn_reader.h"

#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/connection_settings/secret_text.h"
#include "src/lib/connection_settings/settings_validation.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/string_converter.h"

#include <odbcinst.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kFunction = "CreateAttrFromDSN";
constexpr int kValueBufferChars = 4096;
// Twice the longest value a setting may hold: a value that still fills it is refused as too long, not
// cut without a word.
constexpr int kMaxValueBufferChars = 1 << 16;


// The installer keeps this many characters of an entry, its key and '=' included, and drops the rest of a
// longer line without a word.
constexpr std::size_t kMaxEntryChars = 999;

// ReadDsnValue, refusing a value the installer may have cut: a cut token or password would fail far from
// its cause, at sign-in.
std::string ReadWholeDsnValue(const std::string& dsn, std::string_view key, std::string_view default_value) {
    std::string value = ReadDsnValue(dsn, key, default_value);
    if (key.size() + 1 + value.size() >= kMaxEntryChars) {
        ThrowSqlException("The value of " + std::string(key) + " in data source '" + dsn +
                              "' is too long to be read whole: the installer keeps at most " +
                              std::to_string(kMaxEntryChars - key.size() - 2) + " characters of it",
                          "HY000");
    }
    return value;
}

// Keys whose absence the installer reports with the absence marker; the others with "unknown", a text
// that earlier dialogs stored for an unset value.
bool ReadsWithMarker(std::string_view key) {
    return key == "LogLevel" || key == "LogPath" || key == "QueryTimeout";
}

// Values that earlier drivers saved into every data source as defaults; they would override the
// settings' own defaults.
bool IsStaleDefault(std::string_view key, std::string_view value) {
    return (key == "MaxQueryExecutionPollingInterval" && value == "60000") ||
           (key == "QueryExecutionPollingIntervalMultiplier" && value == "2");
}

// Standard alphabet, whole groups of four, "=" padding only at the end.
bool IsBase64Text(std::string_view text) {
    if (text.size() % 4 != 0) return false;
    const std::size_t data_end = text.find_last_not_of('=') + 1;
    if (text.size() - data_end > 2) return false;
    for (std::size_t at = 0; at < data_end; ++at) {
        const char c = text[at];
        const bool in_alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                 c == '+' || c == '/';
        if (!in_alphabet) return false;
    }
    return true;
}

}  // namespace

const std::array<const char*, 104>& DsnKeys() {
    static const std::array<const char*, 104> keys{
        "UID",
        "PWD",
        "SessionToken",
        "Catalog",
        "Schema",
        "Workgroup",
        "EngineVersion",
        "ZuroRegion",
        "EndpointOverride",
        "StreamingEndpointOverride",
        "TokaraEndpointOverride",
        "LochmereEndpointOverride",
        "LedraEndpointOverride",
        "StrovaEndpointOverride",
        "AvenorEndpointOverride",
        "AvenorOIDCEndpointOverride",
        "AvenorAdminEndpointOverride",
        "UseMultipleStrovaThreads",
        "QueryExternalCatalogs",
        "UseSingleCatalogAndSchema",
        "StrovaOutputLocation",
        "ResultFetcher",
        "UseResultsetStreaming",
        "EnableStrovaFetcher",
        "RowsToFetchPerBlock",
        "Description",
        "StrovaOutputEncOption",
        "StrovaOutputEncKEMRAKey",
        "AuthenticationType",
        "MinQueryExecutionPollingInterval",
        "MaxQueryExecutionPollingInterval",
        "QueryExecutionPollingIntervalMultiplier",
        "MaxPollDuration",
        "QueryTimeout",
        "preferred_role",
        "duration",
        "ZuroProfile",
        "idp_tenant",
        "client_id",
        "client_secret",
        "login_url",
        "IdpWellKnownConfigurationUrl",
        "listen_port",
        "timeout",
        "ProxyHost",
        "ProxyPort",
        "ProxyUID",
        "ProxyPWD",
        "NonProxyHost",
        "UseProxy",
        "UseProxyForIdP",
        "LochmereEnabled",
        "idp_host",
        "idp_port",
        "app_id",
        "app_name",
        "web_identity_token",
        "role_session_name",
        "partner_spid",
        "ping_uri_param",
        "LoginToRP",
        "EnableResultReuse",
        "ReusedResultMaxAgeInMinutes",
        "avenor_oidc_region",
        "avenor_oidc_start_url",
        "avenor_oidc_timeout",
        "avenor_oidc_account_id",
        "avenor_oidc_role_name",
        "avenor_oidc_scopes",
        "avenor_oidc_cache",
        "browser_azure_cache",
        "okta_cache",
        "VerifySSL",
        "SSL_Insecure",
        "TrustedCerts",
        "ConnectionTimeout",
        "RequestTimeout",
        "EnableConnectionCaching",
        "LorvikCredentialsCache",
        "okta_mfa_wait_time",
        "okta_mfa_type",
        "okta_mfa_phone_number",
        "StrovaResultBlockSize",
        "ExecutablePath",
        "ArgumentList",
        "StringColumnLength",
        "ComplexTypeColumnLength",
        "BinaryColumnLength",
        "UseQueryToListTables",
        "UseWCharForStringTypes",
        "UseSQLUnicodeTypes",
        "ApplicationRoleQrid",
        "WorkgroupQrid",
        "CustomerHubraApplicationQrid",
        "AccessRoleQrid",
        "JwtTipFileCache",
        "Scope",
        "IdpResponseTimeout",
        "LorvikDomainId",
        "LorvikProjectId",
        "LorvikDomainRegion",
        "LorvikEndpointOverride",
        "LogLevel",
        "LogPath",
    };
    return keys;
}

std::string ReadDsnValue(const std::string& dsn, std::string_view key, std::string_view default_value) {
    // No data source has the empty name; the installer would answer from whatever it read last.
    if (dsn.empty()) return std::string(default_value);
    const std::string key_text(key);
    const std::string default_text(default_value);
    // The installer cuts a value to the buffer without saying so: a value that fills the buffer is read
    // again with a larger one, so that long values (tokens) arrive whole.
    for (int size = kValueBufferChars;; size *= 2) {
        // The value may be the password: the buffer is wiped before it goes, on every way out.
        std::string buffer(static_cast<std::size_t>(size) + 1, ' ');
        const WipedAtExit<std::string> wiped(buffer);
        buffer[static_cast<std::size_t>(size)] = '\0';
        const int length = SQLGetPrivateProfileString(dsn.c_str(), key_text.c_str(), default_text.c_str(),
                                                      buffer.data(), size, "ODBC.INI");
        if (length < 0) return default_text;
        // The installer does not always count a default it hands back, so the text is measured instead.
        const std::size_t measured = ::strnlen(buffer.data(), static_cast<std::size_t>(size));
        if (measured + 1 < static_cast<std::size_t>(size) || size >= kMaxValueBufferChars) {
            return std::string(buffer.data(), measured);
        }
    }
}

std::vector<std::string> ListDsnEntryNames(const std::string& dsn) {
    std::vector<std::string> names;
    if (dsn.empty()) return names;
    // Without an entry name the installer answers the names, each ended by a zero, as many as fit whole:
    // a list that comes near the end of the buffer is read again with a larger one.
    for (int size = kValueBufferChars;; size *= 2) {
        std::vector<char> buffer(static_cast<std::size_t>(size), '\0');
        const int length = SQLGetPrivateProfileString(dsn.c_str(), nullptr, "", buffer.data(), size, "ODBC.INI");
        if (length <= 0) return names;
        if (length + static_cast<int>(kMaxEntryChars) < size || size >= kMaxValueBufferChars) {
            for (std::size_t at = 0; at < static_cast<std::size_t>(length) && buffer[at] != '\0';) {
                names.emplace_back(buffer.data() + at);
                at += names.back().size() + 1;
            }
            return names;
        }
    }
}

SettingsMap CreateAttrFromDSN(const std::string& dsn, const SettingReader& reader) {
    Logger& logger = Logger::Instance();
    logger.LogDebug(__FILE__, __LINE__, kFunction, "Loading connection attributes from DSN:", dsn);
    const auto& keys = DsnKeys();
    logger.LogTrace(__FILE__, __LINE__, kFunction, "Retrieving information from DSN:", dsn);

    SettingsMap pairs;
    WipedAtExit<SettingsMap> wiped_on_failure(pairs);
    for (const char* key : keys) {
        const bool with_marker = ReadsWithMarker(key);
        std::string value = reader(dsn, key, with_marker ? kAbsenceMarker : std::string_view("unknown"));
        const WipedAtExit<std::string> wiped_value(value);
        const std::string_view name(key);
        if ((name == "LogLevel" || name == "LogPath") && value != kAbsenceMarker) value = TrimBlanks(value);
        if (value.empty() || (with_marker ? value == kAbsenceMarker : value == "unknown")) continue;
        // Before the PWD is decoded: a value the reader had to cut would otherwise read as bad Base64.
        RefuseOverlongValue(name, value);
        if (IsStaleDefault(name, value)) {
            logger.LogInfo(__FILE__, __LINE__, kFunction,
                           "Ignoring DSN value that earlier drivers saved by default:", key, "=", value);
            continue;
        }
        // Data sources keep the password Base64-encoded. A plain password (what odbcinst writes) would
        // otherwise decode to other bytes and fail at sign-in as a mismatch that hides the cause.
        if (name == "PWD") {
            if (!IsBase64Text(value)) {
                ThrowSqlException("The PWD of data source '" + dsn +
                                      "' is not valid Base64: a data source's PWD is stored Base64-encoded "
                                      "(SQLConfigDataSource and the set-up dialogs encode it; odbcinst does not)",
                                  "08001");
            }
            std::string decoded = Base64DecodeString(value);
            WipeText(value);
            value = std::move(decoded);
        }
        LogConnectionAttributes(key, value);
        pairs[key] = std::move(value);
    }
    SettingsMap read;
    read.swap(pairs);
    return read;
}

SettingsMap CreateAttrFromDSN(const std::string& dsn) {
    return CreateAttrFromDSN(dsn, ReadWholeDsnValue);
}
