#pragma once

#include <optional>
#include <string>
#include <string_view>

// The driver-wide settings key of the machine registry. Here it is the driver's own section of the
// driver manager's odbcinst.ini, reached through the installer library; like the machine-wide key it
// stands for, only an administrator can write it.
namespace compat::registry {

// Section of odbcinst.ini under which the driver is registered and keeps its driver-wide values.
inline constexpr const char* kDriverSection = "Velarin Lumara ODBC Driver";

// Largest value text read, in bytes; a longer value counts as absent.
inline constexpr std::size_t kMaxValueBytes = 4096;

// The file that holds the driver's section (odbcinst.ini, where the installer library keeps it), for
// messages that tell the user where to set a value.
std::string FilePath();

// The value's text, or no value when the section or the value is absent or the value is too long.
std::optional<std::string> ReadValue(std::string_view value_name);

// Stores the value's text; false when the installer library refuses (for instance, no write access).
bool WriteValue(std::string_view value_name, std::string_view text);

}  // namespace compat::registry
