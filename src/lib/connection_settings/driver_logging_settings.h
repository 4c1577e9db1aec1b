#pragma once

#include <string_view>

class ConnectionSettings;

// The driver-wide logging values as the data-source dialogs edit them beside a data source.

// Copies LogPath, LogLevel and UseZuroLogger from the driver-wide store into the settings (empty when unset).
void ReadDriverSettingsFromReg(ConnectionSettings& settings);

// Stores the non-empty LogPath, LogLevel and UseZuroLogger of the settings driver-wide, then makes the
// log follow them at once. A value that cannot be stored shows only in the log.
void WriteDriverSettingsToReg(const ConnectionSettings& settings);

void SetDriverAttributeInReg(std::string_view name, std::string_view value);
