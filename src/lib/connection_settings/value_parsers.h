#pragma once

#include "src/lib/connection_settings/settings_map.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Strict parsers of setting texts, in the classic locale whatever the process's locale is.

// A finite decimal number of at least 1 (surrounding blanks allowed); no value otherwise.
std::optional<double> ParseDouble(const std::string& text);

enum class IntegerParse { kOk, kNoDigits, kOutOfRange, kTrailingText };

// The string-to-long rule with a 32-bit long, which the driver's integer settings were defined with:
// leading blanks and a sign accepted, digits up to the first other character. The number is stored for
// kOk and kTrailingText (text follows it); kNoDigits and kOutOfRange store nothing.
IntegerParse ParseLeadingInt32(std::string_view text, int32_t& result);

// A whole number of seconds; the empty text is 0. Anything but decimal digits fitting 64 unsigned bits
// is an HY000 error.
uint64_t ParseQueryTimeout(std::string_view text);

// At most 32 characters of the value, malformed UTF-8 bytes shown as '?', "..." when cut.
std::string SanitizeForLog(std::string_view text);

// Gives the legacy UseSQLUnicodeTypes value to UseWCharForStringTypes when only the legacy key is present.
SettingsMap ApplyLegacyKeyAliases(SettingsMap pairs);

// The classic locale's white space: space, tab, line feed, vertical tab, form feed, carriage return.
inline bool IsClassicBlank(unsigned char c) noexcept {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
