#pragma once

#include "src/lib/connection_settings/driver_wide_settings.h"
#include "src/lib/connection_settings/settings_map.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

// Reading a data source's values from the installer's ODBC.INI store.

// The keys a data source is read for, in reading order.
const std::array<const char*, 104>& DsnKeys();

// The ODBC.INI reader callback: the section is the data-source name.
std::string ReadDsnValue(const std::string& dsn, std::string_view key, std::string_view default_value);

// The names of the data source's entries as the installer holds them (Driver and Description among them),
// in file order; none for a data source that does not exist.
std::vector<std::string> ListDsnEntryNames(const std::string& dsn);

// The pairs of the data source that have a usable value, its password decoded from Base64. A missing
// data source gives an empty map. A value too long for a setting, or (from the installer) too long to be
// read whole, throws HY000 naming the key.
SettingsMap CreateAttrFromDSN(const std::string& dsn, const SettingReader& reader);
SettingsMap CreateAttrFromDSN(const std::string& dsn);
