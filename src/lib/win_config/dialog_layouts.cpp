/*
 * Holds the fixed tables that describe the data-source dialogs and answers lookups over them. Each
 * row ties a control number to a label and a kind, and the row order is also the order in which
 * DataSourceKeys lists the keys of a written section. The setting behind a row is not stored here:
 * FindFieldOfKey joins the number with DsnDialogFieldKeys at call time. The tables are constants,
 * so the functions share no changing state and can be called in any order.
 */
#include "src/lib/win_config/dialog_layouts.h"

#include "src/lib/connection_settings/connection_keys.h"
#include "src/lib/core/case_insensitive_less.h"

namespace {

using compat::dialog::ControlKind;
constexpr ControlKind kText = ControlKind::kText;
// The kind does not decide how a value is stored. The data-source writer recognises secrets by its
// own list of key names, so a new secret row needs its key added there too.
constexpr ControlKind kSecret = ControlKind::kSecret;
// Saving depends on this kind: a "0" whose key has no built-in default is dropped from the data
// source only when the field is a check box.
constexpr ControlKind kCheck = ControlKind::kCheckBox;
// A row has no place for the list entries; a dialog supplies them through FillChoices.
constexpr ControlKind kChoice = ControlKind::kChoice;
// DataSourceKeys skips rows of this kind, so they add no entry to a data source.
constexpr ControlKind kStatic = ControlKind::kStaticText;

// Position counts, not the number: 1199 stands between 1011 and 1013, and its key is listed
// between theirs.
constexpr ControlLayout kMain[] = {
    {1001, "Data Source Name:", kText},
    {1003, "Description:", kText},
    {1005, "Region:", kText},
    {1007, "Catalog:", kText},
    {1009, "Database:", kText},
    {1011, "Workgroup:", kText},
    {1199, "Engine Version:", kText},
    {1013, "Strova Output Location:", kText},
    {1015, "Encryption options:", kChoice},
    {1017, "KEMRA Key:", kText},
};

// Labels are not unique here: "Scopes:" belongs to both 1131 and 1184, and "Enable File Cache" to
// both 1152 and 1181. Code must tell fields apart by number.
constexpr ControlLayout kAuth[] = {
    {1072, "Authentication Type:", kChoice},
    {1074, "Username:", kText},
    {1076, "Password:", kSecret},
    {1078, "Session Token:", kSecret},
    {1080, "Preferred Role:", kText},
    {1082, "Session Duration:", kText},
    {1119, "ZURO Profile:", kText},
    {1088, "Tenant ID:", kText},
    {1090, "Client ID:", kText},
    {1092, "Client Secret:", kSecret},
    {1084, "Idp Host:", kText},
    {1086, "Idp Port:", kText},
    {1094, "Okta App ID:", kText},
    {1096, "Okta App Name:", kText},
    {1098, "Okta Wait Time:", kText},
    {1100, "Okta MFA Type:", kChoice},
    {1102, "Okta Phone No:", kText},
    {1115, "JSON Web Token:", kSecret},
    {1117, "Role Session Name:", kText},
    {1104, "Login URL:", kText},
    {1182, "IdP Config URL:", kText},
    {1106, "Listen Port:", kText},
    {1109, "Timeout (sec):", kText},
    {1113, "Partner SPID:", kText},
    {1111, "LoginToRP:", kText},
    {1161, "Ping URI Param:", kText},
    {1120, "AVENOR Start URL:", kText},
    {1122, "AVENOR Region:", kText},
    {1124, "Timeout:", kText},
    {1127, "Account id:", kText},
    {1129, "Role name:", kText},
    {1131, "Scopes:", kText},
    {1148, "Executable path:", kText},
    {1150, "Argument list:", kText},
    {1173, "Application Role QRID:", kText},
    {1175, "Workgroup QRID:", kText},
    {1177, "HUBRA Application QRID:", kText},
    {1179, "Access Role QRID:", kText},
    {1184, "Scopes:", kText},
    {1186, "Response Timeout:", kText},
    {1189, "Lorvik Domain ID:", kText},
    {1191, "Lorvik Project ID:", kText},
    {1195, "Lorvik Domain Region:", kText},
    {1132, "Use Proxy for IdP", kCheck},
    {1133, "Use Lochmere", kCheck},
    {1134, "SSL Insecure (IdP)", kCheck},
    {1152, "Enable File Cache", kCheck},
    {1153, "Enable Azure File Cache", kCheck},
    {1154, "Enable Okta File Cache", kCheck},
    {1181, "Enable File Cache", kCheck},
    {1206, "Enable Credentials Cache", kCheck},
};

// The writer leaves LogLevel, LogPath and UseZuroLogger out of a data source, because they are
// stored for the whole driver.
constexpr ControlLayout kLogging[] = {
    {1048, "Log Level:", kChoice},
    {1050, "Log Path:", kText},
    {1052, "Enable ZURO Logger", kCheck},
};

// Row 1205 is plain text among editable fields, so code that walks this table for settings has to
// check the kind.
constexpr ControlLayout kAdvanced[] = {
    {1025, "Result fetcher:", kChoice},
    {1027, "Fetch size:", kText},
    {1029, "Min poll period:", kText},
    {1031, "Max poll period:", kText},
    {1033, "Poll multiplier:", kText},
    {1035, "Max poll duration:", kText},
    {1203, "Query timeout (sec):", kText},
    {1205, "Default for new statements; 0 = disabled.", kStatic},
    {1037, "Connection Timeout:", kText},
    {1039, "Request Timeout:", kText},
    {1041, "Result Reuse Max Age:", kText},
    {1142, "Strova Result Block Size:", kText},
    {1162, "String Column Length:", kText},
    {1164, "Complex Column Length:", kText},
    {1201, "Binary Column Length:", kText},
    {1045, "Enable Result Reuse", kCheck},
    {1047, "Verify SSL (ZURO-SDK)", kCheck},
    {1046, "Query External Catalogs", kCheck},
    {1145, "Use Single Catalog And Schema", kCheck},
    {1166, "Use Query To List Tables", kCheck},
    {1151, "Use Multiple Strova threads", kCheck},
    {1167, "Use WChar Types", kCheck},
    {1207, "Enable Connection Caching", kCheck},
};

constexpr ControlLayout kProxy[] = {
    {1053, "Proxy Host:", kText},
    {1055, "Proxy Port:", kText},
    {1057, "Proxy Username:", kText},
    {1059, "Proxy Password:", kSecret},
    {1061, "Non-Proxy Host:", kText},
    {1063, "Enable Proxy", kCheck},
};

// The CA file beside the endpoints: a service reached at an address of one's own (a local one, a private
// endpoint) often has a certificate of its own CA, and the connection test fails on it until it is given.
// The addresses, then the file of the CA that signs their certificates (a service at an address of one's own
// often has a CA of its own).
constexpr ControlLayout kEndpoint[] = {
    {1064, "Lumara:", kText},
    {1066, "Streaming:", kText},
    {1068, "TOKARA:", kText},
    {1070, "Lochmere:", kText},
    {1143, "Strova:", kText},
    {1156, "AVENOR:", kText},
    {1158, "AVENOR OIDC:", kText},
    {1169, "AVENOR Admin:", kText},
    {1197, "Lorvik:", kText},
    {1208, "Ledra:", kText},
    {1043, "Trusted CA Certificate:", kText},
};

}  // namespace

