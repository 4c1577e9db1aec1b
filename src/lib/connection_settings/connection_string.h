#pragma once

#include "src/lib/connection_settings/settings_map.h"

#include <memory>
#include <string>

class ConnectionSettings;

// Parses a connection string into pairs; the first occurrence of a key wins. Malformed text throws
// std::runtime_error with a "Parsing error: ..." text; a value longer than a setting may hold, HY000.
SettingsMap CreateAttrFromString(const std::string& connection_string);

// The settings of a connect: defaults, then the values of the data source the string names, then the
// string's own pairs.
std::unique_ptr<ConnectionSettings> BuildConnectionSettingsFromString(const std::string& connection_string);
// The same from the pairs of a string already parsed, for a caller that reads the pairs too.
std::unique_ptr<ConnectionSettings> BuildConnectionSettingsFromString(const SettingsMap& string_pairs);

// The completed connection string: "key=value;" for every non-empty setting, in key order. A value that
// holds ';', '{' or '}', or begins or ends with a blank, is braced with '}' doubled, so that the string
// reads back to the same pairs and no value can add keys.
std::string BuildConnectionString(const ConnectionSettings& settings);

// The connection string handed back to the application (SQLDriverConnect's and SQLBrowseConnect's out
// string): the same without the secrets but PWD and without the keys the driver does not read. Driver managers save it to a file DSN (SAVEFILE) that
// leaves out PWD alone, and an application that reconnects with it gives its other secrets again.
std::string BuildOutConnectionString(const ConnectionSettings& settings);
