#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

// The vocabulary of connection-setting keys: defaults, masking in the log and the data-source dialog
// fields.

struct DefaultSetting {
    const char* key;
    const char* value;
};

// The 28 keys a fresh settings store holds, in the order they are stored.
std::span<const DefaultSetting> DefaultSettings();

// Dialog control identifier to the key its field edits; built once, only read.
const std::unordered_map<int32_t, const char*>& DsnDialogFieldKeys();

// The key of a dialog field; the empty text for an identifier that edits no key.
std::string GetDsnNameField(int32_t control_id);

// Whether a setting's value is a secret: the known passwords, tokens, client secrets and keys, and any key
// whose name says it holds a password, secret, token or key, since connection strings may carry keys the
// driver does not know.
bool IsSecretKey(std::string_view key);

// Whether a setting's value must never reach a log line: the secrets, the names of who signs in (UID,
// client_id) and the values of keys the driver does not read, which may be secrets under any name.
bool IsSensitiveKey(std::string_view key);

// What a log line shows in place of a sensitive value.
inline constexpr const char* kMaskedValue = "*****";

// Whether the driver reads the key (in any letter case): every key a data source, a default or a dialog
// field holds, and the keys only a connection string carries (DSN, DRIVER, FILEDSN, SAVEFILE and the
// aliases). A connect names the others with 01S00, since a misspelled key would otherwise go unnoticed.
bool IsKnownConnectionKey(std::string_view key);
