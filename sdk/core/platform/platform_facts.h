#pragma once

#include <string>

namespace Zuro::FileSystem {

// $HOME, else the account's home directory from the password database; ends with '/' unless empty.
std::string GetHomeDirectory();

}  // namespace Zuro::FileSystem

namespace Zuro::OSVersionInfo {

// "Linux#<kernel release>", or "Linux" when the release cannot be read.
std::string ComputeOSVersionString();
// "x86", "AMD64", "ARM64" and so on; "unknown" for a processor without a name here.
std::string ComputeOSVersionArch();
// Runs the command through /bin/sh and returns its standard output trimmed of white space; a command
// that cannot start gives the empty text. The exit status is not looked at.
std::string GetSysCommandOutput(const char* command);

}  // namespace Zuro::OSVersionInfo
