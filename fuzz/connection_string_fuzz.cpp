// Fuzz target for the connection-string parser and the parsers of setting values. The input is read as a
// connection string; its settings must come back unchanged from the string the driver completes (no value can
// add, drop or change keys), and every value goes through the value parsers, the integer parser checked
// against the C library's reading of the same text.
#include "fuzz/require.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/connection_settings/connection_string.h"
#include "src/lib/connection_settings/settings_validation.h"
#include "src/lib/connection_settings/value_parsers.h"
#include "src/lib/transports/strova_fetcher.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <limits>
#include <string>

namespace {

SettingsMap NonEmpty(const SettingsMap& settings) {
    SettingsMap kept;
    for (const auto& [key, value] : settings) {
        if (!value.empty()) kept.emplace(key, value);
    }
    return kept;
}

// The 32-bit string-to-long rule as strtoll reads the text in the C locale.
void CheckLeadingInt32(const std::string& text) {
    if (text.find('\0') != std::string::npos) return;
    int32_t parsed = 0;
    const IntegerParse answer = ParseLeadingInt32(text, parsed);
    errno = 0;
    char* end = nullptr;
    const long long expected = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str()) {
        Require(answer == IntegerParse::kNoDigits);
    } else if (errno == ERANGE || expected > std::numeric_limits<int32_t>::max() ||
               expected < std::numeric_limits<int32_t>::min()) {
        Require(answer == IntegerParse::kOutOfRange);
    } else {
        Require(answer == (*end == '\0' ? IntegerParse::kOk : IntegerParse::kTrailingText));
        Require(parsed == expected);
    }
}

void ReadValue(const std::string& value) {
    CheckLeadingInt32(value);
    (void)ParseDouble(value);
    try {
        (void)ParseQueryTimeout(value);
    } catch (const std::exception&) {
    }
    (void)SanitizeForLog(value).size();
    (void)BuildPollMultiplierWarning(value).size();
}

// Every typed reading a connection makes of its settings.
void ReadSettings(const ConnectionSettings& settings, const SettingsMap& pairs) {
    for (const auto& [key, value] : pairs) {
        try {
            (void)settings.GetAsInteger(key);
            (void)settings.GetAsBool(key);
        } catch (const std::exception&) {
        }
    }
    try {
        (void)settings.GetQueryTimeout();
    } catch (const std::exception&) {
    }
    try {
        (void)StrovaResultBlockSize(settings);
    } catch (const std::exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ReadValue(text);
    SettingsMap pairs;
    try {
        pairs = CreateAttrFromString(text);
    } catch (const std::exception&) {
        return 0;
    }
    for (const auto& [key, value] : pairs) ReadValue(value);

    const ConnectionSettings settings(pairs, {});
    const std::string completed = BuildConnectionString(settings);
    SettingsMap read_back;
    try {
        read_back = CreateAttrFromString(completed);
    } catch (const std::exception&) {
        Require(false);
    }
    Require(read_back == NonEmpty(settings.CopySettings()));
    ReadSettings(settings, pairs);
    return 0;
}
