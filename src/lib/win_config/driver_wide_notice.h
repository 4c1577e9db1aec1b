#pragma once

#include <string>
#include <vector>

// The text that tells the user which driver-wide logging values could not be stored.
std::string DriverWideSettingsNotStored(const std::vector<std::string>& names);