// The spans point into constant arrays with static storage, so callers may keep them for the life
// of the program.
std::span<const ControlLayout> MainDialogLayout() { return kMain; }
std::span<const ControlLayout> AuthDialogLayout() { return kAuth; }
std::span<const ControlLayout> LoggingDialogLayout() { return kLogging; }
std::span<const ControlLayout> AdvancedDialogLayout() { return kAdvanced; }
std::span<const ControlLayout> ProxyDialogLayout() { return kProxy; }
std::span<const ControlLayout> EndpointDialogLayout() { return kEndpoint; }

// The sequence sets the order of keys in a saved section and which table FindFieldOfKey searches
// first. A dialog left out here would have its fields neither saved nor found by key.
std::array<std::span<const ControlLayout>, 6> DataSourceDialogLayouts() {
    return {MainDialogLayout(),     AuthDialogLayout(),  LoggingDialogLayout(),
            AdvancedDialogLayout(), ProxyDialogLayout(), EndpointDialogLayout()};
}

// Returns a copy of the first matching row, so if two controls were bound to one key, the earlier
// dialog would win. Letter case is ignored: "pwd" and "PWD" give the same answer.
std::optional<ControlLayout> FindFieldOfKey(std::string_view key) {
    const auto& keys = DsnDialogFieldKeys();
    for (const auto layout : DataSourceDialogLayouts()) {
        for (const ControlLayout& field : layout) {
            const auto bound = keys.find(field.id);
            // A number without a bound key is passed over, and the end check must come before the
            // entry is read.
            if (bound != keys.end() && CaseInsensitiveEquals(bound->second, key)) return field;
        }
    }
    return std::nullopt;
}
