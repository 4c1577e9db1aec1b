#pragma once

#include <string>

class ConnectionSettings;

// Makes a real connection, on fresh handles, from a copy of the settings (connection caching and the
// credentials cache off in the copy), as an application's connect would; the settings are not changed.
// True when it connected; the report of the outcome is appended to `report`.
bool TestConnection(const ConnectionSettings& settings, std::string& report);
