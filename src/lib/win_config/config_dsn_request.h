#pragma once

#include "src/lib/win_config/attribute_list.h"

#include <string>

namespace compat::dialog {
class FrontEnd;
}

// Request numbers of the installer.
inline constexpr int kAddDsn = 1;
inline constexpr int kConfigDsn = 2;
inline constexpr int kRemoveDsn = 3;
inline constexpr int kAddSystemDsn = 4;
inline constexpr int kConfigSystemDsn = 5;
inline constexpr int kRemoveSystemDsn = 6;

// Adds, configures or removes a data source. With a window, the main dialog runs through the front end
// and only its OK stores anything; without one, the attributes alone are stored. Failures that the user
// must hear of throw an InstallerError; notices of a request that succeeded are posted as installer
// errors too (and shown through the front end when there is a window). True when the request was carried
// out.
bool DriverConfigDsn(void* window, int request, const std::string& driver_description,
                     const AttributePairs& attributes, compat::dialog::FrontEnd& front_end);
