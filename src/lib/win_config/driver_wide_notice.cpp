/*
 * Builds one message from the setting names it is given and stores nothing.
 */
#include "src/lib/win_config/driver_wide_notice.h"

#include "compat/registry/registry.h"

// LogLevel and LogPath appear as "(LogLevel, LogPath)"; an empty list would leave bare
// parentheses.
std::string DriverWideSettingsNotStored(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
    return "The driver-wide logging settings were not saved (" + joined + "): the section [" +
           compat::registry::kDriverSection +
           "] of odbcinst.ini is not writable by this user. An administrator can set them there.";
}
