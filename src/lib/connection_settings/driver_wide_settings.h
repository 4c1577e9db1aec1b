#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Settings of the driver as a whole (log, SDK log bridge, start-up proxy), kept in the driver-wide
// registry key and never taken from a connection string or a data source.

// Section name handed to every reader callback; the registry reader ignores it.
inline constexpr const char* kDriverWideSection = "LUMARA_WIDE_SETTINGS";

// The one-byte text a reader is given as its default, so that an absent value can be told from an
// empty one.
inline constexpr std::string_view kAbsenceMarker = "\x01";

// A reader of one stored value: (section, key, default) to text; the default comes back when the value
// is absent.
using SettingReader = std::function<std::string(const std::string&, std::string_view, std::string_view)>;

// The text without leading and trailing classic-locale white space; bytes from 128 up are kept.
std::string TrimBlanks(std::string_view text);

// The registry reader callback.
std::string ReadRegistryValue(const std::string& section, std::string_view name, std::string_view default_value);

// No value when absent; LogLevel and LogPath come back without surrounding blanks.
std::optional<std::string> ReadDriverWideSetting(std::string_view name, const SettingReader& reader);
std::optional<std::string> ReadDriverWideSettingFromReg(std::string_view name);

// The value's text, or the empty text when it is absent.
std::string GetDriverWideSetting(std::string_view name);
