#include "src/lib/win_config/dsn_store.h"

#include "src/lib/connection_settings/connection_keys.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/connection_settings/driver_wide_settings.h"
#include "src/lib/connection_settings/dsn_reader.h"
#include "src/lib/core/case_insensitive_less.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/string_converter.h"
#include "src/lib/win_config/dialog_layouts.h"
#include "src/lib/win_config/installer_error.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <odbcinst.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace {

constexpr const char* kDataSourceFile = "ODBC.INI";
// The installer keeps this many characters of a "key=value" entry; a longer one is broken into pieces that
// become other entries. An entry of exactly this length reads back as one the installer may have cut, and a
// connect refuses it, so the longest entry kept is one character shorter.
constexpr std::size_t kMaxEntryChars = 999;

constexpr std::string_view kSecretKeys[] = {"PWD", "SessionToken", "client_secret", "ProxyPWD", "web_identity_token"};

// The logging dialog stores these in the driver's own section at once; they are the driver's, not a data
// source's.
constexpr std::string_view kDriverWideLogKeys[] = {"LogLevel", "LogPath", "UseZuroLogger"};

bool IsOneOf(std::string_view key, std::span<const std::string_view> keys) {
    for (const std::string_view candidate : keys) {
        if (CaseInsensitiveEquals(key, candidate)) return true;
    }
    return false;
}

// The keys the dialogs' check boxes set ("1" or "0").
bool IsCheckBoxKey(const std::string& key) {
    const std::optional<ControlLayout> field = FindFieldOfKey(key);
    return field && field->kind == compat::dialog::ControlKind::kCheckBox;
}

// Whether a data source keeps the value: not an empty one (reading takes an empty entry as an absent one),
// nor the key's built-in default (an absent key reads as that same value; a flag without a default is off
// when absent, as a box left unchecked says), nor the data source's own name (the section's) or a
// driver-wide setting. So a saved section holds what it says and nothing else.
bool KeptInDataSource(const std::string& key, const std::string& value) {
    if (value.empty() || CaseInsensitiveEquals(key, "DSN") || IsOneOf(key, kDriverWideLogKeys)) return false;
    for (const DefaultSetting& setting : DefaultSettings()) {
        if (CaseInsensitiveEquals(key, setting.key)) return value != setting.value;
    }
    return !(value == "0" && IsCheckBoxKey(key));
}

bool IsSystemMode() {
    UWORD mode = ODBC_BOTH_DSN;
    return SQLGetConfigMode(&mode) && mode == ODBC_SYSTEM_DSN;
}

// The installer's own answer to where it keeps the user's data sources. It does not follow $HOME: it takes
// ODBCINI, else the home of the login record of the effective user, which differs from $HOME under sudo -E,
// in services and in containers. The function is not in the installer's public headers, so it is looked up.
using UserIniLookup = int (*)(char* file_name, int verify);

std::string InstallerUserFile() {
    const auto lookup = reinterpret_cast<UserIniLookup>(::dlsym(RTLD_DEFAULT, "_odbcinst_UserINI"));
    if (lookup == nullptr) return {};
    // Larger than any path the installer builds (it caps its own at FILENAME_MAX).
    std::vector<char> name(2 * FILENAME_MAX + 64, '\0');
    if (!lookup(name.data(), 0)) return {};
    name.back() = '\0';
    return name.data();
}

// The same rule for an installer without that function: ODBCINI, else the login record's home.
std::string UserFileByTheInstallersRule() {
    if (const char* configured = std::getenv("ODBCINI"); configured != nullptr && *configured != '\0') {
        return configured;
    }
    std::vector<char> scratch(16384);
    struct passwd record {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &record, scratch.data(), scratch.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr) {
        return {};
    }
    return std::string(found->pw_dir) + "/.odbc.ini";
}

// The user data-source file the installer writes.
std::string UserDataSourceFile() {
    std::string path = InstallerUserFile();
    return path.empty() ? UserFileByTheInstallersRule() : path;
}

// Makes `path` readable by its owner alone, creating it so when absent; a symbolic link or a file of another
// owner is left alone. False when the file is not private afterwards.
bool MakeFilePrivate(const std::string& path) {
    if (path.empty()) return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) return false;
    struct stat facts {};
    const bool private_file = ::fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode) && facts.st_uid == ::geteuid() &&
                              ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    ::close(fd);
    return private_file;
}

std::string JoinNames(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

}  // namespace

const std::vector<std::string>& DataSourceKeys() {
    // In the order the dialogs show them, so that a written section reads like the dialogs. Never destroyed: a
    // data source still being written as the process exits reads them.
    static const auto& keys = *new const std::vector<std::string>([] {
        std::vector<std::string> ordered;
        for (const auto layout : DataSourceDialogLayouts()) {
            for (const ControlLayout& control : layout) {
                // A static text is part of the page, not of the data source.
                if (control.kind != compat::dialog::ControlKind::kStaticText) ordered.push_back(GetDsnNameField(control.id));
            }
        }
        return ordered;
    }());
    return keys;
}

