/*
 * Works out which connection settings are required for the configured authentication type and
 * reports those that are unset. The type selects a key list, and the lists drive three answers:
 * the first missing key as a message, all missing keys, and the browse text that names what may be
 * supplied. A connect and a credentials provider ask for different lists, because the browser and
 * external types have keys that only their providers demand. An unknown type name is treated as
 * Wardix Credentials in these answers; ValidateAuthenticationType is the one function here that
 * rejects it.
 */
#include "src/lib/auth/base/connection_parameter_validation.h"

#include "src/lib/auth/base/authentication_type.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

#include <initializer_list>
#include <string_view>
#include <vector>

namespace {

using KeyList = std::initializer_list<const char*>;

// The key is appended directly, so the trailing space belongs to the message: a missing PWD gives
// "Required connection parameter is missing: PWD".
constexpr const char* kMissingPrefix = "Required connection parameter is missing: ";

constexpr KeyList kBasicKeys = {"ZuroRegion"};
constexpr KeyList kWardixKeys = {"UID", "PWD"};
constexpr KeyList kAdfsKeys = {"idp_host", "idp_port"};
constexpr KeyList kAzureAdKeys = {"UID", "PWD", "idp_tenant", "client_id", "client_secret"};
constexpr KeyList kJwtKeys = {"preferred_role", "role_session_name"};
constexpr KeyList kJwtTipKeys = {"web_identity_token", "ApplicationRoleQrid", "WorkgroupQrid", "role_session_name"};
constexpr KeyList kBrowserOidcTipKeys = {"client_id", "IdpWellKnownConfigurationUrl", "ApplicationRoleQrid",
                                         "WorkgroupQrid", "role_session_name"};
// Order within a list decides which key is reported first: with UID, PWD and idp_host set, Okta
// reports idp_port and does not get to app_id.
constexpr KeyList kOktaKeys = {"UID", "PWD", "idp_host", "idp_port", "app_id", "app_name"};
constexpr KeyList kPingKeys = {"idp_host", "idp_port", "partner_spid", "UID", "PWD"};
constexpr KeyList kLorvikWardixKeys = {"LorvikDomainId", "LorvikDomainRegion", "LorvikProjectId"};
constexpr KeyList kLorvikBrowserHubraKeys = {"avenor_oidc_start_url", "avenor_oidc_region", "LorvikDomainId",
                                             "LorvikDomainRegion", "LorvikProjectId"};
// This list and the next three are reached through ProviderKeysOf alone, so adding a key to them
// changes neither what a connect asks for nor the browse answer.
constexpr KeyList kBrowserAzureAdKeys = {"idp_tenant", "client_id"};
constexpr KeyList kBrowserSamlKeys = {"login_url"};
constexpr KeyList kBrowserAvenorOidcKeys = {"avenor_oidc_region", "avenor_oidc_start_url", "avenor_oidc_account_id",
                                            "avenor_oidc_role_name"};
constexpr KeyList kExternalCredentialKeys = {"ExecutablePath"};
// Holds the same two keys as kWardixKeys in the other order; a key added to one belongs in the
// other too, or the browse answer and the missing-key check would disagree.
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

bool IsUnset(const ConnectionSettings& settings, const char* key) {
    // The guard needs its name: it has to live until the lookup below has finished, as
    // IsUnsetNoLock leaves locking to its caller. It is taken anew for each key, so a check over
    // several keys is not one snapshot of the settings.
    auto lock = settings.Lock();
    return settings.IsUnsetNoLock(key);
}

std::optional<std::string> IsParameterMissing(const ConnectionSettings& settings, KeyList keys) {
    // Stops at the first unset key, so later ones are neither looked up nor logged.
    for (const char* key : keys) {
        if (IsUnset(settings, key)) {
            LOG_TRACE("IsParameterMissing", "Required parameter is missing:", key);
            return std::string(kMissingPrefix) + key;
        }
    }
    return std::nullopt;
}

// The name of the check of the type's keys, which the trace log shows on its entry; none for the types
// without keys of their own.
const char* ValidatorOf(AuthenticationType type) {
    // Names a check for the browser and external types as well, although RequiredKeysOf returns no
    // keys for them; FindMissingRequiredParameter has to hold that name back itself.
    switch (type) {
        case AuthenticationType::kWardixCredentials: return "ValidateWardixRequiredParameters";
        case AuthenticationType::kAdfs: return "ValidateAdfsRequiredParameters";
        case AuthenticationType::kAzureAd: return "ValidateAzureAdRequiredParameters";
        case AuthenticationType::kJwt: return "ValidateJwtRequiredParameters";
        case AuthenticationType::kJwtTip: return "ValidateJwtTipRequiredParameters";
        case AuthenticationType::kBrowserOidcTip: return "ValidateBrowserOidcTipRequiredParameters";
        case AuthenticationType::kOkta: return "ValidateOktaRequiredParameters";
        case AuthenticationType::kPing: return "ValidatePingRequiredParameters";
        case AuthenticationType::kBrowserAzureAd: return "ValidateBrowserAzureAdRequiredParameters";
        case AuthenticationType::kBrowserSaml: return "ValidateBrowserSamlRequiredParameters";
        case AuthenticationType::kBrowserAvenorOidc: return "ValidateBrowserAvenorOIDCRequiredParameters";
        case AuthenticationType::kExternalCredentials: return "ValidateExternalCredentialRequiredParameters";
        case AuthenticationType::kLorvikWardix: return "ValidateLorvikWardixRequiredParameters";
        case AuthenticationType::kLorvikBrowserHubra: return "ValidateLorvikBrowserHubraRequiredParameters";
        // RunValidator takes null to mean there is nothing to check. A type that has keys in
        // RequiredKeysOf or ProviderKeysOf but no name here would therefore pass with its keys
        // missing.
        default: return nullptr;
    }
}

// One named check of required keys: its entry line, then the first missing key.
std::optional<std::string> RunValidator(const char* validator, const ConnectionSettings& settings, KeyList keys) {
    if (validator == nullptr) return std::nullopt;
    // Logged before the lookup, so the entry appears whether or not a key turns out to be missing.
    LOG_NOTHROW(Logger::TRACE, validator);
    return IsParameterMissing(settings, keys);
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
        // Returning the lists by value is cheap and valid: an initializer_list only refers to its
        // array, and the arrays behind the constants above have static lifetime. A list built
        // inside this function would dangle.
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
        // The remaining types need the same keys at connect and at provider construction, so they
        // share one list and cannot drift apart.
        default: return RequiredKeysOf(type);
    }
}

