#include "src/lib/connection_settings/dsn_file_trust.h"

#include "compat/fs/file_ownership.h"
#include "src/lib/core/case_insensitive_less.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

#include <odbcinst.h>

#include <array>
#include <cstdio>
#include <string_view>
#include <vector>

// Where the installer library finds the user's and the system's odbc.ini ($ODBCINI or ~/.odbc.ini, and
// $ODBCSYSINI/odbc.ini or the built-in folder's); exported by it without a public header.
extern "C" {
BOOL _odbcinst_UserINI(char* file_name, BOOL verify);
BOOL _odbcinst_SystemINI(char* file_name, BOOL verify);
}

namespace {

// Keys whose any value runs a program or sends the connection's requests, credentials or results
// elsewhere: the identity provider's addresses receive the user's password or sign-in, NonProxyHost sends
// requests past the proxy, listen_port is where the browser sign-in hands its answer to, and
// StrovaOutputLocation is where the query results are written.
constexpr std::array<std::string_view, 11> kKeysWithAnyValue{
    "ExecutablePath", "ArgumentList", "TrustedCerts", "ProxyHost",
    "idp_host",       "login_url",    "IdpWellKnownConfigurationUrl", "avenor_oidc_start_url",
    "NonProxyHost",   "listen_port",  "StrovaOutputLocation"};

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && CaseInsensitiveEquals(text.substr(text.size() - suffix.size()), suffix);
}

// Whether the value of the key runs a program, turns a certificate check off or redirects requests.
bool IsRefusedFromOthersFile(std::string_view key, std::string_view value) {
    for (std::string_view refused : kKeysWithAnyValue) {
        if (CaseInsensitiveEquals(key, refused)) return true;
    }
    if (EndsWithIgnoringCase(key, "EndpointOverride")) return true;
    // Flags are on only when they are "1", so VerifySSL is off for any other value.
    if (CaseInsensitiveEquals(key, "VerifySSL")) return value != "1";
    if (CaseInsensitiveEquals(key, "SSL_Insecure")) return value == "1";
    return false;
}

// Whether the file has a section of that name: the installer lists its entry names (as many as fit whole,
// so the buffer takes at least one).
bool HoldsDataSource(const std::string& file, const std::string& dsn) {
    char names[1024] = {};
    return SQLGetPrivateProfileString(dsn.c_str(), nullptr, "", names, sizeof(names), file.c_str()) > 0;
}

std::string UserFilePath() {
    char user[FILENAME_MAX + 1] = {};
    return _odbcinst_UserINI(user, 0) ? user : std::string();
}

std::string SystemFilePath() {
    char system[FILENAME_MAX + 1] = {};
    return _odbcinst_SystemINI(system, 0) ? system : std::string();
}

}  // namespace

std::string DsnFilePath(const std::string& dsn) {
    // The search the installer is told to make (ODBCSEARCH or the application's SQLSetConfigMode) decides
    // which file it reads; both: the user's when it holds the data source.
    UWORD mode = ODBC_BOTH_DSN;
    SQLGetConfigMode(&mode);
    if (mode == ODBC_SYSTEM_DSN) return SystemFilePath();
    if (mode == ODBC_USER_DSN) return UserFilePath();
    // A user's file another user could change is theirs to fill: they may add the data source for the read
    // and take it away before this look, so it counts as the file read whether it holds it now or not.
    if (std::string user = UserFilePath();
        !user.empty() && (HoldsDataSource(user, dsn) || !compat::fs::WhyOthersMayChangePath(user).empty())) {
        return user;
    }
    return SystemFilePath();
}

void RefuseUntrustedDsnKeys(const std::string& dsn, const SettingsMap& dsn_pairs, const SettingsMap& string_pairs) {
    std::vector<std::string> refused;
    for (const auto& [key, value] : dsn_pairs) {
        if (string_pairs.count(key) == 0 && IsRefusedFromOthersFile(key, value)) refused.push_back(key);
    }
    if (refused.empty()) return;
    const std::string file = DsnFilePath(dsn);
    const std::string why = compat::fs::WhyOthersMayChangePath(file);
    if (why.empty()) return;
    std::string keys;
    for (const std::string& key : refused) keys += (keys.empty() ? "" : ", ") + key;
    const std::string message = "Data source '" + dsn + "' is read from " + file +
                                ", which another user could change (" + why + "): its " + keys +
                                " refused, as they run a program, turn a certificate check off or send the requests, "
                                "the sign-in or the results elsewhere. Give them in the connection string, or make the "
                                "file and every folder on its way belong to you (or root) and writable by you alone.";
    LOG_ERROR("RefuseUntrustedDsnKeys", message);
    ThrowSqlException(message, "HY000");
}