bool IsValidDsn(const std::string& name) {
    return !name.empty() && SQLValidDSN(name.c_str());
}

bool DataSourceExists(const std::string& name) {
    if (name.empty()) return false;
    // The names of the section's entries: none when there is no such section (the installer writes at
    // least the driver's entry into every data source).
    char entries[64] = {};
    return SQLGetPrivateProfileString(name.c_str(), nullptr, "", entries, sizeof entries, kDataSourceFile) > 0;
}

void CheckStorableSetting(const std::string& key, const std::string& value) {
    // A line break would start another entry of the section.
    if (value.find_first_of("\r\n") != std::string::npos) {
        throw InstallerError(ODBC_ERROR_INVALID_KEYWORD_VALUE,
                             "The value of " + key + " holds a line break, which a data source cannot keep.");
    }
    if (key.size() + 1 + value.size() >= kMaxEntryChars) {
        throw InstallerError(ODBC_ERROR_INVALID_KEYWORD_VALUE,
                             "The value of " + key +
                                 " is too long to keep in a data source: " + std::to_string(value.size()) +
                                 " characters, at most " + std::to_string(kMaxEntryChars - key.size() - 2) + ".");
    }
}

void WriteSettingToDSN(const std::string& dsn, const std::string& key, const std::string& value) {
    CheckStorableSetting(key, value);
    const bool written = SQLWritePrivateProfileString(dsn.c_str(), key.c_str(), value.c_str(), kDataSourceFile);
    // The installer answers success for some writes it could not make, so the value is read back.
    if (!written || TrimBlanks(ReadDsnValue(dsn, key, kAbsenceMarker)) != TrimBlanks(value)) {
        LOG_TRACE("WriteSettingToDSN", "SQLWritePrivateProfileString() is failed to write value to Dialog.");
        throw InstallerError(ODBC_ERROR_REQUEST_FAILED,
                             "The value of " + key + " could not be written to the data source " + dsn + ".");
    }
}

bool WriteDsnSettings(const ConnectionSettings& settings, const std::string& driver_description,
                      std::vector<std::string>& notices) {
    const std::string dsn = settings.GetAsString("DSN");
    if (!IsValidDsn(dsn)) return false;

    // Secrets are kept only where no other user can read them: in a user data source whose file, the one the
    // installer writes, is private before the first entry goes into it.
    const bool system_source = IsSystemMode();
    const std::string user_file = system_source ? std::string() : UserDataSourceFile();
    const bool secrets_allowed = !system_source && MakeFilePrivate(user_file);

    // Every entry is checked before the section is touched, so that a refused value leaves no half-written
    // section behind (writing the section first replaces any section of that name).
    // Only the keys that have a value of their own, so that the few entries that say something are not
    // hidden among dozens of empty or default ones.
    std::vector<std::pair<std::string, std::string>> entries;
    std::vector<std::string> secrets_left_out;
    for (const std::string& key : DataSourceKeys()) {
        const std::string value = settings.GetAsString(key);
        if (!KeptInDataSource(key, value)) continue;
        if (!IsOneOf(key, kSecretKeys)) {
            entries.emplace_back(key, value);
        } else if (secrets_allowed) {
            entries.emplace_back(key, CaseInsensitiveEquals(key, "PWD") ? Base64EncodeString(value) : value);
        } else {
            secrets_left_out.push_back(key);
        }
    }
    for (const auto& [key, value] : entries) CheckStorableSetting(key, value);

    if (!SQLWriteDSNToIni(dsn.c_str(), driver_description.c_str())) return false;
    try {
        for (const auto& [key, value] : entries) WriteSettingToDSN(dsn, key, value);
    } catch (const InstallerError&) {
        // A section the installer took only in part is not left to be connected with.
        SQLRemoveDSNFromIni(dsn.c_str());
        throw;
    }
    if (!secrets_left_out.empty()) {
        notices.push_back("The data source " + dsn + " was saved without " + JoinNames(secrets_left_out) +
                          (system_source ? ": a system data source is readable by every user."
                                         : ": the user data-source file " +
                                               (user_file.empty() ? std::string() : user_file + " ") +
                                               "could not be made private.") +
                          (secrets_left_out.size() == 1 ? " Give it" : " Give them") +
                          " in the connection string instead.");
    }
    return true;
}

bool IsDsnRename(const std::string& previous_name, const std::string& new_name) {
    // The installer matches section names with this same folding of ASCII letters.
    return !CaseInsensitiveEquals(previous_name, new_name);
}