// The type-specific keys of the browse answer. Wardix Credentials lists the password first, as the prompt
// has always shown them; JWT_TIP lists its keys like every other type that prompts for them.
KeyList BrowseKeysOf(AuthenticationType type) {
    if (type == AuthenticationType::kWardixCredentials) return kBrowseFallbackKeys;
    return RequiredKeysOf(type);
}

// Reads the setting afresh on each call. Text that names no type, the empty string included, logs
// an ERROR line and yields Wardix Credentials, so UID and PWD become the required keys.
AuthenticationType ConfiguredAuthenticationType(ConnectionSettings& settings) {
    return AuthenticationTypeOrDefault(settings.GetAsString("AuthenticationType"));
}

void AppendBrowseEntry(std::string& text, const char* key, bool optional) {
    // For the key Schema this appends "*Schema:Schema=?;" when optional and "Schema:Schema=?;"
    // when required.
    if (optional) text += '*';
    text += key;
    text += ':';
    text += key;
    text += "=?;";
}

}  // namespace

std::optional<std::string> FindMissingRequiredParameter(ConnectionSettings& settings) {
    // Resolved before the region check, so a name of no type gets its ERROR line even when the
    // region is missing too.
    const AuthenticationType type = ConfiguredAuthenticationType(settings);
    if (auto missing = RunValidator("ValidateBasicRequiredParameters", settings, kBasicKeys)) return missing;
    const KeyList keys = RequiredKeysOf(type);
    // An empty list suppresses the entry line, since no check takes place. BrowserSAML shows why
    // the size is tested: ValidatorOf has a name for it, but a connect requires no login_url.
    return RunValidator(keys.size() == 0 ? nullptr : ValidatorOf(type), settings, keys);
}

// Leaves out the region and takes the type from the caller instead of the settings, so the answer
// concerns the given type even if the connection is configured for another.
std::optional<std::string> FindMissingParameterOfType(const ConnectionSettings& settings, AuthenticationType type) {
    return RunValidator(ValidatorOf(type), settings, ProviderKeysOf(type));
}

// Runs the whole lookup, so it writes the same trace lines as FindMissingRequiredParameter.
bool IsRequiredParameterMissing(ConnectionSettings& settings) {
    return FindMissingRequiredParameter(settings).has_value();
}

std::vector<std::string> ListMissingRequiredParameters(ConnectionSettings& settings) {
    std::vector<std::string> missing;
    // Unlike the single-key lookup, this goes on past a missing region and past each missing key.
    // With Okta and only UID set it returns ZuroRegion, PWD, idp_host, idp_port, app_id and
    // app_name.
    for (const KeyList keys : {kBasicKeys, RequiredKeysOf(ConfiguredAuthenticationType(settings))}) {
        for (const char* key : keys) {
            if (IsUnset(settings, key)) missing.emplace_back(key);
        }
    }
    return missing;
}

std::string BuildBrowseConnectString(ConnectionSettings& settings) {
    // The settings supply only the type here: keys that already have a value are listed like the
    // rest.
    std::string text;
    for (const char* key : kBasicKeys) AppendBrowseEntry(text, key, false);
    for (const char* key : BrowseKeysOf(ConfiguredAuthenticationType(settings))) AppendBrowseEntry(text, key, false);
    for (const char* key : kBrowseOptionalKeys) AppendBrowseEntry(text, key, true);
    return text;
}

void ValidateAuthenticationType(ConnectionSettings& settings) {
    const std::string value = settings.GetAsString("AuthenticationType");
    // An empty value passes, as it names no type to object to. Names are compared untrimmed, so "
    // Okta" is refused.
    if (value.empty() || StringToAuthenticationType(value)) return;
    std::string supported;
    // Lists both names of the default credentials, since it walks names and not types.
    for (const std::string_view name : AuthenticationTypeNames()) {
        if (!supported.empty()) supported += ", ";
        supported += name;
    }
    ThrowSqlException("Unsupported AuthenticationType value '" + value + "'. Supported values: " + supported, "HY000");
}

