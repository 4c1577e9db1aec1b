#pragma once

#include <string>
#include <string_view>
#include <vector>

class ConnectionSettings;
class Logger;

// The driver-wide logging values as the data-source dialogs edit them beside a data source.

// Copies LogPath, LogLevel and UseZuroLogger from the driver-wide store into the settings (empty when unset).
void ReadDriverSettingsFromReg(ConnectionSettings& settings);

// Stores the non-empty LogPath, LogLevel and UseZuroLogger of the settings driver-wide, then makes the
// log follow them at once. Answers the names of the values that could not be stored (the driver-wide
// store is not writable for most users), so that the caller can tell the user.
std::vector<std::string> WriteDriverSettingsToReg(const ConnectionSettings& settings);

// False (after a TRACE line) when the value could not be stored.
bool SetDriverAttributeInReg(std::string_view name, std::string_view value);

// Reads the driver-wide LogLevel and LogPath and applies them to the log (the process's log by default).
void LoadDriverWideLogSettings(Logger& logger);
void LoadDriverWideLogSettings();
