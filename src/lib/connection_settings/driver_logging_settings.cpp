/*
 * Copies the log values between a ConnectionSettings and the driver-wide store, and brings the
 * logger into line with that store. Writing ends with a reload, so the logger takes what the store
 * holds, not what the settings asked for: a value that could not be stored does not take effect.
 */
#include "src/lib/connection_settings/driver_logging_settings.h"

#include "compat/registry/registry.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/connection_settings/driver_wide_settings.h"
#include "src/lib/core/logger.h"

#include <array>

namespace {

constexpr std::array<const char*, 3> kLoggingValues{"LogPath", "LogLevel", "UseZuroLogger"};

}  // namespace

void ReadDriverSettingsFromReg(ConnectionSettings& settings) {
    LOG_DEBUG("ReadDriverSettingsFromReg", "Reading driver settings from registry");
    // An absent value is set as empty text, which replaces whatever the settings held before.
    for (const char* name : kLoggingValues) settings.Set(name, GetDriverWideSetting(name));
}

std::vector<std::string> WriteDriverSettingsToReg(const ConnectionSettings& settings) {
    LOG_INFO("WriteDriverSettingsToReg", "Writing driver settings to registry");
    std::vector<std::string> not_stored;
    for (const char* name : kLoggingValues) {
        const std::string value = settings.GetAsString(name);
        // An empty value is skipped, not erased: the stored one stays and is not reported as a
        // failure.
        if (!value.empty() && !SetDriverAttributeInReg(name, value)) not_stored.emplace_back(name);
    }
    LoadDriverWideLogSettings();
    return not_stored;
}

bool SetDriverAttributeInReg(std::string_view name, std::string_view value) {
    if (compat::registry::WriteValue(name, value)) return true;
    LOG_TRACE("SetDriverAttributeInReg", "RegSetValueEx() function failed.");
    return false;
}

void LoadDriverWideLogSettings(Logger& logger) {
    logger.ApplySettings(ReadDriverWideSettingFromReg("LogLevel"), ReadDriverWideSettingFromReg("LogPath"));
}

void LoadDriverWideLogSettings() {
    LoadDriverWideLogSettings(Logger::Instance());
}
