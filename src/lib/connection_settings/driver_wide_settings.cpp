/*
 * Looks up driver-wide settings through a reader callback and tells an absent value from an empty
 * one. GetDriverWideSetting gives that difference up and answers empty text for both.
 */
#include "src/lib/connection_settings/driver_wide_settings.h"

#include "compat/registry/registry.h"

namespace {

bool IsClassicBlank(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

// A text of blanks alone comes back empty: the first loop moves begin up to end, and the second
// then has nothing to do.
std::string TrimBlanks(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsClassicBlank(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && IsClassicBlank(static_cast<unsigned char>(text[end - 1]))) --end;
    return std::string(text.substr(begin, end - begin));
}

std::string ReadRegistryValue(const std::string& /*section*/, std::string_view name, std::string_view default_value) {
    std::optional<std::string> value = compat::registry::ReadValue(name);
    return value ? *value : std::string(default_value);
}

std::optional<std::string> ReadDriverWideSetting(std::string_view name, const SettingReader& reader) {
    std::string value = reader(kDriverWideSection, name, kAbsenceMarker);
    // The marker comes back only as the default, so a stored value of exactly that one byte would
    // also read as absent.
    if (value == kAbsenceMarker) return std::nullopt;
    if (name == "LogLevel" || name == "LogPath") return TrimBlanks(value);
    return value;
}

std::optional<std::string> ReadDriverWideSettingFromReg(std::string_view name) {
    return ReadDriverWideSetting(name, ReadRegistryValue);
}

std::string GetDriverWideSetting(std::string_view name) {
    return ReadDriverWideSettingFromReg(name).value_or("");
}
